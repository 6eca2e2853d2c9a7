// The Direct3D 9 surfaces the RealMedia and QuickTime engines draw into: frames are converted into an
// X8R8G8B8 (or YUY2) off-screen surface and copied onto the frame surface.
#include <dsutil/frame_blit.h>

#include "dx9_allocator_presenter.h"
#include "engine_frames.h"

namespace DSObjects {

namespace {

// Fills the surface black and writes `text` on it; false when its DC cannot be had.
bool ShowUnsupported(IDirect3DDevice9* device, IDirect3DSurface9* surface, const wchar_t* text) {
    // The black fill comes before the DC is asked for, so on a false return the surface still
    // holds black and not a half-converted frame.
    device->ColorFill(surface, nullptr, 0);
    HDC dc;
    if (FAILED(surface->GetDC(&dc))) return false;
    DrawNotice(dc, text);
    // Direct3D refuses other uses of a surface while its DC is out, so it goes back before the
    // callers' StretchRect.
    surface->ReleaseDC(dc);
    return true;
}

}  // namespace

// The qualified name binds the call to this class; once the base destructor runs, the override is
// no longer reachable and its surfaces would be left to the members' own destruction.
CRM9AllocatorPresenter::~CRM9AllocatorPresenter() { CRM9AllocatorPresenter::ReleaseVideoSurfaces(); }

STDMETHODIMP CRM9AllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == __uuidof(IRMAVideoSurface)) return GetInterface(static_cast<IRMAVideoSurface*>(this), ppv);
    return CDX9AllocatorPresenter::NonDelegatingQueryInterface(riid, ppv);
}

// Makes the off-screen surfaces in the size BeginOptimizedBlt has put in m_NativeVideoSize, then
// lets the base make the frame surface that Blt copies onto. Old surfaces go first, so a failure
// leaves no surface of an earlier size behind.
HRESULT CRM9AllocatorPresenter::AllocateVideoSurfaces() {
    {
        CAutoLock lock(this);
        m_pVideoSurfaceOff.Release();
        m_pVideoSurfaceYUY2.Release();
        if (!m_pD3DDev) return E_UNEXPECTED;
        HRESULT hr = m_pD3DDev->CreateOffscreenPlainSurface(m_NativeVideoSize.cx, m_NativeVideoSize.cy, D3DFMT_X8R8G8B8,
                                                            D3DPOOL_DEFAULT, &m_pVideoSurfaceOff, nullptr);
        if (FAILED(hr)) return hr;
        m_pD3DDev->ColorFill(m_pVideoSurfaceOff, nullptr, 0);
        // The YUY2 surface is optional: when the device refuses it the pointer stays null, the
        // call still succeeds, and Blt converts YUV frames to RGB instead.
        if (SUCCEEDED(m_pD3DDev->CreateOffscreenPlainSurface(m_NativeVideoSize.cx, m_NativeVideoSize.cy, D3DFMT_YUY2,
                                                             D3DPOOL_DEFAULT, &m_pVideoSurfaceYUY2, nullptr)))
            m_pD3DDev->ColorFill(m_pVideoSurfaceYUY2, nullptr, 0x80108010);
        else
            m_pVideoSurfaceYUY2.Release();
    }
    return CDX9AllocatorPresenter::AllocateVideoSurfaces();
}

void CRM9AllocatorPresenter::ReleaseVideoSurfaces() {
    CAutoLock lock(this);
    m_pVideoSurfaceOff.Release();
    m_pVideoSurfaceYUY2.Release();
    CDX9AllocatorPresenter::ReleaseVideoSurfaces();
}

// Prepares for a stream's frame size. Surfaces are released before the size is tested, so a
// refused size leaves none and Blt answers E_FAIL. The sign of the height gives only the row
// order: 640 x -480 makes 640 x 480 surfaces. Even success returns E_NOTIMPL, in line with
// OptimizedBlt, so frames arrive through Blt.
STDMETHODIMP CRM9AllocatorPresenter::BeginOptimizedBlt(RMABitmapInfoHeader* info) {
    CheckPointer(info, E_POINTER);
    CAutoLock lock(this);
    ReleaseVideoSurfaces();
    if (!FrameSizeAcceptable(info->biWidth, info->biHeight)) return E_FAIL;
    m_NativeVideoSize = m_AspectRatio = SIZE{info->biWidth, labs(info->biHeight)};
    return FAILED(AllocateVideoSurfaces()) ? E_FAIL : E_NOTIMPL;
}

STDMETHODIMP CRM9AllocatorPresenter::GetPreferredFormat(ULONG& type) {
    type = MAKEFOURCC('I', '4', '2', '0');
    return S_OK;
}

// Converts the source part of a frame into an off-screen surface, stretches that onto the frame
// surface and repaints. A format that cannot be converted still returns S_OK, with a notice shown
// in place of the picture.
STDMETHODIMP CRM9AllocatorPresenter::Blt(UCHAR* image, RMABitmapInfoHeader* info, RMARect& dst, RMARect& src) {
    CheckPointer(image, E_POINTER);
    CheckPointer(info, E_POINTER);
    if (!m_pVideoSurfaceOff || !m_pVideoSurface[0]) return E_FAIL;
    // Must precede the lock and the copy: both trust these rectangles to stay inside the image and
    // the surfaces.
    if (!EngineBltAcceptable(*info, src, dst, m_NativeVideoSize)) return E_FAIL;
    const LONG sw = src.right - src.left, sh = src.bottom - src.top;

    IDirect3DSurface9* used = m_pVideoSurfaceOff;
    bool drawn = false;
    const EngineFrameKind kind = EngineFrameKindOf(info->biCompression);
    if (kind != EngineFrameKind::kUnsupported) {
        // YUV frames stay YUV when the YUY2 surface exists, leaving the colour conversion to
        // StretchRect; RGB frames take the X8R8G8B8 surface.
        IDirect3DSurface9* target =
            (kind != EngineFrameKind::kRgb && m_pVideoSurfaceYUY2) ? m_pVideoSurfaceYUY2.p : m_pVideoSurfaceOff.p;
        // The part is written at the surface's top left corner wherever it lay in the frame: a
        // source of (100,50)-(420,290) locks (0,0)-(320,240).
        RECT lockRect = {0, 0, sw, sh};
        D3DLOCKED_RECT lr;
        if (SUCCEEDED(target->LockRect(&lr, &lockRect, 0))) {
            drawn = DrawEngineFrame(kind, image, *info, src, static_cast<BYTE*>(lr.pBits), lr.Pitch,
                                    target == m_pVideoSurfaceYUY2);
            target->UnlockRect();
            used = target;
        }
    }
    // Reached for an unknown format, a failed lock or a refused conversion. The notice needs the
    // RGB surface, so `used` goes back to it; if even the notice fails, the copy is skipped and
    // the frame surface keeps its last picture.
    if (!drawn) {
        used = m_pVideoSurfaceOff;
        if (!ShowUnsupported(m_pD3DDev, m_pVideoSurfaceOff, L"Sorry, this format is not supported")) {
            PaintFrame(true);
            return S_OK;
        }
    }
    // The source rectangle starts at the origin, matching the lock above. EngineBltAcceptable has
    // made sure that the target is no smaller, so this copies or enlarges.
    RECT from = {0, 0, sw, sh}, to = {dst.left, dst.top, dst.right, dst.bottom};
    m_pD3DDev->StretchRect(used, &from, m_pVideoSurface[0], &to, D3DTEXF_NONE);
    PaintFrame(true);
    return S_OK;
}

CQT9AllocatorPresenter::~CQT9AllocatorPresenter() { CQT9AllocatorPresenter::ReleaseVideoSurfaces(); }

STDMETHODIMP CQT9AllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == __uuidof(IQTVideoSurface)) return GetInterface(static_cast<IQTVideoSurface*>(this), ppv);
    return CDX9AllocatorPresenter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CQT9AllocatorPresenter::AllocateVideoSurfaces() {
    {
        CAutoLock lock(this);
        m_pVideoSurfaceOff.Release();
        if (!m_pD3DDev) return E_UNEXPECTED;
        HRESULT hr = m_pD3DDev->CreateOffscreenPlainSurface(m_NativeVideoSize.cx, m_NativeVideoSize.cy, D3DFMT_X8R8G8B8,
                                                            D3DPOOL_DEFAULT, &m_pVideoSurfaceOff, nullptr);
        if (FAILED(hr)) return hr;
    }
    return CDX9AllocatorPresenter::AllocateVideoSurfaces();
}

void CQT9AllocatorPresenter::ReleaseVideoSurfaces() {
    CAutoLock lock(this);
    m_pVideoSurfaceOff.Release();
    CDX9AllocatorPresenter::ReleaseVideoSurfaces();
}

// As in BeginOptimizedBlt, the old surfaces go first, so DrawFrame fails after a refused size
// until a good format arrives.
STDMETHODIMP CQT9AllocatorPresenter::SetFrameFormat(const BITMAP& bm) {
    CAutoLock lock(this);
    ReleaseVideoSurfaces();
    if (!FrameSizeAcceptable(bm.bmWidth, bm.bmHeight)) return E_FAIL;
    m_NativeVideoSize = m_AspectRatio = SIZE{bm.bmWidth, labs(bm.bmHeight)};
    return FAILED(AllocateVideoSurfaces()) ? E_FAIL : S_OK;
}

// Takes whole frames only: the bitmap must have the surface's exact size, which is read from the
// surface itself. Anything else gets the notice.
STDMETHODIMP CQT9AllocatorPresenter::DrawFrame(const BITMAP& bm) {
    if (!m_pVideoSurfaceOff || !m_pVideoSurface[0]) return E_FAIL;
    D3DSURFACE_DESC d;
    if (FAILED(m_pVideoSurfaceOff->GetDesc(&d))) return E_FAIL;
    bool drawn = false;
    if (QtBitmapMatches(bm, d.Width, d.Height)) {
        D3DLOCKED_RECT lr;
        if (SUCCEEDED(m_pVideoSurfaceOff->LockRect(&lr, nullptr, 0))) {
            drawn = BlitRgbToRgb(bm.bmWidth, labs(bm.bmHeight), static_cast<uint8_t*>(lr.pBits), lr.Pitch, 32,
                                 static_cast<const uint8_t*>(bm.bmBits), bm.bmWidthBytes, bm.bmBitsPixel);
            m_pVideoSurfaceOff->UnlockRect();
        }
    }
    // The result can be ignored here: without a DC the surface is already black, and that is what
    // gets copied.
    if (!drawn) ShowUnsupported(m_pD3DDev, m_pVideoSurfaceOff, L"Sorry, this color format is not supported");
    m_pD3DDev->StretchRect(m_pVideoSurfaceOff, nullptr, m_pVideoSurface[0], nullptr, D3DTEXF_NONE);
    PaintFrame(true);
    return S_OK;
}

}  // namespace DSObjects
