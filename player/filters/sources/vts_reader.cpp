/*
 * Turns a DVD title set into a seekable byte stream of MPEG-2 program data. Load opens the set
 * through CVobFile, SetPointer splits a byte position into a sector and an offset within it, and
 * Read copies from there across sectors. The read position is m_offset together with the sector
 * position of m_vob, so neither may move alone.
 */
#include <filters/sources/vts_reader.h>

#include <algorithm>
#include <vector>

#include "vob_file.h"

// {773EAEDE-D5EE-4FCE-9C8F-C4F53D0A2F73}
const CLSID CLSID_VTSReader = {0x773EAEDE, 0xD5EE, 0x4FCE, {0x9C, 0x8F, 0xC4, 0xF5, 0x3D, 0x0A, 0x2F, 0x73}};

CVTSStream::CVTSStream() : m_vob(new CVobFile) {}
CVTSStream::~CVTSStream() = default;

bool CVTSStream::Load(const WCHAR* ifo) {
  CAutoLock lock(&m_lock);
  std::vector<std::wstring> vobs;
  m_offset = 0;
  return m_vob->OpenTitleSet(ifo, vobs);
}

HRESULT CVTSStream::SetPointer(LONGLONG position) {
  if (position < 0) return S_FALSE;
  m_offset = int(position % CLBAFile::kSector);
  const LONGLONG sector = std::min<LONGLONG>(position / CLBAFile::kSector, 0x7FFFFFFF);
  // Past the end Seek stops at the last sector, and the mismatch gives S_FALSE.
  return m_vob->Seek(int(sector)) == sector ? S_OK : S_FALSE;
}

HRESULT CVTSStream::Read(PBYTE buffer, DWORD bytesToRead, BOOL, LPDWORD bytesRead) {
  CAutoLock lock(&m_lock);
  DWORD done = 0;
  BYTE sector[CLBAFile::kSector];
  while (done < bytesToRead && m_vob->Read(sector)) {
    const DWORD n = std::min<DWORD>(CLBAFile::kSector - m_offset, bytesToRead - done);
    memcpy(buffer + done, sector + m_offset, n);
    done += n;
    // From offset 2040, 16 bytes take 8 from this sector and 8 from the next, leaving m_offset at
    // 8 in a sector already passed.
    m_offset = (m_offset + n) & (CLBAFile::kSector - 1);
    // Part of a sector left: the next read continues in it.
    if (m_offset) m_vob->Seek(m_vob->GetPosition() - 1);
  }
  if (bytesRead) *bytesRead = done;
  return S_OK;
}

LONGLONG CVTSStream::Size(LONGLONG* sizeAvailable) {
  const LONGLONG size = LONGLONG(CLBAFile::kSector) * m_vob->GetLength();
  if (sizeAvailable) *sizeAvailable = size;
  return size;
}

CVTSReader::CVTSReader(LPUNKNOWN outer, HRESULT* phr)
    : CFileAsyncReader(L"CVTSReader", outer, &m_stream, phr, CLSID_VTSReader) {
  // GetVersion sets its high bit on Windows 9x, which is refused.
  if (phr) *phr = (GetVersion() & 0x80000000) ? E_NOTIMPL : S_OK;
}

CVTSReader::~CVTSReader() = default;

bool CVTSReader::LoadStream(const WCHAR* fileName, GUID& subtype) {
  if (!m_stream.Load(fileName)) return false;
  subtype = MEDIASUBTYPE_MPEG2_PROGRAM;
  return true;
}
