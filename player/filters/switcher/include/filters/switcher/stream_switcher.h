// A filter with any number of inputs and one output, of which exactly one
// input (the selected one) reaches the output. New inputs appear as the
// existing ones connect, so that every stream of a file can join, and the
// user switches between them through IAMStreamSelect without rebuilding
// the graph. Concrete switchers supply the type check and the transform.
#pragma once

#include <atl.h>
#include <dshow_base.h>

#include <dsutil/stream_switcher_input_pin.h>

#include <atomic>
#include <functional>
#include <vector>


class CStreamSwitcherFilter;
class CStreamSwitcherInputPin;
class CStreamSwitcherOutputPin;

class CStreamSwitcherAllocator : public CMemAllocator {
 public:
  CStreamSwitcherAllocator(CStreamSwitcherInputPin* pin, HRESULT* phr);
  // The allocator lives as long as its pin, which lives as long as the filter.
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  // Handed-out samples hold the allocator through these: they must not delete a member.
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override;
  STDMETHODIMP GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
  bool IsCommitted() const { return m_bCommitted != FALSE; }

 private:
  CStreamSwitcherInputPin* m_pin;
};

class CStreamSwitcherInputPin : public CBaseInputPin, public IPinConnection, public IStreamSwitcherInputPin {
 public:
  CStreamSwitcherInputPin(CStreamSwitcherFilter* filter, HRESULT* phr, LPCWSTR name);
  ~CStreamSwitcherInputPin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CompleteConnect(IPin* receivePin) override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  STDMETHODIMP QueryId(LPWSTR* id) override;

  // IPinConnection
  STDMETHODIMP DynamicQueryAccept(const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP NotifyEndOfStream(HANDLE event) override;
  STDMETHODIMP IsEndPin() override;
  STDMETHODIMP DynamicDisconnect() override;

  // IStreamSwitcherInputPin
  STDMETHODIMP_(bool) IsSelectedInput() override;

  HRESULT QueryDownstreamAccept(const AM_MEDIA_TYPE* mt);
  bool UsesOwnAllocator() const { return m_bUsingOwnAllocator; }
  IMemAllocator* CurrentAllocator() { return m_pAllocator; }
  bool MayBlock() const { return m_bCanBlock; }
  // The receive gate: open lets Receive through.
  void OpenGate() { m_evBlock.Set(); }
  void CloseGate() { m_evBlock.Reset(); }
  // Returns once a Receive in progress has left.
  void WaitForReceive() { CAutoLock lock(&m_csReceive); }
  CStreamSwitcherFilter* SwitcherFilter() const { return m_pSwitcher; }

 private:
  HRESULT PrepareOutputSample(IMediaSample* in, IMediaSample** out);
  // Builds the output type, prepares the output sample (null when none) and transforms into it.
  HRESULT TransformSelected(IMediaSample* sample, CStreamSwitcherOutputPin* out, IMediaSample** transformed);
  void NameFromUpstream();

  CStreamSwitcherFilter* m_pSwitcher;
  CStreamSwitcherAllocator m_allocator;
  bool m_bSampleSkipped = false;
  bool m_bQualityChanged = false;
  bool m_bUsingOwnAllocator = false;
  CAMEvent m_evBlock;
  bool m_bCanBlock = false;
  HANDLE m_hNotifyEvent = nullptr;
  CCritSec m_csReceive;
};

class CStreamSwitcherPassThru;

class CStreamSwitcherOutputPin : public CBaseOutputPin {
 public:
  CStreamSwitcherOutputPin(CStreamSwitcherFilter* filter, HRESULT* phr);
  ~CStreamSwitcherOutputPin() override;

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CompleteConnect(IPin* receivePin) override;
  HRESULT BreakConnect() override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP Notify(IBaseFilter* sender, Quality q) override;

  IPinConnection* DownstreamConnection() { return m_pinConnection; }
  HRESULT QueryUpstreamAccept(const AM_MEDIA_TYPE* mt);

 private:
  CStreamSwitcherFilter* m_pSwitcher;
  IUnknown* m_pPassThru = nullptr;
  CComPtr<IPinConnection> m_pinConnection;
};

class CStreamSwitcherFilter : public CBaseFilter, public IAMStreamSelect {
 public:
  CStreamSwitcherFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid);
  ~CStreamSwitcherFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  // IAMStreamSelect
  STDMETHODIMP Count(DWORD* count) override;
  STDMETHODIMP Info(long index, AM_MEDIA_TYPE** mt, DWORD* flags, LCID* lcid, DWORD* group, WCHAR** name,
                    IUnknown** object, IUnknown** unknown) override;
  STDMETHODIMP Enable(long index, DWORD flags) override;

  virtual HRESULT CheckInputType(const CMediaType* mt) = 0;
  // What an input pin takes, at its connection and in a sample's type change.
  virtual HRESULT CheckInputPinType(const CMediaType* mt) { return CheckInputType(mt); }
  virtual HRESULT TransformSample(IMediaSample* in, IMediaSample* out);
  virtual CMediaType BuildOutputType(const CMediaType& inputType, long* bufferSize);
  virtual void OnOutputTypeChanged(const CMediaType& inputType, const CMediaType& outputType) {}
  // The type the output connected with; null once it is disconnected.
  virtual void OnOutputConnected(const CMediaType* connectionType) {}
  virtual HRESULT ForwardEndOfStream();
  virtual HRESULT ForwardBeginFlush();
  virtual HRESULT ForwardEndFlush();
  virtual HRESULT ForwardNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  CStreamSwitcherInputPin* GetSelectedInput() const { return m_pInput.load(); }
  CStreamSwitcherOutputPin* GetSwitcherOutput() const { return m_pOutput; }
  int CountConnectedInputs();
  CStreamSwitcherInputPin* GetConnectedInputAt(int n);
  // Every input pin, in creation order (a copy, taken under the pin lock).
  std::vector<CStreamSwitcherInputPin*> Inputs();
  void SwitchToInput(CStreamSwitcherInputPin* pin);
  void OnInputPinConnected(CStreamSwitcherInputPin* pin);
  CCritSec* StateLock() { return &m_csState; }
  // Held by the selected input from building the output type to the end of its transform, so that a new
  // input waits for a sample of the old one in progress. A switch does not take it: the old input's thread
  // may wait for a buffer that only the switch's flush frees.
  CCritSec* TransformLock() { return &m_csTransform; }
  // The input whose sample is being transformed, under the transform lock (else null).
  CStreamSwitcherInputPin* TransformingInput() const { return m_transforming; }
  void SetTransformingInput(CStreamSwitcherInputPin* pin) { m_transforming = pin; }

 protected:
  // Pauses a running graph and reads its position, makes the change, then
  // sets the position again and runs a graph that was running.
  HRESULT ChangeWhilePaused(const std::function<void()>& change);

 private:
  CCritSec m_csState;
  CCritSec m_csPins;
  CCritSec m_csTransform;
  CStreamSwitcherInputPin* m_transforming = nullptr;
  std::vector<CStreamSwitcherInputPin*> m_inputs;
  // Read by the streaming threads and the pass-through without the pin lock.
  std::atomic<CStreamSwitcherInputPin*> m_pInput{nullptr};
  CStreamSwitcherOutputPin* m_pOutput = nullptr;
};
