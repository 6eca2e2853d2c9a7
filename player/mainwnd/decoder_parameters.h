// The numbered-parameter interface of an outside decoder filter: the picture values and the equaliser
// gains go to it by number. Only SetParameter is called; the slots before it are never used.
#pragma once

#include <atl_com.h>
#include <dshow.h>

#include <functional>

struct IDecoderParameters : public IUnknown {
  STDMETHOD(ReservedSlot3)() = 0;
  STDMETHOD(ReservedSlot4)() = 0;
  STDMETHOD(ReservedSlot5)() = 0;
  // 0 when the decoder took the value.
  virtual int STDMETHODCALLTYPE SetParameter(int id, int value) = 0;
};
__CRT_UUID_DECL(IDecoderParameters, 0xFC5BCCF4, 0xFD62, 0x45EE, 0xB0, 0x22, 0x38, 0x40, 0xEA, 0xEA, 0x77, 0xB2)

// Calls `each` with every filter of the graph that offers interface T, in enumeration order, until it
// returns false.
template <typename T>
void ForEachFilterWith(IFilterGraph* graph, const std::function<bool(T*)>& each) {
  CComPtr<IEnumFilters> filters;
  if (!graph || FAILED(graph->EnumFilters(&filters)) || !filters) return;
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    CComPtr<T> object;
    if (SUCCEEDED(filter->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&object))) && object)
      if (!each(object)) return;
  }
}
