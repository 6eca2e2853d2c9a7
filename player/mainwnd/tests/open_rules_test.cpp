// The thread choice of an open, the end-of-media decision, the key-frame search and the abort loop's
// time-out, as tables.
#include <gtest/gtest.h>
#include <mainwnd/close_wait.h>
#include <mainwnd/live_requests.h>
#include <mainwnd/open_rules.h>

namespace {

using K = OpenRequestKind;

// In these rows the graph thread is chosen only if the setting is on, the thread exists, the graph
// kind is 0 and the request is a file or a DVD. Each false row breaks one of these conditions.
TEST(OpenThreadChoice, ByKindGraphKindSettingAndThread) {
  const struct {
    K kind;
    int graph_kind;
    bool use_thread, thread_exists, graph_thread;
  } cases[] = {
      {K::kFile, 0, true, true, true},    // DirectShow file
      {K::kFile, 1, true, true, false},   // RealMedia
      {K::kFile, 2, true, true, false},   // QuickTime
      {K::kFile, 3, true, true, false},   // Flash
      {K::kDvd, 0, true, true, true},
      {K::kDevice, 0, true, true, false},  // capture devices always on the window thread
      {K::kFile, 0, false, true, false},   // setting off
      {K::kDvd, 0, false, true, false},
      {K::kFile, 0, true, false, false},   // no graph thread
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpensOnGraphThread(c.kind, c.graph_kind, c.use_thread, c.thread_exists), c.graph_thread)
        << static_cast<int>(c.kind) << " " << c.graph_kind << " " << c.use_thread << " " << c.thread_exists;
  }
}

using S = EndOfMediaStep;

// The order of the steps counts, since whole vectors are compared: with one item the full-screen
// check follows the close, in a list it comes before. Repeat 1 replays a single item but moves on
// in a list, even from the last item; repeat 2 replays the item itself. An unknown repeat such as
// 7 acts like 0. The fifth fact separates the two shuffle rows: when set, the history is cleared
// and the medium closed instead of posting the next item.
TEST(EndOfMedia, DecisionByListRepeatAndShuffle) {
  const struct {
    EndOfMediaFacts facts;
    std::vector<S> steps;
  } cases[] = {
      {{1, true, 0, false, false}, {S::kRunAfterPlaybackAction, S::kSetReachedEnd, S::kClose, S::kFullScreenEndCheck}},
      {{0, false, 0, false, false}, {S::kRunAfterPlaybackAction, S::kSetReachedEnd, S::kClose, S::kFullScreenEndCheck}},
      {{1, true, 1, false, false}, {S::kRunAfterPlaybackAction, S::kPlayIfStopped}},
      {{1, true, 2, false, false}, {S::kRunAfterPlaybackAction, S::kPlayIfStopped}},
      {{3, true, 1, false, false}, {S::kRunAfterPlaybackAction, S::kFullScreenEndCheck, S::kPostNextItem}},
      {{3, false, 1, false, false}, {S::kFullScreenEndCheck, S::kPostNextItem}},
      {{3, false, 2, false, false}, {S::kFullScreenEndCheck, S::kStopThenPlay}},
      {{3, true, 0, false, false}, {S::kRunAfterPlaybackAction, S::kFullScreenEndCheck, S::kSetReachedEnd, S::kClose}},
      {{3, false, 0, false, false}, {S::kFullScreenEndCheck, S::kSetReachedEnd, S::kPostNextItem}},
      {{3, false, 0, true, false}, {S::kFullScreenEndCheck, S::kSetReachedEnd, S::kPostNextItem}},
      {{3, false, 0, true, true},
       {S::kFullScreenEndCheck, S::kSetReachedEnd, S::kClearShuffleHistory, S::kClose}},
      {{3, true, 7, false, false}, {S::kRunAfterPlaybackAction, S::kFullScreenEndCheck, S::kSetReachedEnd, S::kClose}},
  };
  for (const auto& c : cases) {
    const auto& f = c.facts;
    EXPECT_EQ(DecideEndOfMedia(f), c.steps)
        << f.itemCount << " items, last " << f.isLastItem << ", repeat " << f.repeat << ", shuffle " << f.shuffle;
  }
}

TEST(EndOfMedia, OnlyTheFirstScheduledActionActs) {
  EXPECT_EQ(ScheduledActionBit(0), 0u);
  // Bits that stand for no scheduled action give 0, even when several are set.
  EXPECT_EQ(ScheduledActionBit(0x80 | 0x400), 0u);
  EXPECT_EQ(ScheduledActionBit(0x4), 0x4u);
  // The priority does not follow the size of the bits: 0x40 wins over 0x4 here, but the smaller
  // 0x8 wins over 0x40 in the next check.
  EXPECT_EQ(ScheduledActionBit(0x4 | 0x40), 0x40u);
  EXPECT_EQ(ScheduledActionBit(0x40 | 0x10 | 0x8), 0x8u);
  EXPECT_EQ(ScheduledActionBit(0x20 | 0x4), 0x20u);
}

TEST(KeyFrames, SeekLandsOnTheKeyFrameBeforeOrAfter) {
  const std::vector<LONGLONG> k = {0, 100000000, 200000000};
  // 12 s lies between the key frames at 10 s and 20 s: false takes the one before, index 1, and
  // true the one after, index 2.
  EXPECT_EQ(FindKeyFrameIndex(120000000, k, false), 1);
  EXPECT_EQ(FindKeyFrameIndex(120000000, k, true), 2);
  EXPECT_EQ(FindKeyFrameIndex(100000000, k, false), 1);  // exact hit
  EXPECT_EQ(FindKeyFrameIndex(250000000, k, false), 2);  // past the last
  // No key frame follows 25 s, so the search forward stays on the last index instead of running
  // past the end.
  EXPECT_EQ(FindKeyFrameIndex(250000000, k, true), 2);
  // Nothing lies before the first key frame, which gives -1; a caller must check for it before
  // using the result as an index.
  EXPECT_EQ(FindKeyFrameIndex(-5, k, false), -1);
  EXPECT_EQ(FindKeyFrameIndex(5, {}, false), -1);
  // With an empty list the forward search gives 0, which is no valid index either.
  EXPECT_EQ(FindKeyFrameIndex(5, {}, true), 0);
}

// Counts the sleeps instead of waiting, so the time-out is tested without spending five seconds on
// it.
class CountingClock : public CloseClock {
 public:
  void Sleep(DWORD ms) override {
    ++sleeps;
    slept += ms;
  }
  int sleeps = 0;
  DWORD slept = 0;
};

TEST(CloseAbortLoop, AStuckOpenIsGivenUpAtTheFirstCheckAfter5000Ms) {
  CountingClock clock;
  int aborts = 0;
  EXPECT_FALSE(AbortUntilOpenEnds([] { return true; }, [&] { ++aborts; }, true, clock));
  // The counts are exact, with one abort more than there are sleeps.
  EXPECT_EQ(clock.sleeps, 101);
  EXPECT_EQ(aborts, 102);

  // Without a thread to replace, the loop waits for the open.
  CountingClock patient;
  int left = 300;
  // The count drops before it is compared, so the first 299 calls report a running open and the
  // 300th its end. That is far beyond the 101 sleeps after which the loop above gives up.
  EXPECT_TRUE(AbortUntilOpenEnds([&] { return --left > 0; }, [] {}, false, patient));
  EXPECT_EQ(patient.sleeps, 299);

  CountingClock quick;
  // An open that has already ended counts as success and costs no sleep.
  EXPECT_TRUE(AbortUntilOpenEnds([] { return false; }, [] {}, true, quick));
  EXPECT_EQ(quick.sleeps, 0);
}

TEST(LiveRequests, OnlyPointersThisProcessQueuedAreTaken) {
  int queued = 0, forged = 0;
  // Addresses of plain ints will do, as the test is about which pointer was registered and not
  // what it points to.
  RegisterLiveRequest(&queued);
  EXPECT_FALSE(TakeLiveRequest(&forged));
  EXPECT_FALSE(TakeLiveRequest(nullptr));
  EXPECT_TRUE(TakeLiveRequest(&queued));
  EXPECT_FALSE(TakeLiveRequest(&queued)) << "a request is taken once";
}

}  // namespace
