// The DirectDraw 7 surfaces the RealMedia and QuickTime engines draw into: frames are converted into a
// 32-bit RGB (or, when the display hardware converts it, YUY2) surface and blitted onto the frame surface.
#include <dsutil/frame_blit.h>

#include "dx7_allocator_presenter.h"
#include "engine_frames.h"

namespace DSObjects {

// The derived surfaces go here, while the base part with its DirectDraw object still exists. The
// qualified name states which version runs, as virtual dispatch in a destructor does not reach
// further derived classes anyway.
CRM7AllocatorPresenter::~CRM7AllocatorPresenter() { CRM7AllocatorPresenter::ReleaseVideoSurfaces(); }

STDMETHODIMP CRM7AllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == __uuidof(IRMAVideoSurface)) return GetInterface(static_cast<IRMAVideoSurface*>(this), ppv);
    return CDX7AllocatorPresenter::NonDelegatingQueryInterface(riid, ppv);
}

// Makes the staging surfaces first and the base's frame surface last. If the RGB surface cannot be
// made the base step is not reached, whereas a missing YUY2 surface is no error.
HRESULT CRM7AllocatorPresenter::AllocateVideoSurfaces() {
    {
        CAutoLock lock(this);
        m_pVideoSurfaceOff.Release();
        m_pVideoSurfaceYUY2.Release();
        if (FAILED(CreateRgbSurface(DDSCAPS_OFFSCREENPLAIN, 32, &m_pVideoSurfaceOff))) return E_FAIL;
        ColourFill(m_pVideoSurfaceOff, 0);

        DDSURFACEDESC2 d = {};
        d.dwSize = sizeof(d);
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = m_NativeVideoSize.cx;
        d.dwHeight = m_NativeVideoSize.cy;
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
        d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        d.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        d.ddpfPixelFormat.dwFourCC = MAKEFOURCC('Y', 'U', 'Y', '2');
        d.ddpfPixelFormat.dwYUVBitCount = 16;
        // Kept only when the hardware blits it to RGB; otherwise the software converters run.
        if (SUCCEEDED(m_pDD->CreateSurface(&d, &m_pVideoSurfaceYUY2, nullptr)) &&
            FAILED(m_pVideoSurfaceOff->Blt(nullptr, m_pVideoSurfaceYUY2, nullptr, DDBLT_WAIT, nullptr)))
            m_pVideoSurfaceYUY2.Release();
        // In memory the fill is the bytes 10 80 10 80, in YUY2 order Y=16, U=128, Y=16, V=128,
        // which is black. A fill of zero would come out green.
        if (m_pVideoSurfaceYUY2) ColourFill(m_pVideoSurfaceYUY2, 0x80108010);
    }
    return CDX7AllocatorPresenter::AllocateVideoSurfaces();
}

// May be entered with the lock already held, as from BeginOptimizedBlt; the critical section lets
// the same thread in again.
void CRM7AllocatorPresenter::ReleaseVideoSurfaces() {
    CAutoLock lock(this);
    m_pVideoSurfaceOff.Release();
    m_pVideoSurfaceYUY2.Release();
    CDX7AllocatorPresenter::ReleaseVideoSurfaces();
}

// Used only to learn the frame size. Success is answered with E_NOTIMPL, so the engine goes on
// with plain Blt calls, and E_FAIL means that the size or the surfaces were refused. The old
// surfaces go before the size check, so after a refused size Blt fails until a good one arrives.
STDMETHODIMP CRM7AllocatorPresenter::BeginOptimizedBlt(RMABitmapInfoHeader* info) {
    CheckPointer(info, E_POINTER);
    CAutoLock lock(this);
    ReleaseVideoSurfaces();
    if (!FrameSizeAcceptable(info->biWidth, info->biHeight)) return E_FAIL;
    // The sign of a bitmap height only gives the row order, so -480 becomes 480 here. The aspect
    // ratio is set to the same pair, which means square pixels.
    m_NativeVideoSize = m_AspectRatio = SIZE{info->biWidth, labs(info->biHeight)};
    return FAILED(AllocateVideoSurfaces()) ? E_FAIL : E_NOTIMPL;
}

STDMETHODIMP CRM7AllocatorPresenter::GetPreferredFormat(ULONG& type) {
    type = MAKEFOURCC('I', '4', '2', '0');
    return S_OK;
}

// Converts the source rectangle into a staging surface, blits that onto the frame surface at dst
// and repaints. A frame that cannot be converted still returns S_OK, with the notice in its place.
STDMETHODIMP CRM7AllocatorPresenter::Blt(UCHAR* image, RMABitmapInfoHeader* info, RMARect& dst, RMARect& src) {
    CheckPointer(image, E_POINTER);
    CheckPointer(info, E_POINTER);
    if (!m_pVideoSurface || !m_pVideoSurfaceOff) return E_FAIL;
    if (!EngineBltAcceptable(*info, src, dst, m_NativeVideoSize)) return E_FAIL;
    const LONG sw = src.right - src.left, sh = src.bottom - src.top;

    IDirectDrawSurface7* used = m_pVideoSurfaceOff;
    bool drawn = false;
    const EngineFrameKind kind = EngineFrameKindOf(info->biCompression);
    if (kind != EngineFrameKind::kUnsupported) {
        // RGB frames take the RGB surface. YUV frames take the YUY2 one if it was kept, which
        // leaves the colour conversion to the hardware blit below.
        IDirectDrawSurface7* target =
            (kind != EngineFrameKind::kRgb && m_pVideoSurfaceYUY2) ? m_pVideoSurfaceYUY2.p : m_pVideoSurfaceOff.p;
        // The picture is written at the surface's origin wherever it lay in the source: a source
        // of 16,8 to 336,248 locks 0,0 to 320,240. The blit below therefore reads from 0,0 as
        // well.
        RECT lockRect = {0, 0, sw, sh};
        DDSURFACEDESC2 d = {};
        d.dwSize = sizeof(d);
        if (SUCCEEDED(target->Lock(&lockRect, &d, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr))) {
            drawn = DrawEngineFrame(kind, image, *info, src, static_cast<BYTE*>(d.lpSurface), d.lPitch,
                                    target == m_pVideoSurfaceYUY2);
            target->Unlock(&lockRect);
            used = target;
        }
    }
    // Reached for an unknown format, a failed lock or a failed conversion. The notice goes on the
    // RGB surface even if the YUY2 one was tried; if it cannot be written, the frame surface keeps
    // its earlier picture and is just painted again.
    if (!drawn) {
        used = m_pVideoSurfaceOff;
        if (!WriteUnsupported(m_pVideoSurfaceOff, L"Sorry, this format is not supported")) {
            PaintFrame(true);
            return S_OK;
        }
    }
    RECT from = {0, 0, sw, sh}, to = {dst.left, dst.top, dst.right, dst.bottom};
    m_pVideoSurface->Blt(&to, used, &from, DDBLT_WAIT, nullptr);
    PaintFrame(true);
    return S_OK;
}

CQT7AllocatorPresenter::~CQT7AllocatorPresenter() { CQT7AllocatorPresenter::ReleaseVideoSurfaces(); }

STDMETHODIMP CQT7AllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == __uuidof(IQTVideoSurface)) return GetInterface(static_cast<IQTVideoSurface*>(this), ppv);
    return CDX7AllocatorPresenter::NonDelegatingQueryInterface(riid, ppv);
}

// Same order as in the RealMedia presenter: the staging surface first, then the base's frame
// surface, which is not attempted if the first fails.
HRESULT CQT7AllocatorPresenter::AllocateVideoSurfaces() {
    {
        CAutoLock lock(this);
        m_pVideoSurfaceOff.Release();
        if (FAILED(CreateRgbSurface(DDSCAPS_OFFSCREENPLAIN, 32, &m_pVideoSurfaceOff))) return E_FAIL;
        ColourFill(m_pVideoSurfaceOff, 0);
    }
    return CDX7AllocatorPresenter::AllocateVideoSurfaces();
}

void CQT7AllocatorPresenter::ReleaseVideoSurfaces() {
    CAutoLock lock(this);
    m_pVideoSurfaceOff.Release();
    CDX7AllocatorPresenter::ReleaseVideoSurfaces();
}

// Drops the old surfaces before checking the size, so after a refusal DrawFrame fails until a good
// format is set. Unlike BeginOptimizedBlt it passes the allocation's own result back.
STDMETHODIMP CQT7AllocatorPresenter::SetFrameFormat(const BITMAP& bm) {
    CAutoLock lock(this);
    ReleaseVideoSurfaces();
    if (!FrameSizeAcceptable(bm.bmWidth, bm.bmHeight)) return E_FAIL;
    m_NativeVideoSize = m_AspectRatio = SIZE{bm.bmWidth, labs(bm.bmHeight)};
    return AllocateVideoSurfaces();
}

STDMETHODIMP CQT7AllocatorPresenter::DrawFrame(const BITMAP& bm) {
    if (!m_pVideoSurface || !m_pVideoSurfaceOff) return E_FAIL;
    DDSURFACEDESC2 d = {};
    d.dwSize = sizeof(d);
    // The real surface size is read first so that the bitmap can be compared with it before a row
    // is copied. The same descriptor then serves Lock, which fills in the address and pitch.
    if (FAILED(m_pVideoSurfaceOff->GetSurfaceDesc(&d))) return E_FAIL;
    bool drawn = false;
    if (QtBitmapMatches(bm, d.dwWidth, d.dwHeight) &&
        SUCCEEDED(m_pVideoSurfaceOff->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr))) {
        drawn = BlitRgbToRgb(bm.bmWidth, labs(bm.bmHeight), static_cast<uint8_t*>(d.lpSurface), d.lPitch, 32,
                             static_cast<const uint8_t*>(bm.bmBits), bm.bmWidthBytes, bm.bmBitsPixel);
        m_pVideoSurfaceOff->Unlock(nullptr);
    }
    // The blit below follows whether or not the notice could be written, so this path also ends in
    // a repaint and S_OK.
    if (!drawn) WriteUnsupported(m_pVideoSurfaceOff, L"Sorry, this format is not supported");
    m_pVideoSurface->Blt(nullptr, m_pVideoSurfaceOff, nullptr, DDBLT_WAIT, nullptr);
    PaintFrame(true);
    return S_OK;
}

}  // namespace DSObjects
