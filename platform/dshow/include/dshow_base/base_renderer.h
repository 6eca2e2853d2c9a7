// A renderer with one input pin: holds the sample that completes a pause,
// waits for each sample's presentation time on the graph clock, drops samples
// whose time is over (telling upstream), and reports the end of the stream
// when the last sample's time is over, without holding the streaming thread.
#pragma once

#include <dshow_base/input_pin.h>
#include <dshow_base/pos_pass_thru.h>

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
 public:
  CRendererInputPin(CBaseRenderer* renderer, HRESULT* phr, LPCWSTR name);

  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  // A type carried on a sample becomes the pin's and the renderer's type.
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP QueryId(LPWSTR* id) override;
  // None: the stream ends here.
  STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override;

  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* receivePin) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  IMemAllocator* Allocator() const { return m_pAllocator; }

 protected:
  CBaseRenderer* m_pRenderer;
};

class CBaseRenderer : public CBaseFilter, public IAMFilterMiscFlags {
 public:
  CBaseRenderer(REFCLSID clsid, LPCTSTR name, LPUNKNOWN outer, HRESULT* phr);
  ~CBaseRenderer() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  // VFW_S_STATE_INTERMEDIATE while a pause still waits for its first sample.
  STDMETHODIMP GetState(DWORD milliseconds, FILTER_STATE* state) override;
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
  virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
  virtual HRESULT SetMediaType(const CMediaType* type) { return S_OK; }
  virtual HRESULT BreakConnect();
  virtual HRESULT CompleteConnect(IPin* receivePin);
  virtual HRESULT OnStartStreaming() { return S_OK; }
  virtual HRESULT OnStopStreaming() { return S_OK; }
  virtual void OnRenderStart(IMediaSample* sample) {}
  virtual void OnRenderEnd(IMediaSample* sample) {}
  virtual HRESULT OnReceiveFirstSample(IMediaSample* sample) { return S_OK; }
  // S_OK: render now; S_FALSE: wait for the sample's time; an error drops it.
  // The base drops a sample whose end time is over and tells upstream.
  virtual HRESULT ShouldDrawSampleNow(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end);
  virtual HRESULT GetSampleTimes(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end);

  // Streaming calls from the input pin. Receive blocks until the sample is
  // rendered or dropped, EndOfStream returns at once; none of these takes the
  // filter lock or calls upstream and waits.
  virtual HRESULT Receive(IMediaSample* sample);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  virtual HRESULT Render(IMediaSample* sample);

  // The input pin's seeking helper, made on first request.
  virtual HRESULT GetMediaPositionInterface(REFIID riid, void** ppv);

  BOOL IsEndOfStream() const { return m_bEOS; }
  BOOL IsStreaming() const { return m_bStreaming; }
  CRendererInputPin* InputPin() { return m_pInputPin; }

 protected:
  void Ready() { m_evComplete.Set(); }
  void NotReady() { m_evComplete.Reset(); }
  // Once the stream has ended and the filter runs: EC_COMPLETE now, or a clock
  // advise for the last sample's end that sends it then. Renderer lock held.
  void ScheduleEndOfStreamLocked();
  void CancelEndOfStreamLocked();
  static void CALLBACK OnEndOfStreamTime(PVOID renderer, BOOLEAN timedOut);
  void CancelNotification();
  void WakeStreamingThread() { SetEvent(m_hThreadSignal); }
  // Blocks the streaming thread until the filter runs and the clock reaches
  // the stream time *start (at once when start is null). False when stopped
  // or flushed first.
  bool WaitForRunningTime(const REFERENCE_TIME* start);

  CRendererPosPassThru* m_pPosition = nullptr;
  IUnknown* m_pPositionUnknown = nullptr;
  CAMEvent m_evComplete{TRUE};  // set when no state change is pending
  HANDLE m_hRenderEvent;        // the clock's advise fires it
  HANDLE m_hThreadSignal;       // wakes a waiting Receive to look again
  HANDLE m_hReceiveIdle;        // set while no Receive is in progress
  HANDLE m_hEndEvent;           // the clock's advise for the end of the stream fires it
  HANDLE m_hEndWait = nullptr;  // the thread-pool wait on m_hEndEvent
  CRendererInputPin* m_pInputPin = nullptr;
  CCritSec m_InterfaceLock;  // the filter lock
  CCritSec m_RendererLock;   // sample and end-of-stream state
  IMediaSample* m_pMediaSample = nullptr;
  BOOL m_bEOS = FALSE;
  BOOL m_bEOSDelivered = FALSE;
  BOOL m_bStreaming = FALSE;
  BOOL m_bAbort = FALSE;
  REFERENCE_TIME m_tLastStop = 0;  // stream end time of the last rendered sample
  BOOL m_bLastStopValid = FALSE;
  // Clock advises, each stored under the renderer lock in the same step that
  // makes it, so that a stop always finds and cancels it.
  DWORD_PTR m_dwAdvise = 0;
  DWORD_PTR m_dwEndAdvise = 0;
  CCritSec m_ObjectCreationLock;

  friend class CRendererInputPin;
};
