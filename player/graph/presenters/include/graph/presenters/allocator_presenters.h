// The video presenters' public face: their class ids, the two family factories, the factory the graph
// manager installs for its video renderer candidate, the settings they read and the surface interfaces
// through which the RealMedia and QuickTime engines hand over frames.
#pragma once

#include <subtitles/subpic/allocator_presenter.h>

#include <strmif.h>

#include <functional>

class COrvalonPlayerAppSettings;

namespace DSObjects {

extern const CLSID CLSID_VMR7AllocatorPresenter;
extern const CLSID CLSID_RM7AllocatorPresenter;
extern const CLSID CLSID_QT7AllocatorPresenter;
extern const CLSID CLSID_VMR9AllocatorPresenter;
extern const CLSID CLSID_RM9AllocatorPresenter;
extern const CLSID CLSID_QT9AllocatorPresenter;
extern const CLSID CLSID_DXRAllocatorPresenter;

// The user id with which the presenters advise themselves to the mixing renderers.
constexpr DWORD_PTR kPresenterUserId = 0x6ABE51;
// Posted to the main window (wParam 0, lParam 0) when the aspect-corrected video size changes.
constexpr UINT kVideoRectUpdateMessage = 0x8002;

// The settings values the presenters read when they use them.
struct PresenterSettings {
    int UseSurface = 1;  // 1 texture-capable surface blitted, 2 textured quad, other: plain surface
    int UseDX9 = 1;      // Direct3D 9 resizer: 0 nearest, any other value bilinear
    bool ExVMRSy = false;
    bool UseVMR9Mix = false;
    int subSize = 3;    // subpictures rendered ahead; below 1 no render-ahead thread
    int subMaxRes = 2;  // largest subpicture size, by index
    bool SubPow = true;
};
// Where a presenter reads its settings each time it uses them, given to it when it is made; without a
// source the defaults hold.
using PresenterSettingsSource = std::function<PresenterSettings()>;
inline PresenterSettings ReadSettings(const PresenterSettingsSource& source) {
    return source ? source() : PresenterSettings();
}
// The presenters' values of the player's settings record, read from it at every call.
PresenterSettingsSource SettingsSourceOf(const COrvalonPlayerAppSettings* settings);
// The application's main window: DirectDraw's cooperative level and the video-rectangle message.
// Without one the presenters use the top-level window of their video window.
void SetPresenterMainWindow(HWND window);

// One presenter of a family for clsid: E_POINTER for a null out, E_FAIL for a class id of another
// family, else the constructor's result (*out null on failure).
HRESULT CreateDX7AllocatorPresenter(REFCLSID clsid, HWND window, const PresenterSettingsSource& settings,
                                    ISubPicAllocatorPresenter** out);
HRESULT CreateDX9AllocatorPresenter(REFCLSID clsid, HWND window, const PresenterSettingsSource& settings,
                                    ISubPicAllocatorPresenter** out);

// For the graph manager's video renderer candidate (SetAllocatorPresenterFactory): the DirectDraw 7
// factory, then the Direct3D 9 one, then the presenter's renderer filter; the presenter reads the given
// settings record. On success *presenter holds the presenter's ISubPicAllocatorPresenter and *renderer
// its renderer's IBaseFilter, both AddRef'd.
HRESULT CreateAllocatorPresenterAndRenderer(const CLSID& clsid, HWND window, const COrvalonPlayerAppSettings* settings,
                                            IUnknown** presenter, IBaseFilter** renderer);

}  // namespace DSObjects

// The RealMedia engine's bitmap description and rectangle (its own layouts).
struct RMABitmapInfoHeader {
    ULONG biSize;
    LONG biWidth;
    LONG biHeight;
    USHORT biPlanes;
    USHORT biBitCount;
    ULONG biCompression;
    ULONG biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    ULONG biClrUsed;
    ULONG biClrImportant;
    ULONG rcolor, gcolor, bcolor;
};
struct RMARect {
    LONG left, top, right, bottom;
};

struct IRMAVideoSurface : public IUnknown {
    STDMETHOD(Blt)(UCHAR* image, RMABitmapInfoHeader* info, RMARect& dst, RMARect& src) = 0;
    STDMETHOD(BeginOptimizedBlt)(RMABitmapInfoHeader* info) = 0;
    STDMETHOD(OptimizedBlt)(UCHAR* image, RMARect& dst, RMARect& src) = 0;
    STDMETHOD(EndOptimizedBlt)() = 0;
    STDMETHOD(GetOptimizedFormat)(ULONG& type) = 0;
    STDMETHOD(GetPreferredFormat)(ULONG& type) = 0;
};
__CRT_UUID_DECL(IRMAVideoSurface, 0x00002200, 0x0901, 0x11D1, 0x8B, 0x06, 0x00, 0xA0, 0x24, 0x40, 0x6D, 0x59)

struct IQTVideoSurface : public IUnknown {
    STDMETHOD(SetFrameFormat)(const BITMAP& bitmap) = 0;
    STDMETHOD(DrawFrame)(const BITMAP& bitmap) = 0;
};
__CRT_UUID_DECL(IQTVideoSurface, 0xA6AE36F7, 0xA6F2, 0x4157, 0xAF, 0x54, 0x65, 0x99, 0x85, 0x7E, 0x4E, 0x20)
