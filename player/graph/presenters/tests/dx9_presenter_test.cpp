// The Direct3D 9 presenter's own logic: clipping, capture bitmaps, pixel shaders, resizer choice,
// engine surfaces through a fake engine, window sizes and the subtitle chain.
#include <graph/presenters/allocator_presenters.h>
#include <graph/presenters/direct3d_warm_up.h>

#include <app/core/diagnostics.h>
#include <app/settings/player_settings.h>
#include <gtest/gtest.h>
#include <subtitles/subpic/sub_pic_queue.h>

#include <vector>

#include "dx9_allocator_presenter.h"
#include "empty_subtitle_provider.h"
#include "subtitle_chain.h"

using namespace DSObjects;

// The second case shows the proportion: 200 pixels show 100 source columns, so 50 cut off on each
// side take 25 columns from each side of the source. In the last, 100 pixels show one column, so
// the width of 100 leaves one. Its 68000 rows show 480, so the visible edges lie at 141.2 and
// 141.9, expected as 141 and 142. A rectangle wholly outside or without width leaves nothing.
TEST(DX9Presenter, StretchRectClippingMovesSourceEdgesInProportion) {
    const struct {
        RECT src, dst, wantSrc, wantDst;
        bool left;
    } cases[] = {
        {{0, 0, 100, 100}, {0, 0, 100, 100}, {0, 0, 100, 100}, {0, 0, 100, 100}, true},
        {{0, 0, 100, 100}, {-50, 0, 150, 100}, {25, 0, 75, 100}, {0, 0, 100, 100}, true},
        {{0, 0, 100, 100}, {200, 0, 300, 100}, {0, 0, 0, 0}, {0, 0, 0, 0}, false},
        {{0, 0, 100, 100}, {0, 0, 0, 100}, {0, 0, 0, 0}, {0, 0, 0, 0}, false},
        {{0, 0, 640, 480}, {0, -20000, 64000, 48000}, {0, 141, 1, 142}, {0, 0, 100, 100}, true},
    };
    for (const auto& c : cases) {
        // The function changes both rectangles in place, so it works on copies of the table's.
        RECT s = c.src, d = c.dst;
        EXPECT_EQ(ClipStretchRects(s, d, SIZE{100, 100}), c.left);
        // When nothing is left only the result counts; the zeros in those rows of the table are
        // not compared.
        if (c.left) {
            EXPECT_TRUE(EqualRect(&s, &c.wantSrc)) << s.left << "," << s.top << "," << s.right << "," << s.bottom;
            EXPECT_TRUE(EqualRect(&d, &c.wantDst));
        }
    }
}

// Only 0 chooses point sampling. Values beyond the known range and negative ones, such as 99 and
// -1 from a damaged setting, must still give a usable filter.
TEST(DX9Presenter, ResizerValuesThatNameNoDrawnFilterDrawBilinear) {
    EXPECT_EQ(TexturedDrawFilter(0), D3DTEXF_POINT);
    for (int v : {1, 2, 3, 4, 5, 6, 99, -1}) EXPECT_EQ(TexturedDrawFilter(v), D3DTEXF_LINEAR) << v;
}

// The last entry, 0, goes through the default branch and gets the desktop size unchanged.
TEST(DX9Presenter, SubpictureSizesBySetting) {
    const SIZE desktop = {1920, 1080};
    const struct {
        int value;
        SIZE size;
    } cases[] = {{1, {1024, 768}}, {2, {800, 600}}, {3, {640, 480}}, {4, {512, 384}}, {5, {384, 288}}, {0, {1920, 1080}}};
    for (const auto& c : cases) {
        EXPECT_EQ(MaxSubPicSize(c.value, desktop).cx, c.size.cx);
        EXPECT_EQ(MaxSubPicSize(c.value, desktop).cy, c.size.cy);
    }
}

TEST(DX9Presenter, CaptureBitmapSizesAndRows) {
    DWORD size = 0;
    // Without an output buffer only the size is asked for, so the source pixels may be null as
    // well: 40 bytes of header and 24 of pixels make 64.
    ASSERT_EQ(WriteFrameBitmap(3, 2, nullptr, 0, 32, nullptr, &size), S_OK);
    EXPECT_EQ(size, 40u + 3 * 2 * 4);
    // One byte short of the 64 needed, to test the boundary itself.
    std::vector<BYTE> small(size - 1);
    DWORD smallSize = size - 1;
    const DWORD rows[2][3] = {{1, 2, 3}, {4, 5, 6}};
    // 12 is the length of a source row in bytes, three pixels of four bytes.
    EXPECT_EQ(WriteFrameBitmap(3, 2, reinterpret_cast<const BYTE*>(rows), 12, 32, small.data(), &smallSize),
              E_OUTOFMEMORY);
    std::vector<BYTE> bmp(size);
    ASSERT_EQ(WriteFrameBitmap(3, 2, reinterpret_cast<const BYTE*>(rows), 12, 32, bmp.data(), &size), S_OK);
    const auto* bih = reinterpret_cast<const BITMAPINFOHEADER*>(bmp.data());
    EXPECT_EQ(bih->biHeight, 2);
    EXPECT_EQ(bih->biSizeImage, 24u);
    const DWORD* px = reinterpret_cast<const DWORD*>(bmp.data() + 40);
    EXPECT_EQ(px[0], 4u);  // bottom-up: the last row first
    // The second row written is the first of the source, 1, 2, 3, and begins after three pixels.
    EXPECT_EQ(px[3], 1u);
    // 70000 * 70000 * 4 is 19.6 thousand million bytes, more than a DWORD holds. It has to be
    // refused even for a size query, as a wrapped size would make the caller's buffer too small.
    EXPECT_EQ(WriteFrameBitmap(70000, 70000, nullptr, 0, 32, nullptr, &size), E_OUTOFMEMORY);
}

namespace {

// Created without WS_VISIBLE: these tests read bitmaps and surfaces back and do not need the
// window on the screen.
struct Window {
    Window(int w, int h) {
        hwnd = CreateWindowExW(0, L"STATIC", L"video", WS_POPUP, 0, 0, w, h, nullptr, nullptr, nullptr, nullptr);
    }
    ~Window() { DestroyWindow(hwnd); }
    HWND hwnd;
};

// The settings source may be left empty, as SettingsSourceOf also returns an empty one for a null
// record. A failed constructor is noted and gives null.
template <class T>
CComPtr<T> Make(HWND w, const PresenterSettingsSource& settings = {}) {
    HRESULT hr = E_FAIL;
    CComPtr<T> p = new T(w, settings, hr);
    EXPECT_EQ(hr, S_OK);
    return SUCCEEDED(hr) ? p : nullptr;
}

}  // namespace

// A shader that is refused must leave the chain as it was, and the refusal must reach the
// diagnostic channel.
TEST(DX9Presenter, PixelShadersThatDoNotCompileAreRefused) {
    Window w(64, 64);
    CComPtr<CQT9AllocatorPresenter> p = Make<CQT9AllocatorPresenter>(w.hwnd);
    ASSERT_TRUE(p);
    // Both texts are needed to add a shader; one of them alone is an error, while two nulls have a
    // meaning of their own, tested at the end.
    EXPECT_EQ(p->AddPixelShader("x", nullptr), E_INVALIDARG);
    EXPECT_EQ(p->AddPixelShader(nullptr, "ps_2_0"), E_INVALIDARG);
    // Must exist before the call whose message it is to catch.
    diag::ScopedCapture cap;
    // Only failure is asked for, because the code depends on the machine: CompilePixelShader gives
    // E_FAIL for bad text but E_NOTIMPL without a compiler. Its messages for both contain the word
    // looked for below.
    EXPECT_TRUE(FAILED(p->AddPixelShader("this is not a shader", "ps_2_0")));
    EXPECT_EQ(p->PixelShaderCount(), 0u);
    EXPECT_TRUE(cap.Has(L"presenter", L"shader"));

    const HRESULT hr = p->AddPixelShader("float4 main(float2 t : TEXCOORD0) : COLOR { return float4(1, 0, 0, 1); }",
                                         "ps_2_0");
    // Without the system's compiler the rest cannot be tested, but the refusals above have been
    // checked by then.
    if (hr == E_NOTIMPL) GTEST_SKIP() << "no shader compiler here";
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(p->PixelShaderCount(), 1u);
    // Two nulls empty the chain.
    EXPECT_EQ(p->AddPixelShader(nullptr, nullptr), S_OK);
    EXPECT_EQ(p->PixelShaderCount(), 0u);
}

// Follows a frame from the engine's bitmap to the capture, then gives the same surface formats,
// frames and rectangles that do not fit.
TEST(DX9Presenter, QuickTimeFramesThroughAFakeEngineAndOddWindowSizes) {
    Window w(64, 32);
    CComPtr<CQT9AllocatorPresenter> p = Make<CQT9AllocatorPresenter>(w.hwnd);
    ASSERT_TRUE(p);
    CComQIPtr<IQTVideoSurface> surface(static_cast<ISubPicAllocatorPresenter*>(p));
    ASSERT_TRUE(surface);

    // The engine's 32-bit DIB section, top-down rows.
    std::vector<DWORD> bits(64 * 32);
    // Red grows by 4 a column up to 252 and green by 8 a row up to 248, so no two pixels are equal
    // and a shift by one row or column shows.
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++) bits[y * 64 + x] = (x * 4) << 16 | (y * 8) << 8 | 0x40;
    BITMAP bm = {0, 64, 32, 64 * 4, 1, 32, bits.data()};
    ASSERT_EQ(surface->SetFrameFormat(bm), S_OK);
    EXPECT_EQ(p->QueryVideoSize(false).cx, 64);
    ASSERT_EQ(surface->DrawFrame(bm), S_OK);

    DWORD size = 0;
    ASSERT_EQ(p->CaptureFrameBitmap(nullptr, &size), S_OK);
    // 40 + 8192 = 8232 bytes.
    EXPECT_EQ(size, 40u + 64 * 32 * 4);
    std::vector<BYTE> bmp(size);
    ASSERT_EQ(p->CaptureFrameBitmap(bmp.data(), &size), S_OK);
    const DWORD* px = reinterpret_cast<const DWORD*>(bmp.data() + 40);
    int wrong = 0;
    // The capture is bottom-up and the source top-down, so row y is compared with row 31 - y.
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++) wrong += (px[(31 - y) * 64 + x] & 0xFFFFFF) != bits[y * 64 + x];
    EXPECT_EQ(wrong, 0);

    // A frame of another size shows the notice instead of reading beyond the bitmap.
    BITMAP wrongSize = {0, 128, 32, 128 * 4, 1, 32, bits.data()};
    EXPECT_EQ(surface->DrawFrame(wrongSize), S_OK);
    // A width of zero and one of 100000 are both refused when the format is set, before a frame
    // can arrive.
    EXPECT_EQ(surface->SetFrameFormat(BITMAP{0, 0, 32, 0, 1, 32, nullptr}), E_FAIL);
    EXPECT_EQ(surface->SetFrameFormat(BITMAP{0, 100000, 32, 0, 1, 32, nullptr}), E_FAIL);

    // Empty and huge windows neither crash nor present outside the back buffer.
    ASSERT_EQ(surface->SetFrameFormat(bm), S_OK);
    // PaintFrame must report that nothing was painted, as in an empty window there is no area to
    // present.
    p->SetWindowAndVideoRects(RECT{0, 0, 0, 0}, RECT{0, 0, 0, 0});
    EXPECT_FALSE(p->PaintFrame(true));
    p->SetWindowAndVideoRects(RECT{0, 0, 7680, 4320}, RECT{0, 0, 7680, 4320});
    EXPECT_TRUE(p->PaintFrame(true));
    // The video rectangle begins left of and above the window and ends far beyond it, so it must
    // be clipped on all four sides.
    p->SetWindowAndVideoRects(RECT{0, 0, 64, 32}, RECT{-10, -10, 70000, 70000});
    EXPECT_TRUE(p->PaintFrame(true));
}

// Blt takes the whole frame at its own size; a rectangle beyond the frame, or a source and
// destination of different sizes, is refused.
TEST(DX9Presenter, RealMediaFramesThroughAFakeEngine) {
    Window w(64, 32);
    CComPtr<CRM9AllocatorPresenter> p = Make<CRM9AllocatorPresenter>(w.hwnd);
    ASSERT_TRUE(p);
    CComQIPtr<IRMAVideoSurface> surface(static_cast<ISubPicAllocatorPresenter*>(p));
    ASSERT_TRUE(surface);
    // Set to 0 first, so the check proves that the call wrote it.
    ULONG fourcc = 0;
    surface->GetPreferredFormat(fourcc);
    EXPECT_EQ(fourcc, MAKEFOURCC('I', '4', '2', '0'));

    RMABitmapInfoHeader info = {sizeof(info), 16, 8, 1, 32, BI_RGB, 16 * 8 * 4, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(surface->BeginOptimizedBlt(&info), E_NOTIMPL);  // the engine then uses Blt
    std::vector<DWORD> frame(16 * 8);
    // The pixels run from 0x102030 to 0x1020AF: each is different, and the high byte stays 0, so
    // the masked capture can be compared directly.
    for (int i = 0; i < 16 * 8; i++) frame[i] = 0x00102030 + i;
    RMARect all = {0, 0, 16, 8};
    ASSERT_EQ(surface->Blt(reinterpret_cast<UCHAR*>(frame.data()), &info, all, all), S_OK);
    DWORD size = 0;
    p->CaptureFrameBitmap(nullptr, &size);
    std::vector<BYTE> bmp(size);
    ASSERT_EQ(p->CaptureFrameBitmap(bmp.data(), &size), S_OK);
    // A positive engine height is bottom-up, like the capture: the rows come back as they went in.
    const DWORD* px = reinterpret_cast<const DWORD*>(bmp.data() + 40);
    int wrong = 0;
    for (int i = 0; i < 16 * 8; i++) wrong += (px[i] & 0xFFFFFF) != frame[i];
    EXPECT_EQ(wrong, 0);

    RMARect outside = {0, 0, 32, 8};  // wider than the frame
    EXPECT_EQ(surface->Blt(reinterpret_cast<UCHAR*>(frame.data()), &info, outside, outside), E_FAIL);
    RMARect smaller = {0, 0, 8, 8};
    // Eight columns into sixteen would need scaling, which Blt does not do.
    EXPECT_EQ(surface->Blt(reinterpret_cast<UCHAR*>(frame.data()), &info, smaller, all), E_FAIL);
}

namespace {

// The mixing renderer's side of the surface set-up: makes render-target textures on the presenter's device.
class FakeNotify : public IVMRSurfaceAllocatorNotify9 {
public:
    // No other interface is offered, so the presenter has to work with the pointer it is given.
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // Fixed counts: the object lives on the test's stack, and a Release must not delete it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP AdviseSurfaceAllocator(DWORD_PTR, IVMRSurfaceAllocator9*) override { return S_OK; }
    STDMETHODIMP SetD3DDevice(IDirect3DDevice9* d, HMONITOR) override {
        // Kept without a reference, so the presenter must still be alive when surfaces are made.
        device = d;
        return S_OK;
    }
    STDMETHODIMP ChangeD3DDevice(IDirect3DDevice9* d, HMONITOR) override {
        device = d;
        return S_OK;
    }
    STDMETHODIMP AllocateSurfaceHelper(VMR9AllocationInfo* info, DWORD* count, IDirect3DSurface9** out) override {
        helperCalls++;
        // Recorded before the refusal, so the list also shows the formats that were tried in vain.
        asked.push_back(info->Format);
        // Lets a test turn down one format and see what the presenter asks for next.
        if (info->Format == refused) return E_FAIL;
        for (DWORD i = 0; i < *count; i++) {
            IDirect3DTexture9* t = nullptr;
            if (FAILED(device->CreateTexture(info->dwWidth, info->dwHeight, 1, D3DUSAGE_RENDERTARGET, info->Format,
                                             D3DPOOL_DEFAULT, &t, nullptr)))
                return E_FAIL;
            // The surface holds its texture, so the texture's own pointer can be released on the
            // next line and the caller gets one reference for each surface.
            t->GetSurfaceLevel(0, &out[i]);
            t->Release();
        }
        return S_OK;
    }
    STDMETHODIMP NotifyEvent(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
    IDirect3DDevice9* device = nullptr;
    // Shows whether a request got as far as allocation.
    int helperCalls = 0;
    std::vector<D3DFORMAT> asked;
    // D3DFMT_UNKNOWN refuses nothing here, as the tests do not ask for that format.
    D3DFORMAT refused = D3DFMT_UNKNOWN;
};

// Replaces the keyboard for the presenter's Ctrl check, so the test does not depend on a key being
// held.
bool g_ctrlHeld = false;
bool CtrlSeam() { return g_ctrlHeld; }

// Release returns the count after its decrement, so the pair gives the present count and leaves it
// unchanged.
ULONG References(IUnknown* u) {
    u->AddRef();
    return u->Release();
}

}  // namespace

// A Direct3D 9 presenter whose device the test makes again, and whose subtitle queue it looks at.
class ResettableQT9 : public CQT9AllocatorPresenter {
public:
    using CQT9AllocatorPresenter::CQT9AllocatorPresenter;
    // Opens the inherited reset to the test, in place of a device that is really lost.
    HRESULT Reset() { return ResetDevice(); }
    // Adds no reference. The reset replaces the queue, so the pointer must be fetched again
    // afterwards.
    ISubPicQueue* Queue() const { return m_pSubPicQueue; }
};

// The type of the queue shows which subSize was read: 0 gives the one without a thread, 2 the one
// that renders ahead. The provider attached to the first queue must be found in the second.
TEST(DX9Presenter, ReadsTheSettingsRecordWhenItUsesThemAndKeepsTheProviderOverADeviceReset) {
    COrvalonPlayerAppSettings record;
    record.subSize = 0;
    Window w(64, 64);
    HRESULT hr = E_FAIL;
    // The source keeps the address of the record and copies its fields at each call, which lets
    // the later change take effect.
    CComPtr<ResettableQT9> p = new ResettableQT9(w.hwnd, SettingsSourceOf(&record), hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_NE(dynamic_cast<CSubPicQueueNoThread*>(p->Queue()), nullptr);  // no render-ahead thread
    CCritSec providerLock;  // the render-ahead thread locks the provider
    CComPtr<ISubPicProvider> provider = new EmptySubtitleProvider(&providerLock);
    p->AttachSubtitleProvider(provider);
    // A changed record counts from the next use: the new device's queue renders ahead.
    record.subSize = 2;
    // Makes the device's objects again, and with them the queue, through RebuildSubtitleChain.
    ASSERT_EQ(p->Reset(), S_OK);
    EXPECT_NE(dynamic_cast<CSubPicQueue*>(p->Queue()), nullptr);
    CComPtr<ISubPicProvider> kept;
    // Asks the new queue itself, since the provider could otherwise be held by the presenter
    // alone.
    ASSERT_EQ(p->Queue()->GetSubPicProvider(&kept), S_OK);
    EXPECT_EQ(kept, provider);
}

// Goes through the set-up in order: no notify, a refused format, bad counts, success, presentation
// and the end. The reference counts show that the presenter holds the renderer's texture without a
// copy and lets go of it at the end.
TEST(DX9Presenter, VMR9SurfaceSetUpRefusalsAndTheAdoptedTextureReference) {
    Window w(64, 64);
    CComPtr<CVMR9AllocatorPresenter> p = Make<CVMR9AllocatorPresenter>(w.hwnd, [] {
        PresenterSettings s;
        // With 2 the frames are drawn as textures, so the presenter can take over the one it is
        // handed.
        s.UseSurface = 2;
        return s;
    });
    ASSERT_TRUE(p);
    FakeNotify notify;
    VMR9AllocationInfo info = {};
    info.dwFlags = VMR9AllocFlag_TextureSurface;
    info.dwWidth = 32;
    info.dwHeight = 16;
    info.Format = static_cast<D3DFORMAT>(MAKEFOURCC('Y', 'V', '1', '2'));
    DWORD count = 2;
    // The surfaces are made through the notify, so without one the set-up has to fail.
    EXPECT_EQ(p->InitializeDevice(0, &info, &count), E_FAIL);  // no notify yet
    ASSERT_EQ(p->AdviseNotify(&notify), S_OK);

    // The hook is static and shared by all presenters, so its old value is kept and put back
    // below; later tests would otherwise see the replaced key.
    bool (*realCtrl)() = CVMR9AllocatorPresenter::ControlKeyHeld;
    CVMR9AllocatorPresenter::ControlKeyHeld = &CtrlSeam;
    g_ctrlHeld = true;
    EXPECT_EQ(p->InitializeDevice(0, &info, &count), E_FAIL);  // Ctrl held: YV12 refused
    // The refusal comes before the renderer is asked for surfaces.
    EXPECT_EQ(notify.helperCalls, 0);
    g_ctrlHeld = false;
    CVMR9AllocatorPresenter::ControlKeyHeld = realCtrl;

    info.Format = D3DFMT_X8R8G8B8;
    DWORD none = 0, huge = 100000;
    EXPECT_EQ(p->InitializeDevice(0, &info, &none), E_INVALIDARG);
    EXPECT_EQ(p->InitializeDevice(0, &info, &huge), E_INVALIDARG);  // refused before anything is allocated
    ASSERT_EQ(p->InitializeDevice(0, &info, &count), S_OK);
    EXPECT_EQ(p->QueryVideoSize(false).cx, 32);

    CComPtr<IDirect3DSurface9> frame;
    // Two surfaces were made, so index 1 is the last and 2 is out of range.
    ASSERT_EQ(p->GetSurface(0, 1, 0, &frame), S_OK);
    CComPtr<IDirect3DSurface9> beyond;
    EXPECT_EQ(p->GetSurface(0, 2, 0, &beyond), E_FAIL);
    CComPtr<IDirect3DTexture9> texture;
    // The surface belongs to a texture, and it is that texture's count which shows the adoption.
    frame->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&texture));
    ASSERT_TRUE(texture);
    // Counts the holders before presentation, among them the presenter's array of surfaces and the
    // test's own two pointers.
    const ULONG before = References(texture);
    VMR9PresentationInfo present = {};
    present.lpSurf = frame;
    present.rtStart = 0;
    // 400000 units of 100 ns are 40 ms, from which the rate of 25 checked below follows.
    present.rtEnd = 400000;
    ASSERT_EQ(p->PresentImage(0, &present), S_OK);
    // Adopted: the presenter holds the texture and its surface while they are current (a texture's
    // surfaces count on the texture).
    EXPECT_EQ(References(texture), before + 2);
    EXPECT_EQ(p->QueryFrameRate(), 25.0);
    // From before + 2 three references go: the adopted texture, its surface and the array's entry.
    // That leaves before - 1, held by the test.
    p->TerminateDevice(0);
    EXPECT_EQ(References(texture), before - 1);  // dropped: the presenter's and the array's references go
    // A presentation without a surface is refused as a null pointer.
    present.lpSurf = nullptr;
    EXPECT_EQ(p->PresentImage(0, &present), E_POINTER);
}

// When frames are copied to the back buffer, X8R8G8B8 is asked for as the back buffer's A8R8G8B8.
// If the renderer refuses, its own format is tried next. A 16-bit format, and frames drawn as
// textures, keep the renderer's format from the start.
TEST(DX9Presenter, BlittedRGBFramesTakeTheBackBuffersFormat) {
    const D3DFORMAT X = D3DFMT_X8R8G8B8, A = D3DFMT_A8R8G8B8, R565 = D3DFMT_R5G6B5;
    const struct {
        int useSurface;
        D3DFORMAT format, refused;
        // The formats the notify must see, in order and without extra attempts.
        std::vector<D3DFORMAT> asked;
        D3DFORMAT got;
    } cases[] = {
        {1, X, D3DFMT_UNKNOWN, {A}, A},
        {0, X, D3DFMT_UNKNOWN, {A}, A},
        {2, X, D3DFMT_UNKNOWN, {X}, X},      // drawn as a texture: the renderer's own format
        {1, X, A, {A, X}, X},                // refused in the back buffer's format: the renderer's
        {1, R565, D3DFMT_UNKNOWN, {R565}, R565},
    };
    for (const auto& c : cases) {
        Window w(64, 64);
        // A copy for the settings function, which would otherwise have to refer to the row of the
        // table.
        const int useSurface = c.useSurface;
        CComPtr<CVMR9AllocatorPresenter> p = Make<CVMR9AllocatorPresenter>(w.hwnd, [useSurface] {
            PresenterSettings s;
            s.UseSurface = useSurface;
            return s;
        });
        ASSERT_TRUE(p);
        CComPtr<IDirect3DSurface9> bb;
        ASSERT_EQ(p->Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), S_OK);
        D3DSURFACE_DESC d;
        bb->GetDesc(&d);
        // The expected formats in the table rest on this back buffer format; with another one they
        // would mean nothing.
        ASSERT_EQ(d.Format, A);
        FakeNotify notify;
        // Must be set before InitializeDevice, which makes its requests during the call.
        notify.refused = c.refused;
        ASSERT_EQ(p->AdviseNotify(&notify), S_OK);
        VMR9AllocationInfo info = {};
        info.dwFlags = VMR9AllocFlag_TextureSurface;
        info.dwWidth = 32;
        info.dwHeight = 16;
        info.Format = c.format;
        DWORD count = 1;
        ASSERT_EQ(p->InitializeDevice(0, &info, &count), S_OK) << "use surface " << c.useSurface;
        EXPECT_EQ(notify.asked, c.asked) << "use surface " << c.useSurface << ", format " << c.format;
        // The substitute format must be tried on a copy, as the structure belongs to the renderer.
        EXPECT_EQ(info.Format, c.format);  // the renderer's request is left as it made it
        CComPtr<IDirect3DSurface9> frame;
        ASSERT_EQ(p->GetSurface(0, 0, 0, &frame), S_OK);
        // The surface itself is asked, so the check covers what was made and not just what was
        // requested.
        frame->GetDesc(&d);
        EXPECT_EQ(d.Format, c.got);
        p->TerminateDevice(0);
    }
}

// The start-up objects, made on threads of their own, are taken once each; later calls make new ones, and
// the end releases what nobody took and waits for the threads.
TEST(Direct3DWarmUp, EachObjectIsTakenOnceAndTheEndReleasesTheRest) {
    // The first pass takes both objects, the second leaves the DirectDraw one for the end to
    // release. The second pass also shows that a warm-up can start again after an end.
    for (bool takeDirectDraw : {true, false}) {
        StartDirect3DWarmUp(true);
        // Waits if the thread is still making the object, so no delay is needed after the start.
        IDirect3D9* d3d = CreateDirect3D9();
        ASSERT_NE(d3d, nullptr);
        // Declared only here: released through its IUnknown.
        auto* draw = takeDirectDraw ? reinterpret_cast<IUnknown*>(CreateDirectDraw7()) : nullptr;
        EXPECT_EQ(draw != nullptr, takeDirectDraw);
        // An object already taken belongs to the caller and must outlive this call; d3d is
        // released further down.
        EndDirect3DWarmUp();
        IDirect3D9* later = CreateDirect3D9();
        ASSERT_NE(later, nullptr);
        // The first object is still held, so its address cannot have been used again, and a
        // different pointer proves a new object.
        EXPECT_NE(later, d3d);
        later->Release();
        d3d->Release();
        if (draw) draw->Release();
    }
}
