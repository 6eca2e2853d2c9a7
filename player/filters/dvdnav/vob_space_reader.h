// A title set's VOB sector space offered as the byte stream the MPEG readers read.
#pragma once

#include <dvdnav/dvd_volume.h>
#include <splitters/base/splitter_interfaces.h>
#include <splitters/base/sync_only_reader.h>

class CVobSpaceReader : public CUnknown, public CSyncOnlyAsyncReader {
 public:
  // Takes the space; it must be open.
  explicit CVobSpaceReader(std::unique_ptr<dvdnav::VobSpace> space);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
  STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override;

  uint32_t Sectors() const { return m_space->Sectors(); }

 private:
  CCritSec m_lock;
  std::unique_ptr<dvdnav::VobSpace> m_space;
  std::vector<uint8_t> m_sector;
};
