/*
 * Creates 32-bit DirectDraw 7 texture surfaces and carries subtitle pixels through them onto the
 * render target. Pixels are written between Lock and Unlock, copied to a second surface by CopyTo
 * and blended by AlphaBlt. The dirty rectangle links these steps: Unlock sets it, CopyTo transfers
 * just that area, and ClearDirtyRect fills it and then empties it. Alloc and ChangeDevice share
 * the allocator's lock, while the subpicture methods take none.
 */
#include <subtitles/subpic/dx7_sub_pic.h>
#include <subtitles/subpic/sub_pic_sizes.h>

// The whole surface starts out dirty because its first contents are undefined, so the first
// ClearDirtyRect fills all of it. If the surface can't be described, size and rectangle keep their
// empty defaults.
CDX7SubPic::CDX7SubPic(IDirect3DDevice7* device, IDirectDrawSurface7* surface)
    : m_pD3DDev(device), m_pSurface(surface) {
    DDSURFACEDESC2 d = {};
    d.dwSize = sizeof(d);
    if (m_pSurface && SUCCEEDED(m_pSurface->GetSurfaceDesc(&d))) {
        m_maxsize = SIZE{static_cast<LONG>(d.dwWidth), static_cast<LONG>(d.dwHeight)};
        m_rcDirty = RECT{0, 0, m_maxsize.cx, m_maxsize.cy};
    }
}

// Width and height come from m_size, not from the surface, while the pitch is the surface's own.
// The bits pointer gives pixel access only when d was filled by Lock; GetDesc passes the
// description of a surface it hasn't locked.
void CDX7SubPic::Describe(const DDSURFACEDESC2& d, SubPicDesc& desc) const {
    desc.type = 0;
    desc.w = m_size.cx;
    desc.h = m_size.cy;
    desc.bpp = static_cast<int>(d.ddpfPixelFormat.dwRGBBitCount);
    desc.pitch = d.lPitch;
    desc.bits = d.lpSurface;
    desc.vidrect = m_vidrect;
}

STDMETHODIMP CDX7SubPic::GetDesc(SubPicDesc& desc) {
    DDSURFACEDESC2 d = {};
    d.dwSize = sizeof(d);
    if (!m_pSurface || FAILED(m_pSurface->GetSurfaceDesc(&d))) return E_FAIL;
    Describe(d, desc);
    return S_OK;
}

STDMETHODIMP CDX7SubPic::CopyTo(ISubPic* dst) {
    HRESULT hr = ISubPicImpl::CopyTo(dst);
    if (FAILED(hr)) return hr;
    if (IsRectEmpty(&m_rcDirty)) return S_FALSE;
    // GetObject returns an untyped pointer, so dst has to be a subpicture that wraps a DirectDraw
    // 7 surface.
    auto* target = static_cast<IDirectDrawSurface7*>(dst->GetObject());
    if (!m_pD3DDev || !target) return E_FAIL;
    // Using the source corner as the target point keeps every pixel in place: a dirty area of {10,
    // 20, 110, 60} lands at (10, 20), so one source rectangle is valid for both surfaces.
    POINT at = {m_rcDirty.left, m_rcDirty.top};
    RECT from = m_rcDirty;
    return SUCCEEDED(m_pD3DDev->Load(target, &at, m_pSurface, &from, 0)) ? S_OK : E_FAIL;
}

STDMETHODIMP CDX7SubPic::ClearDirtyRect(DWORD colour) {
    if (IsRectEmpty(&m_rcDirty)) return S_FALSE;
    if (!m_pSurface) return E_FAIL;
    // A dirty rectangle set from outside may exceed the surface: fill only what the surface holds.
    RECT bounds = {0, 0, m_maxsize.cx, m_maxsize.cy}, r;
    // On a 1024 x 512 surface, {1000, 0, 1100, 40} is cut to {1000, 0, 1024, 40}. Blt rejects a
    // rectangle that reaches outside the surface.
    if (IntersectRect(&r, &m_rcDirty, &bounds)) {
        DDBLTFX fx = {};
        fx.dwSize = sizeof(fx);
        fx.dwFillColor = colour;
        m_pSurface->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    }
    SetRectEmpty(&m_rcDirty);
    return S_OK;
}

STDMETHODIMP CDX7SubPic::Lock(SubPicDesc& desc) {
    if (!m_pSurface) return E_FAIL;
    DDSURFACEDESC2 d = {};
    d.dwSize = sizeof(d);
    // The null rectangle locks the whole surface, so the returned pointer addresses pixel (0, 0).
    // Each successful call needs an Unlock before the surface can be blitted or drawn.
    if (FAILED(m_pSurface->Lock(nullptr, &d, DDLOCK_WAIT, nullptr))) return E_FAIL;
    Describe(d, desc);
    return S_OK;
}

STDMETHODIMP CDX7SubPic::Unlock(RECT* dirty) {
    if (m_pSurface) m_pSurface->Unlock(nullptr);
    // The new rectangle replaces the old one; areas from earlier locks are not merged in.
    m_rcDirty = subpic::DirtyAfterUnlock(dirty, m_size);
    return S_OK;
}

STDMETHODIMP CDX7SubPic::AlphaBlt(const RECT* src, const RECT* dst, SubPicDesc*) {
    CheckPointer(src, E_POINTER);
    CheckPointer(dst, E_POINTER);
    if (!m_pD3DDev || !m_pSurface) return E_POINTER;
    DDSURFACEDESC2 d = {};
    d.dwSize = sizeof(d);
    if (FAILED(m_pSurface->GetSurfaceDesc(&d)) || d.dwWidth == 0 || d.dwHeight == 0) return E_FAIL;
    // Texture coordinates are fractions of the whole texture, so the surface's size is needed here
    // rather than m_size: pixel 720 of a 1024-wide surface lies at about 0.70.
    const float w = static_cast<float>(d.dwWidth), h = static_cast<float>(d.dwHeight);
    subpic::BlendVertex v[4];
    subpic::BlendQuad(*src, *dst, w, h, v);
    IDirect3DDevice7* dev = m_pD3DDev;
    dev->SetTexture(0, m_pSurface);
    dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    // Premultiplied colour with alpha as transparency: result = source + destination x source alpha.
    dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
    // With source colour 100, alpha 128 and destination 200 the result is 100 + 200 x 128/255,
    // about 200. Alpha 255 with black leaves the destination as it was.
    dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_SRCALPHA);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTFP_LINEAR);
    // Clamping stops the linear filter from mixing in pixels of the opposite edge at the quad's
    // border.
    dev->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
    // Scenes can't be nested, so callers must not have one open. The texture is unbound on this
    // path too, because the device holds a reference to a bound texture.
    if (FAILED(dev->BeginScene())) {
        dev->SetTexture(0, nullptr);
        return E_FAIL;
    }
    dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZRHW | D3DFVF_TEX1, v, 4, D3DDP_WAIT);
    dev->EndScene();
    dev->SetTexture(0, nullptr);
    return S_OK;
}

CDX7SubPicAllocator::CDX7SubPicAllocator(IDirect3DDevice7* device, SIZE maxSize, bool pow2Textures)
    : ISubPicAllocatorImpl(maxSize, true, pow2Textures), m_pD3DDev(device), m_maxsize(maxSize) {}

STDMETHODIMP CDX7SubPicAllocator::ChangeDevice(IUnknown* device) {
    if (!device) return E_NOINTERFACE;
    CComPtr<IDirect3DDevice7> d3d;
    // The interface is fetched before anything changes, so a failed call leaves the current device
    // in place.
    if (FAILED(device->QueryInterface(IID_IDirect3DDevice7, reinterpret_cast<void**>(&d3d))) || !d3d)
        return E_NOINTERFACE;
    CAutoLock lock(this);
    m_pD3DDev = d3d;
    return ISubPicAllocatorImpl::ChangeDevice(device);
}

bool CDX7SubPicAllocator::Alloc(bool isStatic, ISubPic** out) {
    if (!out) return false;
    CAutoLock lock(this);
    if (!m_pD3DDev) return false;
    const SIZE size = subpic::SurfaceSizeFor(m_maxsize, m_fPow2Textures);
    // A negative size would turn into a huge unsigned width or height in the descriptor.
    if (size.cx <= 0 || size.cy <= 0) return false;

    DDSURFACEDESC2 d = {};
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    d.dwWidth = size.cx;
    d.dwHeight = size.cy;
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = DDPF_RGB | DDPF_ALPHAPIXELS;
    d.ddpfPixelFormat.dwRGBBitCount = 32;
    d.ddpfPixelFormat.dwRBitMask = 0x00FF0000;
    d.ddpfPixelFormat.dwGBitMask = 0x0000FF00;
    d.ddpfPixelFormat.dwBBitMask = 0x000000FF;
    d.ddpfPixelFormat.dwRGBAlphaBitMask = 0xFF000000;
    // The static surface lies in system memory, where the CPU can draw and Load can read. The
    // others are managed textures, which Direct3D moves to video memory when they are needed.
    d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | (isStatic ? DDSCAPS_SYSTEMMEMORY : 0);
    d.ddsCaps.dwCaps2 = isStatic ? 0 : (DDSCAPS2_TEXTUREMANAGE | DDSCAPS2_HINTSTATIC);

    CComPtr<IDirect3D7> d3d;
    // The surface is created by the DirectDraw object behind the device, so that this device can
    // use it as a texture.
    if (FAILED(m_pD3DDev->GetDirect3D(&d3d)) || !d3d) return false;
    CComPtr<IDirectDraw7> dd;
    if (FAILED(d3d->QueryInterface(IID_IDirectDraw7, reinterpret_cast<void**>(&dd))) || !dd) return false;
    CComPtr<IDirectDrawSurface7> surface;
    if (FAILED(dd->CreateSurface(&d, &surface, nullptr)) || !surface) return false;
    *out = new CDX7SubPic(m_pD3DDev, surface);
    (*out)->AddRef();
    return true;
}
