#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <dsutil/cpu_features.h>

namespace blit_test {

// One code path, forced through the global feature word.
struct CodePath {
  const char* name;
  unsigned flags;
};

// Readable test names in CTest.
inline void PrintTo(const CodePath& path, std::ostream* os) { *os << path.name; }

constexpr unsigned kMmx = CCpuFeatures::MMX;
constexpr unsigned kSse = kMmx | CCpuFeatures::MMXEXT | CCpuFeatures::SSE;
constexpr unsigned kSse2 = kSse | CCpuFeatures::SSE2;

inline const std::vector<CodePath>& AllCodePaths() {
  static const std::vector<CodePath> paths = {{"Plain", 0}, {"Mmx", kMmx}, {"Sse", kSse}, {"Sse2", kSse2}};
  return paths;
}

inline unsigned HostFlags() {
  static const unsigned flags = CCpuFeatures().GetFlags();
  return flags;
}

// Sets the feature word for one test and restores it afterwards; false when
// this processor cannot run the path.
class ScopedCodePath {
 public:
  explicit ScopedCodePath(const CodePath& path) : saved_(g_CpuFeatures.GetFlags()) {
    supported_ = (HostFlags() & path.flags) == path.flags;
    g_CpuFeatures.SetFlagsForTest(path.flags);
  }
  ~ScopedCodePath() { g_CpuFeatures.SetFlagsForTest(saved_); }
  bool supported() const { return supported_; }

 private:
  unsigned saved_;
  bool supported_;
};

#define SKIP_UNLESS_SUPPORTED(scoped) \
  if (!(scoped).supported()) GTEST_SKIP() << "processor lacks this code path"

inline bool PathHas(unsigned flags, unsigned feature) {
  return (flags & feature) != 0;
}

// A picture inside a larger buffer: rows of rowBytes at a signed pitch, row 0
// at a chosen offset from a 16-byte boundary, every other byte a sentinel.
class TestImage {
 public:
  static constexpr uint8_t kSentinel = 0xCD;

  TestImage(int rowBytes, int rows, int pitch, int misalign = 0) : rowBytes_(rowBytes), rows_(rows), pitch_(pitch) {
    const size_t span = static_cast<size_t>(std::abs(pitch)) * (rows > 0 ? rows : 1) + rowBytes;
    memory_.assign(span + 2 * kGuard + 32, kSentinel);
    uint8_t* start = memory_.data() + kGuard;
    if (pitch < 0 && rows > 0) start += static_cast<size_t>(rows - 1) * -pitch;
    uintptr_t address = reinterpret_cast<uintptr_t>(start);
    address = ((address + 15) & ~uintptr_t{15}) + misalign;
    row0_ = reinterpret_cast<uint8_t*>(address);
  }

  uint8_t* Row(int r) { return row0_ + static_cast<ptrdiff_t>(r) * pitch_; }
  const uint8_t* Row(int r) const { return row0_ + static_cast<ptrdiff_t>(r) * pitch_; }
  uint8_t* Data() { return row0_; }
  int Pitch() const { return pitch_; }
  int RowBytes() const { return rowBytes_; }
  int Rows() const { return rows_; }

  void FillRandom(unsigned seed) {
    unsigned state = seed * 2654435761u + 1;
    for (int r = 0; r < rows_; ++r) {
      for (int x = 0; x < rowBytes_; ++x) {
        state = state * 1103515245u + 12345u;
        Row(r)[x] = static_cast<uint8_t>(state >> 16);
      }
    }
  }

  // Tight copy of the picture bytes.
  std::vector<uint8_t> Pixels() const {
    std::vector<uint8_t> out;
    for (int r = 0; r < rows_; ++r) out.insert(out.end(), Row(r), Row(r) + rowBytes_);
    return out;
  }

  // Bytes outside the rows still hold the sentinel.
  bool OnlyRowsWritten() const {
    std::vector<bool> inside(memory_.size(), false);
    for (int r = 0; r < rows_; ++r) {
      const size_t offset = Row(r) - memory_.data();
      for (int x = 0; x < rowBytes_; ++x) inside[offset + x] = true;
    }
    for (size_t i = 0; i < memory_.size(); ++i) {
      if (!inside[i] && memory_[i] != kSentinel) return false;
    }
    return true;
  }

 private:
  static constexpr size_t kGuard = 64;
  std::vector<uint8_t> memory_;
  uint8_t* row0_;
  int rowBytes_, rows_, pitch_;
};

// First byte of two pictures that differs by more than tolerance, for readable failures.
inline std::string FirstDifference(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual,
                                   int rowBytes, int tolerance = 0) {
  if (expected.size() != actual.size()) return "size differs";
  for (size_t i = 0; i < expected.size(); ++i) {
    if (std::abs(expected[i] - actual[i]) > tolerance) {
      return "row " + std::to_string(i / rowBytes) + " byte " + std::to_string(i % rowBytes) + ": expected " +
             std::to_string(expected[i]) + ", got " + std::to_string(actual[i]);
    }
  }
  return "";
}

}  // namespace blit_test
