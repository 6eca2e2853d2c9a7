// The DirectDraw 7 presenters: the base keeps a clipped primary surface on the video window, a back
// buffer of the desktop size with a Direct3D 7 HAL device and the frame's surface; each paint composes
// frame and subtitles in the back buffer and blits the window's part to the screen. The VMR-7,
// RealMedia and QuickTime presenters differ in where the frame comes from.
#pragma once

#include <graph/presenters/allocator_presenters.h>

#include <d3d.h>
#include <ddraw.h>
#include <strmif.h>

namespace DSObjects {

// A colour fill of the whole surface, waiting for the blitter.
HRESULT ColourFill(IDirectDrawSurface7* surface, DWORD colour);

// Derived presenters plug in through three virtual steps: ResetDevice, AllocateVideoSurfaces and
// ReleaseVideoSurfaces. The engine presenters handle surfaces of their own in the last two and
// then call this class's version, so an override that drops the base call leaves the shared frame
// surface unmade or unreleased.
class CDX7AllocatorPresenter : public ISubPicAllocatorPresenterImpl {
public:
    CDX7AllocatorPresenter(HWND window, const PresenterSettingsSource& settings, HRESULT& hr);
    ~CDX7AllocatorPresenter() override;

    // Leaves the out pointer untouched, so a caller has to test the result before using it.
    // CVMR7AllocatorPresenter overrides this; the engine presenters keep the refusal, because
    // their frames are pushed in through Blt and DrawFrame.
    STDMETHODIMP CreateRendererFilter(IUnknown** renderer) override { return E_NOTIMPL; }
    STDMETHODIMP_(bool) PaintFrame(bool all) override;
    STDMETHODIMP CaptureFrameBitmap(BYTE* buffer, DWORD* size) override;

    // Returned without an added reference: the pointer is good only while the presenter keeps this
    // back buffer, and the caller must not release it.
    IDirectDrawSurface7* BackBuffer() const { return m_pBackBuffer; }

protected:
    virtual HRESULT ResetDevice();
    virtual HRESULT AllocateVideoSurfaces();
    virtual void ReleaseVideoSurfaces();

    HRESULT DrawTexture(const Vector3 corners[4], const RECT& src);
    // An RGB surface of the native size in video memory (or as the caps say); 32 or 16 (5-6-5) bits.
    HRESULT CreateRgbSurface(DWORD caps, int bits, IDirectDrawSurface7** out);
    // Fills the surface black and writes the notice; false when the surface gives no DC.
    bool WriteUnsupported(IDirectDrawSurface7* surface, const wchar_t* text);

    const PresenterSettingsSource m_settings;
    SIZE m_ScreenSize = {0, 0};
    // Members are destroyed in reverse order of declaration, so whatever is still held at the end
    // goes surfaces first, then the device, and the DirectDraw object last.
    CComPtr<IDirectDraw7> m_pDD;
    CComPtr<IDirect3D7> m_pD3D;
    CComPtr<IDirect3DDevice7> m_pD3DDev;
    CComPtr<IDirectDrawSurface7> m_pPrimary, m_pBackBuffer;
    // The engine presenters blit their converted frames onto m_pVideoSurface and refuse a frame
    // while it is null.
    CComPtr<IDirectDrawSurface7> m_pVideoTexture, m_pVideoSurface;
};

// One object plays three VMR-7 roles: it hands out the surfaces, takes the finished images and
// answers as the windowless control.
class CVMR7AllocatorPresenter : public CDX7AllocatorPresenter,
                                public IVMRSurfaceAllocator,
                                public IVMRImagePresenter,
                                public IVMRWindowlessControl {
public:
    CVMR7AllocatorPresenter(HWND window, const PresenterSettingsSource& settings, HRESULT& hr);
    ~CVMR7AllocatorPresenter() override;

    // Every interface base brings its own IUnknown methods. The macro defines one set for all of
    // them that forwards to the owner, so they share a single reference count.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP CreateRendererFilter(IUnknown** renderer) override;

    // IVMRSurfaceAllocator
    STDMETHODIMP AllocateSurface(DWORD_PTR id, VMRALLOCATIONINFO* info, DWORD* buffers,
                                 IDirectDrawSurface7** surface) override;
    STDMETHODIMP FreeSurface(DWORD_PTR id) override;
    STDMETHODIMP PrepareSurface(DWORD_PTR id, IDirectDrawSurface7* surface, DWORD flags) override;
    STDMETHODIMP AdviseNotify(IVMRSurfaceAllocatorNotify* notify) override;
    // IVMRImagePresenter
    STDMETHODIMP StartPresenting(DWORD_PTR id) override;
    STDMETHODIMP StopPresenting(DWORD_PTR id) override;
    STDMETHODIMP PresentImage(DWORD_PTR id, VMRPRESENTATIONINFO* info) override;
    // IVMRWindowlessControl
    STDMETHODIMP GetNativeVideoSize(LONG* w, LONG* h, LONG* arw, LONG* arh) override;
    // The E_NOTIMPL methods here do not write to their arguments, so a caller must check the
    // result before it reads an out value.
    STDMETHODIMP GetMinIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMaxIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetVideoPosition(const LPRECT, const LPRECT) override { return E_NOTIMPL; }
    STDMETHODIMP GetVideoPosition(RECT* src, RECT* dst) override;
    STDMETHODIMP GetAspectRatioMode(DWORD* mode) override;
    STDMETHODIMP SetAspectRatioMode(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetVideoClippingWindow(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP RepaintVideo(HWND, HDC) override { return E_NOTIMPL; }
    STDMETHODIMP DisplayModeChanged() override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentImage(BYTE**) override { return E_NOTIMPL; }
    STDMETHODIMP SetBorderColor(COLORREF) override { return E_NOTIMPL; }
    STDMETHODIMP GetBorderColor(COLORREF* colour) override;
    STDMETHODIMP SetColorKey(COLORREF) override { return E_NOTIMPL; }
    STDMETHODIMP GetColorKey(COLORREF*) override { return E_NOTIMPL; }

protected:
    HRESULT ResetDevice() override;
    void ReleaseVideoSurfaces() override;

private:
    CComPtr<IVMRSurfaceAllocator> m_pSA;
    CComPtr<IVMRSurfaceAllocatorNotify> m_pIVMRSurfAllocNotify;
};

// BeginOptimizedBlt sets the frame size and makes the surfaces, and Blt then converts and shows
// each frame. Until that first call has succeeded there is no offscreen surface and Blt fails.
class CRM7AllocatorPresenter : public CDX7AllocatorPresenter, public IRMAVideoSurface {
public:
    CRM7AllocatorPresenter(HWND window, const PresenterSettingsSource& settings, HRESULT& hr)
        : CDX7AllocatorPresenter(window, settings, hr) {}
    ~CRM7AllocatorPresenter() override;
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP Blt(UCHAR* image, RMABitmapInfoHeader* info, RMARect& dst, RMARect& src) override;
    STDMETHODIMP BeginOptimizedBlt(RMABitmapInfoHeader* info) override;
    // The optimized route is refused as a whole, in line with BeginOptimizedBlt, which returns
    // E_NOTIMPL even when its surfaces were made.
    STDMETHODIMP OptimizedBlt(UCHAR*, RMARect&, RMARect&) override { return E_NOTIMPL; }
    STDMETHODIMP EndOptimizedBlt() override { return E_NOTIMPL; }
    STDMETHODIMP GetOptimizedFormat(ULONG&) override { return E_NOTIMPL; }
    STDMETHODIMP GetPreferredFormat(ULONG& type) override;

protected:
    HRESULT AllocateVideoSurfaces() override;
    void ReleaseVideoSurfaces() override;

private:
    // The first is the RGB staging surface, which also carries the notice for unsupported formats.
    // The second stays null when the hardware cannot blit YUY2 to RGB, and Blt reads that null as
    // the order to convert in software.
    CComPtr<IDirectDrawSurface7> m_pVideoSurfaceOff, m_pVideoSurfaceYUY2;
};

// SetFrameFormat has to succeed before DrawFrame: it fixes the size of the staging surface, and a
// bitmap that does not match it is replaced by the notice.
class CQT7AllocatorPresenter : public CDX7AllocatorPresenter, public IQTVideoSurface {
public:
    CQT7AllocatorPresenter(HWND window, const PresenterSettingsSource& settings, HRESULT& hr)
        : CDX7AllocatorPresenter(window, settings, hr) {}
    ~CQT7AllocatorPresenter() override;
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP SetFrameFormat(const BITMAP& bitmap) override;
    STDMETHODIMP DrawFrame(const BITMAP& bitmap) override;

protected:
    HRESULT AllocateVideoSurfaces() override;
    void ReleaseVideoSurfaces() override;

private:
    CComPtr<IDirectDrawSurface7> m_pVideoSurfaceOff;
};

}  // namespace DSObjects
