// A pull source loaded by name: IFileSourceFilter over a reader whose stream the derived filter opens.
#pragma once

#include <dshow_base.h>
#include <filters/sources/base_source.h>

#include <string>

// A byte stream read under its own re-entrant lock, byte-aligned.
class CLockedAsyncStream : public CAsyncStream {
 public:
  DWORD Alignment() override { return 1; }
  void Lock() override { m_lock.Lock(); }
  void Unlock() override { m_lock.Unlock(); }

 protected:
  CCritSec m_lock;
};

class CFileAsyncReader : public CAsyncReader, public IFileSourceFilter {
 public:
  CFileAsyncReader(LPCTSTR name, LPUNKNOWN outer, CAsyncStream* stream, HRESULT* phr, REFCLSID clsid)
      : CAsyncReader(name, outer, stream, phr, clsid) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // The pin offers MEDIATYPE_Stream with the subtype the stream found.
  STDMETHODIMP Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE*) override {
    return CopyNameForCaller(m_fileName, fileName);
  }

 protected:
  // Opens the stream; false when the name is refused (the reason is on the diagnostic channel).
  virtual bool LoadStream(const WCHAR* fileName, GUID& subtype) = 0;

 private:
  std::wstring m_fileName;
};
