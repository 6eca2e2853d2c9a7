/*
 * Shows video frames with subtitles through a Direct3D 9 device whose back buffer has the
 * desktop's size. ResetDevice builds the device and the subtitle chain, and AllocateVideoSurfaces
 * then makes the frame's surfaces in a layout chosen by the settings. PaintFrame draws the frame
 * by texture, with optional pixel shader passes, or by StretchRect, blends the subtitles and
 * presents the window's part. A lost device is rebuilt from there, in the order release surfaces,
 * reset, allocate. Painting, capture, shader changes and surface changes share one re-entrant
 * lock.
 */
#include "dx9_allocator_presenter.h"

#include <graph/presenters/direct3d_warm_up.h>

#include <dsutil/frame_blit.h>
#include <subtitles/subpic/dx9_sub_pic.h>

#include "pixel_shader_compiler.h"
#include "subtitle_chain.h"

#include <algorithm>

namespace DSObjects {

// Applies to the textured path only; the StretchRect path uses m_filter, which ResetDevice takes
// from the device's abilities.
D3DTEXTUREFILTERTYPE TexturedDrawFilter(int useDX9) { return useDX9 == 0 ? D3DTEXF_POINT : D3DTEXF_LINEAR; }

// Cuts dst to the bounds and takes the matching share off src, so the scale stays the same. With
// src 0,0-400,300, dst -100,0-700,600 and bounds 640x480, the scale is 2: the left loses 100 and
// src 50, the right 60 and 30, the bottom 120 and 60. That leaves src 50,0-370,240 for dst
// 0,0-640,480.
bool ClipStretchRects(RECT& src, RECT& dst, SIZE bounds) {
    const LONG dw = dst.right - dst.left, dh = dst.bottom - dst.top;
    const LONG sw = src.right - src.left, sh = src.bottom - src.top;
    // Empty or wholly outside rectangles stop here, which also keeps zero out of the divisions
    // below.
    if (dst.right <= 0 || dst.bottom <= 0 || dst.left >= bounds.cx || dst.top >= bounds.cy || dw <= 0 || dh <= 0 ||
        sw <= 0 || sh <= 0) {
        SetRectEmpty(&src);
        SetRectEmpty(&dst);
        return false;
    }
    auto share = [](LONG over, LONG sExtent, LONG dExtent) {
        // The product is taken in 64 bits, as two large extents can exceed a LONG; the division
        // drops the fraction.
        return static_cast<LONG>(static_cast<LONGLONG>(over) * sExtent / dExtent);
    };
    // All four cuts use the extents measured at the top, so a cut on one side does not change the
    // ratio used for the next.
    if (dst.left < 0) {
        src.left += share(-dst.left, sw, dw);
        dst.left = 0;
    }
    if (dst.top < 0) {
        src.top += share(-dst.top, sh, dh);
        dst.top = 0;
    }
    if (dst.right > bounds.cx) {
        src.right -= share(dst.right - bounds.cx, sw, dw);
        dst.right = bounds.cx;
    }
    if (dst.bottom > bounds.cy) {
        src.bottom -= share(dst.bottom - bounds.cy, sh, dh);
        dst.bottom = bounds.cy;
    }
    return src.right > src.left && src.bottom > src.top;
}

// Splits the part of area outside covered into up to four rectangles and returns how many were
// written. For area 0,0-640,480 and covered 0,60-640,420 these are 0,0-640,60 and 0,420-640,480,
// so the result is 2.
int BandsOutside(const RECT& area, const RECT& covered, D3DRECT bands[4]) {
    RECT inside;
    // Without an overlap the hole shrinks to the area's top-left point. The band below then spans
    // the whole area and the other three are empty.
    if (!IntersectRect(&inside, &area, &covered)) inside = RECT{area.left, area.top, area.left, area.top};
    int n = 0;
    auto add = [&](LONG l, LONG t, LONG r, LONG b) {
        if (r > l && b > t) bands[n++] = D3DRECT{l, t, r, b};
    };
    // The bands above and below take the full width and the side ones only the height between
    // them, so no pixel is listed twice.
    add(area.left, area.top, area.right, inside.top);        // above
    add(area.left, inside.bottom, area.right, area.bottom);  // below
    add(area.left, inside.top, inside.left, inside.bottom);  // left of it
    add(inside.right, inside.top, area.right, inside.bottom);
    return n;
}

CDX9AllocatorPresenter::CDX9AllocatorPresenter(HWND window, const PresenterSettingsSource& settings, HRESULT& hr)
    : ISubPicAllocatorPresenterImpl(window, hr), m_settings(settings), m_drawable(window) {
    if (FAILED(hr)) return;
    // Both creation calls return a reference the caller owns. Attach takes it over as it is, where
    // an assignment would add a second one that nobody releases.
    m_pD3D.Attach(CreateDirect3D9());
    if (!m_pD3D) m_pD3D.Attach(Direct3DCreate9(D3D_SDK_VERSION));
    if (!m_pD3D) {
        hr = E_FAIL;
        return;
    }
    // Virtual dispatch in a constructor stops at the class being built, so a derived class's
    // ResetDevice does not run here; the qualified name makes that plain.
    hr = CDX9AllocatorPresenter::ResetDevice();
}

CDX9AllocatorPresenter::~CDX9AllocatorPresenter() {
    // Everything made by the device goes before the device, and the device before the Direct3D
    // object.
    m_pPixelShaders.clear();
    for (auto& t : m_pVideoTexture) t.Release();
    for (auto& s : m_pVideoSurface) s.Release();
    // The subtitle objects hold the device; drop them before it.
    m_pSubPicQueue.Release();
    m_pAllocator.Release();
    m_pD3DDev.Release();
    m_pD3D.Release();
}

// Finds the adapter whose monitor shows the window, or the nearest monitor if the window is off
// screen. Without a window or a match it falls back to the default adapter.
UINT CDX9AllocatorPresenter::AdapterForWindow() const {
    if (!m_hWnd || !m_pD3D) return D3DADAPTER_DEFAULT;
    HMONITOR monitor = MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST);
    for (UINT a = 0, n = m_pD3D->GetAdapterCount(); a < n; a++)
        if (m_pD3D->GetAdapterMonitor(a) == monitor) return a;
    return D3DADAPTER_DEFAULT;
}

// Creates a new device instead of calling Reset on the old one. Video surfaces belong to the
// device that made them, so the caller releases them before this and allocates them again
// afterwards, as PaintFrame does.
HRESULT CDX9AllocatorPresenter::ResetDevice() {
    // The subpictures live on the old device: the queue goes with it and the allocator moves.
    m_pSubPicQueue.Release();
    m_pD3DDev.Release();
    const UINT adapter = AdapterForWindow();
    D3DDISPLAYMODE mode;
    if (FAILED(m_pD3D->GetAdapterDisplayMode(adapter, &mode))) return E_UNEXPECTED;
    m_ScreenSize = SIZE{static_cast<LONG>(mode.Width), static_cast<LONG>(mode.Height)};

    const PresenterSettings settings = ReadSettings(m_settings);
    m_fVMRSyncFix = settings.ExVMRSy;
    D3DPRESENT_PARAMETERS pp = {};
    // With a desktop-sized buffer a change of the window's size needs no new device: PaintFrame
    // only presents a different part of it.
    pp.BackBufferWidth = mode.Width;
    pp.BackBufferHeight = mode.Height;
    // The back buffer holds alpha where it can: RGB frames then come in A8R8G8B8 (see the VMR-9
    // presenter), which reaches software GL through a cheaper conversion than X8R8G8B8, and a StretchRect
    // between alike formats stays a plain copy where unlike ones run a converting draw.
    const bool alpha =
        SUCCEEDED(m_pD3D->CheckDeviceType(adapter, D3DDEVTYPE_HAL, mode.Format, D3DFMT_A8R8G8B8, TRUE));
    pp.BackBufferFormat = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_UNKNOWN;
    pp.BackBufferCount = 0;
    // Present accepts source and destination rectangles only with this swap effect, and both
    // PaintFrame and the warm-up present below depend on them.
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = m_hWnd;
    pp.Windowed = TRUE;
    // PaintFrame locks the back buffer when the sync fix is on, and that works only on a buffer
    // created as lockable.
    pp.Flags = m_fVMRSyncFix ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : D3DPRESENTFLAG_VIDEO;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    const DWORD flags = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED;
    HRESULT hr = m_pD3D->CreateDevice(adapter, D3DDEVTYPE_HAL, m_hWnd, flags, &pp, &m_pD3DDev);
    // The format check may pass and creation still fail, so there is a second try with the
    // desktop's own format before giving up.
    if (FAILED(hr) && alpha) {
        pp.BackBufferFormat = D3DFMT_UNKNOWN;
        hr = m_pD3D->CreateDevice(adapter, D3DDEVTYPE_HAL, m_hWnd, flags, &pp, &m_pD3DDev);
    }
    if (FAILED(hr)) return hr;
    // D3DFMT_UNKNOWN stands for the desktop's format in windowed mode, so the display mode's real
    // format is stored in its place.
    m_BackBufferFormat = pp.BackBufferFormat == D3DFMT_UNKNOWN ? mode.Format : pp.BackBufferFormat;

    m_pD3DDev->GetDeviceCaps(&m_caps);
    // A device's first present sets up Wine's drawing into the window, a fifth of a second with software GL,
    // on the device's own thread; Present returns before that is done. Made here, with one black pixel in the
    // video area's corner (the picture or its border covers it next), it runs beside the rest of the render
    // instead of in front of the first picture.
    m_pD3DDev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    const RECT pixel = {0, 0, 1, 1};
    const RECT corner = {m_WindowRect.left, m_WindowRect.top, m_WindowRect.left + 1, m_WindowRect.top + 1};
    m_pD3DDev->Present(&pixel, &corner, nullptr, nullptr);
    // Linear filtering is used only if StretchRect supports it for both shrinking and enlarging,
    // since a filter the device lacks makes the call fail.
    const DWORD both = D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR;
    m_filter = (m_caps.StretchRectFilterCaps & both) == both ? D3DTEXF_LINEAR : D3DTEXF_NONE;

    CComPtr<ISubPicProvider> provider = m_SubPicProvider;
    IDirect3DDevice9* device = m_pD3DDev;
    const SIZE maxSize = MaxSubPicSize(settings.subMaxRes, m_ScreenSize);
    // The lambda captures locals by reference, so it may be called only before this function
    // returns.
    return RebuildSubtitleChain(
        device, [&]() -> ISubPicAllocator* { return new CDX9SubPicAllocator(device, maxSize, settings.SubPow); },
        provider, settings, m_pAllocator, m_pSubPicQueue);
}

// UseSurface picks the layout. 2 gives three render target textures, the first for the frame and
// the others for shader passes; 1 gives a single render target surface; other values give a plain
// offscreen surface. PaintFrame chooses its drawing path by whether the first texture exists.
HRESULT CDX9AllocatorPresenter::AllocateVideoSurfaces() {
    CAutoLock lock(this);
    for (auto& t : m_pVideoTexture) t.Release();
    for (auto& s : m_pVideoSurface) s.Release();
    if (!m_pD3DDev) return E_UNEXPECTED;
    const SIZE size = m_NativeVideoSize;
    if (size.cx <= 0 || size.cy <= 0) return E_INVALIDARG;

    const int useSurface = ReadSettings(m_settings).UseSurface;
    HRESULT hr;
    if (useSurface == 1 || useSurface == 2) {
        const int count = useSurface == 2 ? 3 : 1;
        for (int i = 0; i < count; i++) {
            hr = m_pD3DDev->CreateTexture(size.cx, size.cy, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                          &m_pVideoTexture[i], nullptr);
            if (FAILED(hr)) return hr;
            // The surface is a view of the texture's only level, not a copy: what is written to
            // m_pVideoSurface[i] is what m_pVideoTexture[i] samples.
            hr = m_pVideoTexture[i]->GetSurfaceLevel(0, &m_pVideoSurface[i]);
            if (FAILED(hr)) return hr;
        }
        // Mode 1 copies the frame with StretchRect: only the surface stays.
        if (useSurface == 1) m_pVideoTexture[0].Release();
    } else {
        hr = m_pD3DDev->CreateOffscreenPlainSurface(size.cx, size.cy, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                                    &m_pVideoSurface[0], nullptr);
        if (FAILED(hr)) return hr;
    }
    // A paint before the first frame then shows black. The other two surfaces need no fill,
    // because a shader pass draws over them before they are read.
    return m_pD3DDev->ColorFill(m_pVideoSurface[0], nullptr, 0);
}

void CDX9AllocatorPresenter::ReleaseVideoSurfaces() {
    CAutoLock lock(this);
    for (auto& t : m_pVideoTexture) t.Release();
    for (auto& s : m_pVideoSurface) s.Release();
}

// Works out the display width from the native height and the given ratio, and acts only if the
// size differs from the current one. For 720x576 at 16:9 the width is 16 * 576 / 9 = 1024. A ratio
// with a zero or negative part keeps the native width.
void CDX9AllocatorPresenter::UpdateAspect(SIZE aspect) {
    const SIZE native = m_NativeVideoSize;
    LONG width = native.cx;
    if (aspect.cx > 0 && aspect.cy > 0)
        width = static_cast<LONG>(static_cast<LONGLONG>(aspect.cx) * native.cy / aspect.cy);
    const SIZE current = QueryVideoSize(true);
    if (width != current.cx || native.cy != current.cy) {
        m_AspectRatio = aspect;
        // Posted, not sent, so the calling thread does not wait for the window's thread to handle
        // it.
        if (HWND main = PresenterMainWindow(m_hWnd)) PostMessage(main, kVideoRectUpdateMessage, 0, 0);
    }
}

// Times are in units of 100 ns, so a frame of 400000 units gives 25 frames per second. An empty or
// reversed interval keeps the earlier rate and avoids a division by zero.
void CDX9AllocatorPresenter::UpdateFrameRate(REFERENCE_TIME start, REFERENCE_TIME stop) {
    if (stop <= start) return;
    m_fps = 10000000.0 / static_cast<double>(stop - start);
    if (m_pSubPicQueue) m_pSubPicQueue->SetFPS(m_fps);
}

namespace {
// The field order has to match the vertex format set in DrawTexture: transformed position with
// rhw, then one pair of texture coordinates.
struct QuadVertex {
    float x, y, z, rhw, u, v;
};
}  // namespace

// Draws the whole texture onto the current render target with whatever pixel shader is set;
// RunPixelShaders relies on both. The corners come as top-left, top-right, bottom-left,
// bottom-right, and the order table swaps the last two for the fan. The states are set on each
// call, so nothing left by other drawing matters.
void CDX9AllocatorPresenter::DrawTexture(IDirect3DTexture9* texture, const Vector3 c[4], D3DTEXTUREFILTERTYPE filter) {
    // Fan order: top-left, top-right, bottom-right, bottom-left.
    const int order[4] = {0, 1, 3, 2};
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    QuadVertex v[4];
    for (int i = 0; i < 4; i++) {
        const Vector3& p = c[order[i]];
        // A zero depth would make 1/z infinite, so 0.5 stands in. The rhw value makes the texture
        // follow the perspective of a turned picture.
        const float z = p.z != 0 ? p.z : 0.5f;
        // Direct3D 9 puts pixel centres at whole coordinates but texel centres at halves. The
        // shift of 0.5 lines them up, without which a 1:1 picture would be blurred under linear
        // filtering.
        v[i] = {p.x - 0.5f, p.y - 0.5f, z, 1.0f / z, uv[order[i]][0], uv[order[i]][1]};
    }
    IDirect3DDevice9* d = m_pD3DDev;
    // A picture turned past its edge has its corners in the opposite winding and would vanish with
    // culling on.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
    d->SetTexture(0, texture);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, filter);
    // Clamping stops linear filtering at the border from mixing in texels of the opposite edge.
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    if (SUCCEEDED(d->BeginScene())) {
        d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
        d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(v[0]));
        d->EndScene();
    }
    // Unbound again because a texture sampled in one shader pass can be the render target of the
    // next.
    d->SetTexture(0, nullptr);
}

// Clears `area` but for `covered`, which the frame is about to fill: a picture that fills the window
// clears nothing, where a whole-buffer clear cost a frame's worth of writes.
void CDX9AllocatorPresenter::ClearOutside(const RECT& area, const RECT& covered) {
    D3DRECT bands[4];
    const int count = BandsOutside(area, covered, bands);
    if (count) m_pD3DDev->Clear(count, bands, D3DCLEAR_TARGET, 0, 1.0f, 0);
}

// Runs each compiled pass over the frame, alternating between textures 1 and 2; returns the last output.
IDirect3DTexture9* CDX9AllocatorPresenter::RunPixelShaders() {
    // Both statics belong to the process, not to a presenter, so the shader clock and frame count
    // run on across presenters.
    static DWORD clockStart = GetTickCount();
    static ULONGLONG frameCounter = 0;
    DWORD now = GetTickCount();
    DWORD elapsed = now - clockStart;
    // The clock starts over after ten minutes, which keeps the seconds small enough for a float to
    // resolve milliseconds. The unsigned subtraction above stays right when the tick count wraps.
    if (elapsed >= 600000) {
        clockStart = now;
        elapsed = 0;
    }
    const float w = static_cast<float>(m_NativeVideoSize.cx), h = static_cast<float>(m_NativeVideoSize.cy);
    // Shaders read width, height, frame number and seconds from register c0, and the size of one
    // texel from c1. At 1280x720 c1 starts with 1/1280 and 1/720.
    const float c0[4] = {w, h, static_cast<float>(frameCounter++), elapsed / 1000.0f};
    const float c1[4] = {1.0f / w, 1.0f / h, 0, 0};
    m_pD3DDev->SetPixelShaderConstantF(0, c0, 1);
    m_pD3DDev->SetPixelShaderConstantF(1, c1, 1);

    CComPtr<IDirect3DSurface9> target;
    m_pD3DDev->GetRenderTarget(0, &target);
    // Three shaders run 0 to 1, 1 to 2 and 2 to 1, and texture 1 is returned. Texture 0 is never a
    // target, so the frame stays intact for another paint.
    int src = 0, dst = 1;
    const Vector3 full[4] = {Vector3(0, 0, 0.5f), Vector3(w, 0, 0.5f), Vector3(0, h, 0.5f), Vector3(w, h, 0.5f)};
    for (auto& shader : m_pPixelShaders) {
        m_pD3DDev->SetRenderTarget(0, m_pVideoSurface[dst]);
        m_pD3DDev->SetPixelShader(shader);
        DrawTexture(m_pVideoTexture[src], full, D3DTEXF_LINEAR);
        src = dst;
        dst = dst == 1 ? 2 : 1;
    }
    // The back buffer that PaintFrame had set comes back as target, and the shader is cleared so
    // that the final draw is a plain one.
    m_pD3DDev->SetRenderTarget(0, target);
    m_pD3DDev->SetPixelShader(nullptr);
    return m_pVideoTexture[src];
}

// The window thread's calls, after every change of the window's size, keep Wine's drawable of its size.
STDMETHODIMP_(void) CDX9AllocatorPresenter::SetWindowAndVideoRects(RECT window, RECT video) {
    m_drawable.Follow();
    ISubPicAllocatorPresenterImpl::SetWindowAndVideoRects(window, video);
}

// With all set, the picture is composed anew; without it, the back buffer is presented as it
// stands, which the copy swap effect allows. False means that there was nothing to paint or that
// the device could not be used or rebuilt.
STDMETHODIMP_(bool) CDX9AllocatorPresenter::PaintFrame(bool all) {
    m_drawable.Follow();
    CAutoLock lock(this);
    const LONG ww = m_WindowRect.right - m_WindowRect.left, wh = m_WindowRect.bottom - m_WindowRect.top;
    if (ww <= 0 || wh <= 0 || m_NativeVideoSize.cx <= 0 || m_NativeVideoSize.cy <= 0) return false;
    if (!m_pD3DDev) return false;

    CComPtr<IDirect3DSurface9> backBuffer;
    if (FAILED(m_pD3DDev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) || !backBuffer) return false;
    m_pD3DDev->SetRenderTarget(0, backBuffer);
    D3DSURFACE_DESC bb;
    backBuffer->GetDesc(&bb);
    const SIZE bbSize = {static_cast<LONG>(bb.Width), static_cast<LONG>(bb.Height)};

    // Only what Present shows is drawn: the window's part of the back buffer (the desktop size).
    const RECT shown = {0, 0, std::min(ww, bbSize.cx), std::min(wh, bbSize.cy)};
    if (all) {
        RECT src = {0, 0, m_NativeVideoSize.cx, m_NativeVideoSize.cy}, dst = m_VideoRect;
        // Only the three-texture layout keeps the first texture, so this is the path on which
        // pixel shaders and turned pictures work.
        if (!IsRectEmpty(&dst) && m_pVideoTexture[0]) {
            ClearOutside(shown, RECT{});  // a turned picture covers no rectangle
            IDirect3DTexture9* texture = m_pVideoTexture[0];
            if (m_pVideoTexture[1] && m_pVideoTexture[2] && !m_pPixelShaders.empty()) texture = RunPixelShaders();
            Vector3 corners[4];
            TransformCorners(dst, corners);
            DrawTexture(texture, corners, TexturedDrawFilter(ReadSettings(m_settings).UseDX9));
        } else if (!IsRectEmpty(&dst) && m_pVideoSurface[0] && ClipStretchRects(src, dst, bbSize)) {
            // Rounds the source edges down to even numbers, so 51 to 371 becomes 50 to 370.
            src.left &= ~1;
            src.top &= ~1;
            src.right &= ~1;
            src.bottom &= ~1;
            ClearOutside(shown, dst);
            m_pD3DDev->StretchRect(m_pVideoSurface[0], &src, backBuffer, &dst, m_filter);
        } else {
            ClearOutside(shown, RECT{});
        }
        // Blended after the frame and straight into the back buffer, so the frame's own surface
        // stays free of subtitles.
        BlendSubPic(ww, wh, nullptr);
    }

    // Locking the back buffer waits until the queued drawing into it is done, so Present follows a
    // finished picture.
    if (m_fVMRSyncFix) {
        D3DLOCKED_RECT lr;
        if (SUCCEEDED(backBuffer->LockRect(&lr, nullptr, 0))) backBuffer->UnlockRect();
    }

    // A window larger than the back buffer (the desktop size) presents only what the buffer holds.
    RECT present = shown;
    RECT onWindow = {m_WindowRect.left, m_WindowRect.top, m_WindowRect.left + present.right,
                     m_WindowRect.top + present.bottom};
    // Released by hand because a surface holds a reference on its device, and the old device could
    // not go away in the reset below.
    backBuffer.Release();
    HRESULT hr = m_pD3DDev->Present(&present, &onWindow, nullptr, nullptr);
    // The rebuild waits until the device reports that it can be reset. While it is still lost
    // nothing is done, and the next paint tests again.
    if (hr == D3DERR_DEVICELOST && m_pD3DDev->TestCooperativeLevel() == D3DERR_DEVICENOTRESET) {
        ReleaseVideoSurfaces();
        if (FAILED(ResetDevice()) || FAILED(AllocateVideoSurfaces())) return false;
    }
    return true;
}

// Works in two calls: a null buffer asks for the needed size, and a second call with a buffer gets
// the image. What is read is the frame's own surface, without subtitles or shader effects.
STDMETHODIMP CDX9AllocatorPresenter::CaptureFrameBitmap(BYTE* buffer, DWORD* size) {
    CheckPointer(size, E_POINTER);
    CAutoLock lock(this);
    if (!m_pVideoSurface[0]) return E_FAIL;
    D3DSURFACE_DESC d;
    if (FAILED(m_pVideoSurface[0]->GetDesc(&d))) return E_FAIL;
    if (!buffer) return WriteFrameBitmap(d.Width, d.Height, nullptr, 0, 32, nullptr, size);
    // A 40-byte bitmap header plus four bytes per pixel: 1920x1080 needs 40 + 8294400 = 8294440
    // bytes. The ull constants keep the sum in 64 bits.
    if (*size < 40ull + 4ull * d.Width * d.Height) return E_OUTOFMEMORY;

    CComPtr<IDirect3DSurface9> readable = m_pVideoSurface[0];
    D3DLOCKED_RECT lr;
    HRESULT hr = readable->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    // A surface taken from a render target texture cannot be locked, so the frame is first copied
    // to system memory. GetRenderTargetData needs the same size and format there, hence the values
    // from the descriptor.
    if (FAILED(hr)) {
        readable.Release();
        hr = m_pD3DDev->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &readable, nullptr);
        if (FAILED(hr)) return hr;
        hr = m_pD3DDev->GetRenderTargetData(m_pVideoSurface[0], readable);
        if (FAILED(hr)) return hr;
        hr = readable->LockRect(&lr, nullptr, D3DLOCK_READONLY);
        if (FAILED(hr)) return hr;
    }
    // The pitch is passed on separately because a locked row may be longer than four bytes times
    // the width.
    hr = WriteFrameBitmap(d.Width, d.Height, static_cast<const BYTE*>(lr.pBits), lr.Pitch, 32, buffer, size);
    readable->UnlockRect();
    return hr;
}

// Two null arguments remove all shaders, while a single null is an error. Shaders run in the order
// they were added, each on the output of the one before.
STDMETHODIMP CDX9AllocatorPresenter::AddPixelShader(LPCSTR source, LPCSTR profile) {
    CAutoLock lock(this);
    if (!source && !profile) {
        m_pPixelShaders.clear();
        if (m_pD3DDev) m_pD3DDev->SetPixelShader(nullptr);
        return S_OK;
    }
    if (!source || !profile) return E_INVALIDARG;
    if (!m_pD3DDev) return E_UNEXPECTED;
    // An entry that does not compile or that the device cannot run is refused, not stored empty.
    CComPtr<IDirect3DPixelShader9> shader;
    HRESULT hr = CompilePixelShader(m_pD3DDev, source, profile, &shader);
    if (FAILED(hr)) return hr;
    m_pPixelShaders.push_back(shader);
    // Shows the effect at once, even if no new frame is coming. PaintFrame takes the lock again on
    // the same thread, which the critical section permits.
    PaintFrame(true);
    return S_OK;
}

}  // namespace DSObjects
