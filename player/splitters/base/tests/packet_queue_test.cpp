/*
 * Pins down when COutputPacketQueue joins a fragment to the last entry and when it keeps it apart,
 * how entries and bytes are counted, and how a consumer thread is woken and stopped. A null packet
 * stands for the end of the stream throughout. The last test covers what a Packet copies and owns.
 */
#include <gtest/gtest.h>

#include <splitters/base/output_packet_queue.h>

#include <thread>
#include <vector>

namespace {

std::unique_ptr<Packet> MakePacket(size_t bytes, REFERENCE_TIME start, bool mayAppend = false) {
  std::unique_ptr<Packet> p(new Packet);
  p->resize(bytes, 0xAB);
  p->start = start;
  // An untimed packet gets no stop time either, rather than kInvalidTime plus 10.
  p->stop = start == kInvalidTime ? kInvalidTime : start + 10;
  p->mayAppend = mayAppend;
  return p;
}

TEST(PacketQueue, FragmentMergesIntoTimedTail) {
  COutputPacketQueue q;
  q.Push(MakePacket(10, 100));
  q.Push(MakePacket(5, kInvalidTime, true));
  // The fragment adds its 5 bytes to the 10 already queued instead of becoming an entry, and the
  // joined packet keeps the start of the first.
  EXPECT_EQ(1u, q.PacketCount());
  EXPECT_EQ(15, q.ByteCount());
  auto p = q.Pop();
  EXPECT_EQ(15u, p->size());
  EXPECT_EQ(100, p->start);
  EXPECT_EQ(0, q.ByteCount());
}

// Each row differs from a mergeable situation in exactly one respect, so a failing case points to
// the condition that was missed.
struct MergeCase {
  const char* name;
  bool tailTimed;
  bool eosTail;
  bool emptyQueue;
  bool discontinuity;
  bool mediaType;
  bool ownStart;
};

class PacketQueueNoMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(PacketQueueNoMerge, QueuedAsOwnEntry) {
  const MergeCase& c = GetParam();
  COutputPacketQueue q;
  size_t before = 0;
  if (!c.emptyQueue) {
    if (c.eosTail) {
      // A timed packet comes before the end mark, so only the mark itself can prevent the merge.
      q.Push(MakePacket(10, 0));
      q.Push(nullptr);
    } else {
      q.Push(MakePacket(10, c.tailTimed ? 0 : kInvalidTime));
    }
    before = q.PacketCount();
  }
  auto p = MakePacket(4, c.ownStart ? 50 : kInvalidTime, true);
  p->discontinuity = c.discontinuity;
  if (c.mediaType) {
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Video;
    p->newMediaType = CreateMediaType(&mt);
  }
  q.Push(std::move(p));
  EXPECT_EQ(before + 1, q.PacketCount());
}

INSTANTIATE_TEST_SUITE_P(Cases, PacketQueueNoMerge,
                         ::testing::Values(MergeCase{"EmptyQueue", true, false, true, false, false, false},
                                           MergeCase{"UntimedTail", false, false, false, false, false, false},
                                           MergeCase{"AfterEndOfStream", true, true, false, false, false, false},
                                           MergeCase{"Discontinuity", true, false, false, true, false, false},
                                           MergeCase{"NewMediaType", true, false, false, false, true, false},
                                           MergeCase{"OwnStart", true, false, false, false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PacketQueue, EndOfStreamAndClear) {
  COutputPacketQueue q;
  q.Push(MakePacket(0, 1));
  q.Push(MakePacket(7, 2));
  q.Push(nullptr);
  // The empty packet and the end mark each count as an entry but add no bytes: three entries, 0 +
  // 7 bytes.
  EXPECT_EQ(3u, q.PacketCount());
  EXPECT_EQ(7, q.ByteCount());
  EXPECT_EQ(0u, q.Pop()->size());
  EXPECT_EQ(7u, q.Pop()->size());
  EXPECT_EQ(nullptr, q.Pop());
  q.Push(MakePacket(3, 3));
  q.Clear();
  EXPECT_EQ(0u, q.PacketCount());
  EXPECT_EQ(0, q.ByteCount());
}

// The delivery thread sleeps in WaitPop: a push must wake it in order, an interrupt must
// wake it without taking entries, and the queue must work again after ResumeWaits.
TEST(PacketQueue, WaitPopWakesOnPushAndStopsOnInterrupt) {
  COutputPacketQueue q;
  std::vector<REFERENCE_TIME> starts;
  bool sawEnd = false;
  std::thread consumer([&] {
    std::unique_ptr<Packet> entry;
    while (q.WaitPop(&entry)) {
      if (!entry) {
        sawEnd = true;
        continue;
      }
      starts.push_back(entry->start);
    }
  });
  for (REFERENCE_TIME t = 1; t <= 200; ++t) {
    q.Push(MakePacket(1, t));
    if (t % 50 == 0) Sleep(1);  // let the consumer drain and sleep on an empty queue
  }
  // Once the count is back to zero, the consumer has taken all 200 packets and the end mark, so
  // the interrupt below cannot cut them off.
  q.Push(nullptr);
  while (q.PacketCount() != 0) Sleep(1);
  q.Push(MakePacket(2, 500));  // may or may not be taken before the interrupt
  q.Interrupt();
  // The consumer writes starts and sawEnd without a lock, so they may be read here only after the
  // join.
  consumer.join();
  ASSERT_TRUE(sawEnd);
  ASSERT_GE(starts.size(), 200u);
  for (size_t i = 0; i < 200; ++i) EXPECT_EQ(REFERENCE_TIME(i + 1), starts[i]);

  std::unique_ptr<Packet> entry;
  q.Push(MakePacket(3, 600));
  EXPECT_FALSE(q.WaitPop(&entry));  // still interrupted: entries stay
  EXPECT_EQ(nullptr, entry);
  q.ResumeWaits();
  ASSERT_TRUE(q.WaitPop(&entry));
  // With 200 starts recorded, packet 500 was left in the queue and must come out ahead of 600.
  // With 201, the consumer already took it and 600 is first.
  if (starts.size() == 200) {
    EXPECT_EQ(500, entry->start);
    ASSERT_TRUE(q.WaitPop(&entry));
  }
  EXPECT_EQ(600, entry->start);
  EXPECT_EQ(0, q.ByteCount());
}

TEST(Packet, CopyPayloadAndMediaTypeOwnership) {
  Packet p;
  const BYTE bytes[] = {1, 2, 3};
  p.CopyPayload(bytes, 3);
  ASSERT_EQ(3, p.GetByteCount());
  EXPECT_EQ(3, p[2]);
  AM_MEDIA_TYPE mt{};
  mt.cbFormat = 16;
  mt.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(16));
  p.SetNewMediaType(CreateMediaType(&mt));  // freed with the packet (leak checkers see it)
  // CreateMediaType has copied the format block too, so the test frees its own here and the
  // packet's type stays valid.
  CoTaskMemFree(mt.pbFormat);
  EXPECT_NE(nullptr, p.newMediaType);
  EXPECT_EQ(16u, p.newMediaType->cbFormat);
}

}  // namespace
