// A file source with one output pin that delivers equally long frames: the
// filter (file name, Load) and the pin (frame numbering, stamping, seeking).
// Frame n covers n to n+1 frame times, so a seek only picks the next frame.
#pragma once

#include <dshow_base.h>

#include <cstring>
#include <new>
#include <string>

// A task-memory copy of `name` for IFileSourceFilter::GetCurFile.
inline HRESULT CopyNameForCaller(const std::wstring& name, LPOLESTR* out) {
  if (!out) return E_POINTER;
  const size_t bytes = (name.size() + 1) * sizeof(WCHAR);
  *out = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  memcpy(*out, name.c_str(), bytes);
  return S_OK;
}

class CBaseStream : public CSourceStream, public CSourceSeeking {
 public:
  CBaseStream(LPCTSTR objectName, CSource* filter, HRESULT* phr);
  ~CBaseStream() override;

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP SetRate(double rate) override;

 protected:
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadStartPlay() override;
  HRESULT ChangeStart() override;
  HRESULT ChangeStop() override;
  HRESULT ChangeRate() override { return S_OK; }

  // Writes frame `frame` into `out`; `length` holds the buffer size on entry and the bytes written on
  // return. S_FALSE at the end of the stream.
  virtual HRESULT FillFrame(IMediaSample* sample, int frame, BYTE* out, long& length) = 0;

  // Flushes and restarts the worker so that new start, stop or rate take effect; runs outside the lock
  // so that a worker waiting for a buffer is freed by the flush.
  virtual void RestartStreaming();

  // Guards the fields below and the seeking fields of CSourceSeeking.
  CCritSec m_cSharedState;
  REFERENCE_TIME m_AvgTimePerFrame = 0;
  REFERENCE_TIME m_rtSampleTime = 0;
  REFERENCE_TIME m_rtPosition = 0;
  bool m_bDiscontinuity = false;
};

template <class TStream>
class CBaseSource : public CSource, public IFileSourceFilter, public IAMFilterMiscFlags {
 public:
  CBaseSource(LPUNKNOWN outer, HRESULT* phr, const CLSID& clsid) : CSource(nullptr, outer, clsid) {
    if (phr) *phr = S_OK;
  }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    return CSource::NonDelegatingQueryInterface(riid, ppv);
  }

  STDMETHODIMP Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*) override {
    CheckPointer(fileName, E_POINTER);
    // A stream that failed stays a pin, so a second Load is refused as well.
    if (GetPinCount() > 0) return VFW_E_ALREADY_CONNECTED;
    HRESULT hr = S_OK;
    try {
      if (!new (std::nothrow) TStream(fileName, this, &hr)) return E_OUTOFMEMORY;
      if (FAILED(hr)) return hr;
      m_fileName = fileName;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE*) override {
    return CopyNameForCaller(m_fileName, fileName);
  }

  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

 private:
  std::wstring m_fileName;
};
