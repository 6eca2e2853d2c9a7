/*
 * Shows video through DirectDraw 7: the video surface and subtitles are composed in a back buffer,
 * which is then blitted to the primary surface. The constructor makes the DirectDraw and Direct3D
 * objects, and ResetDevice builds the surfaces, device and subtitle chain on them.
 * AllocateVideoSurfaces needs the native video size to be known before it can make the surface
 * that PaintFrame and CaptureFrameBitmap read. Painting, capture, allocation and release take the
 * object's lock, and PaintFrame rebuilds everything when the primary surface is lost.
 */
#include "dx7_allocator_presenter.h"

#include <dsutil/frame_blit.h>
#include <graph/presenters/direct3d_warm_up.h>
#include <subtitles/subpic/dx7_sub_pic.h>

#include "capture_bitmap.h"
#include "engine_frames.h"
#include "subtitle_chain.h"

namespace DSObjects {

// The null rectangles mean the whole surface, and DDBLT_WAIT retries while the blitter is busy.
// The colour is a raw pixel value in the surface's own format; 0 is black at both 16 and 32 bits.
HRESULT ColourFill(IDirectDrawSurface7* surface, DWORD colour) {
    DDBLTFX fx = {};
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = colour;
    return surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

// Failure is reported through hr alone, so the creator must check it before using the object.
CDX7AllocatorPresenter::CDX7AllocatorPresenter(HWND window, const PresenterSettingsSource& settings, HRESULT& hr)
    : ISubPicAllocatorPresenterImpl(window, hr), m_settings(settings) {
    if (FAILED(hr)) return;
    // Attach takes over the reference that CreateDirectDraw7 returns. That call can wait for the
    // warm-up thread to finish its object.
    m_pDD.Attach(CreateDirectDraw7());
    if (!m_pDD) {
        hr = E_FAIL;
        return;
    }
    hr = m_pDD->SetCooperativeLevel(PresenterMainWindow(m_hWnd), DDSCL_NORMAL);
    if (FAILED(hr)) return;
    if (FAILED(m_pDD->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&m_pD3D))) || !m_pD3D) {
        hr = E_NOINTERFACE;
        return;
    }
    hr = CDX7AllocatorPresenter::ResetDevice();
}

// Releases dependents before what they were made from: video surfaces and subtitle objects first,
// then the device, and DirectDraw last.
CDX7AllocatorPresenter::~CDX7AllocatorPresenter() {
    m_pVideoTexture.Release();
    m_pVideoSurface.Release();
    m_pSubPicQueue.Release();
    m_pAllocator.Release();
    m_pBackBuffer.Release();
    m_pPrimary.Release();
    m_pD3DDev.Release();
    m_pD3D.Release();
    m_pDD.Release();
}

// Also runs again after a lost surface, so it first drops the old objects. It stops at the first
// error and leaves later members null, which is why PaintFrame tests its surfaces.
HRESULT CDX7AllocatorPresenter::ResetDevice() {
    m_pSubPicQueue.Release();
    m_pD3DDev.Release();
    m_pPrimary.Release();
    m_pBackBuffer.Release();

    DDSURFACEDESC2 mode = {};
    mode.dwSize = sizeof(mode);
    // Palettized desktop modes, of 8 bits or fewer, are refused.
    if (FAILED(m_pDD->GetDisplayMode(&mode)) || mode.ddpfPixelFormat.dwRGBBitCount <= 8) return DDERR_INVALIDMODE;
    m_ScreenSize = SIZE{static_cast<LONG>(mode.dwWidth), static_cast<LONG>(mode.dwHeight)};

    DDSURFACEDESC2 d = {};
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    HRESULT hr = m_pDD->CreateSurface(&d, &m_pPrimary, nullptr);
    if (FAILED(hr)) return hr;
    // The primary surface is the whole desktop; this clipper confines blits to the visible parts
    // of the window. The surface keeps its own reference, so the local one may go.
    CComPtr<IDirectDrawClipper> clipper;
    if (FAILED(hr = m_pDD->CreateClipper(0, &clipper, nullptr)) || FAILED(hr = clipper->SetHWnd(0, m_hWnd)) ||
        FAILED(hr = m_pPrimary->SetClipper(clipper)))
        return hr;

    // The buffer has the desktop's size, so resizing the window needs no new one. Without a pixel
    // format it takes that of the display, and DDSCAPS_3DDEVICE lets the Direct3D device render
    // into it.
    d = {};
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.dwWidth = mode.dwWidth;
    d.dwHeight = mode.dwHeight;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
    if (FAILED(hr = m_pDD->CreateSurface(&d, &m_pBackBuffer, nullptr))) return hr;
    // The back buffer's own clip list: its whole area, so blits into it are clipped to it.
    CComPtr<IDirectDrawClipper> backClipper;
    // Laid out like RGNDATA, a header directly followed by its rectangles. There is one rectangle,
    // equal to the bounds: {0, 0, 1920, 1080} on a desktop of that size.
    struct {
        RGNDATAHEADER header;
        RECT rect;
    } region = {{sizeof(RGNDATAHEADER), RDH_RECTANGLES, 1, sizeof(RECT), {0, 0, m_ScreenSize.cx, m_ScreenSize.cy}},
                {0, 0, m_ScreenSize.cx, m_ScreenSize.cy}};
    if (FAILED(hr = m_pDD->CreateClipper(0, &backClipper, nullptr)) ||
        FAILED(hr = backClipper->SetClipList(reinterpret_cast<RGNDATA*>(&region), 0)) ||
        FAILED(hr = m_pBackBuffer->SetClipper(backClipper)))
        return hr;

    if (FAILED(hr = m_pD3D->CreateDevice(IID_IDirect3DHALDevice, m_pBackBuffer, &m_pD3DDev))) return hr;

    const PresenterSettings settings = ReadSettings(m_settings);
    IDirect3DDevice7* device = m_pD3DDev;
    const SIZE maxSize = MaxSubPicSize(settings.subMaxRes, m_ScreenSize);
    CComPtr<ISubPicProvider> provider = m_SubPicProvider;
    // The lambda captures locals by reference, so it must not be kept beyond this call.
    return RebuildSubtitleChain(
        device, [&]() -> ISubPicAllocator* { return new CDX7SubPicAllocator(device, maxSize, settings.SubPow); },
        provider, settings, m_pAllocator, m_pSubPicQueue);
}

HRESULT CDX7AllocatorPresenter::CreateRgbSurface(DWORD caps, int bits, IDirectDrawSurface7** out) {
    DDSURFACEDESC2 d = {};
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = m_NativeVideoSize.cx;
    d.dwHeight = m_NativeVideoSize.cy;
    d.ddsCaps.dwCaps = caps;
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = DDPF_RGB;
    d.ddpfPixelFormat.dwRGBBitCount = bits;
    // 16 bits means 5-6-5, five red, six green and five blue bits; any other depth gets the
    // eight-bit masks of 32-bit RGB.
    if (bits == 16) {
        d.ddpfPixelFormat.dwRBitMask = 0xF800;
        d.ddpfPixelFormat.dwGBitMask = 0x07E0;
        d.ddpfPixelFormat.dwBBitMask = 0x001F;
    } else {
        d.ddpfPixelFormat.dwRBitMask = 0x00FF0000;
        d.ddpfPixelFormat.dwGBitMask = 0x0000FF00;
        d.ddpfPixelFormat.dwBBitMask = 0x000000FF;
    }
    return m_pDD->CreateSurface(&d, out, nullptr);
}

HRESULT CDX7AllocatorPresenter::AllocateVideoSurfaces() {
    CAutoLock lock(this);
    m_pVideoTexture.Release();
    m_pVideoSurface.Release();
    if (!m_pDD) return E_UNEXPECTED;
    if (m_NativeVideoSize.cx <= 0 || m_NativeVideoSize.cy <= 0) return E_INVALIDARG;

    const int useSurface = ReadSettings(m_settings).UseSurface;
    // Values 1 and 2 both make a texture surface, but only 2 also sets m_pVideoTexture, so only 2
    // is drawn by DrawTexture while 1 is blitted.
    const bool texture = useSurface == 1 || useSurface == 2;
    const DWORD caps = texture ? DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY : DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    HRESULT hr = CreateRgbSurface(caps, 32, &m_pVideoSurface);
    // The retry at 16 bits is for plain surfaces on a 16-bit desktop; a texture that cannot be
    // made at 32 bits is an error.
    if (FAILED(hr) && !texture) {
        DDSURFACEDESC2 mode = {};
        mode.dwSize = sizeof(mode);
        if (SUCCEEDED(m_pDD->GetDisplayMode(&mode)) && mode.ddpfPixelFormat.dwRGBBitCount == 16)
            hr = CreateRgbSurface(caps, 16, &m_pVideoSurface);
    }
    if (FAILED(hr)) return hr;
    if (useSurface == 2) m_pVideoTexture = m_pVideoSurface;
    // New video memory holds arbitrary content, so it is blackened before it can be painted.
    ColourFill(m_pVideoSurface, 0);
    return S_OK;
}

void CDX7AllocatorPresenter::ReleaseVideoSurfaces() {
    CAutoLock lock(this);
    m_pVideoTexture.Release();
    m_pVideoSurface.Release();
}

namespace {
struct TexVertex {
    float x, y, z, rhw, u, v;
};
}  // namespace

// Corners must come as top left, top right, bottom left, bottom right: bit 0 of the index picks
// the right edge and bit 1 the bottom, so corner 2 takes u[0] and v[1].
HRESULT CDX7AllocatorPresenter::DrawTexture(const Vector3 c[4], const RECT& src) {
    if (!m_pVideoTexture) return E_POINTER;
    DDSURFACEDESC2 d = {};
    d.dwSize = sizeof(d);
    if (FAILED(m_pVideoTexture->GetSurfaceDesc(&d)) || d.dwWidth == 0 || d.dwHeight == 0) return E_FAIL;
    // Dividing by the surface's real size keeps the picture right if the surface is wider than the
    // video: 720 of 1024 texels ends at u = 0.703.
    const float tw = static_cast<float>(d.dwWidth), th = static_cast<float>(d.dwHeight);
    const float u[2] = {src.left / tw, src.right / tw}, v[2] = {src.top / th, src.bottom / th};
    TexVertex vx[4];
    for (int i = 0; i < 4; i++) {
        // Depth 0 would divide by zero in rhw, so it becomes 0.5, giving rhw 2. The half-pixel
        // shift below lines texels up with pixel centres.
        const float z = c[i].z != 0 ? c[i].z : 0.5f;
        vx[i] = {c[i].x - 0.5f, c[i].y - 0.5f, z, 1.0f / z, u[i & 1], v[i >> 1]};
    }
    IDirect3DDevice7* dev = m_pD3DDev;
    dev->SetTexture(0, m_pVideoTexture);
    dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
    dev->SetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, FALSE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTFP_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
    if (FAILED(dev->BeginScene())) {
        dev->SetTexture(0, nullptr);
        return E_FAIL;
    }
    dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZRHW | D3DFVF_TEX1, vx, 4, D3DDP_WAIT);
    dev->EndScene();
    // Unbinding makes the device drop its reference to the texture, so a later release can free
    // it.
    dev->SetTexture(0, nullptr);
    return S_OK;
}

// With all false the last composed back buffer is shown again without redrawing. The result is
// false when the window or video is empty or a surface is absent.
STDMETHODIMP_(bool) CDX7AllocatorPresenter::PaintFrame(bool all) {
    CAutoLock lock(this);
    const LONG ww = m_WindowRect.right - m_WindowRect.left, wh = m_WindowRect.bottom - m_WindowRect.top;
    if (ww <= 0 || wh <= 0 || m_NativeVideoSize.cx <= 0 || m_NativeVideoSize.cy <= 0) return false;
    if (!m_pPrimary || !m_pBackBuffer || !m_pVideoSurface) return false;

    const RECT src = {0, 0, m_NativeVideoSize.cx, m_NativeVideoSize.cy};
    RECT dst = m_VideoRect;
    // A window larger than the back buffer (the desktop size) composes only what the buffer holds.
    RECT compose = {0, 0, std::min(ww, m_ScreenSize.cx), std::min(wh, m_ScreenSize.cy)};
    RECT screen = {m_WindowRect.left, m_WindowRect.top, m_WindowRect.left + compose.right,
                   m_WindowRect.top + compose.bottom};
    // Blits to the primary surface take desktop coordinates, so both corners are mapped from the
    // window's client area.
    MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(&screen), 2);

    if (all) {
        ColourFill(m_pBackBuffer, 0);
        if (!IsRectEmpty(&dst)) {
            // Only the texture path applies TransformCorners; the plain blit just stretches the
            // frame into dst.
            if (m_pVideoTexture) {
                Vector3 corners[4];
                TransformCorners(dst, corners);
                DrawTexture(corners, src);
            } else {
                RECT from = src;
                m_pBackBuffer->Blt(&dst, m_pVideoSurface, &from, DDBLT_WAIT, nullptr);
            }
        }
        BlendSubPic(ww, wh, nullptr);
    }

    // Waiting for the vertical blank to begin reduces tearing in the blit that follows.
    m_pDD->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
    HRESULT hr = m_pPrimary->Blt(&screen, m_pBackBuffer, &compose, DDBLT_WAIT, nullptr);
    // The video surfaces go first and return only if the device could be rebuilt. They come back
    // black, and this frame is not drawn again. The nested calls may take the lock again because
    // they run on the same thread.
    if (hr == DDERR_SURFACELOST) {
        ReleaseVideoSurfaces();
        if (SUCCEEDED(ResetDevice())) AllocateVideoSurfaces();
    }
    return true;
}

// Reads the video surface, not the back buffer, so the bitmap has the native size and no
// subtitles. Call it with a null buffer to learn the size, then again with the memory.
STDMETHODIMP CDX7AllocatorPresenter::CaptureFrameBitmap(BYTE* buffer, DWORD* size) {
    CheckPointer(size, E_POINTER);
    CAutoLock lock(this);
    if (!m_pVideoSurface) return E_FAIL;
    DDSURFACEDESC2 d = {};
    d.dwSize = sizeof(d);
    if (FAILED(m_pVideoSurface->GetSurfaceDesc(&d))) return E_FAIL;
    const int bpp = static_cast<int>(d.ddpfPixelFormat.dwRGBBitCount);
    if (bpp != 16 && bpp != 32) return E_FAIL;
    if (!buffer) return WriteFrameBitmap(d.dwWidth, d.dwHeight, nullptr, 0, bpp, nullptr, size);
    // Checked before locking, so a short buffer never locks the surface.
    if (*size < 40ull + 4ull * d.dwWidth * d.dwHeight) return E_OUTOFMEMORY;
    // Lock refills d with the memory address and pitch used below, and the surface is unlocked
    // whatever WriteFrameBitmap returns.
    HRESULT hr = m_pVideoSurface->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_READONLY | DDLOCK_NOSYSLOCK, nullptr);
    if (FAILED(hr)) return hr;
    hr = WriteFrameBitmap(d.dwWidth, d.dwHeight, static_cast<const BYTE*>(d.lpSurface), d.lPitch, bpp, buffer, size);
    m_pVideoSurface->Unlock(nullptr);
    return hr;
}

// The surface stays locked from GetDC to ReleaseDC. If no device context is available, the result
// is false and the surface has already been filled with 0.
bool CDX7AllocatorPresenter::WriteUnsupported(IDirectDrawSurface7* surface, const wchar_t* text) {
    ColourFill(surface, 0);
    HDC dc;
    if (FAILED(surface->GetDC(&dc))) return false;
    DrawNotice(dc, text);
    surface->ReleaseDC(dc);
    return true;
}

}  // namespace DSObjects
