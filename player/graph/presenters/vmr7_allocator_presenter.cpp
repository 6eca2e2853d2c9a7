/*
 * Sits between the VMR-7 renderer and the DirectDraw presenter base: it makes the renderer in
 * renderless mode and serves as its allocator and image presenter. CreateRendererFilter introduces
 * the two to each other, AllocateSurface lets the wrapped allocator m_pSA make the renderer's
 * surface and then has the base make the presenter's own, and PresentImage copies from the first
 * to the second and paints. AllocateSurface fails until AdviseNotify has stored the renderer's
 * notify interface. Size and aspect ratio are written under the object's lock.
 */
#include "dx7_allocator_presenter.h"
#include "subtitle_chain.h"

namespace DSObjects {

CVMR7AllocatorPresenter::CVMR7AllocatorPresenter(HWND window, const PresenterSettingsSource& settings, HRESULT& hr)
    : CDX7AllocatorPresenter(window, settings, hr) {
    // A base failure leaves m_pSA null, so later code, the destructor's path included, has to test
    // it.
    if (FAILED(hr)) return;
    if (FAILED(CoCreateInstance(CLSID_AllocPresenter, nullptr, CLSCTX_ALL, IID_IVMRSurfaceAllocator,
                                reinterpret_cast<void**>(&m_pSA))) ||
        !m_pSA)
        hr = E_FAIL;
}

CVMR7AllocatorPresenter::~CVMR7AllocatorPresenter() {
    // The surfaces go first: freeing them needs m_pSA, which the next line drops.
    CVMR7AllocatorPresenter::ReleaseVideoSurfaces();
    m_pSA.Release();
    m_pIVMRSurfAllocNotify.Release();
}

STDMETHODIMP CVMR7AllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IVMRSurfaceAllocator) return GetInterface(static_cast<IVMRSurfaceAllocator*>(this), ppv);
    if (riid == IID_IVMRImagePresenter) return GetInterface(static_cast<IVMRImagePresenter*>(this), ppv);
    if (riid == IID_IVMRWindowlessControl) return GetInterface(static_cast<IVMRWindowlessControl*>(this), ppv);
    return CDX7AllocatorPresenter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CVMR7AllocatorPresenter::ResetDevice() {
    HRESULT hr = CDX7AllocatorPresenter::ResetDevice();
    // The renderer holds the device it was given in AdviseNotify, so after a successful reset it
    // must be told of the new one and its monitor.
    if (SUCCEEDED(hr) && m_pIVMRSurfAllocNotify)
        m_pIVMRSurfAllocNotify->ChangeDDrawDevice(m_pDD, MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST));
    return hr;
}

void CVMR7AllocatorPresenter::ReleaseVideoSurfaces() {
    CAutoLock lock(this);
    if (m_pSA) m_pSA->FreeSurface(kPresenterUserId);
    CDX7AllocatorPresenter::ReleaseVideoSurfaces();
}

// Under Wine the renderless VMR-7 refuses its allocator (E_NOTIMPL) and its graph then crashes: the
// failure here must stop the renderer before anything connects to it.
STDMETHODIMP CVMR7AllocatorPresenter::CreateRendererFilter(IUnknown** renderer) {
    CheckPointer(renderer, E_POINTER);
    *renderer = nullptr;
    // Until Detach hands the reference to the caller, an early return releases the filter and
    // leaves *renderer null.
    CComPtr<IBaseFilter> filter;
    if (FAILED(filter.CoCreateInstance(CLSID_VideoMixingRenderer))) return E_FAIL;
    CComPtr<IVMRFilterConfig> config;
    if (FAILED(filter->QueryInterface(IID_IVMRFilterConfig, reinterpret_cast<void**>(&config))) || !config ||
        FAILED(config->SetRenderingMode(VMRMode_Renderless)))
        return E_FAIL;
    CComPtr<IVMRSurfaceAllocatorNotify> notify;
    if (FAILED(filter->QueryInterface(IID_IVMRSurfaceAllocatorNotify, reinterpret_cast<void**>(&notify))) || !notify)
        return E_FAIL;
    // The renderer passes this id back in its allocator calls; ReleaseVideoSurfaces frees under
    // the same id.
    if (FAILED(notify->AdviseSurfaceAllocator(kPresenterUserId, static_cast<IVMRSurfaceAllocator*>(this))))
        return E_FAIL;
    if (FAILED(AdviseNotify(notify))) return E_FAIL;
    *renderer = filter.Detach();
    return S_OK;
}

STDMETHODIMP CVMR7AllocatorPresenter::AllocateSurface(DWORD_PTR id, VMRALLOCATIONINFO* info, DWORD* buffers,
                                                      IDirectDrawSurface7** surface) {
    CheckPointer(info, E_POINTER);
    CheckPointer(buffers, E_POINTER);
    CheckPointer(surface, E_POINTER);
    if (!m_pIVMRSurfAllocNotify || !m_pSA) return E_FAIL;
    // The old surfaces are gone from here on, even if the new request is then refused.
    ReleaseVideoSurfaces();
    // Depths up to 15 bits, such as 8-bit palette video, are refused; 16 bits and more go on.
    if (!info->lpHdr || info->lpHdr->biBitCount <= 15) return E_FAIL;
    HRESULT hr = m_pSA->AllocateSurface(id, info, buffers, surface);
    if (FAILED(hr)) return hr;
    {
        CAutoLock lock(this);
        // A bitmap height is negative for top-down rows, so -480 has to be stored as 480.
        m_NativeVideoSize = SIZE{labs(info->lpHdr->biWidth), labs(info->lpHdr->biHeight)};
        m_AspectRatio = m_NativeVideoSize;
        // An aspect ratio with a zero or negative side would break the later divisions; the plain
        // picture size stands in for it.
        if (info->szAspectRatio.cx > 0 && info->szAspectRatio.cy > 0) m_AspectRatio = info->szAspectRatio;
    }
    if (FAILED(hr = AllocateVideoSurfaces())) return hr;
    // A trial blit decides whether this surface kind can reach ours; otherwise the renderer tries another.
    hr = m_pVideoSurface->Blt(nullptr, *surface, nullptr, DDBLT_WAIT, nullptr);
    if (FAILED(hr)) {
        ReleaseVideoSurfaces();
        return hr;
    }
    // Wipes the content of the trial blit, so that it is not shown as a picture.
    ColourFill(m_pVideoSurface, 0);
    return S_OK;
}

STDMETHODIMP CVMR7AllocatorPresenter::FreeSurface(DWORD_PTR) {
    ReleaseVideoSurfaces();
    return S_OK;
}

STDMETHODIMP CVMR7AllocatorPresenter::PrepareSurface(DWORD_PTR, IDirectDrawSurface7* surface, DWORD) {
    return surface ? S_OK : E_POINTER;
}

STDMETHODIMP CVMR7AllocatorPresenter::AdviseNotify(IVMRSurfaceAllocatorNotify* notify) {
    CAutoLock lock(this);
    // Null ends the connection: the old reference is released and nothing else is done.
    m_pIVMRSurfAllocNotify = notify;
    if (!notify) return S_OK;
    HRESULT hr = notify->SetDDrawDevice(m_pDD, MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST));
    if (FAILED(hr)) return hr;
    return m_pSA ? m_pSA->AdviseNotify(notify) : E_FAIL;
}

STDMETHODIMP CVMR7AllocatorPresenter::StartPresenting(DWORD_PTR) { return m_pD3DDev ? S_OK : E_FAIL; }

STDMETHODIMP CVMR7AllocatorPresenter::StopPresenting(DWORD_PTR) { return S_OK; }

STDMETHODIMP CVMR7AllocatorPresenter::PresentImage(DWORD_PTR, VMRPRESENTATIONINFO* info) {
    CheckPointer(info, E_POINTER);
    CheckPointer(info->lpSurf, E_POINTER);
    {
        CAutoLock lock(this);
        if (m_pVideoSurface) m_pVideoSurface->Blt(nullptr, info->lpSurf, nullptr, DDBLT_WAIT, nullptr);
        // Times are in 100 ns units: a picture lasting 400000 gives 10000000 / 400000 = 25 frames
        // a second. Equal or reversed times would give a division by zero or a negative rate, so
        // the last rate stays.
        if (info->rtEnd > info->rtStart) {
            m_fps = 10000000.0 / static_cast<double>(info->rtEnd - info->rtStart);
            if (m_pSubPicQueue) m_pSubPicQueue->SetFPS(m_fps);
        }
        LONG width = m_NativeVideoSize.cx;
        // The height is kept and the width follows the aspect ratio: 720x576 at 16:9 gives 16 *
        // 576 / 9 = 1024. The product is taken in 64 bits so that large ratios do not overflow.
        if (info->szAspectRatio.cx > 0 && info->szAspectRatio.cy > 0)
            width = static_cast<LONG>(static_cast<LONGLONG>(info->szAspectRatio.cx) * m_NativeVideoSize.cy /
                                      info->szAspectRatio.cy);
        const SIZE current = QueryVideoSize(true);
        if (width != current.cx || m_NativeVideoSize.cy != current.cy) {
            m_AspectRatio = info->szAspectRatio;
            if (HWND main = PresenterMainWindow(m_hWnd)) PostMessage(main, kVideoRectUpdateMessage, 0, 0);
        }
    }
    // Painting comes after the block above has given up its lock.
    PaintFrame(true);
    return S_OK;
}

// The width returned is the one corrected for aspect ratio, not the stored one, by the same sum as
// in PresentImage. Callers may pass null for what they do not need.
STDMETHODIMP CVMR7AllocatorPresenter::GetNativeVideoSize(LONG* w, LONG* h, LONG* arw, LONG* arh) {
    LONG width = m_NativeVideoSize.cx;
    if (m_AspectRatio.cx > 0 && m_AspectRatio.cy > 0)
        width = static_cast<LONG>(static_cast<LONGLONG>(m_AspectRatio.cx) * m_NativeVideoSize.cy / m_AspectRatio.cy);
    if (w) *w = width;
    if (h) *h = m_NativeVideoSize.cy;
    if (arw) *arw = m_AspectRatio.cx;
    if (arh) *arh = m_AspectRatio.cy;
    return S_OK;
}

STDMETHODIMP CVMR7AllocatorPresenter::GetVideoPosition(RECT* src, RECT* dst) {
    LONG width = 0;
    GetNativeVideoSize(&width, nullptr, nullptr, nullptr);
    if (src) *src = RECT{0, 0, width, m_NativeVideoSize.cy};
    if (dst) *dst = m_VideoRect;
    return S_OK;
}

STDMETHODIMP CVMR7AllocatorPresenter::GetAspectRatioMode(DWORD* mode) {
    CheckPointer(mode, E_POINTER);
    *mode = 0;
    return S_OK;
}

STDMETHODIMP CVMR7AllocatorPresenter::GetBorderColor(COLORREF* colour) {
    CheckPointer(colour, E_POINTER);
    *colour = 0;
    return S_OK;
}

}  // namespace DSObjects
