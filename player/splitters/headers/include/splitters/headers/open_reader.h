// Makes a container reader over a source; the reader is kept only when it opened.
#pragma once

#include <dshow_base.h>

#include <memory>
#include <new>

template <class Reader, class... Args>
HRESULT OpenReader(std::unique_ptr<Reader>& out, IAsyncReader* source, Args... args) {
  out.reset();
  HRESULT hr = S_OK;
  out.reset(new (std::nothrow) Reader(source, &hr, args...));
  if (!out) return E_OUTOFMEMORY;
  if (FAILED(hr)) out.reset();
  return hr;
}
