#include <filters/sources/http_reader.h>

// {5C3E0B52-8F1D-4E7A-9B06-2D4F8A61C3E9}
const CLSID CLSID_HttpReader = {0x5C3E0B52, 0x8F1D, 0x4E7A, {0x9B, 0x06, 0x2D, 0x4F, 0x8A, 0x61, 0xC3, 0xE9}};

CHttpReader::CHttpReader(LPUNKNOWN outer, HRESULT* phr)
    : CFileAsyncReader(L"CHttpReader", outer, &m_stream, phr, CLSID_HttpReader) {}

CHttpReader::~CHttpReader() = default;

bool CHttpReader::LoadStream(const WCHAR* fileName, GUID& subtype) {
  if (!m_stream.Open(fileName)) return false;
  // A program stream goes to the MPEG splitter, which takes it by this type; the other splitters look at
  // the bytes.
  const std::vector<BYTE>& first = m_stream.FirstBlock();
  const bool program = first.size() >= 4 && first[0] == 0 && first[1] == 0 && first[2] == 1 && first[3] == 0xBA;
  subtype = program ? MEDIASUBTYPE_MPEG2_PROGRAM : GUID_NULL;
  return true;
}
