// Test input for the header readers: bytes written field by field, most
// significant bit first, and a reader over them.
#pragma once

#include <splitters/headers/splitter_file_ex.h>
#include <splitters/testing/memory_reader.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

class HeaderBytes {
 public:
  // Appends each (value, bit count) pair.
  HeaderBytes& Bits(std::initializer_list<std::pair<uint64_t, int>> fields) {
    for (auto [value, count] : fields)
      for (int i = count - 1; i >= 0; --i) Bit(int((value >> i) & 1));
    return *this;
  }
  HeaderBytes& Bytes(std::initializer_list<int> bytes) {
    for (int b : bytes) Bits({{uint64_t(b), 8}});
    return *this;
  }
  // Zero bits up to the next byte.
  HeaderBytes& Align() {
    while (bits_ % 8) Bit(0);
    return *this;
  }
  HeaderBytes& Zeros(size_t count) {
    for (size_t i = 0; i < count; ++i) Bits({{0, 8}});
    return *this;
  }
  // A 33-bit time stamp as 4-bit prefix, 3/15/15 with a marker after each part.
  HeaderBytes& TimeStamp(int prefix, uint64_t value) {
    return Bits({{uint64_t(prefix), 4}, {value >> 30, 3}, {1, 1}, {(value >> 15) & 0x7FFF, 15}, {1, 1},
                 {value & 0x7FFF, 15}, {1, 1}});
  }
  std::vector<BYTE> Take() const { return data_; }
  size_t Size() const { return data_.size(); }

 private:
  void Bit(int bit) {
    if (bits_ % 8 == 0) data_.push_back(0);
    if (bit) data_.back() |= BYTE(0x80 >> (bits_ % 8));
    ++bits_;
  }
  std::vector<BYTE> data_;
  size_t bits_ = 0;
};

inline std::unique_ptr<CBaseSplitterFileEx> ReaderOver(std::vector<BYTE> bytes, int cache = 2048) {
  auto* source = new splitters::testing::MemoryReader(std::move(bytes));
  HRESULT hr = S_OK;
  auto file = std::make_unique<CBaseSplitterFileEx>(source, &hr, cache);
  source->Release();
  return SUCCEEDED(hr) ? std::move(file) : nullptr;
}
