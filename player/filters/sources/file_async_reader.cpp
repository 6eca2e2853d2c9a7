/*
 * Adds file loading to an asynchronous reader: LoadStream opens the file and reports its subtype,
 * which Load then publishes as the stream's media type.
 */
#include <filters/sources/file_async_reader.h>

STDMETHODIMP CFileAsyncReader::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  return CAsyncReader::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CFileAsyncReader::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*) {
  CheckPointer(fileName, E_POINTER);
  CAutoLock lock(&m_csFilter);
  // Cleared first, so a failed load does not leave the previous file's type in place.
  m_mt.InitMediaType();
  m_mt.majortype = GUID_NULL;
  GUID subtype = GUID_NULL;
  if (!LoadStream(fileName, subtype)) return E_FAIL;
  try {
    m_fileName = fileName;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  m_mt.SetType(&MEDIATYPE_Stream);
  m_mt.SetSubtype(&subtype);
  return S_OK;
}
