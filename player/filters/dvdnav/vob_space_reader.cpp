/*
 * Serves byte-addressed reads from storage that is read in whole sectors. Clients reach it by
 * querying for IAsyncReader, then take the size from Length and the bytes from SyncRead. Aligned
 * whole sectors go straight into the caller's buffer, while partial ones pass through m_sector,
 * which m_lock guards for the length of a read.
 */
#include "vob_space_reader.h"

#include <algorithm>
#include <cstring>

CVobSpaceReader::CVobSpaceReader(std::unique_ptr<dvdnav::VobSpace> space)
    : CUnknown(L"VOB space reader", nullptr), m_space(std::move(space)), m_sector(dvdnav::kSectorBytes) {}

STDMETHODIMP CVobSpaceReader::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IAsyncReader) return GetInterface(static_cast<IAsyncReader*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CVobSpaceReader::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
  CheckPointer(buffer, E_POINTER);
  const LONGLONG total = LONGLONG(m_space->Sectors()) * dvdnav::kSectorBytes;
  // Subtracting position from total, instead of adding length to position, cannot overflow. A zero
  // length at the very end succeeds.
  if (position < 0 || length < 0 || position > total || length > total - position) return E_FAIL;
  CAutoLock lock(&m_lock);
  while (length > 0) {
    const uint32_t sector = uint32_t(position / dvdnav::kSectorBytes);
    const uint32_t offset = uint32_t(position % dvdnav::kSectorBytes);
    // With 2048-byte sectors, 5000 bytes from position 3000 take 1096 from sector 1, all of sector
    // 2 directly, then 1856 from sector 3.
    if (offset == 0 && length >= LONG(dvdnav::kSectorBytes)) {
      const uint32_t whole = uint32_t(length / dvdnav::kSectorBytes);
      if (!m_space->Read(sector, whole, buffer)) return E_FAIL;
      buffer += size_t(whole) * dvdnav::kSectorBytes;
      position += LONGLONG(whole) * dvdnav::kSectorBytes;
      length -= LONG(whole * dvdnav::kSectorBytes);
      continue;
    }
    if (!m_space->Read(sector, 1, m_sector.data())) return E_FAIL;
    const LONG part = std::min<LONG>(length, LONG(dvdnav::kSectorBytes - offset));
    memcpy(buffer, m_sector.data() + offset, size_t(part));
    buffer += part;
    position += part;
    length -= part;
  }
  return S_OK;
}

STDMETHODIMP CVobSpaceReader::Length(LONGLONG* total, LONGLONG* available) {
  const LONGLONG bytes = LONGLONG(m_space->Sectors()) * dvdnav::kSectorBytes;
  if (total) *total = bytes;
  if (available) *available = bytes;
  return S_OK;
}
