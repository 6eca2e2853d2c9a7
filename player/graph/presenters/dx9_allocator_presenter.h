// The Direct3D 9 presenters: the base owns a windowed device on the video window and the frame's
// surfaces, draws the frame scaled (and, as a texture, rotated) into the back buffer, blends the
// subtitle picture and presents; the VMR-9, RealMedia and QuickTime presenters differ in where the
// frame comes from.
#pragma once

#include <graph/presenters/allocator_presenters.h>

#include "capture_bitmap.h"
#include "window_drawable.h"

#include <d3d9.h>
#include <vmr9.h>

#include <vector>

namespace DSObjects {

// Filter of the textured draw for a "UseDX9" value: no resizer program is drawn, so every value but
// nearest (0) draws bilinear.
D3DTEXTUREFILTERTYPE TexturedDrawFilter(int useDX9);
// Clips a StretchRect pair to a surface of `bounds`, moving source edges in proportion; false when
// nothing is left to copy.
bool ClipStretchRects(RECT& src, RECT& dst, SIZE bounds);
// The up to four bands of `area` outside `covered` (above, below, left, right); returns their count.
int BandsOutside(const RECT& area, const RECT& covered, D3DRECT bands[4]);

class CDX9AllocatorPresenter : public ISubPicAllocatorPresenterImpl {
public:
    CDX9AllocatorPresenter(HWND window, const PresenterSettingsSource& settings, HRESULT& hr);
    ~CDX9AllocatorPresenter() override;

    STDMETHODIMP CreateRendererFilter(IUnknown** renderer) override { return E_NOTIMPL; }
    STDMETHODIMP_(void) SetWindowAndVideoRects(RECT window, RECT video) override;
    STDMETHODIMP_(bool) PaintFrame(bool all) override;
    STDMETHODIMP CaptureFrameBitmap(BYTE* buffer, DWORD* size) override;
    STDMETHODIMP AddPixelShader(LPCSTR source, LPCSTR profile) override;

    size_t PixelShaderCount() const { return m_pPixelShaders.size(); }
    IDirect3DDevice9* Device() const { return m_pD3DDev; }

protected:
    virtual HRESULT ResetDevice();
    virtual HRESULT AllocateVideoSurfaces();
    virtual void ReleaseVideoSurfaces();

    UINT AdapterForWindow() const;
    // The aspect from a renderer's frame; posts the video-rectangle update when the corrected size changes.
    void UpdateAspect(SIZE aspect);
    void UpdateFrameRate(REFERENCE_TIME start, REFERENCE_TIME stop);

    const PresenterSettingsSource m_settings;
    SIZE m_ScreenSize = {0, 0};
    bool m_fVMRSyncFix = false;
    CComPtr<IDirect3D9> m_pD3D;
    CComPtr<IDirect3DDevice9> m_pD3DDev;
    CComPtr<IDirect3DTexture9> m_pVideoTexture[3];
    CComPtr<IDirect3DSurface9> m_pVideoSurface[3];
    std::vector<CComPtr<IDirect3DPixelShader9>> m_pPixelShaders;
    D3DTEXTUREFILTERTYPE m_filter = D3DTEXF_NONE;
    D3DFORMAT m_BackBufferFormat = D3DFMT_X8R8G8B8;
    D3DCAPS9 m_caps = {};

private:
    WindowDrawableSize m_drawable;

    void ClearOutside(const RECT& area, const RECT& covered);
    void DrawTexture(IDirect3DTexture9* texture, const Vector3 corners[4], D3DTEXTUREFILTERTYPE filter);
    IDirect3DTexture9* RunPixelShaders();
};

class CVMR9AllocatorPresenter : public CDX9AllocatorPresenter,
                                public IVMRSurfaceAllocator9,
                                public IVMRImagePresenter9,
                                public IVMRWindowlessControl9 {
public:
    CVMR9AllocatorPresenter(HWND window, const PresenterSettingsSource& settings, HRESULT& hr);
    ~CVMR9AllocatorPresenter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP CreateRendererFilter(IUnknown** renderer) override;

    // IVMRSurfaceAllocator9
    STDMETHODIMP InitializeDevice(DWORD_PTR id, VMR9AllocationInfo* info, DWORD* count) override;
    STDMETHODIMP TerminateDevice(DWORD_PTR id) override;
    STDMETHODIMP GetSurface(DWORD_PTR id, DWORD index, DWORD flags, IDirect3DSurface9** surface) override;
    STDMETHODIMP AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) override;
    // IVMRImagePresenter9
    STDMETHODIMP StartPresenting(DWORD_PTR id) override;
    STDMETHODIMP StopPresenting(DWORD_PTR id) override;
    STDMETHODIMP PresentImage(DWORD_PTR id, VMR9PresentationInfo* info) override;
    // IVMRWindowlessControl9
    STDMETHODIMP GetNativeVideoSize(LONG* w, LONG* h, LONG* arw, LONG* arh) override;
    STDMETHODIMP GetMinIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMaxIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetVideoPosition(const RECT*, const RECT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetVideoPosition(RECT* src, RECT* dst) override;
    STDMETHODIMP GetAspectRatioMode(DWORD* mode) override;
    STDMETHODIMP SetAspectRatioMode(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetVideoClippingWindow(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP RepaintVideo(HWND, HDC) override { return E_NOTIMPL; }
    STDMETHODIMP DisplayModeChanged() override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentImage(BYTE**) override { return E_NOTIMPL; }
    STDMETHODIMP SetBorderColor(COLORREF) override { return E_NOTIMPL; }
    STDMETHODIMP GetBorderColor(COLORREF* colour) override;

    // Ctrl held while a stream connects refuses YV12 and I420 surfaces; a seam for tests.
    static bool (*ControlKeyHeld)();

protected:
    HRESULT ResetDevice() override;
    void ReleaseVideoSurfaces() override;

private:
    CComPtr<IVMRSurfaceAllocatorNotify9> m_pIVMRSurfAllocNotify;
    std::vector<IDirect3DSurface9*> m_pSurfaces;  // owned references, from the notify's helper
    bool m_fFirstFramePresented = false;
};

// The surfaces the RealMedia and QuickTime engines draw into, converted by our own row converters.
class CRM9AllocatorPresenter : public CDX9AllocatorPresenter, public IRMAVideoSurface {
public:
    CRM9AllocatorPresenter(HWND window, const PresenterSettingsSource& settings, HRESULT& hr)
        : CDX9AllocatorPresenter(window, settings, hr) {}
    ~CRM9AllocatorPresenter() override;
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP Blt(UCHAR* image, RMABitmapInfoHeader* info, RMARect& dst, RMARect& src) override;
    STDMETHODIMP BeginOptimizedBlt(RMABitmapInfoHeader* info) override;
    STDMETHODIMP OptimizedBlt(UCHAR*, RMARect&, RMARect&) override { return E_NOTIMPL; }
    STDMETHODIMP EndOptimizedBlt() override { return E_NOTIMPL; }
    STDMETHODIMP GetOptimizedFormat(ULONG&) override { return E_NOTIMPL; }
    STDMETHODIMP GetPreferredFormat(ULONG& type) override;

protected:
    HRESULT AllocateVideoSurfaces() override;
    void ReleaseVideoSurfaces() override;

private:
    CComPtr<IDirect3DSurface9> m_pVideoSurfaceOff, m_pVideoSurfaceYUY2;
};

class CQT9AllocatorPresenter : public CDX9AllocatorPresenter, public IQTVideoSurface {
public:
    CQT9AllocatorPresenter(HWND window, const PresenterSettingsSource& settings, HRESULT& hr)
        : CDX9AllocatorPresenter(window, settings, hr) {}
    ~CQT9AllocatorPresenter() override;
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP SetFrameFormat(const BITMAP& bitmap) override;
    STDMETHODIMP DrawFrame(const BITMAP& bitmap) override;

protected:
    HRESULT AllocateVideoSurfaces() override;
    void ReleaseVideoSurfaces() override;

private:
    CComPtr<IDirect3DSurface9> m_pVideoSurfaceOff;
};

}  // namespace DSObjects
