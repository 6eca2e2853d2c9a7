// A pin: connection, media-type agreement and the segment it carries. Its
// reference count is the filter's.
#pragma once

#include <dshow_base/base_filter.h>
#include <dshow_base/media_type.h>

// Holds one end of a connection between filters: the peer, the agreed media type and the current
// segment's times and rate. Connecting runs through virtual steps that a derived pin fills in, of
// which CheckMediaType and the two flush calls are mandatory. Two locks are in play: the one
// passed to the constructor and the pin's own for its media type.
class CBasePin : public CUnknown, public IPin, public IQualityControl {
 public:
  CBasePin(LPCTSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, PIN_DIRECTION dir);
  ~CBasePin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // Overridden as a pair, so that both go to the same count. CAsyncReader holds its pin by value,
  // and a pin that deleted itself at zero would free memory inside the filter.
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

  // IPin
  STDMETHODIMP Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP Disconnect() override;
  STDMETHODIMP ConnectedTo(IPin** pin) override;
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
  STDMETHODIMP QueryDirection(PIN_DIRECTION* dir) override;
  STDMETHODIMP QueryId(LPWSTR* id) override;
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override;
  STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override;
  STDMETHODIMP EndOfStream() override;
  // Left pure, so a derived pin must decide what a flush does. In CAsyncOutputPin one definition
  // serves both IPin and IAsyncReader.
  STDMETHODIMP BeginFlush() override = 0;
  STDMETHODIMP EndFlush() override = 0;
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // IQualityControl
  STDMETHODIMP Notify(IBaseFilter* sender, Quality q) override;
  STDMETHODIMP SetSink(IQualityControl* sink) override;

  virtual LONG GetMediaTypeVersion() { return m_TypeVersion; }
  // Call after the proposed types change, so that a holder of an older number can tell.
  void IncrementTypeVersion() { InterlockedIncrement(&m_TypeVersion); }

  // Active and Run succeed without doing anything, so a pin with nothing to start needs no
  // override.
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive();
  virtual HRESULT Run(REFERENCE_TIME start) { return S_OK; }
  virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
  virtual HRESULT SetMediaType(const CMediaType* type);
  virtual HRESULT CheckConnect(IPin* pin);
  // BreakConnect and CompleteConnect are hooks for what a derived pin sets up or drops with a
  // connection.
  virtual HRESULT BreakConnect() { return S_OK; }
  virtual HRESULT CompleteConnect(IPin* receivePin) { return S_OK; }
  // The types this pin proposes, by position; VFW_S_NO_MORE_ITEMS past the end.
  virtual HRESULT GetMediaType(int position, CMediaType* type);

  // Guards the pin's type against a change a sample brings on the streaming
  // thread, which never takes the filter lock. Kept a leaf: nothing outside
  // the filter is called while it is held.
  CCritSec* MediaTypeLock() { return &m_csMediaType; }

  BOOL IsConnected() const { return m_Connected != nullptr; }
  // No reference is added: a caller that keeps the pointer past the connection needs its own.
  IPin* GetConnected() const { return m_Connected; }
  // Reads the filter's protected state as its friend and takes no lock.
  BOOL IsStopped() const { return m_pFilter->m_State == State_Stopped; }
  // Refers to the live member, not a copy; hold MediaTypeLock while reading if a streaming thread
  // may change it.
  const CMediaType& CurrentMediaType() const { return m_mt; }
  LPWSTR Name() const { return m_pName; }
  REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
  REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
  double CurrentRate() const { return m_dRate; }
  BOOL CanReconnectWhenActive() const { return m_bCanReconnectWhenActive; }
  void SetReconnectWhenActive(BOOL can) { m_bCanReconnectWhenActive = can; }
  CBaseFilter* Filter() const { return m_pFilter; }

 protected:
  virtual HRESULT AgreeMediaType(IPin* receivePin, const CMediaType* type);
  virtual HRESULT AttemptConnection(IPin* receivePin, const CMediaType* type);
  HRESULT TryMediaTypes(IPin* receivePin, const CMediaType* partial, IEnumMediaTypes* types);
  HRESULT DisconnectInternal();

  WCHAR* m_pName = nullptr;
  IPin* m_Connected = nullptr;
  PIN_DIRECTION m_dir;
  CCritSec* m_pLock;
  bool m_bRunTimeError = false;
  BOOL m_bCanReconnectWhenActive = FALSE;
  bool m_bTryMyTypesFirst = false;
  CBaseFilter* m_pFilter;
  IQualityControl* m_pQSink = nullptr;
  LONG m_TypeVersion = 1;
  CCritSec m_csMediaType;
  CMediaType m_mt;
  CRefTime m_tStart;
  // The largest 64-bit time, so the segment is open-ended until a stop time is set.
  CRefTime m_tStop = CRefTime(REFERENCE_TIME(0x7FFFFFFFFFFFFFFFLL));
  double m_dRate = 1.0;
};
