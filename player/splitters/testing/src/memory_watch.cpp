/*
 * Samples the process's committed bytes on a thread of its own, which lives from constructor to
 * destructor and alone writes the peak.
 */
#include <splitters/testing/memory_watch.h>

#include <psapi.h>

namespace splitters::testing {

MemoryWatch::MemoryWatch() : start_(Committed()), peak_(start_) {
  sampler_ = std::thread([this] {
    while (!stop_) {
      size_t now = Committed();
      if (now > peak_) peak_ = now;
      Sleep(2);
    }
  });
}

MemoryWatch::~MemoryWatch() {
  stop_ = true;
  // The thread uses the members, so it must have ended before they are destroyed.
  sampler_.join();
}

size_t MemoryWatch::PeakGrowthMb() const {
  // A fresh sample catches growth since the thread's last one.
  size_t now = Committed();
  size_t peak = now > peak_ ? now : size_t(peak_);
  return peak > start_ ? (peak - start_) >> 20 : 0;
}

size_t MemoryWatch::Committed() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PagefileUsage : 0;
}

}  // namespace splitters::testing
