/*
 * Keeps subtitle pixels in Direct3D 9 textures and blends them onto the current render target. The
 * allocator creates one-level textures and hands each subpicture only the level surface, from
 * which GetObject finds the texture again for copying and drawing. Pixels are written between Lock
 * and Unlock in a system-memory texture, then go through CopyTo to a default-pool texture that
 * AlphaBlt draws. The dirty rectangle tells CopyTo whether there is anything to transfer and
 * ClearDirtyRect which pixels to fill.
 */
#include <subtitles/subpic/dx9_sub_pic.h>

#include <algorithm>

// Marking the full surface dirty makes the first ClearDirtyRect initialise every pixel, as a new
// texture has no defined contents.
CDX9SubPic::CDX9SubPic(IDirect3DSurface9* surface) : m_pSurface(surface) {
    D3DSURFACE_DESC d;
    if (m_pSurface && SUCCEEDED(m_pSurface->GetDesc(&d))) {
        m_maxsize = SIZE{static_cast<LONG>(d.Width), static_cast<LONG>(d.Height)};
        m_rcDirty = RECT{0, 0, m_maxsize.cx, m_maxsize.cy};
    }
}

// Returns null when the surface doesn't belong to a texture. The pointer must not be released by
// the caller or used after this subpicture is gone.
STDMETHODIMP_(void*) CDX9SubPic::GetObject() {
    CComPtr<IDirect3DTexture9> texture;
    if (!m_pSurface || FAILED(m_pSurface->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&texture))))
        return nullptr;
    // The surface keeps its container alive; the caller gets it without a reference.
    return static_cast<void*>(static_cast<IDirect3DTexture9*>(texture));
}

STDMETHODIMP CDX9SubPic::GetDesc(SubPicDesc& desc) {
    D3DSURFACE_DESC d;
    if (!m_pSurface || FAILED(m_pSurface->GetDesc(&d))) return E_FAIL;
    desc.type = 0;
    desc.w = m_size.cx;
    desc.h = m_size.cy;
    // A format other than these two reports 0 bits, and ClearDirtyRect then writes no pixels.
    desc.bpp = d.Format == D3DFMT_A8R8G8B8 ? 32 : d.Format == D3DFMT_A4R4G4B4 ? 16 : 0;
    // Pixels have no address outside a lock; Lock calls this method first and then fills in pitch
    // and bits.
    desc.pitch = 0;
    desc.bits = nullptr;
    desc.vidrect = m_vidrect;
    return S_OK;
}

STDMETHODIMP CDX9SubPic::CopyTo(ISubPic* dst) {
    HRESULT hr = ISubPicImpl::CopyTo(dst);
    if (FAILED(hr)) return hr;
    if (IsRectEmpty(&m_rcDirty)) return S_FALSE;
    CComPtr<IDirect3DDevice9> device;
    if (!m_pSurface || FAILED(m_pSurface->GetDevice(&device)) || !device) return E_FAIL;
    auto* srcTexture = static_cast<IDirect3DTexture9*>(GetObject());
    auto* dstTexture = static_cast<IDirect3DTexture9*>(dst->GetObject());
    if (!srcTexture || !dstTexture) return E_FAIL;
    // UpdateTexture takes no rectangle: it copies the region that Direct3D itself recorded as
    // changed, so m_rcDirty only decides whether the copy takes place. It needs a system-memory
    // source and a default-pool target, which means copying from a static subpicture to a dynamic
    // one.
    return SUCCEEDED(device->UpdateTexture(srcTexture, dstTexture)) ? S_OK : E_FAIL;
}

STDMETHODIMP CDX9SubPic::ClearDirtyRect(DWORD colour) {
    if (IsRectEmpty(&m_rcDirty)) return S_FALSE;
    CComPtr<IDirect3DDevice9> device;
    if (!m_pSurface || FAILED(m_pSurface->GetDevice(&device)) || !device) return E_FAIL;
    SubPicDesc desc;
    if (SUCCEEDED(Lock(desc))) {
        // A dirty rectangle set from outside may exceed the surface: fill only what the surface holds.
        D3DSURFACE_DESC d;
        // The limits come from the surface because desc.w and desc.h carry m_size, which needn't
        // match the surface's dimensions.
        m_pSurface->GetDesc(&d);
        RECT bounds = {0, 0, static_cast<LONG>(d.Width), static_cast<LONG>(d.Height)};
        RECT r;
        if (IntersectRect(&r, &m_rcDirty, &bounds)) {
            // Rows are stepped by the pitch, which may be larger than the pixel width requires.
            // For {8, 2, 24, 5} with a pitch of 4096 the first row starts at byte 8192, and 16
            // pixels from x = 8 are filled in rows 2 to 4.
            BYTE* row = static_cast<BYTE*>(desc.bits) + static_cast<ptrdiff_t>(desc.pitch) * r.top;
            for (LONG y = r.top; y < r.bottom; y++, row += desc.pitch) {
                if (desc.bpp == 32) {
                    std::fill_n(reinterpret_cast<DWORD*>(row) + r.left, r.right - r.left, colour);
                } else if (desc.bpp == 16) {
                    std::fill_n(reinterpret_cast<WORD*>(row) + r.left, r.right - r.left, static_cast<WORD>(colour));
                }
            }
        }
        // The whole-surface unlock would mark everything dirty again; only the surface is unlocked.
        m_pSurface->UnlockRect();
    }
    // With the rectangle empty, another clear returns S_FALSE at once, and so does CopyTo after
    // its base call succeeds.
    SetRectEmpty(&m_rcDirty);
    return S_OK;
}

STDMETHODIMP CDX9SubPic::Lock(SubPicDesc& desc) {
    // This call also rejects a missing surface, which is why m_pSurface is used below without
    // another check.
    if (FAILED(GetDesc(desc))) return E_FAIL;
    D3DLOCKED_RECT locked;
    if (FAILED(m_pSurface->LockRect(&locked, nullptr, 0))) return E_FAIL;
    desc.pitch = locked.Pitch;
    desc.bits = locked.pBits;
    return S_OK;
}

STDMETHODIMP CDX9SubPic::Unlock(RECT* dirty) {
    if (m_pSurface) m_pSurface->UnlockRect();
    // Only the latest lock counts: the previous dirty rectangle is overwritten, not extended.
    m_rcDirty = subpic::DirtyAfterUnlock(dirty, m_size);
    return S_OK;
}

STDMETHODIMP CDX9SubPic::AlphaBlt(const RECT* src, const RECT* dst, SubPicDesc*) {
    CheckPointer(src, E_POINTER);
    CheckPointer(dst, E_POINTER);
    auto* texture = static_cast<IDirect3DTexture9*>(GetObject());
    if (!texture) return E_NOINTERFACE;
    CComPtr<IDirect3DDevice9> device;
    // The subpicture stores no device, so it asks the texture for the one that created it; the
    // quad goes to that device's current render target.
    if (FAILED(texture->GetDevice(&device)) || !device) return E_NOINTERFACE;
    D3DSURFACE_DESC d;
    if (FAILED(texture->GetLevelDesc(0, &d)) || d.Width == 0 || d.Height == 0) return E_FAIL;

    const float w = static_cast<float>(d.Width), h = static_cast<float>(d.Height);
    subpic::BlendVertex v[4];
    subpic::BlendQuad(*src, *dst, w, h, v);

    // The caller's blend settings are read before they are changed and put back at the end.
    DWORD blendEnable = 0, srcBlend = 0, dstBlend = 0;
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blendEnable);
    device->GetRenderState(D3DRS_SRCBLEND, &srcBlend);
    device->GetRenderState(D3DRS_DESTBLEND, &dstBlend);

    device->SetTexture(0, texture);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Without this, depth values left by earlier drawing could hide the quad.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Premultiplied colour with alpha as transparency: result = source + destination x source alpha.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    // For source colour 60, alpha 51 and destination 100 this gives 60 + 100 x 51/255 = 80. Alpha
    // 0 replaces the destination completely.
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCALPHA);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // A bound pixel shader would override the texture stage settings above, so the fixed pipeline
    // is selected.
    device->SetPixelShader(nullptr);

    HRESULT hr = E_FAIL;
    // BeginScene fails inside an open scene, so this must be called between scenes. Failure skips
    // the drawing but still reaches the clean-up below.
    if (SUCCEEDED(device->BeginScene())) {
        // The vertex format has to match the layout of BlendVertex. Its positions are already in
        // screen coordinates, so no transform is applied.
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
        // The count here is in primitives: four strip vertices form two triangles.
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(v[0]));
        device->EndScene();
        hr = S_OK;
    }
    device->SetTexture(0, nullptr);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, blendEnable);
    device->SetRenderState(D3DRS_SRCBLEND, srcBlend);
    device->SetRenderState(D3DRS_DESTBLEND, dstBlend);
    return hr;
}

CDX9SubPicAllocator::CDX9SubPicAllocator(IDirect3DDevice9* device, SIZE maxSize, bool pow2Textures)
    : ISubPicAllocatorImpl(maxSize, true, pow2Textures), m_pD3DDev(device), m_maxsize(maxSize) {}

// An object that isn't a Direct3D 9 device is refused before the lock is taken, and the old device
// stays. Holding the lock through the base call keeps Alloc from running halfway through the
// change.
STDMETHODIMP CDX9SubPicAllocator::ChangeDevice(IUnknown* device) {
    CComQIPtr<IDirect3DDevice9> d3d(device);
    if (!d3d) return E_NOINTERFACE;
    CAutoLock lock(this);
    m_pD3DDev = d3d;
    return ISubPicAllocatorImpl::ChangeDevice(device);
}

// On failure *out isn't written, since it is assigned only once the texture and its surface exist.
bool CDX9SubPicAllocator::Alloc(bool isStatic, ISubPic** out) {
    if (!out) return false;
    CAutoLock lock(this);
    if (!m_pD3DDev) return false;
    const SIZE size = subpic::SurfaceSizeFor(m_maxsize, m_fPow2Textures);
    if (size.cx <= 0 || size.cy <= 0) return false;
    CComPtr<IDirect3DTexture9> texture;
    // Default-pool textures made without dynamic usage can't be locked, so drawing and clearing
    // work on the static subpicture alone and CopyTo delivers the result.
    if (FAILED(m_pD3DDev->CreateTexture(size.cx, size.cy, 1, 0, D3DFMT_A8R8G8B8,
                                        isStatic ? D3DPOOL_SYSTEMMEM : D3DPOOL_DEFAULT, &texture, nullptr)))
        return false;
    CComPtr<IDirect3DSurface9> surface;
    if (FAILED(texture->GetSurfaceLevel(0, &surface))) return false;
    *out = new CDX9SubPic(surface);
    (*out)->AddRef();
    return true;
}
