#include <gtest/gtest.h>

#include <splitters/base/queue_drain_signal.h>

#include <thread>

namespace {

// A drain between reading the count and waiting must not be lost, or the
// demultiplexing thread would sit out its whole timeout on every packet.
TEST(QueueDrainSignal, WaitEndsOnANotifySinceTheCountWasRead) {
  CQueueDrainSignal signal;
  uint32_t seen = signal.Count();
  signal.Notify();
  signal.WaitPast(seen, INFINITE);  // returns at once
  EXPECT_NE(seen, signal.Count());

  seen = signal.Count();
  std::thread notifier([&] {
    Sleep(20);
    signal.Notify();
  });
  signal.WaitPast(seen, INFINITE);
  notifier.join();
  EXPECT_EQ(seen + 1, signal.Count());
}

TEST(QueueDrainSignal, WaitWithoutNotifyEndsAtTheTimeout) {
  CQueueDrainSignal signal;
  uint32_t seen = signal.Count();
  signal.WaitPast(seen, 0);
  signal.WaitPast(seen, 5);
  EXPECT_EQ(seen, signal.Count());
}

}  // namespace
