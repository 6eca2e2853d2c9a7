#include "dx9_allocator_presenter.h"
#include "outer_vmr9.h"

#include <algorithm>

namespace DSObjects {

static bool RealControlKeyHeld() { return GetAsyncKeyState(VK_CONTROL) < 0; }
bool (*CVMR9AllocatorPresenter::ControlKeyHeld)() = &RealControlKeyHeld;

CVMR9AllocatorPresenter::CVMR9AllocatorPresenter(HWND window, const PresenterSettingsSource& settings, HRESULT& hr)
    : CDX9AllocatorPresenter(window, settings, hr) {}

CVMR9AllocatorPresenter::~CVMR9AllocatorPresenter() {
    CVMR9AllocatorPresenter::ReleaseVideoSurfaces();
    m_pIVMRSurfAllocNotify.Release();
}

STDMETHODIMP CVMR9AllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IVMRSurfaceAllocator9) return GetInterface(static_cast<IVMRSurfaceAllocator9*>(this), ppv);
    if (riid == IID_IVMRImagePresenter9) return GetInterface(static_cast<IVMRImagePresenter9*>(this), ppv);
    if (riid == IID_IVMRWindowlessControl9) return GetInterface(static_cast<IVMRWindowlessControl9*>(this), ppv);
    return CDX9AllocatorPresenter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CVMR9AllocatorPresenter::ResetDevice() {
    HRESULT hr = CDX9AllocatorPresenter::ResetDevice();
    if (SUCCEEDED(hr) && m_pIVMRSurfAllocNotify)
        m_pIVMRSurfAllocNotify->ChangeD3DDevice(m_pD3DDev, m_pD3D->GetAdapterMonitor(AdapterForWindow()));
    return hr;
}

void CVMR9AllocatorPresenter::ReleaseVideoSurfaces() {
    CAutoLock lock(this);
    for (IDirect3DSurface9* s : m_pSurfaces)
        if (s) s->Release();
    m_pSurfaces.clear();
    CDX9AllocatorPresenter::ReleaseVideoSurfaces();
}

STDMETHODIMP CVMR9AllocatorPresenter::CreateRendererFilter(IUnknown** renderer) {
    CheckPointer(renderer, E_POINTER);
    *renderer = nullptr;
    auto* made = new COuterVMR9(L"COuterVMR9", nullptr);
    CComPtr<IBaseFilter> filter;
    made->NonDelegatingAddRef();
    HRESULT hr = made->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    made->NonDelegatingRelease();
    if (FAILED(hr) || !filter) return E_FAIL;

    CComQIPtr<IVMRFilterConfig9> config(filter);
    if (!config) return E_FAIL;
    if (ReadSettings(m_settings).UseVMR9Mix && FAILED(config->SetNumberOfStreams(1))) return E_FAIL;
    if (FAILED(config->SetRenderingMode(VMR9Mode_Renderless))) return E_FAIL;
    CComQIPtr<IVMRSurfaceAllocatorNotify9> notify(filter);
    if (!notify) return E_FAIL;
    if (FAILED(notify->AdviseSurfaceAllocator(kPresenterUserId, static_cast<IVMRSurfaceAllocator9*>(this))))
        return E_FAIL;
    if (FAILED(AdviseNotify(notify))) return E_FAIL;
    *renderer = filter.Detach();
    return S_OK;
}

STDMETHODIMP CVMR9AllocatorPresenter::InitializeDevice(DWORD_PTR id, VMR9AllocationInfo* info, DWORD* count) {
    CheckPointer(info, E_POINTER);
    CheckPointer(count, E_POINTER);
    if (!m_pIVMRSurfAllocNotify) return E_FAIL;
    if ((info->Format == MAKEFOURCC('Y', 'V', '1', '2') || info->Format == MAKEFOURCC('I', '4', '2', '0')) &&
        ControlKeyHeld())
        return E_FAIL;

    ReleaseVideoSurfaces();
    if (*count == 0) return E_INVALIDARG;
    // The renderer asks for a handful of buffers; a count beyond any swap chain is refused before allocation.
    if (*count > 64) return E_INVALIDARG;
    if (info->dwFlags & VMR9AllocFlag_3DRenderTarget) info->dwFlags |= VMR9AllocFlag_TextureSurface;

    // A blitted RGB frame takes the back buffer's format, so that its blit is a copy; a drawn one keeps
    // the renderer's, whose alpha the pixel shaders read as opaque.
    const D3DFORMAT asked = info->Format;
    if (asked == D3DFMT_X8R8G8B8 && m_BackBufferFormat == D3DFMT_A8R8G8B8 && ReadSettings(m_settings).UseSurface != 2)
        info->Format = D3DFMT_A8R8G8B8;
    std::vector<IDirect3DSurface9*> surfaces(*count, nullptr);
    HRESULT hr = m_pIVMRSurfAllocNotify->AllocateSurfaceHelper(info, count, surfaces.data());
    if (FAILED(hr) && info->Format != asked) {
        info->Format = asked;
        hr = m_pIVMRSurfAllocNotify->AllocateSurfaceHelper(info, count, surfaces.data());
    }
    info->Format = asked;  // the renderer's request stays as it made it
    if (FAILED(hr)) return hr;
    {
        CAutoLock lock(this);
        surfaces.resize(std::min<size_t>(surfaces.size(), *count));
        m_pSurfaces = std::move(surfaces);
        m_NativeVideoSize = SIZE{static_cast<LONG>(info->dwWidth), static_cast<LONG>(abs(static_cast<int>(info->dwHeight)))};
        m_AspectRatio = m_NativeVideoSize;
        if (info->szAspectRatio.cx > 0 && info->szAspectRatio.cy > 0) m_AspectRatio = info->szAspectRatio;
    }
    hr = AllocateVideoSurfaces();
    if (FAILED(hr)) return hr;

    CComPtr<IDirect3DTexture9> texture;
    const bool textures = !m_pSurfaces.empty() && m_pSurfaces[0] &&
                          SUCCEEDED(m_pSurfaces[0]->GetContainer(IID_IDirect3DTexture9,
                                                                 reinterpret_cast<void**>(&texture)));
    if (!textures && (m_pSurfaces.empty() || !m_pSurfaces[0] ||
                      FAILED(m_pD3DDev->StretchRect(m_pSurfaces[0], nullptr, m_pVideoSurface[0], nullptr,
                                                    D3DTEXF_NONE)))) {
        ReleaseVideoSurfaces();
        return E_FAIL;
    }
    return m_pD3DDev->ColorFill(m_pVideoSurface[0], nullptr, 0);
}

STDMETHODIMP CVMR9AllocatorPresenter::TerminateDevice(DWORD_PTR) {
    ReleaseVideoSurfaces();
    return S_OK;
}

STDMETHODIMP CVMR9AllocatorPresenter::GetSurface(DWORD_PTR, DWORD index, DWORD, IDirect3DSurface9** surface) {
    CheckPointer(surface, E_POINTER);
    CAutoLock lock(this);
    if (index >= m_pSurfaces.size() || !m_pSurfaces[index]) return E_FAIL;
    *surface = m_pSurfaces[index];
    (*surface)->AddRef();
    return S_OK;
}

STDMETHODIMP CVMR9AllocatorPresenter::AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) {
    CAutoLock lock(this);
    m_pIVMRSurfAllocNotify = notify;
    if (!notify) return S_OK;
    HMONITOR monitor = m_pD3D->GetAdapterMonitor(AdapterForWindow());
    HRESULT hr = notify->SetD3DDevice(m_pD3DDev, monitor);
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CVMR9AllocatorPresenter::StartPresenting(DWORD_PTR) { return m_pD3DDev ? S_OK : E_FAIL; }

STDMETHODIMP CVMR9AllocatorPresenter::StopPresenting(DWORD_PTR) { return S_OK; }

STDMETHODIMP CVMR9AllocatorPresenter::PresentImage(DWORD_PTR, VMR9PresentationInfo* info) {
    if (!m_pIVMRSurfAllocNotify) return E_FAIL;
    D3DDEVICE_CREATION_PARAMETERS params;
    if (!m_pD3DDev || FAILED(m_pD3DDev->GetCreationParameters(&params))) return E_FAIL;
    CheckPointer(info, E_POINTER);
    CheckPointer(info->lpSurf, E_POINTER);

    {
        CAutoLock lock(this);
        CComPtr<IDirect3DTexture9> texture;
        if (SUCCEEDED(info->lpSurf->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&texture))) &&
            texture) {
            // The renderer's texture is drawn as it is; the held references keep it while it is current.
            m_pVideoSurface[0] = info->lpSurf;
            if (m_pVideoTexture[0]) m_pVideoTexture[0] = texture;
        } else if (!m_pVideoTexture[0]) {
            // A picture blitted to the window is blitted from the renderer's surface itself: the copy into
            // ours gave the same pixels at the cost of a whole frame's blit.
            m_pVideoSurface[0] = info->lpSurf;
        } else {
            m_pD3DDev->StretchRect(info->lpSurf, nullptr, m_pVideoSurface[0], nullptr, D3DTEXF_NONE);
        }
        UpdateFrameRate(info->rtStart, info->rtEnd);
        UpdateAspect(info->szAspectRatio);
    }
    // Under Wine a present into a window with child windows reaches the screen with the next present or paint
    // of the process. The first picture comes while the window's thread may be busy for a while (the open's
    // pause command sleeps before it pauses the graph), so it is presented once more from here.
    if (PaintFrame(true) && !m_fFirstFramePresented) {
        m_fFirstFramePresented = true;
        if (::GetWindowThreadProcessId(m_hWnd, nullptr) != ::GetCurrentThreadId()) PaintFrame(true);
    }
    return S_OK;
}

STDMETHODIMP CVMR9AllocatorPresenter::GetNativeVideoSize(LONG* w, LONG* h, LONG* arw, LONG* arh) {
    if (w) *w = m_NativeVideoSize.cx;
    if (h) *h = m_NativeVideoSize.cy;
    if (arw) *arw = m_AspectRatio.cx;
    if (arh) *arh = m_AspectRatio.cy;
    return S_OK;
}

STDMETHODIMP CVMR9AllocatorPresenter::GetVideoPosition(RECT* src, RECT* dst) {
    if (src) *src = RECT{0, 0, m_NativeVideoSize.cx, m_NativeVideoSize.cy};
    if (dst) *dst = m_VideoRect;
    return S_OK;
}

STDMETHODIMP CVMR9AllocatorPresenter::GetAspectRatioMode(DWORD* mode) {
    CheckPointer(mode, E_POINTER);
    *mode = 0;
    return S_OK;
}

STDMETHODIMP CVMR9AllocatorPresenter::GetBorderColor(COLORREF* colour) {
    CheckPointer(colour, E_POINTER);
    *colour = 0;
    return S_OK;
}

}  // namespace DSObjects
