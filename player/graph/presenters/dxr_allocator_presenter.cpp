/*
 * Wraps an outside renderer as a presenter by COM aggregation and draws subtitles onto its frames.
 * CreateRendererFilter makes the renderer and hands it a callback; the renderer then passes its
 * device through AttachDevice, which builds the subtitle chain, and asks for a blend through
 * RenderSubtitles. Size, position and capture requests are forwarded to the renderer's own
 * interfaces. The callback can outlive the presenter, so its back pointer is guarded by its lock
 * and cleared on teardown.
 */
#include "dxr_allocator_presenter.h"

#include <subtitles/subpic/dx9_sub_pic.h>

#include <control.h>

#include "subtitle_chain.h"

namespace DSObjects {

const CLSID CLSID_DXRRenderer = {0x760A8F35, 0x97E7, 0x479D, {0xAA, 0xF5, 0xDA, 0x9E, 0xFF, 0x95, 0xD7, 0x51}};
CLSID CDXRAllocatorPresenter::RendererClsid = CLSID_DXRRenderer;

STDMETHODIMP CDXRAllocatorPresenter::CSubRenderCallback::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == __uuidof(ISubRenderCallback)) return GetInterface(static_cast<ISubRenderCallback*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The lock is held through SetDevice, so the presenter cannot detach itself in the middle of the
// call; after it has, the renderer gets E_UNEXPECTED.
STDMETHODIMP CDXRAllocatorPresenter::CSubRenderCallback::AttachDevice(IDirect3DDevice9* device) {
    CAutoLock lock(this);
    return m_pDXRAP ? m_pDXRAP->SetDevice(device) : E_UNEXPECTED;
}

STDMETHODIMP CDXRAllocatorPresenter::CSubRenderCallback::RenderSubtitles(REFERENCE_TIME start, int left, int top,
                                                                         int right, int bottom, int width, int height) {
    CAutoLock lock(this);
    return m_pDXRAP ? m_pDXRAP->Render(start, left, top, right, bottom, width, height) : E_UNEXPECTED;
}

CDXRAllocatorPresenter::CDXRAllocatorPresenter(HWND window, const PresenterSettingsSource& settings, HRESULT& hr)
    : ISubPicAllocatorPresenterImpl(window, hr), m_settings(settings) {}

CDXRAllocatorPresenter::~CDXRAllocatorPresenter() {
    // Detaching comes first: SetDXRAP waits for a running callback to finish, and later ones no
    // longer reach the members released below.
    if (m_pCallback) m_pCallback->SetDXRAP(nullptr);
    m_pSubPicQueue.Release();
    m_pAllocator.Release();
    if (m_pDXR) m_pDXR->Release();
    m_pSRCB.Release();
}

STDMETHODIMP CDXRAllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    // The renderer is asked first, so its interfaces win over the presenter's. IUnknown is kept
    // out because an aggregate must show a single identity, that of its outer object.
    if (riid != IID_IUnknown && m_pDXR && SUCCEEDED(m_pDXR->QueryInterface(riid, ppv)) && *ppv) return S_OK;
    return ISubPicAllocatorPresenterImpl::NonDelegatingQueryInterface(riid, ppv);
}

// Works once per presenter; a second call returns E_UNEXPECTED while a renderer is held. The
// caller receives the presenter itself, and a query on it for a filter interface reaches the
// renderer through NonDelegatingQueryInterface.
STDMETHODIMP CDXRAllocatorPresenter::CreateRendererFilter(IUnknown** renderer) {
    CheckPointer(renderer, E_POINTER);
    if (m_pDXR) return E_UNEXPECTED;
    IUnknown* owner = GetOwner();
    // COM requires IID_IUnknown when an outer object is passed; the pointer returned is the inner,
    // non-delegating one, whose Release really counts on the renderer.
    if (FAILED(CoCreateInstance(RendererClsid, owner, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&m_pDXR))) ||
        !m_pDXR) {
        m_pDXR = nullptr;
        return E_FAIL;
    }
    ISubRenderHost* host = nullptr;
    if (FAILED(m_pDXR->QueryInterface(__uuidof(ISubRenderHost), reinterpret_cast<void**>(&host))) || !host) {
        m_pDXR->Release();
        m_pDXR = nullptr;
        return E_FAIL;
    }
    m_pCallback = new CSubRenderCallback(this);
    // A new CUnknown starts with a count of zero; this assignment takes the reference that keeps
    // the callback alive.
    m_pSRCB = static_cast<ISubRenderCallback*>(m_pCallback);
    HRESULT hr = host->AttachCallback(m_pSRCB);
    // The aggregated host's interface counts on this presenter, not the renderer.
    host->Release();
    if (FAILED(hr)) {
        // The host may have kept a reference despite failing, so the callback is cut off before
        // the renderer goes.
        m_pCallback->SetDXRAP(nullptr);
        m_pDXR->Release();
        m_pDXR = nullptr;
        return E_FAIL;
    }
    *renderer = static_cast<ISubPicAllocatorPresenter*>(this);
    (*renderer)->AddRef();
    return S_OK;
}

// The size stays {0, 0} when there is no renderer or it lacks the interface asked for.
STDMETHODIMP_(SIZE) CDXRAllocatorPresenter::QueryVideoSize(bool aspectCorrected) {
    SIZE size = {0, 0};
    if (!m_pDXR) return size;
    if (aspectCorrected) {
        CComPtr<IBasicVideo2> bv;
        if (SUCCEEDED(m_pDXR->QueryInterface(IID_IBasicVideo2, reinterpret_cast<void**>(&bv))) && bv)
            bv->GetPreferredAspectRatio(&size.cx, &size.cy);
    } else {
        CComPtr<IBasicVideo> bv;
        if (SUCCEEDED(m_pDXR->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&bv))) && bv)
            bv->GetVideoSize(&size.cx, &size.cy);
    }
    return size;
}

// Only the renderer is moved here; the base's rectangles are set for each frame in Render. Edges
// become sizes: left 10 and right 650 give a width of 640.
STDMETHODIMP_(void) CDXRAllocatorPresenter::SetWindowAndVideoRects(RECT window, RECT video) {
    if (!m_pDXR) return;
    CComPtr<IBasicVideo> bv;
    if (SUCCEEDED(m_pDXR->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&bv))) && bv) {
        bv->SetDefaultSourcePosition();
        bv->SetDestinationPosition(video.left, video.top, video.right - video.left, video.bottom - video.top);
    }
    CComPtr<IVideoWindow> vw;
    if (SUCCEEDED(m_pDXR->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&vw))) && vw)
        vw->SetWindowPosition(window.left, window.top, window.right - window.left, window.bottom - window.top);
}

STDMETHODIMP CDXRAllocatorPresenter::CaptureFrameBitmap(BYTE* buffer, DWORD* size) {
    CheckPointer(size, E_POINTER);
    CComPtr<IBasicVideo> bv;
    if (!m_pDXR || FAILED(m_pDXR->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&bv))) || !bv)
        return E_NOTIMPL;
    // IBasicVideo takes a null buffer as a question for the size needed, so only `size` is checked
    // above.
    return bv->GetCurrentImage(reinterpret_cast<long*>(size), reinterpret_cast<long*>(buffer));
}

HRESULT CDXRAllocatorPresenter::SetDevice(IDirect3DDevice9* device) {
    CheckPointer(device, E_POINTER);
    const PresenterSettings settings = ReadSettings(m_settings);
    const SIZE maxSize = MaxSubPicSize(settings.subMaxRes, SIZE{1024, 768});
    // Pictures queued for the earlier device are dropped before an allocator for the new one is
    // made.
    m_pSubPicQueue.Release();
    return RebuildSubtitleChain(
        device, [&]() -> ISubPicAllocator* { return new CDX9SubPicAllocator(device, maxSize, settings.SubPow); },
        m_SubPicProvider, settings, m_pAllocator, m_pSubPicQueue);
}

// Runs under the callback's lock. The rectangles and the time are stored first because BlendSubPic
// is given neither; the window is the render target, with its origin at 0,0.
HRESULT CDXRAllocatorPresenter::Render(REFERENCE_TIME start, int left, int top, int right, int bottom, int width,
                                       int height) {
    ISubPicAllocatorPresenterImpl::SetWindowAndVideoRects(RECT{0, 0, width, height}, RECT{left, top, right, bottom});
    SetStreamTime(start);
    BlendSubPic(width, height, nullptr);
    return S_OK;
}

}  // namespace DSObjects
