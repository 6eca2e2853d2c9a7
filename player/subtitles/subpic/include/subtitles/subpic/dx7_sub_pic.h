// Subpictures in DirectDraw 7 surfaces used as Direct3D 7 textures, and their allocator: providers draw
// into the system-memory static subpicture, the device's Load moves the drawn part into a managed
// texture, and AlphaBlt draws it as one premultiplied quad onto the device's render target.
#pragma once

#include <subtitles/subpic/sub_pic_impl.h>

#include <d3d.h>
#include <ddraw.h>

class CDX7SubPic : public ISubPicImpl {
public:
    CDX7SubPic(IDirect3DDevice7* device, IDirectDrawSurface7* surface);

    STDMETHODIMP_(void*) GetObject() override { return static_cast<void*>(static_cast<IDirectDrawSurface7*>(m_pSurface)); }
    STDMETHODIMP GetDesc(SubPicDesc& desc) override;
    STDMETHODIMP CopyTo(ISubPic* dst) override;
    STDMETHODIMP ClearDirtyRect(DWORD colour) override;
    STDMETHODIMP Lock(SubPicDesc& desc) override;
    STDMETHODIMP Unlock(RECT* dirty) override;
    STDMETHODIMP AlphaBlt(const RECT* src, const RECT* dst, SubPicDesc* target) override;

private:
    void Describe(const DDSURFACEDESC2& d, SubPicDesc& desc) const;

    CComPtr<IDirect3DDevice7> m_pD3DDev;
    CComPtr<IDirectDrawSurface7> m_pSurface;
};

class CDX7SubPicAllocator : public ISubPicAllocatorImpl, public CCritSec {
public:
    CDX7SubPicAllocator(IDirect3DDevice7* device, SIZE maxSize, bool pow2Textures);

    STDMETHODIMP ChangeDevice(IUnknown* device) override;

protected:
    bool Alloc(bool isStatic, ISubPic** out) override;

private:
    CComPtr<IDirect3DDevice7> m_pD3DDev;
    SIZE m_maxsize;
};
