/*
 * Aggregates the system's Video Mixing Renderer 9 and fills in the window and video interfaces
 * that it does not offer itself. An interface request goes to the inner renderer first, and what
 * that refuses falls back to this object's own IVideoWindow and IBasicVideo2. The size and
 * position getters behind them ask the inner for its windowless control anew on each call, so no
 * geometry is cached here; they fail with E_NOTIMPL without an inner or without that control.
 */
#include "outer_vmr9.h"

#include <d3d9.h>
#include <vmr9.h>

namespace DSObjects {

// The product is taken in 64 bits, so height times arx cannot overflow a LONG, and the division
// truncates: 576 rows at 16:9 give 9216 / 9 = 1024, 480 rows give 853. On failure *width is left
// as it was.
HRESULT AspectCorrectedWidth(LONG height, LONG arx, LONG ary, LONG* width) {
    // Before the renderer knows its format the aspect is 0:0; there is no size to report then.
    if (arx <= 0 || ary <= 0) return VFW_E_NOT_CONNECTED;
    *width = static_cast<LONG>(static_cast<LONGLONG>(height) * arx / ary);
    return S_OK;
}

COuterVMR9::COuterVMR9(LPCTSTR name, LPUNKNOWN outer) : CUnknown(name, outer) {
    // An aggregated object must be asked for IID_IUnknown when it is created; COM refuses other
    // interfaces at that point.
    if (FAILED(CoCreateInstance(CLSID_VideoMixingRenderer9, GetOwner(), CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&m_pVMR))))
        m_pVMR = nullptr;
}

COuterVMR9::~COuterVMR9() {
    if (m_pVMR) m_pVMR->Release();
}

STDMETHODIMP COuterVMR9::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    *ppv = nullptr;
    // The identity must stay the outer's own: the inner's non-delegating IUnknown would answer
    // with itself, and a client would then see two objects.
    if (riid == IID_IUnknown || !m_pVMR) return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    if (SUCCEEDED(m_pVMR->QueryInterface(riid, ppv)) && *ppv) return S_OK;
    if (riid == IID_IVideoWindow) return GetInterface(static_cast<IVideoWindow*>(this), ppv);
    if (riid == IID_IBasicVideo || riid == IID_IBasicVideo2)
        return GetInterface(static_cast<IBasicVideo2*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT COuterVMR9::VideoPosition(RECT* src, RECT* dst) {
    if (!m_pVMR) return E_NOTIMPL;
    CComPtr<IVMRWindowlessControl9> wc;
    if (FAILED(m_pVMR->QueryInterface(IID_IVMRWindowlessControl9, reinterpret_cast<void**>(&wc))) || !wc)
        return E_NOTIMPL;
    return wc->GetVideoPosition(src, dst);
}

HRESULT COuterVMR9::NativeSize(LONG* w, LONG* h, LONG* arx, LONG* ary) {
    if (!m_pVMR) return E_NOTIMPL;
    CComPtr<IVMRWindowlessControl9> wc;
    if (FAILED(m_pVMR->QueryInterface(IID_IVMRWindowlessControl9, reinterpret_cast<void**>(&wc))) || !wc)
        return E_NOTIMPL;
    return wc->GetNativeVideoSize(w, h, arx, ary);
}

STDMETHODIMP COuterVMR9::get_Width(LONG* pWidth) {
    CheckPointer(pWidth, E_POINTER);
    RECT s, d;
    HRESULT hr = VideoPosition(&s, &d);
    if (SUCCEEDED(hr)) *pWidth = d.right - d.left;
    return hr;
}

STDMETHODIMP COuterVMR9::get_Height(LONG* pHeight) {
    CheckPointer(pHeight, E_POINTER);
    RECT s, d;
    HRESULT hr = VideoPosition(&s, &d);
    if (SUCCEEDED(hr)) *pHeight = d.bottom - d.top;
    return hr;
}

STDMETHODIMP COuterVMR9::GetSourcePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
    CheckPointer(pLeft, E_POINTER);
    CheckPointer(pTop, E_POINTER);
    *pLeft = *pTop = 0;
    // The source is the whole picture from 0,0, so its size is the aspect-corrected one and not
    // the stored one.
    return GetVideoSize(pWidth, pHeight);
}

STDMETHODIMP COuterVMR9::GetDestinationPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
    CheckPointer(pLeft, E_POINTER);
    CheckPointer(pTop, E_POINTER);
    CheckPointer(pWidth, E_POINTER);
    CheckPointer(pHeight, E_POINTER);
    RECT s, d;
    HRESULT hr = VideoPosition(&s, &d);
    if (SUCCEEDED(hr)) {
        *pLeft = d.left;
        *pTop = d.top;
        *pWidth = d.right - d.left;
        *pHeight = d.bottom - d.top;
    }
    return hr;
}

STDMETHODIMP COuterVMR9::GetVideoSize(LONG* pWidth, LONG* pHeight) {
    CheckPointer(pWidth, E_POINTER);
    CheckPointer(pHeight, E_POINTER);
    LONG arx = 0, ary = 0;
    HRESULT hr = NativeSize(pWidth, pHeight, &arx, &ary);
    if (FAILED(hr)) return hr;
    // The height stays native and only the width is stretched: 720 x 576 at 16:9 is reported as
    // 1024 x 576.
    return AspectCorrectedWidth(*pHeight, arx, ary, pWidth);
}

STDMETHODIMP COuterVMR9::GetPreferredAspectRatio(LONG* plAspectX, LONG* plAspectY) {
    CheckPointer(plAspectX, E_POINTER);
    CheckPointer(plAspectY, E_POINTER);
    LONG w = 0, h = 0;
    return NativeSize(&w, &h, plAspectX, plAspectY);
}

}  // namespace DSObjects
