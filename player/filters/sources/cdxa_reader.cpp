/*
 * Opens a CDXA file as an async source and reports the media subtype that the stream found in its
 * payload, once the load has succeeded.
 */
#include <filters/sources/cdxa_reader.h>

// {D367878E-F3B8-4235-A968-F378EF1B9A44}
const CLSID CLSID_CDXAReader = {0xD367878E, 0xF3B8, 0x4235, {0xA9, 0x68, 0xF3, 0x78, 0xEF, 0x1B, 0x9A, 0x44}};

CCDXAReader::CCDXAReader(LPUNKNOWN outer, HRESULT* phr)
    : CFileAsyncReader(L"CCDXAReader", outer, &m_stream, phr, CLSID_CDXAReader) {
  if (phr) *phr = S_OK;
}

CCDXAReader::~CCDXAReader() = default;

bool CCDXAReader::LoadStream(const WCHAR* fileName, GUID& subtype) {
  if (!m_stream.Load(fileName)) return false;
  subtype = m_stream.Subtype();
  return true;
}
