/*
 * Steps from a pin to its filter and from a filter to a pin, handing back pointers that the caller
 * must not release.
 */
#include "pin_helpers.h"

namespace splitter_detail {

IBaseFilter* GetPinFilter(IPin* pin) {
  if (!pin) return nullptr;
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
  if (info.pFilter) info.pFilter->Release();  // the graph keeps the filter alive
  return info.pFilter;
}

IPin* FindFirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
  if (!filter) return nullptr;
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
  IPin* found = nullptr;
  IPin* pin = nullptr;
  // Next returns S_FALSE at the end of the list, which ends the search with null. A pin that fails
  // to report its direction is passed over.
  while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == direction) found = pin;
    pin->Release();  // the filter keeps its pins alive
  }
  pins->Release();
  return found;
}

CLSID GetFilterClsid(IBaseFilter* filter) {
  // Stays GUID_NULL for a null filter.
  CLSID clsid = GUID_NULL;
  if (filter) filter->GetClassID(&clsid);
  return clsid;
}

}  // namespace splitter_detail
