/*
 * Tests the common part of the presenters without a graphics device. A derived presenter notes its
 * repaints, while a small allocator, queue and picture record the sizes, invalidations and
 * rectangles they receive. Each test makes a hidden window, plugs in the helpers it needs through
 * Give, calls the presenter and compares the records. Rotation and aspect ratio are checked on
 * numbers alone.
 */
#include <subtitles/subpic/allocator_presenter.h>
#include <subtitles/subpic/mem_sub_pic.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "empty_subtitle_provider.h"

namespace {

// Owns a popup window at (100, 50) of 320 x 240 for one test. It isn't made visible, and the
// destructor destroys it.
struct TestWindow {
    TestWindow() {
        hwnd = CreateWindowExW(0, L"STATIC", L"presenter", WS_POPUP, 100, 50, 320, 240, nullptr, nullptr, nullptr,
                               nullptr);
    }
    ~TestWindow() { DestroyWindow(hwnd); }
    HWND hwnd;
};

// Opens up the presenter for the tests. PaintFrame draws nothing and stores its flag, so the
// vector shows both how many repaints came and of which kind; Give puts an allocator and a queue
// where a device would have set them.
class PaintCountingPresenter : public ISubPicAllocatorPresenterImpl {
public:
    PaintCountingPresenter(HWND w, HRESULT& hr) : ISubPicAllocatorPresenterImpl(w, hr) {}
    STDMETHODIMP CreateRendererFilter(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP_(bool) PaintFrame(bool all) override {
        paints.push_back(all);
        return true;
    }
    void Give(ISubPicAllocator* a, ISubPicQueue* q) {
        m_pAllocator = a;
        m_pSubPicQueue = q;
    }
    ISubPicProvider* Provider() const { return m_SubPicProvider; }
    void SetNative(SIZE size, SIZE aspect) {
        m_NativeVideoSize = size;
        m_AspectRatio = aspect;
    }
    std::vector<bool> paints;
};

// Notes each size and still passes it to the real allocator, so the behaviour stays the same.
class RecordingAllocator : public CMemSubPicAllocator {
public:
    RecordingAllocator() : CMemSubPicAllocator(kSubPicRgb32, {64, 64}) {}
    STDMETHODIMP SetCurSize(SIZE s) override {
        sizes.push_back(s);
        return CMemSubPicAllocator::SetCurSize(s);
    }
    std::vector<SIZE> sizes;
};

// A queue that hands out one subpicture and records invalidations.
class OnePictureQueue : public CUnknown, public ISubPicQueue {
public:
    OnePictureQueue() : CUnknown(nullptr, nullptr) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == __uuidof(ISubPicQueue)) return GetInterface(static_cast<ISubPicQueue*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP SetSubPicProvider(ISubPicProvider* p) override {
        provider = p;
        return S_OK;
    }
    STDMETHODIMP GetSubPicProvider(ISubPicProvider** out) override { return E_NOTIMPL; }
    STDMETHODIMP SetFPS(double) override { return S_OK; }
    STDMETHODIMP SetTime(REFERENCE_TIME t) override {
        time = t;
        return S_OK;
    }
    STDMETHODIMP Invalidate(REFERENCE_TIME from) override {
        invalidations++;
        return S_OK;
    }
    // Ignores the time and hands out pic whenever one is set, with a reference for the caller;
    // without one it reports that nothing is to be shown.
    STDMETHODIMP_(bool) LookupSubPic(REFERENCE_TIME, ISubPic** out) override {
        if (!pic) return false;
        *out = pic;
        pic->AddRef();
        return true;
    }
    STDMETHODIMP GetStats(int, REFERENCE_TIME&, REFERENCE_TIME&) override { return E_NOTIMPL; }
    STDMETHODIMP GetStats(int&, REFERENCE_TIME&, REFERENCE_TIME&, REFERENCE_TIME&) override { return E_NOTIMPL; }

    CComPtr<ISubPic> pic;
    // Holds no reference and is only compared, so the test must keep the provider alive itself.
    ISubPicProvider* provider = nullptr;
    REFERENCE_TIME time = 0;
    int invalidations = 0;
};

// Records the rectangles AlphaBlt is given.
class RectRecordingSubPic : public CMemSubPic {
public:
    static SubPicDesc Desc(int w, int h) {
        SubPicDesc d;
        d.w = w;
        d.h = h;
        d.bpp = 32;
        d.pitch = w * 4;
        // Allocated with new BYTE[] because the destructor of CMemSubPic frees it with delete[].
        d.bits = new BYTE[size_t(w) * h * 4];
        return d;
    }
    RectRecordingSubPic(int w, int h) : CMemSubPic(Desc(w, h)) {
        // Sets the size directly, as SetSize would reduce it to the maximum held at that moment.
        m_maxsize = m_size = SIZE{w, h};
    }
    // Stores the rectangles instead of blending, which is why the tests can pass a null target.
    STDMETHODIMP AlphaBlt(const RECT* src, const RECT* dst, SubPicDesc*) override {
        this->src = *src;
        this->dst = *dst;
        return S_OK;
    }
    RECT src{}, dst{};
};

// Compares x and y only; depth is checked apart from it.
bool Near(const Vector3& v, float x, float y) { return std::fabs(v.x - x) < 1e-3f && std::fabs(v.y - y) < 1e-3f; }

}  // namespace

TEST(AllocatorPresenter, ConstructionNeedsAWindowAndReadsItsRectangle) {
    HRESULT hr = S_OK;
    // The value isn't a window handle, so the constructor must report E_INVALIDARG through hr. The
    // object exists all the same, and the smart pointer releases it.
    CComPtr<ISubPicAllocatorPresenter> bad = new PaintCountingPresenter(reinterpret_cast<HWND>(0x1234), hr);
    EXPECT_EQ(hr, E_INVALIDARG);

    TestWindow w;
    CComPtr<PaintCountingPresenter> p = new PaintCountingPresenter(w.hwnd, hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(p->QueryFrameRate(), 25.0);
    CComPtr<ISubPicAllocatorPresenter> asked;
    EXPECT_EQ(p->QueryInterface(__uuidof(ISubPicAllocatorPresenter), reinterpret_cast<void**>(&asked)), S_OK);
}

TEST(AllocatorPresenter, RectangleChangesRepaintAndInvalidateAsTheyShould) {
    TestWindow w;
    HRESULT hr;
    CComPtr<PaintCountingPresenter> p = new PaintCountingPresenter(w.hwnd, hr);
    CComPtr<RecordingAllocator> alloc = new RecordingAllocator;
    CComPtr<OnePictureQueue> queue = new OnePictureQueue;
    p->Give(alloc, queue);

    const RECT video = {10, 10, 310, 230};
    // Expects one full repaint, one invalidation and the window's size passed to the allocator.
    p->SetWindowAndVideoRects(RECT{0, 0, 320, 240}, video);  // moved and video changed
    ASSERT_EQ(p->paints, std::vector<bool>{true});
    EXPECT_EQ(queue->invalidations, 1);
    ASSERT_EQ(alloc->sizes.size(), 1u);
    EXPECT_EQ(alloc->sizes[0].cx, 320);

    p->SetWindowAndVideoRects(RECT{0, 0, 320, 240}, video);  // identical: nothing
    EXPECT_EQ(p->paints.size(), 1u);

    // The size stays 320 x 240, so the pictures remain valid: a repaint with false is expected and
    // no new invalidation.
    p->SetWindowAndVideoRects(RECT{5, 5, 325, 245}, video);  // a mere move
    EXPECT_EQ(p->paints, (std::vector<bool>{true, false}));
    EXPECT_EQ(queue->invalidations, 1);

    // Now the window is 640 x 480, so pictures made for the old size must go and the allocator
    // must learn the new one.
    p->SetWindowAndVideoRects(RECT{5, 5, 645, 485}, video);  // resized
    EXPECT_EQ(p->paints, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(queue->invalidations, 2);
    EXPECT_EQ(alloc->sizes.back().cx, 640);
    EXPECT_EQ(alloc->sizes.back().cy, 480);

    p->SetStreamTime(1234);
    EXPECT_EQ(queue->time, 1234);
}

TEST(AllocatorPresenter, AspectCorrectedSize) {
    TestWindow w;
    HRESULT hr;
    CComPtr<PaintCountingPresenter> p = new PaintCountingPresenter(w.hwnd, hr);
    // The height stays and the width follows the aspect: 480 * 4 / 3 = 640 and 576 * 16 / 9 =
    // 1024. An aspect with a zero in it leaves the native size, which also avoids a division by
    // zero.
    const struct {
        SIZE native, aspect, corrected;
    } cases[] = {{{720, 480}, {4, 3}, {640, 480}}, {{720, 480}, {0, 0}, {720, 480}}, {{720, 576}, {16, 9}, {1024, 576}},
                 {{100, 50}, {3, 0}, {100, 50}}};
    for (const auto& c : cases) {
        p->SetNative(c.native, c.aspect);
        EXPECT_EQ(p->QueryVideoSize(true).cx, c.corrected.cx);
        EXPECT_EQ(p->QueryVideoSize(true).cy, c.corrected.cy);
        EXPECT_EQ(p->QueryVideoSize(false).cx, c.native.cx);
    }
}

TEST(AllocatorPresenter, RotationTurnsTheCornersAboutTheCentre) {
    TestWindow w;
    HRESULT hr;
    CComPtr<PaintCountingPresenter> p = new PaintCountingPresenter(w.hwnd, hr);
    const RECT r = {0, 0, 100, 100};
    Vector3 c[4];
    p->TransformCorners(r, c);
    // Corners come as top-left, top-right, bottom-left, bottom-right; without a rotation they keep
    // their places.
    EXPECT_TRUE(Near(c[0], 0, 0) && Near(c[1], 100, 0) && Near(c[2], 0, 100) && Near(c[3], 100, 100));
    EXPECT_FLOAT_EQ(c[0].z, 0.5f);

    const float pi = 3.14159265f;
    p->SetRotation(Vector3(0, 0, pi), true);
    EXPECT_EQ(p->paints, std::vector<bool>{true});
    p->TransformCorners(r, c);
    // Half a turn swaps each corner with the one diagonally opposite.
    EXPECT_TRUE(Near(c[0], 100, 100) && Near(c[1], 0, 100) && Near(c[2], 100, 0) && Near(c[3], 0, 0));

    // A quarter turn of a wide rectangle about its centre (100, 50): offsets (x, y) become (y, -x).
    p->SetRotation(Vector3(0, 0, pi / 2), false);
    p->TransformCorners(RECT{0, 0, 200, 100}, c);
    // The top-left corner lies at offset (-100, -50) from the centre, which becomes (-50, 100) and
    // so lands at (50, 150).
    EXPECT_TRUE(Near(c[0], 50, 150)) << c[0].x << "," << c[0].y;
    EXPECT_TRUE(Near(c[1], 50, -50)) << c[1].x << "," << c[1].y;
    EXPECT_TRUE(Near(c[3], 150, -50)) << c[3].x << "," << c[3].y;

    // A tilt about x gives the far edge a smaller size and depths away from 0.5.
    p->SetRotation(Vector3(0.5f, 0, 0), false);
    p->TransformCorners(r, c);
    EXPECT_NE(c[0].z, 0.5f);
    // The top corners stay mirrored about x = 50, so their x values still add up to 100.
    EXPECT_NEAR(c[0].x + c[1].x, 100.0f, 1e-3f);
}

// Uses a move, three different angles and an uneven scale together, so a wrong order of the
// inverse steps would show. A small tolerance allows for float rounding.
TEST(AllocatorPresenter, InverseTransformUndoesTheForwardOne) {
    const Ray ray(Vector3(3, -2, 1), Vector3(0.3f, -0.7f, 1.1f));
    const Vector3 scale(2, 0.5f, 1);
    const XForm forward(ray, scale, false), back(ray, scale, true);
    const Vector3 p(10, 20, 30);
    const Vector3 q = back.Apply(forward.Apply(p));
    EXPECT_NEAR(q.x, p.x, 1e-3f);
    EXPECT_NEAR(q.y, p.y, 1e-3f);
    EXPECT_NEAR(q.z, p.z, 1e-3f);
}

TEST(AllocatorPresenter, BlendSubPicDrawsTheDirtyRectangleWithoutItsMargin) {
    TestWindow w;
    HRESULT hr;
    CComPtr<PaintCountingPresenter> p = new PaintCountingPresenter(w.hwnd, hr);
    CComPtr<OnePictureQueue> queue = new OnePictureQueue;
    p->Give(nullptr, queue);
    p->BlendSubPic(320, 240, nullptr);  // no subpicture: nothing happens

    CComPtr<RectRecordingSubPic> pic = new RectRecordingSubPic(320, 240);
    // One pixel larger on each side than the expected source {10, 10, 50, 30}: the margin must not
    // be drawn.
    RECT dirty = {9, 9, 51, 31};
    pic->SetDirtyRect(&dirty);
    queue->pic = pic;
    p->BlendSubPic(320, 240, nullptr);
    EXPECT_EQ(pic->src.left, 10);
    EXPECT_EQ(pic->src.top, 10);
    EXPECT_EQ(pic->src.right, 50);
    EXPECT_EQ(pic->src.bottom, 30);
    EXPECT_EQ(pic->dst.left, 10);
    EXPECT_EQ(pic->dst.top, 10);
    EXPECT_EQ(pic->dst.right, 50);
    EXPECT_EQ(pic->dst.bottom, 30);

    // The target is twice the picture's 320 x 240, so left 10 becomes 20 and bottom 30 becomes 60.
    p->BlendSubPic(640, 480, nullptr);  // a subpicture reduced to half the window is scaled back up
    EXPECT_EQ(pic->dst.left, 20);
    EXPECT_EQ(pic->dst.bottom, 60);
}

TEST(AllocatorPresenter, AnAttachedProviderReachesTheQueue) {
    TestWindow w;
    HRESULT hr;
    CComPtr<PaintCountingPresenter> p = new PaintCountingPresenter(w.hwnd, hr);
    CComPtr<ISubPicProvider> provider = new EmptySubtitleProvider(nullptr);
    // Attached before the device and its queue exist: kept for them.
    p->AttachSubtitleProvider(provider);
    EXPECT_EQ(p->Provider(), provider.p);
    // Every device reset replaces the queue; the kept provider is handed to the new one, and attaching
    // the same provider again still reaches the queue in use.
    CComPtr<OnePictureQueue> previous;
    // Each round puts in a new queue, as a device reset would, and the presenter must still hold
    // the provider.
    for (int reset = 0; reset < 2; ++reset) {
        CComPtr<OnePictureQueue> queue = new OnePictureQueue;
        p->Give(nullptr, queue);
        ASSERT_EQ(p->Provider(), provider.p) << "reset " << reset;
        // Passes the provider the presenter already holds, so a shortcut for an unchanged provider
        // would leave the new queue without one.
        p->AttachSubtitleProvider(p->Provider());
        EXPECT_EQ(queue->provider, provider.p) << "reset " << reset;
        p->AttachSubtitleProvider(provider);
        EXPECT_EQ(queue->provider, provider.p) << "reset " << reset;
        // Keeps the last queue alive after the loop so that its provider can be read below.
        previous = queue;
    }
    // Detaching must clear both the presenter's provider and the one in the queue.
    p->AttachSubtitleProvider(nullptr);
    EXPECT_EQ(p->Provider(), nullptr);
    EXPECT_EQ(previous->provider, nullptr);
}
