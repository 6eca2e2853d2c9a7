// The factory every filter of this folder offers to the graph manager's table.
#pragma once

#include <dshow_base.h>

#include <new>

// The filter with its first reference not yet taken, or null with the reason in *phr.
template <class Filter>
CUnknown* CreateFilter(LPUNKNOWN outer, HRESULT* phr) {
  HRESULT hr = S_OK;
  Filter* filter = new (std::nothrow) Filter(outer, &hr);
  if (!filter) hr = E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete filter;
    filter = nullptr;
  }
  if (phr) *phr = hr;
  return filter;
}
