// The DirectDraw 7 presenters through their engine surfaces with a fake engine; the renderless VMR-7
// itself is never driven here (Wine's refuses its allocator and then crashes its graph).
#include <graph/presenters/allocator_presenters.h>

#include <gtest/gtest.h>

#include <vector>

#include "dx7_allocator_presenter.h"

using namespace DSObjects;

namespace {

// A popup without a frame, so its client area is exactly w by h and the video can be painted at
// one to one. The window goes with the scope, so it must be declared before the presenter that
// draws on it.
struct Window {
    Window(int w, int h) {
        hwnd = CreateWindowExW(0, L"STATIC", L"video", WS_POPUP | WS_VISIBLE, 0, 0, w, h, nullptr, nullptr, nullptr,
                               nullptr);
    }
    ~Window() { DestroyWindow(hwnd); }
    HWND hwnd;
};

// Makes a presenter whose settings differ from the defaults only in UseSurface. Returns null when
// the constructor failed, after noting the failure, so the caller can stop with an ASSERT.
template <class T>
CComPtr<T> Make(HWND w, int useSurface) {
    // Starts as a failure, so a constructor that does not set it is not taken for a success.
    HRESULT hr = E_FAIL;
    CComPtr<T> p = new T(
        w,
        [useSurface]() {
            PresenterSettings s;
            s.UseSurface = useSurface;
            return s;
        },
        hr);
    EXPECT_EQ(hr, S_OK);
    return SUCCEEDED(hr) ? p : nullptr;
}

// Captures the current frame and turns it into top-down rows without the unused high byte, ready
// to compare with the source pixels. An empty result means that the capture failed; w and h are
// then not written.
std::vector<DWORD> CapturedRows(ISubPicAllocatorPresenter* p, int* w, int* h) {
    DWORD size = 0;
    // With a null buffer the call gives only the number of bytes needed.
    if (FAILED(p->CaptureFrameBitmap(nullptr, &size))) return {};
    std::vector<BYTE> bmp(size);
    if (FAILED(p->CaptureFrameBitmap(bmp.data(), &size))) return {};
    const auto* bih = reinterpret_cast<const BITMAPINFOHEADER*>(bmp.data());
    *w = bih->biWidth;
    *h = bih->biHeight;
    std::vector<DWORD> rows(bih->biWidth * bih->biHeight);
    // The pixels follow the 40 bytes of the BITMAPINFOHEADER directly, as 32-bit frames have no
    // colour table.
    const DWORD* px = reinterpret_cast<const DWORD*>(bmp.data() + 40);
    // Top row first.
    for (int y = 0; y < *h; y++)
        for (int x = 0; x < *w; x++) rows[y * *w + x] = px[(*h - 1 - y) * *w + x] & 0xFFFFFF;
    return rows;
}

// The block colour of the test frames: red by column, green by row.
DWORD Colour(int x, int y) { return ((x / 8) * 32 + 16) << 16 | ((y / 8) * 32 + 16) << 8 | 0x40; }

}  // namespace

// Checks two stages apart: the captured frame shows what the engine surface stored, and the locked
// back buffer shows what the painting made of it.
TEST(DX7Presenter, QuickTimeFramesMatchPixelForPixelAndPaintAtOneToOne) {
    // The three ways of holding the video surface must give the same pixels.
    for (int useSurface : {0, 1, 2}) {
        Window w(64, 32);
        CComPtr<CQT7AllocatorPresenter> p = Make<CQT7AllocatorPresenter>(w.hwnd, useSurface);
        ASSERT_TRUE(p) << "DirectDraw 7 needs the virtual display";
        CComQIPtr<IQTVideoSurface> engine(static_cast<ISubPicAllocatorPresenter*>(p));
        ASSERT_TRUE(engine);
        std::vector<DWORD> bits(64 * 32);
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 64; x++) bits[y * 64 + x] = Colour(x, y);
        // Width 64, height 32 and 256 bytes a row, with the first row at the top.
        BITMAP bm = {0, 64, 32, 64 * 4, 1, 32, bits.data()};
        ASSERT_EQ(engine->SetFrameFormat(bm), S_OK);
        // Window and video rectangle have the frame's own size, so painting does not scale and
        // exact colours can be expected.
        p->SetWindowAndVideoRects(RECT{0, 0, 64, 32}, RECT{0, 0, 64, 32});
        ASSERT_EQ(engine->DrawFrame(bm), S_OK);

        int cw = 0, ch = 0;
        const std::vector<DWORD> rows = CapturedRows(p, &cw, &ch);
        ASSERT_EQ(cw, 64);
        ASSERT_EQ(ch, 32);
        int wrong = 0;
        for (int i = 0; i < 64 * 32; i++) wrong += rows[i] != bits[i];
        EXPECT_EQ(wrong, 0) << "use surface " << useSurface;

        // The composed back buffer holds the frame where the video rectangle is.
        ASSERT_TRUE(p->PaintFrame(true));
        DDSURFACEDESC2 d = {};
        d.dwSize = sizeof(d);
        ASSERT_EQ(p->BackBuffer()->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_READONLY, nullptr), S_OK);
        wrong = 0;
        // Samples at 2 and 6 within each 8 x 8 block stay off the block edges; 8 rows of 16 make
        // 128 samples.
        for (int y = 2; y < 32; y += 4)
            for (int x = 2; x < 64; x += 4) {
                const DWORD got =
                    reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(d.lpSurface) + d.lPitch * y)[x] & 0xFFFFFF;
                wrong += got != Colour(x, y);
            }
        p->BackBuffer()->Unlock(nullptr);
        EXPECT_EQ(wrong, 0) << "use surface " << useSurface;
    }
}

TEST(DX7Presenter, RealMediaFramesThroughAFakeEngineAndRefusedRectangles) {
    Window w(64, 32);
    CComPtr<CRM7AllocatorPresenter> p = Make<CRM7AllocatorPresenter>(w.hwnd, 1);
    ASSERT_TRUE(p);
    CComQIPtr<IRMAVideoSurface> engine(static_cast<ISubPicAllocatorPresenter*>(p));
    ASSERT_TRUE(engine);
    // The negative height marks the rows as top-down; 16 * 8 * 4 is the frame's size in bytes.
    RMABitmapInfoHeader info = {sizeof(info), 16, -8, 1, 32, BI_RGB, 16 * 8 * 4, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(engine->BeginOptimizedBlt(&info), E_NOTIMPL);
    std::vector<DWORD> frame(16 * 8);
    // Coordinates times 4 shrink the blocks to 2 x 2 pixels, so the small frame still has 8 x 4
    // different colours.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++) frame[y * 16 + x] = Colour(x * 4, y * 4);
    RMARect all = {0, 0, 16, 8};
    ASSERT_EQ(engine->Blt(reinterpret_cast<UCHAR*>(frame.data()), &info, all, all), S_OK);
    int cw = 0, ch = 0;
    const std::vector<DWORD> rows = CapturedRows(p, &cw, &ch);
    ASSERT_EQ(rows.size(), frame.size());
    int wrong = 0;
    for (size_t i = 0; i < frame.size(); i++) wrong += rows[i] != frame[i];  // a negative height is top-down
    EXPECT_EQ(wrong, 0);

    // Reaches from column 8 to 24 in a frame 16 wide; reading it would run past the rows.
    RMARect outside = {8, 0, 24, 8};
    EXPECT_EQ(engine->Blt(reinterpret_cast<UCHAR*>(frame.data()), &info, outside, outside), E_FAIL);
    info.biCompression = MAKEFOURCC('X', 'Y', 'Z', 'W');  // unsupported: the notice, not a failure
    EXPECT_EQ(engine->Blt(reinterpret_cast<UCHAR*>(frame.data()), &info, all, all), S_OK);
    EXPECT_EQ(engine->BeginOptimizedBlt(nullptr), E_POINTER);

    // An empty window leaves nothing to paint, which PaintFrame reports as false.
    p->SetWindowAndVideoRects(RECT{0, 0, 0, 0}, RECT{0, 0, 0, 0});
    EXPECT_FALSE(p->PaintFrame(true));
    // A window far larger than the frame, with a video rectangle that begins outside it, must
    // still paint.
    p->SetWindowAndVideoRects(RECT{0, 0, 7680, 4320}, RECT{-100, -100, 7680, 4320});
    EXPECT_TRUE(p->PaintFrame(true));
}

// Each factory serves one family, so a class id of the Direct3D 9 family must fail here and leave
// the pointer null.
TEST(DX7Presenter, FactoryAnswersItsOwnClassIdsOnly) {
    Window w(64, 32);
    CComPtr<ISubPicAllocatorPresenter> p;
    EXPECT_EQ(CreateDX7AllocatorPresenter(CLSID_QT7AllocatorPresenter, w.hwnd, {}, &p), S_OK);
    EXPECT_TRUE(p);
    // Emptied before its address is passed again, since a pointer written over a held one would
    // lose that reference.
    p.Release();
    EXPECT_EQ(CreateDX7AllocatorPresenter(CLSID_QT9AllocatorPresenter, w.hwnd, {}, &p), E_FAIL);
    EXPECT_EQ(p.p, nullptr);
    // A handle that names no window is refused as an argument, apart from the unknown class id
    // above.
    EXPECT_EQ(CreateDX7AllocatorPresenter(CLSID_RM7AllocatorPresenter, reinterpret_cast<HWND>(0x999), {}, &p),
              E_INVALIDARG);
    EXPECT_EQ(CreateDX7AllocatorPresenter(CLSID_RM7AllocatorPresenter, w.hwnd, {}, nullptr), E_POINTER);
}
