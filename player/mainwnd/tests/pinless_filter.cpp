/*
 * Answers a filter graph's questions for a filter without pins: the pin enumeration ends at once,
 * no pin is ever found and there is no clock. The graph pointer stored on joining is the one later
 * handed out with the filter's name.
 */
#include "pinless_filter.h"

#include <filters/test_support/fake_com_object.h>

#include <cwchar>

namespace {

class NoPins final : public filtertest::CountedFake<IEnumPins> {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (riid != IID_IUnknown && riid != IID_IEnumPins) return *out = nullptr, E_NOINTERFACE;
    *out = static_cast<IEnumPins*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP Next(ULONG, IPin** pins, ULONG* fetched) override {
    if (pins) *pins = nullptr;
    if (fetched) *fetched = 0;
    // S_FALSE with a count of 0 ends the caller's loop on its first call.
    return S_FALSE;
  }
  STDMETHODIMP Skip(ULONG) override { return S_FALSE; }
  STDMETHODIMP Reset() override { return S_OK; }
  STDMETHODIMP Clone(IEnumPins** out) override {
    *out = new NoPins;
    return S_OK;
  }
};

}  // namespace

STDMETHODIMP PinlessFilter::GetState(DWORD, FILTER_STATE* state) {
  *state = static_cast<FILTER_STATE>(state_.load());
  return S_OK;
}

STDMETHODIMP PinlessFilter::GetSyncSource(IReferenceClock** clock) {
  *clock = nullptr;
  return S_OK;
}

STDMETHODIMP PinlessFilter::EnumPins(IEnumPins** pins) {
  *pins = new NoPins;
  return S_OK;
}

STDMETHODIMP PinlessFilter::FindPin(LPCWSTR, IPin** pin) {
  *pin = nullptr;
  return VFW_E_NOT_FOUND;
}

STDMETHODIMP PinlessFilter::QueryFilterInfo(FILTER_INFO* info) {
  // A name of 127 characters or more is copied without its terminator, so the last element is set
  // separately.
  wcsncpy(info->achName, name_.c_str(), MAX_FILTER_NAME - 1);
  info->achName[MAX_FILTER_NAME - 1] = 0;
  info->pGraph = graph_;
  // The caller releases the pGraph it receives, so it needs a reference of its own; graph_ holds
  // none.
  if (graph_) graph_->AddRef();
  return S_OK;
}

STDMETHODIMP PinlessFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR) {
  // A graph passes null when the filter leaves it, which clears the pointer.
  graph_ = graph;
  return S_OK;
}

STDMETHODIMP PinlessFilter::QueryVendorInfo(LPWSTR* info) {
  *info = nullptr;
  return E_NOTIMPL;
}
