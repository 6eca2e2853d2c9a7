// A pull-model source: a filter whose one output pin offers IAsyncReader
// over a byte stream supplied by the derived filter.
#pragma once

#include <deque>

#include <dshow_base/base_pin.h>

// The byte stream behind the reader.
class CAsyncStream {
 public:
  virtual ~CAsyncStream() = default;
  virtual HRESULT SetPointer(LONGLONG position) = 0;
  virtual HRESULT Read(PBYTE buffer, DWORD bytesToRead, BOOL align, LPDWORD bytesRead) = 0;
  // Total size; *sizeAvailable receives what can be read now.
  virtual LONGLONG Size(LONGLONG* sizeAvailable = nullptr) = 0;
  virtual DWORD Alignment() = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

class CAsyncReader;

class CAsyncOutputPin : public IAsyncReader, public CBasePin {
 public:
  CAsyncOutputPin(HRESULT* phr, CAsyncReader* reader, CCritSec* lock);
  ~CAsyncOutputPin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CompleteConnect(IPin* receivePin) override;
  HRESULT BreakConnect() override;

  // IAsyncReader (its flush calls share their names with IPin's)
  STDMETHODIMP RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props, IMemAllocator** actual) override;
  STDMETHODIMP Request(IMediaSample* sample, DWORD_PTR user) override;
  STDMETHODIMP WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) override;
  STDMETHODIMP SyncReadAligned(IMediaSample* sample) override;
  STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
  STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

 private:
  struct Done {
    IMediaSample* sample;
    DWORD_PTR user;
    HRESULT hr;
  };
  // Reads the bytes a sample's times name into it.
  HRESULT ReadIntoSample(IMediaSample* sample);
  HRESULT ReadAt(LONGLONG position, LONG length, BYTE* buffer, LONG* got);

  CAsyncReader* m_pReader;
  bool m_bQueriedForAsyncReader = false;
  CCritSec m_csRequests;
  std::deque<Done> m_done;
  HANDLE m_hDone;  // manual reset: set while m_done is not empty or flushing
  bool m_bFlushing = false;
};

class CAsyncReader : public CBaseFilter, public IAMFilterMiscFlags {
 public:
  CAsyncReader(LPCTSTR name, LPUNKNOWN outer, CAsyncStream* stream, HRESULT* phr, REFCLSID clsid = GUID_NULL);
  ~CAsyncReader() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // The pin exists once a media type is set (by the derived filter's load).
  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

  const CMediaType* LoadType() const { return &m_mt; }
  CAsyncStream* Stream() const { return m_pStream; }

 protected:
  CCritSec m_csFilter;
  CAsyncStream* m_pStream;  // owned by the derived filter
  CMediaType m_mt;
  CAsyncOutputPin m_OutputPin;
};
