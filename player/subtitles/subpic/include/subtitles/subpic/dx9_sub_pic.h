// Subpictures in Direct3D 9 textures and their allocator: providers draw into the system-memory static
// subpicture, UpdateTexture moves the drawn part into a video-memory texture, and AlphaBlt draws that
// texture as one premultiplied quad onto the device's render target.
#pragma once

#include <subtitles/subpic/sub_pic_impl.h>
#include <subtitles/subpic/sub_pic_sizes.h>

#include <d3d9.h>

class CDX9SubPic : public ISubPicImpl {
public:
    explicit CDX9SubPic(IDirect3DSurface9* surface);

    STDMETHODIMP_(void*) GetObject() override;
    STDMETHODIMP GetDesc(SubPicDesc& desc) override;
    STDMETHODIMP CopyTo(ISubPic* dst) override;
    STDMETHODIMP ClearDirtyRect(DWORD colour) override;
    STDMETHODIMP Lock(SubPicDesc& desc) override;
    STDMETHODIMP Unlock(RECT* dirty) override;
    STDMETHODIMP AlphaBlt(const RECT* src, const RECT* dst, SubPicDesc* target) override;

private:
    CComPtr<IDirect3DSurface9> m_pSurface;
};

class CDX9SubPicAllocator : public ISubPicAllocatorImpl, public CCritSec {
public:
    CDX9SubPicAllocator(IDirect3DDevice9* device, SIZE maxSize, bool pow2Textures);

    STDMETHODIMP ChangeDevice(IUnknown* device) override;

protected:
    bool Alloc(bool isStatic, ISubPic** out) override;

private:
    CComPtr<IDirect3DDevice9> m_pD3DDev;
    SIZE m_maxsize;
};
