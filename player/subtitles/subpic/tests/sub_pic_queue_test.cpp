/*
 * Checks the two subpicture queues: one renders ahead on its own thread, the other renders inside
 * the lookup on the caller's thread. A scripted provider stands at the source end and counts
 * renders and worker passes. Tests of the threaded queue use those passes to know when the worker
 * is done: they note the count, trigger the work, and wait for the count to rise before they look
 * at the queue.
 */
#include <subtitles/subpic/mem_sub_pic.h>
#include <subtitles/subpic/sub_pic_queue.h>

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <vector>

namespace {

// REFERENCE_TIME counts units of 100 nanoseconds.
constexpr REFERENCE_TIME kSecond = 10000000;

// Entries at fixed spans; Render draws one opaque pixel (or nothing) and counts itself. A pass of the
// render-ahead worker is one outermost Lock/Unlock pair.
class FakeProvider : public ISubPicProviderImpl {
public:
    struct Entry {
        REFERENCE_TIME start, stop;
        bool animated = false;
    };
    FakeProvider(std::vector<Entry> entries, bool drawsNothing = false)
        : ISubPicProviderImpl(&cs_), entries_(std::move(entries)), drawsNothing_(drawsNothing) {}

    // Atomic because the worker thread writes them while the test thread polls.
    std::atomic<int> renders{0}, passes{0};
    bool outOfMemory = false;  // Render throws as a provider does when a buffer cannot be had
    int Depth() const { return depth_; }

    STDMETHODIMP Lock() override {
        HRESULT hr = ISubPicProviderImpl::Lock();
        // Changed only after the lock is taken, so the lock itself guards the depth.
        ++depth_;
        return hr;
    }
    STDMETHODIMP Unlock() override {
        // Nested pairs bring the depth down without reaching 0, so only the outermost Unlock
        // counts as a pass. Both counters change before the lock is let go.
        if (--depth_ == 0) ++passes;
        return ISubPicProviderImpl::Unlock();
    }
    STDMETHODIMP_(POSITION) GetStartPosition(REFERENCE_TIME t, double) override {
        // Finds the first entry that has not ended at t, which may be one that has yet to start.
        // The stop time is exclusive, and the entries must be in time order.
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].stop > t) return Pos(i);
        return nullptr;
    }
    STDMETHODIMP_(POSITION) GetNext(POSITION pos) override {
        size_t i = Index(pos) + 1;
        return i < entries_.size() ? Pos(i) : nullptr;
    }
    STDMETHODIMP_(REFERENCE_TIME) GetStart(POSITION pos, double) override { return entries_[Index(pos)].start; }
    STDMETHODIMP_(REFERENCE_TIME) GetStop(POSITION pos, double) override { return entries_[Index(pos)].stop; }
    STDMETHODIMP_(bool) IsAnimated(POSITION pos) override { return entries_[Index(pos)].animated; }
    STDMETHODIMP Render(SubPicDesc& target, REFERENCE_TIME, double, RECT& bbox) override {
        ++renders;
        if (outOfMemory) throw std::bad_alloc();
        if (drawsNothing_) return S_FALSE;
        // A top byte of 00 makes this pixel opaque white.
        static_cast<DWORD*>(target.bits)[0] = 0x00FFFFFF;
        bbox = {0, 0, 1, 1};
        return S_OK;
    }

private:
    // A POSITION is the index plus one, because entry 0 would otherwise look like the null that
    // ends the list.
    static POSITION Pos(size_t i) { return reinterpret_cast<POSITION>(i + 1); }
    static size_t Index(POSITION p) { return reinterpret_cast<size_t>(p) - 1; }
    CCritSec cs_;
    int depth_ = 0;
    std::vector<Entry> entries_;
    bool drawsNothing_;
};

// The spans touch: each one stops at the moment the next starts.
std::vector<FakeProvider::Entry> EverySecond(int n, REFERENCE_TIME from = 0) {
    std::vector<FakeProvider::Entry> e;
    for (int i = 0; i < n; ++i) e.push_back({from + i * kSecond, from + (i + 1) * kSecond});
    return e;
}

struct Queue {
    explicit Queue(int max) {
        alloc = new CMemSubPicAllocator(kSubPicRgb32, {32, 32});
        HRESULT hr = E_FAIL;
        queue = new CSubPicQueue(max, alloc, &hr);
        EXPECT_EQ(hr, S_OK);
    }
    // Makes p the source and waits out the invalidation pass that this starts.
    void Attach(FakeProvider* p) {
        // Read before the provider is set, or a quick pass could finish unseen and the wait would
        // run to its limit of about 5 seconds.
        int before = p->passes;
        queue->SetSubPicProvider(p);
        for (int i = 0; i < 500 && p->passes == before; ++i) Sleep(10);
    }
    // Sets the time and waits (bounded) until the worker has finished a pass after it.
    void Tick(FakeProvider* p, REFERENCE_TIME now) {
        int before = p->passes;
        queue->SetTime(now);
        for (int i = 0; i < 500 && p->passes == before; ++i) Sleep(10);
        // Stops the test helper here when the wait ran out, so a stalled worker is reported as
        // such and not as a wrong count.
        ASSERT_GT(p->passes, before) << "the worker made no pass";
    }
    int Count() {
        int count;
        REFERENCE_TIME now, start, stop;
        queue->GetStats(count, now, start, stop);
        return count;
    }
    CComPtr<ISubPicAllocator> alloc;
    CComPtr<ISubPicQueue> queue;
};

}  // namespace

TEST(SubPicQueue, ConstructionChecksItsArguments) {
    // Starts as success, so the failure below must come from the constructor.
    HRESULT hr = S_OK;
    CComPtr<ISubPicQueue> noAllocator = new CSubPicQueue(3, nullptr, &hr);
    EXPECT_EQ(hr, E_FAIL);
    CComPtr<ISubPicAllocator> alloc = new CMemSubPicAllocator(kSubPicRgb32, {8, 8});
    CComPtr<ISubPicQueue> noRoom = new CSubPicQueue(0, alloc, &hr);
    EXPECT_EQ(hr, E_INVALIDARG);
}

TEST(SubPicQueue, RendersAheadUpToTheMaximumAndNoFurtherThanAMinute) {
    Queue q(3);
    CComPtr<FakeProvider> p = new FakeProvider(EverySecond(10));
    q.Attach(p);
    q.Tick(p, 0);
    EXPECT_EQ(q.Count(), 3);
    CComPtr<ISubPic> pic;
    // Five units into the second entry, which is among the three rendered ahead.
    ASSERT_TRUE(q.queue->LookupSubPic(kSecond + 5, &pic));
    EXPECT_EQ(pic->GetStart(), kSecond);
    // The entry at 5 seconds exists, but the queue was full before reaching it.
    EXPECT_FALSE(q.queue->LookupSubPic(5 * kSecond, &pic));

    Queue ahead(10);
    // From time 0 the second entry is 61 seconds away, beyond the limit. At one second plus one
    // unit it is just under 60 seconds away, so it is rendered while the first is dropped, and the
    // count stays 1.
    CComPtr<FakeProvider> later = new FakeProvider({{0, kSecond}, {61 * kSecond, 62 * kSecond}});
    ahead.Attach(later);
    ahead.Tick(later, 0);
    EXPECT_EQ(ahead.Count(), 1);
    ahead.Tick(later, kSecond + 1);  // the first is over, the second now within a minute
    EXPECT_EQ(ahead.Count(), 1);
    EXPECT_TRUE(ahead.queue->LookupSubPic(61 * kSecond, &pic));
}

TEST(SubPicQueue, NothingDrawnIsNothingQueued) {
    Queue q(5);
    CComPtr<FakeProvider> p = new FakeProvider(EverySecond(4), true);
    q.Attach(p);
    q.Tick(p, 0);
    EXPECT_EQ(q.Count(), 0);
    // Four entries give four renders, counted over Attach and Tick together. Empty results take no
    // room, so the worker goes on to the end of the list.
    EXPECT_EQ(p->renders, 4);
}

TEST(SubPicQueue, ProviderOutOfMemoryDrawsNothingAndLeavesItsLockFree) {
    // On the render-ahead thread an escaping exception would end the process.
    Queue q(5);
    CComPtr<FakeProvider> p = new FakeProvider(EverySecond(4));
    p->outOfMemory = true;
    q.Attach(p);
    q.Tick(p, 0);
    EXPECT_EQ(q.Count(), 0);
    EXPECT_GT(p->renders, 0);
    p->outOfMemory = false;
    // The same time again is enough: entries that failed are tried anew and not taken for empty
    // ones.
    q.Tick(p, 0);
    EXPECT_EQ(q.Count(), 4);

    CComPtr<ISubPicAllocator> alloc = new CMemSubPicAllocator(kSubPicRgb32, {32, 32});
    HRESULT hr = E_FAIL;
    // This queue renders within LookupSubPic, so an exception would reach the caller directly.
    CComPtr<ISubPicQueue> direct = new CSubPicQueueNoThread(alloc, &hr);
    CComPtr<FakeProvider> failing = new FakeProvider(EverySecond(2));
    failing->outOfMemory = true;
    direct->SetSubPicProvider(failing);
    CComPtr<ISubPic> pic;
    EXPECT_NO_THROW(EXPECT_FALSE(direct->LookupSubPic(kSecond / 2, &pic)));
    // A depth of 0 shows that each Lock was paired with an Unlock, even though Render threw.
    EXPECT_EQ(failing->Depth(), 0) << "the provider's lock is still held";
    failing->outOfMemory = false;
    EXPECT_TRUE(direct->LookupSubPic(kSecond / 2, &pic));
}

TEST(SubPicQueue, BackwardTimeAndInvalidationDropWhatWasRendered) {
    Queue q(4);
    CComPtr<FakeProvider> p = new FakeProvider(EverySecond(20));
    q.Attach(p);
    q.Tick(p, 10 * kSecond);
    // The four places hold the entries that start at 10, 11, 12 and 13 seconds.
    EXPECT_EQ(q.Count(), 4);
    REFERENCE_TIME start, stop;
    ASSERT_EQ(q.queue->GetStats(0, start, stop), S_OK);
    EXPECT_EQ(start, 10 * kSecond);
    // Valid indexes run from 0 to 3 here.
    EXPECT_EQ(q.queue->GetStats(4, start, stop), E_INVALIDARG);

    q.Tick(p, 2 * kSecond);  // backwards: emptied, then rendered from the new time
    ASSERT_EQ(q.queue->GetStats(0, start, stop), S_OK);
    EXPECT_EQ(start, 2 * kSecond);

    // Inside the last picture's span: that picture is cut and kept (no room to render more).
    int passes = p->passes;
    // The queue holds 2 to 6 seconds, so 5.5 falls in the picture at index 3, whose stop moves
    // from 6 to 5.5. The pass count was read first, so the wait below cannot miss the worker's
    // answer.
    q.queue->Invalidate(5 * kSecond + kSecond / 2);
    for (int i = 0; i < 500 && p->passes == passes; ++i) Sleep(10);
    ASSERT_EQ(q.queue->GetStats(3, start, stop), S_OK);
    EXPECT_EQ(stop, 5 * kSecond + kSecond / 2);
}

TEST(SubPicQueueNoThread, StaticEntriesRenderOnceAnimatedOnesEveryLookup) {
    CComPtr<ISubPicAllocator> alloc = new CMemSubPicAllocator(kSubPicRgb32, {16, 16});
    HRESULT hr;
    CComPtr<ISubPicQueue> q = new CSubPicQueueNoThread(alloc, &hr);
    CComPtr<FakeProvider> p =
        new FakeProvider({{0, kSecond}, {2 * kSecond, 3 * kSecond}, {4 * kSecond, 5 * kSecond, true}});
    q->SetSubPicProvider(p);
    CComPtr<ISubPic> pic;
    // Three times within the first entry share one rendered picture.
    for (REFERENCE_TIME t : {REFERENCE_TIME(0), kSecond / 4, kSecond / 2}) {
        pic.Release();
        EXPECT_TRUE(q->LookupSubPic(t, &pic));
    }
    EXPECT_EQ(p->renders, 1);
    pic.Release();
    // The provider offers the entry at 2 seconds for this time, but it has not started, so the
    // lookup finds nothing.
    EXPECT_FALSE(q->LookupSubPic(kSecond + 1, &pic));  // between entries
    for (REFERENCE_TIME t : {4 * kSecond, 4 * kSecond + 1, 4 * kSecond + 2}) {
        pic.Release();
        EXPECT_TRUE(q->LookupSubPic(t, &pic));
    }
    // One render for the static entry and three for the animated one; the lookup between entries
    // added none.
    EXPECT_EQ(p->renders, 4);

    // The same provider again still drops the cached picture.
    q->SetSubPicProvider(p);
    int count;
    REFERENCE_TIME now, start, stop;
    q->GetStats(count, now, start, stop);
    EXPECT_EQ(count, 0);
}
