// The outer VMR-9: aggregates the system Video Mixing Renderer 9 and answers the windowed renderer's
// size queries from the renderless presenter's windowless control, so that a renderless VMR-9 can be
// asked for its video size like a windowed one.
#pragma once

#include <dshow_base/unknown.h>

#include <control.h>

#include <atl_com.h>
#include <dsutil/without_late_binding.h>

namespace DSObjects {

// The width of a picture `height` rows high at the aspect arx:ary; fails while the aspect is unknown (0).
HRESULT AspectCorrectedWidth(LONG height, LONG arx, LONG ary, LONG* width);

// Holds the inner renderer by one private reference, while the interfaces a client gets count on
// the owner. Of the two interfaces only the getters declared without a body here answer: shown
// width and height, source and destination position, video size and preferred aspect. The rest
// return E_NOTIMPL and leave their out-parameters untouched, so a caller must look at the result
// before it reads a value. IDispatch, from which both interfaces derive, is left to the base
// template.
class COuterVMR9 : public CUnknown, public WithoutLateBinding<IVideoWindow, IBasicVideo2> {
public:
    // Reports no failure of its own: when the inner renderer cannot be created the object still
    // exists, and the caller has to ask HasInner before using it.
    COuterVMR9(LPCTSTR name, LPUNKNOWN outer);
    // Gives back the one reference on the inner, which ends the inner's life unless something else
    // still holds its non-delegating IUnknown.
    ~COuterVMR9() override;

    // Sends IUnknown calls to the owner, so that the references taken through this object's
    // interfaces and those taken through the inner's are counted in one place.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // False after a failed creation; interface requests are then answered by CUnknown alone, and
    // the two own interfaces below cannot be reached through them.
    bool HasInner() const { return m_pVMR != nullptr; }

    // There is no window of its own behind this object, so the caption, style, owner and placement
    // calls have nothing to act on.
    STDMETHODIMP put_Caption(BSTR strCaption) override { return E_NOTIMPL; }
    STDMETHODIMP get_Caption(BSTR *strCaption) override { return E_NOTIMPL; }
    STDMETHODIMP put_WindowStyle(LONG WindowStyle) override { return E_NOTIMPL; }
    STDMETHODIMP get_WindowStyle(LONG *WindowStyle) override { return E_NOTIMPL; }
    STDMETHODIMP put_WindowStyleEx(LONG WindowStyleEx) override { return E_NOTIMPL; }
    STDMETHODIMP get_WindowStyleEx(LONG *WindowStyleEx) override { return E_NOTIMPL; }
    STDMETHODIMP put_AutoShow(LONG AutoShow) override { return E_NOTIMPL; }
    STDMETHODIMP get_AutoShow(LONG *AutoShow) override { return E_NOTIMPL; }
    STDMETHODIMP put_WindowState(LONG WindowState) override { return E_NOTIMPL; }
    STDMETHODIMP get_WindowState(LONG *WindowState) override { return E_NOTIMPL; }
    STDMETHODIMP put_BackgroundPalette(LONG BackgroundPalette) override { return E_NOTIMPL; }
    STDMETHODIMP get_BackgroundPalette(LONG *pBackgroundPalette) override { return E_NOTIMPL; }
    STDMETHODIMP put_Visible(LONG Visible) override { return E_NOTIMPL; }
    STDMETHODIMP get_Visible(LONG *pVisible) override { return E_NOTIMPL; }
    STDMETHODIMP put_Left(LONG Left) override { return E_NOTIMPL; }
    STDMETHODIMP get_Left(LONG *pLeft) override { return E_NOTIMPL; }
    STDMETHODIMP put_Width(LONG Width) override { return E_NOTIMPL; }
    // The width of the destination rectangle, which is the size on the screen and not that of the
    // video; GetVideoSize gives the latter.
    STDMETHODIMP get_Width(LONG *pWidth) override;
    STDMETHODIMP put_Top(LONG Top) override { return E_NOTIMPL; }
    STDMETHODIMP get_Top(LONG *pTop) override { return E_NOTIMPL; }
    STDMETHODIMP put_Height(LONG Height) override { return E_NOTIMPL; }
    // Taken like the width, as bottom minus top of the destination rectangle; on failure *pHeight
    // is not written.
    STDMETHODIMP get_Height(LONG *pHeight) override;
    STDMETHODIMP put_Owner(OAHWND Owner) override { return E_NOTIMPL; }
    STDMETHODIMP get_Owner(OAHWND *Owner) override { return E_NOTIMPL; }
    STDMETHODIMP put_MessageDrain(OAHWND Drain) override { return E_NOTIMPL; }
    STDMETHODIMP get_MessageDrain(OAHWND *Drain) override { return E_NOTIMPL; }
    STDMETHODIMP get_BorderColor(LONG *Color) override { return E_NOTIMPL; }
    STDMETHODIMP put_BorderColor(LONG Color) override { return E_NOTIMPL; }
    STDMETHODIMP get_FullScreenMode(LONG *FullScreenMode) override { return E_NOTIMPL; }
    STDMETHODIMP put_FullScreenMode(LONG FullScreenMode) override { return E_NOTIMPL; }
    STDMETHODIMP SetWindowForeground(LONG Focus) override { return E_NOTIMPL; }
    STDMETHODIMP NotifyOwnerMessage(OAHWND hwnd,LONG uMsg,LONG_PTR wParam,LONG_PTR lParam) override { return E_NOTIMPL; }
    STDMETHODIMP SetWindowPosition(LONG Left,LONG Top,LONG Width,LONG Height) override { return E_NOTIMPL; }
    STDMETHODIMP GetWindowPosition(LONG *pLeft,LONG *pTop,LONG *pWidth,LONG *pHeight) override { return E_NOTIMPL; }
    STDMETHODIMP GetMinIdealImageSize(LONG *pWidth,LONG *pHeight) override { return E_NOTIMPL; }
    STDMETHODIMP GetMaxIdealImageSize(LONG *pWidth,LONG *pHeight) override { return E_NOTIMPL; }
    STDMETHODIMP GetRestorePosition(LONG *pLeft,LONG *pTop,LONG *pWidth,LONG *pHeight) override { return E_NOTIMPL; }
    STDMETHODIMP HideCursor(LONG HideCursor) override { return E_NOTIMPL; }
    STDMETHODIMP IsCursorHidden(LONG *CursorHidden) override { return E_NOTIMPL; }
    // Timing and bit rate are not known here; of IBasicVideo2 only size, position and aspect can
    // be read from the windowless control.
    STDMETHODIMP get_AvgTimePerFrame(REFTIME *pAvgTimePerFrame) override { return E_NOTIMPL; }
    STDMETHODIMP get_BitRate(LONG *pBitRate) override { return E_NOTIMPL; }
    STDMETHODIMP get_BitErrorRate(LONG *pBitErrorRate) override { return E_NOTIMPL; }
    STDMETHODIMP get_VideoWidth(LONG *pVideoWidth) override { return E_NOTIMPL; }
    STDMETHODIMP get_VideoHeight(LONG *pVideoHeight) override { return E_NOTIMPL; }
    STDMETHODIMP put_SourceLeft(LONG SourceLeft) override { return E_NOTIMPL; }
    STDMETHODIMP get_SourceLeft(LONG *pSourceLeft) override { return E_NOTIMPL; }
    STDMETHODIMP put_SourceWidth(LONG SourceWidth) override { return E_NOTIMPL; }
    STDMETHODIMP get_SourceWidth(LONG *pSourceWidth) override { return E_NOTIMPL; }
    STDMETHODIMP put_SourceTop(LONG SourceTop) override { return E_NOTIMPL; }
    STDMETHODIMP get_SourceTop(LONG *pSourceTop) override { return E_NOTIMPL; }
    STDMETHODIMP put_SourceHeight(LONG SourceHeight) override { return E_NOTIMPL; }
    STDMETHODIMP get_SourceHeight(LONG *pSourceHeight) override { return E_NOTIMPL; }
    STDMETHODIMP put_DestinationLeft(LONG DestinationLeft) override { return E_NOTIMPL; }
    STDMETHODIMP get_DestinationLeft(LONG *pDestinationLeft) override { return E_NOTIMPL; }
    STDMETHODIMP put_DestinationWidth(LONG DestinationWidth) override { return E_NOTIMPL; }
    STDMETHODIMP get_DestinationWidth(LONG *pDestinationWidth) override { return E_NOTIMPL; }
    STDMETHODIMP put_DestinationTop(LONG DestinationTop) override { return E_NOTIMPL; }
    STDMETHODIMP get_DestinationTop(LONG *pDestinationTop) override { return E_NOTIMPL; }
    STDMETHODIMP put_DestinationHeight(LONG DestinationHeight) override { return E_NOTIMPL; }
    STDMETHODIMP get_DestinationHeight(LONG *pDestinationHeight) override { return E_NOTIMPL; }
    STDMETHODIMP SetSourcePosition(LONG Left,LONG Top,LONG Width,LONG Height) override { return E_NOTIMPL; }
    // Sets left and top to 0 before the size is known, so these two are written even when the call
    // then fails.
    STDMETHODIMP GetSourcePosition(LONG *pLeft,LONG *pTop,LONG *pWidth,LONG *pHeight) override;
    STDMETHODIMP SetDefaultSourcePosition() override { return E_NOTIMPL; }
    STDMETHODIMP SetDestinationPosition(LONG Left,LONG Top,LONG Width,LONG Height) override { return E_NOTIMPL; }
    // Turns the control's edges into origin and size: a destination of 10,20 to 330,260 comes back
    // as 10, 20, 320, 240. Nothing is written on failure.
    STDMETHODIMP GetDestinationPosition(LONG *pLeft,LONG *pTop,LONG *pWidth,LONG *pHeight) override;
    STDMETHODIMP SetDefaultDestinationPosition() override { return E_NOTIMPL; }
    // Fails with VFW_E_NOT_CONNECTED while the aspect is still 0:0. By then the native size is
    // already in the out-parameters, so they must not be read after a failure.
    STDMETHODIMP GetVideoSize(LONG *pWidth,LONG *pHeight) override;
    STDMETHODIMP GetVideoPaletteEntries(LONG StartIndex,LONG Entries,LONG *pRetrieved,LONG *pPalette) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentImage(LONG *pBufferSize,LONG *pDIBImage) override { return E_NOTIMPL; }
    STDMETHODIMP IsUsingDefaultSource() override { return E_NOTIMPL; }
    STDMETHODIMP IsUsingDefaultDestination() override { return E_NOTIMPL; }
    // Passes on the control's aspect as it is, 0:0 included, and drops the native size that comes
    // with it.
    STDMETHODIMP GetPreferredAspectRatio(LONG *plAspectX,LONG *plAspectY) override;

private:
    // Both helpers borrow the windowless control for one call only. Holding it in a member would
    // keep a reference that counts on the owner, and the aggregate could then not reach zero.
    HRESULT VideoPosition(RECT* src, RECT* dst);
    HRESULT NativeSize(LONG* w, LONG* h, LONG* arx, LONG* ary);

    IUnknown* m_pVMR = nullptr;  // the inner's non-delegating IUnknown, owned
};

}  // namespace DSObjects
