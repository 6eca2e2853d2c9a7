// A push-model input pin: allocator handshake, sample checks and flushing.
#pragma once

#include <dshow_base/base_pin.h>

class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(LPCTSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name);
  ~CBaseInputPin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IMemInputPin
  STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
  // Checks the state and a changed media type; derived pins process the sample after it.
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
  STDMETHODIMP ReceiveCanBlock() override;

  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP Notify(IBaseFilter* sender, Quality q) override;

  HRESULT BreakConnect() override;
  HRESULT Inactive() override;

  BOOL IsReadOnly() const { return m_bReadOnly; }
  BOOL IsFlushing() const { return m_bFlushing; }
  // S_OK while samples may flow; S_FALSE while flushing; an error otherwise.
  virtual HRESULT CheckStreaming();
  // The properties of the sample Receive is looking at.
  AM_SAMPLE2_PROPERTIES* SampleProps() { return &m_SampleProps; }
  // The allocator of the connection, without a reference.
  IMemAllocator* PeekAllocator() const { return m_pAllocator; }
  // Sends a quality message on to the upstream quality sink.
  HRESULT PassNotify(Quality& q);

 protected:
  IMemAllocator* m_pAllocator = nullptr;
  BOOL m_bReadOnly = FALSE;
  volatile BOOL m_bFlushing = FALSE;
  AM_SAMPLE2_PROPERTIES m_SampleProps = {};
};
