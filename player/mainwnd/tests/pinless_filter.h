// The filter part of the tests' stand-in filters: a filter without pins that keeps its state, its name
// and the graph it joined. Those deriving from it answer IUnknown and the class id.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <strmif.h>

#include <atomic>
#include <string>

class PinlessFilter : public IBaseFilter {
 public:
  explicit PinlessFilter(std::wstring name) : name_(std::move(name)) {}

  STDMETHODIMP Stop() override { return Set(State_Stopped); }
  STDMETHODIMP Pause() override { return Set(State_Paused); }
  STDMETHODIMP Run(REFERENCE_TIME) override { return Set(State_Running); }
  STDMETHODIMP GetState(DWORD, FILTER_STATE* state) override;
  STDMETHODIMP SetSyncSource(IReferenceClock*) override { return S_OK; }
  STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;
  STDMETHODIMP EnumPins(IEnumPins** pins) override;
  STDMETHODIMP FindPin(LPCWSTR, IPin** pin) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR* info) override;

 protected:
  virtual ~PinlessFilter() = default;

 private:
  HRESULT Set(FILTER_STATE s) {
    state_ = s;
    return S_OK;
  }
  std::wstring name_;
  std::atomic<int> state_{State_Stopped};
  IFilterGraph* graph_ = nullptr;  // not counted: the graph holds the filter
};
