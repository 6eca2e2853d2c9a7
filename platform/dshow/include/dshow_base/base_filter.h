// A filter: state, clock, graph membership and pin enumeration.
#pragma once

#include <dshow_base/ref_time.h>
#include <dshow_base/sync.h>
#include <dshow_base/unknown.h>

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter {
 public:
  CBaseFilter(LPCTSTR name, LPUNKNOWN outer, CCritSec* lock, REFCLSID clsid, HRESULT* phr = nullptr);
  ~CBaseFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IPersist
  STDMETHODIMP GetClassID(CLSID* clsid) override;

  // IMediaFilter
  STDMETHODIMP GetState(DWORD milliseconds, FILTER_STATE* state) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;

  // IBaseFilter
  STDMETHODIMP EnumPins(IEnumPins** pins) override;
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR* vendorInfo) override;

  // Stream time: the clock's time minus the start time.
  virtual HRESULT StreamTime(CRefTime& streamTime);
  // Changes when pins come or go, so that enumerators can tell.
  virtual LONG GetPinVersion() { return m_PinVersion; }
  virtual int GetPinCount() = 0;
  virtual CBasePin* GetPin(int n) = 0;
  virtual const void* GetSetupData() { return nullptr; }

  BOOL IsActive() {
    CAutoLock lock(m_pLock);
    return m_State != State_Stopped;
  }
  BOOL IsStopped() { return m_State == State_Stopped; }

  // Sends an event to the graph; EC_COMPLETE carries this filter as parameter 2.
  HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2);
  IFilterGraph* GetFilterGraph() { return m_pGraph; }
  // Asks the graph to reconnect one of this filter's pins.
  HRESULT ReconnectPin(IPin* pin, const AM_MEDIA_TYPE* type);
  void IncrementPinVersion() { InterlockedIncrement(&m_PinVersion); }

 protected:
  FILTER_STATE m_State = State_Stopped;
  // The clock and start time are read by streaming threads, which never take
  // the filter lock: a leaf lock of their own guards them.
  CCritSec m_csClock;
  IReferenceClock* m_pClock = nullptr;
  CRefTime m_tStart;
  CLSID m_clsid;
  CCritSec* m_pLock;
  WCHAR* m_pName = nullptr;
  IFilterGraph* m_pGraph = nullptr;    // not counted: the graph holds the filter
  IMediaEventSink* m_pSink = nullptr;  // not counted either
  LONG m_PinVersion = 1;

  friend class CBasePin;
};
