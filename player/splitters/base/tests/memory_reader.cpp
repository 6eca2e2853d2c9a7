/*
 * Serves IAsyncReader from bytes held in memory and records the SyncRead calls, failed ones
 * included, for tests to inspect.
 */
#include "memory_reader.h"

#include <cstring>

STDMETHODIMP MemoryReader::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IAsyncReader) {
    *ppv = static_cast<IAsyncReader*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) MemoryReader::Release() {
  LONG n = InterlockedDecrement(&refs_);
  if (n == 0) delete this;
  return n;
}

STDMETHODIMP MemoryReader::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
  ++reads_;
  lastLength_ = length;
  if (position < 0 || length < 0 || position + length > LONGLONG(data_.size())) return E_FAIL;
  memcpy(buffer, data_.data() + position, length);
  return S_OK;
}

// Both lengths are separate fields, so they may differ from the size of the data that SyncRead
// checks against.
STDMETHODIMP MemoryReader::Length(LONGLONG* total, LONGLONG* available) {
  if (total) *total = total_;
  if (available) *available = available_;
  return S_OK;
}
