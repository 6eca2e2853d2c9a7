// Frames of known colours through Wine's renderless VMR-9 with our presenter in a real filter graph.
#include <graph/presenters/allocator_presenters.h>

#include <app/settings/player_settings.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "colour_source.h"
#include "dx9_allocator_presenter.h"
#include "screen_colour.h"

using namespace DSObjects;
using presentertest::Colour;

namespace {

constexpr int kSize = 64;

// Records the first pixel of every frame the renderer presents.
class RecordingVMR9Presenter : public CVMR9AllocatorPresenter {
public:
    RecordingVMR9Presenter(HWND w, const PresenterSettingsSource& settings, HRESULT& hr)
        : CVMR9AllocatorPresenter(w, settings, hr) {}
    STDMETHODIMP PresentImage(DWORD_PTR id, VMR9PresentationInfo* info) override {
        HRESULT hr = CVMR9AllocatorPresenter::PresentImage(id, info);
        std::vector<BYTE> bmp = Capture();
        if (bmp.size() > 40) firstPixels.push_back(FramePixel(bmp, 0, 0));
        return hr;
    }
    std::vector<BYTE> Capture() {
        DWORD size = 0;
        if (FAILED(CaptureFrameBitmap(nullptr, &size))) return {};
        std::vector<BYTE> bmp(size);
        if (FAILED(CaptureFrameBitmap(bmp.data(), &size))) return {};
        return bmp;
    }
    // The pixel at (x, y) from the top of a captured bottom-up bitmap.
    static DWORD FramePixel(const std::vector<BYTE>& bmp, int x, int y) {
        const auto* bih = reinterpret_cast<const BITMAPINFOHEADER*>(bmp.data());
        const DWORD* px = reinterpret_cast<const DWORD*>(bmp.data() + 40);
        return px[(bih->biHeight - 1 - y) * bih->biWidth + x] & 0xFFFFFF;
    }
    // The back buffer's pixels, row by row, with its width.
    std::vector<DWORD> BackBuffer(int* width) {
        CComPtr<IDirect3DSurface9> bb, copy;
        Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
        D3DSURFACE_DESC d;
        bb->GetDesc(&d);
        Device()->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        Device()->GetRenderTargetData(bb, copy);
        D3DLOCKED_RECT lr;
        copy->LockRect(&lr, nullptr, D3DLOCK_READONLY);
        std::vector<DWORD> pixels(d.Width * d.Height);
        for (UINT y = 0; y < d.Height; y++)
            for (UINT x = 0; x < d.Width; x++)
                pixels[y * d.Width + x] =
                    reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(lr.pBits) + lr.Pitch * y)[x] & 0xFFFFFF;
        copy->UnlockRect();
        *width = d.Width;
        return pixels;
    }
    // The window's pixels as the screen shows them, row by row.
    static std::vector<DWORD> Screen(HWND window, int size) {
        POINT origin = {0, 0};
        ClientToScreen(window, &origin);
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = size;
        bi.bmiHeader.biHeight = -size;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HDC screen = GetDC(nullptr), mem = CreateCompatibleDC(screen);
        HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(mem, dib);
        std::vector<DWORD> pixels;
        if (BitBlt(mem, 0, 0, size, size, screen, origin.x, origin.y, SRCCOPY)) {
            GdiFlush();
            for (int i = 0; i < size * size; i++) pixels.push_back(static_cast<const DWORD*>(bits)[i] & 0xFFFFFF);
        }
        SelectObject(mem, old);
        DeleteObject(dib);
        DeleteDC(mem);
        ReleaseDC(nullptr, screen);
        return pixels;
    }
    std::vector<DWORD> firstPixels;
};

struct PresenterGraph {
    // `withChild`: the window has a child window, as the player's main window has its panels.
    explicit PresenterGraph(int useSurface, int frames, bool withChild = false) {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // SS_NOTIFY: a static control is otherwise transparent to WindowFromPoint, which tells whether the
        // screen shows this window.
        window = CreateWindowExW(0, L"STATIC", L"video", WS_POPUP | WS_VISIBLE | SS_NOTIFY, 0, 0, kSize, kSize,
                                 nullptr, nullptr, nullptr, nullptr);
        if (withChild) CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 0, 0, window, nullptr, nullptr, nullptr);
        HRESULT hr = E_FAIL;
        presenter = new RecordingVMR9Presenter(
            window,
            [useSurface]() {
                PresenterSettings s;
                s.UseSurface = useSurface;
                return s;
            },
            hr);
        if (FAILED(hr)) return;
        CComPtr<IUnknown> filterUnknown;
        if (FAILED(presenter->CreateRendererFilter(&filterUnknown))) return;
        renderer = CComQIPtr<IBaseFilter>(filterUnknown);
        source = new presentertest::ColourSource(kSize, kSize, frames, &hr);
        graph.CoCreateInstance(CLSID_FilterGraph);
        if (!graph || !renderer) return;
        graph->AddFilter(source, L"source");
        graph->AddFilter(renderer, L"renderer");
        CComPtr<IEnumPins> pins;
        CComPtr<IPin> out;
        source->EnumPins(&pins);
        pins->Next(1, &out, nullptr);
        connected = SUCCEEDED(graph->Render(out));
        presenter->SetWindowAndVideoRects(RECT{0, 0, kSize, kSize}, RECT{0, 0, kSize, kSize});
    }
    bool Play() {
        CComQIPtr<IMediaFilter> mf(graph);
        mf->SetSyncSource(nullptr);  // no clock: every frame as fast as it comes
        CComQIPtr<IMediaControl> control(graph);
        CComQIPtr<IMediaEvent> events(graph);
        if (FAILED(control->Run())) return false;
        long code = 0;
        const bool done = SUCCEEDED(events->WaitForCompletion(10000, &code)) && code == EC_COMPLETE;
        control->Stop();
        return done;
    }
    ~PresenterGraph() {
        if (graph) {
            CComQIPtr<IMediaControl>(graph)->Stop();
            graph->RemoveFilter(renderer);
            graph->RemoveFilter(source);
        }
        graph.Release();
        source.Release();
        renderer.Release();
        presenter.Release();
        DestroyWindow(window);
    }
    HWND window = nullptr;
    CComPtr<RecordingVMR9Presenter> presenter;
    CComPtr<IBaseFilter> renderer, source;
    CComPtr<IGraphBuilder> graph;
    bool connected = false;
};

}  // namespace

TEST(VMR9Presenter, EveryFrameArrivesOnceInOrderAndMatchesPixelForPixel) {
    for (int useSurface : {0, 1, 2}) {
        PresenterGraph g(useSurface, 12);
        ASSERT_TRUE(g.connected) << "use surface " << useSurface;
        ASSERT_TRUE(g.Play());
        ASSERT_EQ(g.presenter->firstPixels.size(), 12u) << "use surface " << useSurface;
        for (int n = 0; n < 12; n++) EXPECT_EQ(g.presenter->firstPixels[n], Colour(0, 0, n)) << n;

        const std::vector<BYTE> last = g.presenter->Capture();
        ASSERT_EQ(last.size(), 40u + kSize * kSize * 4);
        int wrong = 0;
        for (int y = 0; y < kSize; y++)
            for (int x = 0; x < kSize; x++) wrong += RecordingVMR9Presenter::FramePixel(last, x, y) != Colour(x, y, 11);
        EXPECT_EQ(wrong, 0) << "use surface " << useSurface;

        // The painted picture at 1:1 is the frame itself.
        ASSERT_TRUE(g.presenter->PaintFrame(true));
        int bw = 0;
        const std::vector<DWORD> bb = g.presenter->BackBuffer(&bw);
        wrong = 0;
        for (int y = 0; y < kSize; y++)
            for (int x = 0; x < kSize; x++) wrong += bb[y * bw + x] != Colour(x, y, 11);
        EXPECT_EQ(wrong, 0) << "use surface " << useSurface;
        // And so is the window on the screen: the back buffer's alpha goes nowhere. The present reaches the
        // screen a little later under load (the device renders on a thread of its own), and other test
        // programs' windows may cross it for a moment: the screen is read until it shows the frame.
        SetWindowPos(g.window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        // Another test program's window on top of this one makes the screen show that window: only what
        // the screen shows of ours is compared.
        POINT centre = {kSize / 2, kSize / 2};
        ClientToScreen(g.window, &centre);
        for (int attempt = 0; attempt < 100; attempt++) {
            if (WindowFromPoint(centre) != g.window) {
                wrong = 0;  // covered: nothing of ours to compare
                break;
            }
            if (attempt > 0) {
                Sleep(20);
                g.presenter->PaintFrame(true);
            }
            const std::vector<DWORD> screen = RecordingVMR9Presenter::Screen(g.window, kSize);
            ASSERT_EQ(screen.size(), static_cast<size_t>(kSize * kSize));
            wrong = 0;
            for (int y = 0; y < kSize; y++)
                for (int x = 0; x < kSize; x++) wrong += screen[y * kSize + x] != Colour(x, y, 11);
            if (wrong == 0) break;
        }
        EXPECT_EQ(wrong, 0) << "use surface " << useSurface;
        EXPECT_EQ(g.presenter->QueryFrameRate(), 25.0);
    }
}

TEST(VMR9Presenter, PresenterAndRendererAreFreedWithTheGraph) {
    const LONG before = CUnknown::ObjectsActive();
    {
        PresenterGraph g(2, 2);
        ASSERT_TRUE(g.connected);
        ASSERT_TRUE(g.Play());
    }
    EXPECT_EQ(CUnknown::ObjectsActive(), before);
}

TEST(VMR9Presenter, ScaledAndRotatedPicturesKeepTheirBlocks) {
    PresenterGraph g(2, 3);
    ASSERT_TRUE(g.connected);
    ASSERT_TRUE(g.Play());
    const float pi = 3.14159265f;
    for (int quarter : {0, 1, 2, 3}) {
        const float a = quarter * pi / 2;
        ASSERT_EQ(g.presenter->SetRotation(Vector3(0, 0, a), true), S_OK);
        int bw = 0;
        const std::vector<DWORD> bb = g.presenter->BackBuffer(&bw);
        int wrong = 0;
        for (int y = 2; y < kSize; y += 4)
            for (int x = 2; x < kSize; x += 4) {
                // The screen point back to the picture: the inverse turn about the centre.
                const float dx = x + 0.5f - kSize / 2, dy = y + 0.5f - kSize / 2;
                const float c = std::cos(a), s = std::sin(a);
                const float sx = dx * c - dy * s + kSize / 2, sy = dx * s + dy * c + kSize / 2;
                const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
                if (ix % presentertest::kBlock == 0 || iy % presentertest::kBlock == 0) continue;  // block edge
                wrong += bb[y * bw + x] != Colour(ix, iy, 2);
            }
        EXPECT_EQ(wrong, 0) << "quarter turns " << quarter;
    }

    // Twice the size: each block still shows its colour at its centre.
    g.presenter->SetRotation(Vector3(0, 0, 0), false);
    g.presenter->SetWindowAndVideoRects(RECT{0, 0, 2 * kSize, 2 * kSize}, RECT{0, 0, 2 * kSize, 2 * kSize});
    ASSERT_TRUE(g.presenter->PaintFrame(true));
    int bw = 0;
    const std::vector<DWORD> bb = g.presenter->BackBuffer(&bw);
    for (int by = 0; by < kSize / presentertest::kBlock; by++)
        for (int bx = 0; bx < kSize / presentertest::kBlock; bx++) {
            const int x = bx * 16 + 8, y = by * 16 + 8;
            const DWORD got = bb[y * bw + x], want = Colour(x / 2, y / 2, 2);
            for (int shift : {0, 8, 16}) EXPECT_NEAR(int(got >> shift & 0xFF), int(want >> shift & 0xFF), 2);
        }
}

TEST(VMR9Presenter, FactoryAndRendererForTheGraphManager) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HWND w = CreateWindowExW(0, L"STATIC", L"video", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    CComPtr<ISubPicAllocatorPresenter> p;
    EXPECT_EQ(CreateDX7AllocatorPresenter(CLSID_VMR9AllocatorPresenter, w, {}, &p), E_FAIL);
    EXPECT_EQ(p.p, nullptr);
    EXPECT_EQ(CreateDX9AllocatorPresenter(CLSID_VMR7AllocatorPresenter, w, {}, &p), E_FAIL);
    EXPECT_EQ(CreateDX9AllocatorPresenter(CLSID_VMR9AllocatorPresenter, reinterpret_cast<HWND>(0x4321), {}, &p),
              E_INVALIDARG);
    EXPECT_EQ(p.p, nullptr);
    EXPECT_EQ(CreateDX9AllocatorPresenter(CLSID_VMR9AllocatorPresenter, w, {}, nullptr), E_POINTER);

    // The mixer mode of the user's record reaches the renderer.
    COrvalonPlayerAppSettings record;
    record.UseVMR9Mix = true;
    CComPtr<IUnknown> presenter;
    CComPtr<IBaseFilter> renderer;
    ASSERT_EQ(CreateAllocatorPresenterAndRenderer(CLSID_VMR9AllocatorPresenter, w, &record, &presenter, &renderer),
              S_OK);
    DWORD streams = 0;
    EXPECT_EQ(CComQIPtr<IVMRFilterConfig9>(renderer)->GetNumberOfStreams(&streams), S_OK);
    EXPECT_EQ(streams, 1u);
    CComQIPtr<ISubPicAllocatorPresenter> ap(presenter);
    EXPECT_TRUE(ap);
    CLSID clsid;
    renderer->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_VideoMixingRenderer9);
    EXPECT_FALSE(ap->PaintFrame(true));  // no frame yet
    CComPtr<IBasicVideo> bv;
    EXPECT_EQ(renderer->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&bv)), S_OK);
    DestroyWindow(w);
}

TEST(VMR9Presenter, BordersAroundASmallerPictureAreBlackAfterAFullOne) {
    const RECT full = {0, 0, kSize, kSize};
    const RECT pictures[] = {{16, 0, 48, kSize}, {0, 8, kSize, 40}, {8, 8, 40, 40}, {-16, 32, 32, 96}, {80, 0, 96, 16}};
    for (int useSurface : {0, 1, 2}) {
        PresenterGraph g(useSurface, 2);
        ASSERT_TRUE(g.connected);
        ASSERT_TRUE(g.Play());
        for (const RECT& picture : pictures) {
            // The full picture first, so a border that is not cleared keeps its pixels.
            g.presenter->SetWindowAndVideoRects(full, full);
            ASSERT_TRUE(g.presenter->PaintFrame(true));
            g.presenter->SetWindowAndVideoRects(full, picture);
            ASSERT_TRUE(g.presenter->PaintFrame(true));
            int bw = 0;
            const std::vector<DWORD> bb = g.presenter->BackBuffer(&bw);
            int wrong = 0;
            for (int y = 0; y < kSize; y++)
                for (int x = 0; x < kSize; x++) {
                    const POINT at = {x, y};
                    // Every pixel of a frame has some colour; the borders are black.
                    wrong += PtInRect(&picture, at) ? bb[y * bw + x] == 0 : bb[y * bw + x] != 0;
                }
            EXPECT_EQ(wrong, 0) << "use surface " << useSurface << ", picture at " << picture.left << ","
                                << picture.top;
        }
    }
}

// What the screen shows of the window after it grew (to full screen) and after it became smaller again: the
// picture over the whole window, each block at its place.
TEST(VMR9Presenter, AWindowWithChildrenShowsThePictureWholeAfterItsSizeChanges) {
    PresenterGraph g(2, 2, true);
    ASSERT_TRUE(g.connected);
    ASSERT_TRUE(g.Play());
    const int blocks = kSize / presentertest::kBlock;
    for (int scale : {1, 4, 2}) {
        const int size = scale * kSize;
        SetWindowPos(g.window, HWND_TOPMOST, 0, 0, size, size, SWP_NOACTIVATE);
        g.presenter->SetWindowAndVideoRects(RECT{0, 0, size, size}, RECT{0, 0, size, size});
        POINT centre = {size / 2, size / 2};
        ClientToScreen(g.window, &centre);
        int wrong = 0;
        // A loaded machine can take seconds to bring a resized window's drawing to the screen.
        for (int attempt = 0; attempt < 250; attempt++) {
            if (WindowFromPoint(centre) != g.window) {
                wrong = 0;  // another test program's window on top: nothing of ours to compare
                break;
            }
            ASSERT_TRUE(g.presenter->PaintFrame(true));
            const std::vector<DWORD> screen = RecordingVMR9Presenter::Screen(g.window, size);
            ASSERT_EQ(screen.size(), static_cast<size_t>(size * size));
            wrong = 0;
            for (int by = 0; by < blocks; by++)
                for (int bx = 0; bx < blocks; bx++) {
                    const int x = bx * presentertest::kBlock + presentertest::kBlock / 2;
                    const int y = by * presentertest::kBlock + presentertest::kBlock / 2;
                    POINT at = {x * scale, y * scale};
                    ClientToScreen(g.window, &at);
                    if (WindowFromPoint(at) != g.window) continue;  // covered by another program's window
                    const DWORD got = screen[y * scale * size + x * scale], want = Colour(x, y, 1);
                    for (int shift : {0, 8, 16})
                        wrong += std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)) > 2;
                }
            if (wrong == 0) break;
            Sleep(20);
        }
        EXPECT_EQ(wrong, 0) << "window of " << size << " x " << size;
    }
}

// The first picture of a paused graph reaches the screen while the window's thread only waits, as the main
// window's does in the pause command that follows an open; the screen is read by another process.
TEST(VMR9Presenter, PausedFirstPictureReachesTheScreenWhileTheWindowThreadWaits) {
    PresenterGraph g(2, 2, true);
    ASSERT_TRUE(g.connected);
    SetWindowPos(g.window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    CComQIPtr<IMediaFilter>(g.graph)->SetSyncSource(nullptr);
    CComQIPtr<IMediaControl> control(g.graph);
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    OAFilterState state = State_Stopped;
    ASSERT_EQ(control->GetState(10000, &state), S_OK);
    ASSERT_EQ(state, State_Paused);

    POINT centre = {kSize / 2, kSize / 2};
    ClientToScreen(g.window, &centre);
    const DWORD want = Colour(kSize / 2, kSize / 2, 0);
    bool shown = false;
    for (int attempt = 0; attempt < 50 && !shown; attempt++) {
        if (WindowFromPoint(centre) != g.window) return;  // another test program's window on top of ours
        if (attempt > 0) Sleep(20);
        const COLORREF got = ScreenColourAtCentreOf(g.window);
        shown = got != CLR_INVALID && GetRValue(got) == (want >> 16 & 0xFF) && GetGValue(got) == (want >> 8 & 0xFF) &&
                GetBValue(got) == (want & 0xFF);
    }
    EXPECT_TRUE(shown);
}
