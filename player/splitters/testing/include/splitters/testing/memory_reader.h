// An IAsyncReader over bytes in memory, with the total and available lengths
// under the test's control (for sources that are still growing).
#pragma once

#include <dshow_base.h>
#include <splitters/base/sync_only_reader.h>

#include <string>
#include <vector>

namespace splitters::testing {

// The whole file's bytes (a fixture); empty when it cannot be read.
std::vector<BYTE> ReadWholeFile(const std::wstring& path);

class MemoryReader : public CSyncOnlyAsyncReader {
 public:
  virtual ~MemoryReader() = default;
  explicit MemoryReader(std::vector<BYTE> data)
      : data_(std::move(data)), total_(LONGLONG(data_.size())), available_(LONGLONG(data_.size())) {}
  void SetLengths(LONGLONG total, LONGLONG available) { total_ = total, available_ = available; }
  std::vector<BYTE>& Data() { return data_; }
  int ReadCount() const { return reads_; }
  LONGLONG BytesRead() const { return bytesRead_; }
  LONG LastReadLength() const { return lastLength_; }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
  STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override;
  STDMETHODIMP BeginFlush() override { return S_OK; }
  STDMETHODIMP EndFlush() override { return S_OK; }

 private:
  std::vector<BYTE> data_;
  LONGLONG total_, available_;
  LONG refs_ = 1;
  int reads_ = 0;
  LONGLONG bytesRead_ = 0;
  LONG lastLength_ = 0;
};

}  // namespace splitters::testing
