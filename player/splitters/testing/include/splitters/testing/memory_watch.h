// The most memory the process committed beyond what it had when the watch
// began, sampled every few milliseconds: the tests of a reader's memory bound.
#pragma once

#include <windows.h>

#include <atomic>
#include <thread>

namespace splitters::testing {

class MemoryWatch {
 public:
  MemoryWatch();
  ~MemoryWatch();
  MemoryWatch(const MemoryWatch&) = delete;
  MemoryWatch& operator=(const MemoryWatch&) = delete;

  // Megabytes above the starting point at the highest sample so far.
  size_t PeakGrowthMb() const;

 private:
  static size_t Committed();
  const size_t start_;
  std::atomic<size_t> peak_;
  std::atomic<bool> stop_{false};
  std::thread sampler_;
};

}  // namespace splitters::testing
