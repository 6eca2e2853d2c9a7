// The worker thread's request/reply channel.
#include <gtest/gtest.h>

#include <atomic>

#include <dshow_base.h>

namespace {

enum : DWORD { kDouble = 1, kExit = 2, kPoll = 3 };

class Worker : public CAMThread {
 public:
  // Atomic because the worker thread counts here while the test thread reads it.
  std::atomic<int> polls{0};

 protected:
  DWORD ThreadProc() override {
    for (;;) {
      DWORD request = GetRequest();
      if (request == kExit) {
        // The caller is blocked in CallWorker until this reply, so it must come before the thread
        // returns.
        Reply(0);
        return 0;
      }
      if (request == kPoll) {
        // Poll until a new request is posted; the pending request stays pending.
        Reply(0);
        DWORD next = 0;
        // CheckRequest only peeks, so the outer loop's GetRequest still has to take the request
        // and answer it.
        while (!CheckRequest(&next)) {
          ++polls;
          Sleep(1);
        }
        EXPECT_TRUE(CheckRequest(nullptr));  // still pending: CheckRequest does not take it
        continue;
      }
      // The parameter is the value given to CallWorker, here the request code itself: kDouble is
      // 1, so the reply is 2.
      Reply(GetRequestParam() * 2);
    }
  }
};

TEST(AMThread, CallWorkerWaitsForTheReply) {
  Worker worker;
  EXPECT_EQ(DWORD(E_FAIL), worker.CallWorker(kDouble));  // no thread yet
  ASSERT_TRUE(worker.Create());
  EXPECT_FALSE(worker.Create());
  EXPECT_TRUE(worker.ThreadExists());
  EXPECT_EQ(2u, worker.CallWorker(kDouble));
  // The worker replies before it starts to poll, so this call returns at once. Waiting for three
  // polls then makes sure the next request arrives while CheckRequest is looping.
  EXPECT_EQ(0u, worker.CallWorker(kPoll));
  while (worker.polls < 3) Sleep(1);
  EXPECT_EQ(2u, worker.CallWorker(kDouble));  // seen by CheckRequest, answered by GetRequest
  EXPECT_EQ(0u, worker.CallWorker(kExit));
  worker.Close();
  EXPECT_FALSE(worker.ThreadExists());
}

class Quitter : public CAMThread {
 protected:
  DWORD ThreadProc() override {
    GetRequest();
    return 0;  // ends without replying
  }
};

TEST(AMThread, WorkerThatEndsWithoutReplyingDoesNotHangTheCaller) {
  Quitter quitter;
  ASSERT_TRUE(quitter.Create());
  EXPECT_EQ(DWORD(E_FAIL), quitter.CallWorker(7));
  quitter.Close();
}

TEST(AMEvent, ManualAndAutoReset) {
  CAMEvent automatic;
  CAMEvent manual(TRUE);
  automatic.Set();
  manual.Set();
  EXPECT_TRUE(automatic.Check());
  // The successful check before this one used up the signal, since an automatic event resets
  // itself.
  EXPECT_FALSE(automatic.Check());
  EXPECT_TRUE(manual.Check());
  EXPECT_TRUE(manual.Wait(0));
  manual.Reset();
  EXPECT_FALSE(manual.Wait(10));
}

TEST(RefTime, UnitsAndMilliseconds) {
  // The argument's type picks the unit: LONG means milliseconds, REFERENCE_TIME means 100 ns
  // units. So 1500 ms, plus UNITS (1 s), less 500 ms leaves 2000 ms, or 20000000 units.
  CRefTime t(LONG(1500));
  EXPECT_EQ(15000000, t.GetUnits());
  EXPECT_EQ(1500, t.Millisecs());
  t += CRefTime(REFERENCE_TIME(UNITS));
  EXPECT_EQ(2500, t.Millisecs());
  t -= CRefTime(LONG(500));
  EXPECT_EQ(REFERENCE_TIME(20000000), REFERENCE_TIME(t));
}

}  // namespace
