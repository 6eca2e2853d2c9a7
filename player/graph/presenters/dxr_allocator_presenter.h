// The presenter for the outside DXR video renderer: it aggregates the renderer, which paints the
// video itself and calls back once per frame so that the subtitle picture lands on its render target.
#pragma once

#include <graph/presenters/allocator_presenters.h>

#include <d3d9.h>

struct ISubRenderCallback : public IUnknown {
    STDMETHOD(AttachDevice)(IDirect3DDevice9* device) = 0;
    STDMETHOD(RenderSubtitles)(REFERENCE_TIME start, int left, int top, int right, int bottom, int width, int height) = 0;
};
__CRT_UUID_DECL(ISubRenderCallback, 0xCD6D2AA5, 0x20D3, 0x4EBE, 0xA8, 0xA9, 0x34, 0xD3, 0xB0, 0x0C, 0xC2, 0x53)

struct ISubRenderHost : public IUnknown {
    STDMETHOD(AttachCallback)(ISubRenderCallback* callback) = 0;
};
__CRT_UUID_DECL(ISubRenderHost, 0x9CC7F9F7, 0x3ED1, 0x493C, 0xAF, 0x65, 0x52, 0x7E, 0xA1, 0xD9, 0x94, 0x7F)

namespace DSObjects {

extern const CLSID CLSID_DXRRenderer;

class CDXRAllocatorPresenter : public ISubPicAllocatorPresenterImpl {
public:
    class CSubRenderCallback : public CUnknown, public ISubRenderCallback, public CCritSec {
    public:
        explicit CSubRenderCallback(CDXRAllocatorPresenter* presenter)
            : CUnknown(L"CSubRender", nullptr), m_pDXRAP(presenter) {}
        DECLARE_IUNKNOWN
        STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
        void SetDXRAP(CDXRAllocatorPresenter* presenter) {
            CAutoLock lock(this);
            m_pDXRAP = presenter;
        }
        STDMETHODIMP AttachDevice(IDirect3DDevice9* device) override;
        STDMETHODIMP RenderSubtitles(REFERENCE_TIME start, int left, int top, int right, int bottom, int width,
                                     int height) override;

    private:
        CDXRAllocatorPresenter* m_pDXRAP;  // no reference; cleared when the presenter goes
    };

    CDXRAllocatorPresenter(HWND window, const PresenterSettingsSource& settings, HRESULT& hr);
    ~CDXRAllocatorPresenter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP CreateRendererFilter(IUnknown** renderer) override;
    STDMETHODIMP_(SIZE) QueryVideoSize(bool aspectCorrected = true) override;
    STDMETHODIMP_(void) SetWindowAndVideoRects(RECT window, RECT video) override;
    STDMETHODIMP_(bool) PaintFrame(bool all) override { return false; }
    STDMETHODIMP CaptureFrameBitmap(BYTE* buffer, DWORD* size) override;

    // The class id the renderer is made from (tests make a fake renderer of their own).
    static CLSID RendererClsid;

private:
    HRESULT SetDevice(IDirect3DDevice9* device);
    HRESULT Render(REFERENCE_TIME start, int left, int top, int right, int bottom, int width, int height);

    const PresenterSettingsSource m_settings;
    IUnknown* m_pDXR = nullptr;  // the aggregated renderer's non-delegating IUnknown, owned
    CComPtr<ISubRenderCallback> m_pSRCB;
    CSubRenderCallback* m_pCallback = nullptr;  // the object behind m_pSRCB
};

}  // namespace DSObjects
