/*
 * Checks how the base video renderer chooses between drawing, waiting and dropping, what
 * statistics it keeps, and how frame stepping holds a sample back. The tests call its decision and
 * end-of-render methods directly, without a graph, so no picture is ever drawn. Samples matter
 * only for their time stamps and key flag. A clock set by hand supplies the time, and a quality
 * sink records the messages the renderer sends upstream.
 */
#include <dshow_base/media_sample.h>
#include <dshow_base/video_renderer.h>

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "manual_clock.h"

namespace {

class CountingRenderer : public CBaseVideoRenderer {
public:
    CountingRenderer(HRESULT* phr) : CBaseVideoRenderer(GUID_NULL, L"counting", nullptr, phr) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT DoRenderSample(IMediaSample*) override {
        rendered++;
        return S_OK;
    }
    int rendered = 0;
};

class QualitySink : public IQualityControl {
public:
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The sink lives on the stack, so the counts are fixed and Release never deletes it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Notify(IBaseFilter*, Quality q) override {
        got.push_back(q);
        return S_OK;
    }
    STDMETHODIMP SetSink(IQualityControl*) override { return S_OK; }
    std::vector<Quality> got;
};

struct TimedSample {
    // s must stay the last member: members are built in order of declaration, and its constructor
    // is handed hr and buffer. Each sample lasts 400000 units, or 40 ms.
    TimedSample(REFERENCE_TIME start, bool key) : s(L"sample", nullptr, &hr, buffer, sizeof(buffer)) {
        REFERENCE_TIME stop = start + 400000;
        s.SetTime(&start, &stop);
        s.SetSyncPoint(key);
    }
    HRESULT hr = S_OK;
    BYTE buffer[4] = {};
    CMediaSample s;
};

}  // namespace

TEST(VideoRenderer, LatenessAgainstTheClockDecidesDrawWaitOrDrop) {
    HRESULT hr = S_OK;
    Held<CountingRenderer> r(new CountingRenderer(&hr));
    Held<ManualClock> clock(new ManualClock);
    clock->now = 10000000;  // stream time 1 s with the stream started at 0
    QualitySink sink;
    r->SetSink(&sink);
    REFERENCE_TIME start, end;
    {
        TimedSample untimed(0, false);
        untimed.s.SetTime(nullptr, nullptr);
        EXPECT_EQ(r->ShouldDrawSampleNow(&untimed.s, &start, &end), S_OK);  // no clock, no time: now
    }
    // Set only now, because the untimed sample above had to be judged without a clock.
    r->SetSyncSource(clock);
    const struct {
        REFERENCE_TIME start;
        bool key;
        HRESULT want;
    } cases[] = {
        {12000000, false, S_FALSE},  // early: wait for its time
        {9900000, false, S_OK},      // 10 ms late: drawn at once
        {5000000, false, E_FAIL},    // 500 ms late: dropped
        {5000000, true, S_OK},       // a key frame is never dropped
    };
    // The order matters: the messages are checked by index below, and the one drop counts towards
    // the limit tested at the end.
    for (const auto& c : cases) {
        TimedSample s(c.start, c.key);
        EXPECT_EQ(r->ShouldDrawSampleNow(&s.s, &start, &end), c.want) << c.start;
    }
    // One message for each timed case; the untimed sample sent none.
    ASSERT_EQ(sink.got.size(), 4u);
    EXPECT_EQ(sink.got[0].Type, Flood);
    EXPECT_EQ(sink.got[2].Type, Famine);
    // Stream time 10000000 less the start 5000000. A proportion below 1000 asks upstream for fewer
    // frames.
    EXPECT_EQ(sink.got[2].Late, 5000000);
    EXPECT_LT(sink.got[2].Proportion, 1000);

    int dropped = 0;
    r->get_FramesDroppedInRenderer(&dropped);
    EXPECT_EQ(dropped, 1);
    // Never more than a few drops in a row: the picture keeps moving.
    int drops = 1;
    // drops already counts the one from the cases above. Each sample here is 1 s late and no key
    // frame, so the loop ends when the limit forces one through; 20 is just a bound.
    for (int i = 0; i < 20; i++) {
        TimedSample s(0, false);
        if (r->ShouldDrawSampleNow(&s.s, &start, &end) == E_FAIL) drops++;
        else break;
    }
    EXPECT_EQ(drops, CBaseVideoRenderer::kMaxConsecutiveDrops);
    r->SetSyncSource(nullptr);
}

TEST(VideoRenderer, StatisticsOfDrawnFrames) {
    HRESULT hr = S_OK;
    Held<CountingRenderer> r(new CountingRenderer(&hr));
    for (int n = 0; n < 10; n++) {
        TimedSample s(n * 400000LL, true);
        // The loop does not wait, so the rate comes from the stamps: one frame every 40 ms is 25 a
        // second. Equal gaps give a jitter of 0.
        r->OnRenderEnd(&s.s);
    }
    int drawn = 0, rate = 0, jitter = -1;
    r->get_FramesDrawn(&drawn);
    r->get_AvgFrameRate(&rate);
    r->get_Jitter(&jitter);
    EXPECT_EQ(drawn, 10);
    EXPECT_EQ(rate, 2500);  // 25 frames a second, per 100 seconds
    EXPECT_EQ(jitter, 0);
    EXPECT_EQ(r->get_FramesDrawn(nullptr), E_POINTER);
    IQualProp* qp = nullptr;
    EXPECT_EQ(r->NonDelegatingQueryInterface(IID_IQualProp, reinterpret_cast<void**>(&qp)), S_OK);
    if (qp) qp->Release();
}

TEST(VideoRenderer, StepHoldsTheNextFrameUntilReleasedAndRepaintWithoutFrameAsksTheGraph) {
    HRESULT hr = S_OK;
    Held<CountingRenderer> r(new CountingRenderer(&hr));
    r->StepFrames(2);
    TimedSample a(0, true), b(400000, true), c(800000, true);
    REFERENCE_TIME start, end;
    EXPECT_EQ(r->ShouldDrawSampleNow(&a.s, &start, &end), S_OK);
    r->OnRenderEnd(&a.s);
    r->OnRenderEnd(&b.s);  // the second frame ends the step
    // The call blocks, so it runs on another thread. It uses the locals by reference and must
    // finish before they go out of scope.
    auto held = std::async(std::launch::async, [&] { return r->ShouldDrawSampleNow(&c.s, &start, &end); });
    EXPECT_EQ(held.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout);
    // Zero ends stepping and wakes the held call, which draws at once as there is no clock.
    r->StepFrames(0);
    ASSERT_EQ(held.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(held.get(), S_OK);

    EXPECT_EQ(r->Repaint(), S_FALSE);  // stopped, no frame held
    EXPECT_EQ(r->rendered, 0);
}
