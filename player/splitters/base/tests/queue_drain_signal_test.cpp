#include <gtest/gtest.h>

#include <splitters/base/queue_drain_signal.h>

#include <atomic>
#include <thread>

namespace {

constexpr DWORD kLongTimeoutMs = 30000;

// WaitPast on a thread of its own, so that a wait that misses its notify fails the test (it would
// end only at its long timeout) instead of hanging it or passing once the thread is joined.
class Waiter {
 public:
  Waiter(CQueueDrainSignal& signal, uint32_t seen) : signal_(signal), thread_([this, seen] {
    signal_.WaitPast(seen, kLongTimeoutMs);
    countAtReturn_ = signal_.Count();
    returned_ = true;
  }) {}
  ~Waiter() {
    if (!returned_) signal_.Notify();
    thread_.join();
  }
  bool ReturnsWithin(DWORD ms) {
    for (DWORD waited = 0; !returned_ && waited < ms; waited += 5) Sleep(5);
    return returned_;
  }
  bool Returned() const { return returned_; }
  uint32_t CountAtReturn() const { return countAtReturn_; }

 private:
  CQueueDrainSignal& signal_;
  std::atomic<bool> returned_{false};
  std::atomic<uint32_t> countAtReturn_{0};
  std::thread thread_;
};

// A drain between reading the count and waiting must not be lost, or the
// demultiplexing thread would sit out its whole timeout on every packet.
TEST(QueueDrainSignal, WaitEndsOnANotifySinceTheCountWasRead) {
  CQueueDrainSignal signal;
  uint32_t seen = signal.Count();
  signal.Notify();
  {
    Waiter early(signal, seen);  // the notify came before the wait began
    EXPECT_TRUE(early.ReturnsWithin(kLongTimeoutMs / 2));
    EXPECT_EQ(seen + 1, early.CountAtReturn());
  }

  seen = signal.Count();
  Waiter waiter(signal, seen);
  Sleep(50);
  EXPECT_FALSE(waiter.Returned()) << "returned with no notify";
  signal.Notify();
  EXPECT_TRUE(waiter.ReturnsWithin(kLongTimeoutMs / 2)) << "the notify did not wake the wait";
  EXPECT_EQ(seen + 1, waiter.CountAtReturn());
}

TEST(QueueDrainSignal, WaitWithoutNotifyEndsAtTheTimeout) {
  CQueueDrainSignal signal;
  uint32_t seen = signal.Count();
  signal.WaitPast(seen, 0);
  signal.WaitPast(seen, 5);
  EXPECT_EQ(seen, signal.Count());
}

}  // namespace
