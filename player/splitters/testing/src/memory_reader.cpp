/*
 * Serves byte ranges of a vector as an IAsyncReader and counts the reads asked of it. The lengths
 * it reports are kept apart from the vector's size, which alone limits SyncRead.
 */
#include <splitters/testing/memory_reader.h>

#include <cstdio>
#include <cstring>

namespace splitters::testing {

std::vector<BYTE> ReadWholeFile(const std::wstring& path) {
  std::vector<BYTE> bytes;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return bytes;
  BYTE buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  return bytes;
}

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

// The count starts at 1 for the creator, so the object must live on the heap and go by Release.
// The result comes from a local, as the members are gone after the delete.
STDMETHODIMP_(ULONG) MemoryReader::Release() {
  LONG n = InterlockedDecrement(&refs_);
  if (n == 0) delete this;
  return n;
}

STDMETHODIMP MemoryReader::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
  // Counted before the range check, so refused reads show in the totals too.
  ++reads_;
  lastLength_ = length;
  bytesRead_ += length;
  // A read is served whole or not at all: of 100 bytes, 10 at 90 succeed and 10 at 91 fail.
  if (position < 0 || length < 0 || position + length > LONGLONG(data_.size())) return E_FAIL;
  memcpy(buffer, data_.data() + position, length);
  return S_OK;
}

STDMETHODIMP MemoryReader::Length(LONGLONG* total, LONGLONG* available) {
  if (total) *total = total_;
  if (available) *available = available_;
  return S_OK;
}

}  // namespace splitters::testing
