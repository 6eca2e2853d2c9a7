/*
 * Offers an audio CD track as a WAVE source and its CD-Text as media content. The file work is
 * left to m_stream, whose texts the two property getters read.
 */
#include <filters/sources/cdda_reader.h>


// {54A35221-2C8D-4A31-A5DF-6D809847E393}
const CLSID CLSID_CDDAReader = {0x54A35221, 0x2C8D, 0x4A31, {0xA5, 0xDF, 0x6D, 0x80, 0x98, 0x47, 0xE3, 0x93}};

CCDDAReader::CCDDAReader(LPUNKNOWN outer, HRESULT* phr)
    : CFileAsyncReader(L"CCDDAReader", outer, &m_stream, phr, CLSID_CDDAReader) {
  // The top bit of GetVersion marks the Windows 9x family, which is refused.
  if (phr) *phr = (GetVersion() & 0x80000000) ? E_NOTIMPL : S_OK;
}

CCDDAReader::~CCDDAReader() = default;

STDMETHODIMP CCDDAReader::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IAMMediaContent) return GetInterface(static_cast<IAMMediaContent*>(this), ppv);
  return CFileAsyncReader::NonDelegatingQueryInterface(riid, ppv);
}

bool CCDDAReader::LoadStream(const WCHAR* fileName, GUID& subtype) {
  subtype = MEDIASUBTYPE_WAVE;
  return m_stream.Load(fileName);
}

namespace {

// Gives the track's own text, or the disc's when the track has none. With neither, the caller gets
// an empty string and S_OK, and in each success case must free it with SysFreeString.
HRESULT Text(const std::wstring& first, const std::wstring& fallback, BSTR* out) {
  CheckPointer(out, E_POINTER);
  *out = SysAllocString((first.empty() ? fallback : first).c_str());
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

STDMETHODIMP CCDDAReader::get_AuthorName(BSTR* author) {
  return Text(m_stream.m_trackArtist, m_stream.m_discArtist, author);
}

STDMETHODIMP CCDDAReader::get_Title(BSTR* title) { return Text(m_stream.m_trackTitle, m_stream.m_discTitle, title); }
