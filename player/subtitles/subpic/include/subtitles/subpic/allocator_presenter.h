// The interface every video presenter offers the main window, and the shared base that keeps the
// rectangles, sizes, stream time and subtitle chain and blends the current subpicture over a frame.
#pragma once

#include <dshow_base/sync.h>
#include <dshow_base/unknown.h>
#include <subtitles/subpic/sub_pic_interfaces.h>
#include <subtitles/subpic/video_rotation.h>

#include <atl_com.h>

struct ISubPicAllocatorPresenter : public IUnknown {
    STDMETHOD(CreateRendererFilter)(IUnknown** renderer) = 0;
    STDMETHOD_(SIZE, QueryVideoSize)(bool aspectCorrected = true) = 0;
    STDMETHOD_(void, SetWindowAndVideoRects)(RECT window, RECT video) = 0;
    STDMETHOD_(bool, PaintFrame)(bool all) = 0;
    STDMETHOD_(void, SetStreamTime)(REFERENCE_TIME now) = 0;
    STDMETHOD_(double, QueryFrameRate)() = 0;
    STDMETHOD_(void, AttachSubtitleProvider)(ISubPicProvider* provider) = 0;
    STDMETHOD_(void, InvalidateSubtitles)(REFERENCE_TIME from = -1) = 0;
    STDMETHOD(CaptureFrameBitmap)(BYTE* buffer, DWORD* size) = 0;
    STDMETHOD(SetRotation)(Vector3 angles, bool repaint) = 0;
    STDMETHOD(AddPixelShader)(LPCSTR source, LPCSTR profile) = 0;
};
__CRT_UUID_DECL(ISubPicAllocatorPresenter, 0xCF75B1F0, 0x535C, 0x4074, 0x88, 0x69, 0xB1, 0x5F, 0x17, 0x7F, 0x94, 0x4E)

class ISubPicAllocatorPresenterImpl : public CUnknown, public CCritSec, public ISubPicAllocatorPresenter {
public:
    ISubPicAllocatorPresenterImpl(HWND window, HRESULT& hr);
    ~ISubPicAllocatorPresenterImpl() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP_(SIZE) QueryVideoSize(bool aspectCorrected = true) override;
    STDMETHODIMP_(void) SetWindowAndVideoRects(RECT window, RECT video) override;
    STDMETHODIMP_(void) SetStreamTime(REFERENCE_TIME now) override;
    STDMETHODIMP_(double) QueryFrameRate() override { return m_fps; }
    STDMETHODIMP_(void) AttachSubtitleProvider(ISubPicProvider* provider) override;
    STDMETHODIMP_(void) InvalidateSubtitles(REFERENCE_TIME from = -1) override;
    STDMETHODIMP CaptureFrameBitmap(BYTE* buffer, DWORD* size) override { return E_NOTIMPL; }
    STDMETHODIMP SetRotation(Vector3 angles, bool repaint) override;
    STDMETHODIMP AddPixelShader(LPCSTR source, LPCSTR profile) override { return E_NOTIMPL; }

    // Blends the subpicture of the current time, scaled from its size to width x height; a null
    // target means the device's current render target.
    void BlendSubPic(int width, int height, SubPicDesc* target);
    // The four corners (top-left, top-right, bottom-left, bottom-right) of the video rectangle after
    // the rotation, with a perspective depth in z.
    void TransformCorners(RECT video, Vector3 corners[4]) const;

protected:
    HWND m_hWnd;
    SIZE m_NativeVideoSize = {0, 0};
    SIZE m_AspectRatio = {0, 0};
    RECT m_VideoRect = {0, 0, 0, 0};
    RECT m_WindowRect = {0, 0, 0, 0};
    REFERENCE_TIME m_rtNow = 0;
    double m_fps = 25.0;
    CComPtr<ISubPicProvider> m_SubPicProvider;
    CComPtr<ISubPicAllocator> m_pAllocator;
    CComPtr<ISubPicQueue> m_pSubPicQueue;
    XForm m_xform;
};
