#include <filters/sources/cdxa_reader.h>

#include <filters/sources/base_source.h>

// {D367878E-F3B8-4235-A968-F378EF1B9A44}
const CLSID CLSID_CDXAReader = {0xD367878E, 0xF3B8, 0x4235, {0xA9, 0x68, 0xF3, 0x78, 0xEF, 0x1B, 0x9A, 0x44}};

CCDXAReader::CCDXAReader(LPUNKNOWN outer, HRESULT* phr)
    : CAsyncReader(L"CCDXAReader", outer, &m_stream, phr, CLSID_CDXAReader) {
  if (phr) *phr = S_OK;
}

CCDXAReader::~CCDXAReader() = default;

STDMETHODIMP CCDXAReader::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  return CAsyncReader::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CCDXAReader::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*) {
  CheckPointer(fileName, E_POINTER);
  CAutoLock lock(&m_csFilter);
  m_mt.InitMediaType();
  m_mt.majortype = GUID_NULL;
  if (!m_stream.Load(fileName)) return E_FAIL;
  try {
    m_fileName = fileName;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  m_mt.SetType(&MEDIATYPE_Stream);
  m_mt.SetSubtype(&m_stream.Subtype());
  return S_OK;
}

STDMETHODIMP CCDXAReader::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE*) {
  return CopyNameForCaller(m_fileName, fileName);
}
