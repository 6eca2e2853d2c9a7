/*
 * Computes the player window's geometry and turns menu command numbers into new view settings,
 * without touching a window itself. From a ViewShape come the size limits, the fixed window size
 * and the places of title, video and bar. ComputeVideoRects then fits the picture into the video
 * view, using the zoom and position that ApplyPanScanCommand steps. The command functions return
 * whether they know the number and write their results through pointers. The last two functions
 * place a window within the work area.
 */
#include <mainwnd/view_geometry.h>

#include <algorithm>

namespace {

constexpr int kWindowWidth = 350;
constexpr int kVideoViewHeight = 339;
constexpr int kCompactHeight = 129;
constexpr int kMiniHeight = 27;
constexpr int kMiniBarWidth = 360;
constexpr int kMusicHeight = 150;
constexpr int kTitleHeight = 30;
constexpr int kMusicTitleHeight = 22;
constexpr int kBarHeight = 100;
constexpr int kMusicBarHeight = 123;

constexpr double kZoomStep = 1.02, kZoomMax = 3.0, kZoomMin = 0.2, kPanStep = 0.005;

// A width or height of zero or less gives the empty rectangle, so a window too small for a part
// yields no inverted one.
RECT At(int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return {0, 0, 0, 0};
  return {x, y, x + w, y + h};
}

bool MiniSkin(const ViewShape& s) { return s.mode == 2 && s.musicSkin == 1; }

// The limit is tested before the step, so zoom can end up to one step past it: below 3.06 at the
// top and just above 0.196 at the bottom in ZoomDown.
void ZoomUp(double& z) {
  if (z < kZoomMax) z *= kZoomStep;
}
void ZoomDown(double& z) {
  if (z > kZoomMin) z /= kZoomStep;
}
// A step of the position, scaled by the axis's zoom so that a zoomed picture moves as far on screen.
void Move(double& pos, double zoom, int direction) {
  if ((direction < 0 && pos <= 0.0) || (direction > 0 && pos >= 1.0)) return;
  pos += direction * kPanStep * zoom;
  // The step rarely lands on the edge, so it is clamped: 0.998 at zoom 1 becomes 1.003 and then
  // 1.0.
  if (pos < 0.0) pos = 0.0;
  if (pos > 1.0) pos = 1.0;
}

}  // namespace

ViewSizeLimits ViewModeSizeLimits(const ViewShape& s) {
  ViewSizeLimits l;
  switch (s.mode) {
    case 1: l.minimum = {kWindowWidth, kVideoViewHeight}; break;
    case 2:
      if (MiniSkin(s)) {
        // Equal minimum and maximum pin the mini skin in both directions; the other fixed heights
        // below pin only the height.
        l.minimum = l.maximum = {kWindowWidth, kMiniHeight};
      } else if (s.visualization) {
        l.minimum = {kWindowWidth, kVideoViewHeight};
      } else {
        l.minimum = {kWindowWidth, kCompactHeight};
        l.maximum = {0, kCompactHeight};
      }
      break;
    case 3:
      l.minimum = {kWindowWidth, kMusicHeight};
      l.maximum = {0, kMusicHeight};
      break;
    default: break;
  }
  return l;
}

// Answers only for mode 2 with skin 0 or 1; otherwise it returns false and leaves *size as it was.
bool ViewModeWindowSize(const ViewShape& s, SIZE* size) {
  if (s.mode != 2 || (s.musicSkin != 0 && s.musicSkin != 1)) return false;
  if (s.musicSkin == 1) {
    *size = {kWindowWidth, kMiniHeight};
  } else {
    *size = {kWindowWidth, s.visualization ? kVideoViewHeight : kCompactHeight};
  }
  return true;
}

ViewLayout LayoutForViewMode(const ViewShape& s, int width, int height) {
  ViewLayout l;
  if (s.mode == 3) {
    l.title = At(0, 0, width, kMusicTitleHeight);
    // The 153 is kTitleHeight plus kMusicBarHeight, so the video ends where the bar begins: at
    // height 400 it spans 30 to 277 and the bar 277 to 400.
    l.video = At(0, kTitleHeight, width, height - 153);
    l.bar = At(0, height - kMusicBarHeight, width, kMusicBarHeight);
    return l;
  }
  // At the mini skin's height of 27 this is 27 - 130, below zero, so At returns an empty video
  // rectangle.
  l.video = At(0, kTitleHeight, width, height - (kTitleHeight + kBarHeight));
  if (MiniSkin(s)) {
    l.bar = At(0, height - kMiniHeight, kMiniBarWidth, kMiniHeight);
    return l;
  }
  l.title = At(0, 0, width, kTitleHeight);
  if (s.mode == 2 && s.musicSkin != 0) {
    // The bar rectangle stays as ViewLayout set it up; the flag tells the caller not to take it as
    // a new position.
    l.keepBar = true;
  } else {
    l.bar = At(0, height - kBarHeight, width, kBarHeight);
  }
  return l;
}

// Takes the border off the view, fits the picture by its aspect ratio, then applies zoom and
// position. An empty view returns early with nothing set, and a picture without size returns with
// only the window set.
VideoRects ComputeVideoRects(const VideoPlacement& p) {
  VideoRects r;
  RECT w = p.view;
  if (!p.fullScreen) {
    const int inset = p.thinBorders ? 0 : 2;
    w.left += 9 + inset;
    w.right -= 9 + inset;
    w.top += inset;
    w.bottom -= inset;
  }
  const int ww = w.right - w.left, wh = w.bottom - w.top;
  if (ww <= 0 || wh <= 0) return r;
  r.window = w;
  LONGLONG vw = p.video.cx, vh = p.video.cy;
  if (p.frameSize == 0) {
    // Halving a side of one pixel gives 0, which the size test below catches before the divisions.
    vw /= 2;
    vh /= 2;
  } else if (p.frameSize == 2) {
    vw *= 2;
    vh *= 2;
  }
  LONGLONG fw = ww, fh = wh;
  // Without both rates the picture keeps fw and fh at the full window, so it is stretched to fit.
  if (p.rateWidth != 0 && p.rateHeight != 0) {
    if (vw <= 0 || vh <= 0) return r;
    // Compares the aspect ratios by cross-multiplying, in 64 bits. A 640x480 picture in 1000x500
    // gives 320000 < 480000, so height 500 limits and the width becomes 666.
    if (vw * wh < ww * vh) {
      fh = wh;
      fw = wh * vw / vh;
    } else {
      fw = ww;
      fh = ww * vh / vw;
    }
  }
  const int zw = static_cast<int>(fw * p.zoomX), zh = static_cast<int>(fh * p.zoomY);
  // The picture travels over a span of three windows, measured from the window's own corner.
  // Position 0.5 centres it: a width of 666 in 1000 gives (3000 - 666) * 0.5 - 1000 = 167.
  const int x = static_cast<int>((3.0 * ww - fw * p.zoomX) * p.posX - ww);
  const int y = static_cast<int>((3.0 * wh - fh * p.zoomY) * p.posY - wh);
  if (zw > 0 && zh > 0) r.video = {x, y, x + zw, y + zh};
  return r;
}

// Keeps the native height and derives the width: 720x480 at 16:9 gives 853x480. The pair 0:0 means
// the native size and 1:1 means the source's own ratio, as AspectRatioCommand hands them out.
SIZE DisplaySizeForAspect(SIZE native, int rx, int ry, SIZE source) {
  if (native.cx <= 0 || native.cy <= 0) return {0, 0};
  if (rx == 0 && ry == 0) return native;
  if (rx == 1 && ry == 1) {
    if (source.cx > 0 && source.cy > 0) return {::MulDiv(native.cy, source.cx, source.cy), native.cy};
    return native;
  }
  if (rx <= 0 || ry <= 0) return native;
  return {::MulDiv(native.cy, rx, ry), native.cy};
}

// True means the number is known, even when a limit kept the value from changing.
bool ApplyPanScanCommand(UINT id, PanScan* s) {
  switch (id) {
    case 861: *s = PanScan{}; s->resetAngles = true; return true;
    case 862: ZoomUp(s->zoomX); ZoomUp(s->zoomY); return true;
    case 863: ZoomDown(s->zoomX); ZoomDown(s->zoomY); return true;
    case 864: ZoomUp(s->zoomX); return true;
    case 865: ZoomDown(s->zoomX); return true;
    case 866: ZoomUp(s->zoomY); return true;
    case 867: ZoomDown(s->zoomY); return true;
    case 868: Move(s->posX, s->zoomX, -1); return true;
    case 869: Move(s->posX, s->zoomX, +1); return true;
    case 870: Move(s->posY, s->zoomY, -1); return true;
    case 871: Move(s->posY, s->zoomY, +1); return true;
    case 872: Move(s->posX, s->zoomX, -1); Move(s->posY, s->zoomY, -1); return true;
    case 873: Move(s->posX, s->zoomX, +1); Move(s->posY, s->zoomY, -1); return true;
    case 874: Move(s->posX, s->zoomX, -1); Move(s->posY, s->zoomY, +1); return true;
    case 875: Move(s->posX, s->zoomX, +1); Move(s->posY, s->zoomY, +1); return true;
    // Recentres the picture but keeps its zoom, unlike 861, which resets the whole state.
    case 876: s->posX = s->posY = 0.5; return true;
    default: return false;
  }
}

bool AspectRatioCommand(UINT id, int* rx, int* ry, const wchar_t** text) {
  static const struct {
    UINT id;
    int rx, ry;
    const wchar_t* text;
  } kChoices[] = {
      {855, 0, 0, L"[화면크기에 맞춤]"},     {856, 1, 1, L"[화면비율 자동선택]"},
      {857, 4, 3, L"[화면비율 4 : 3]"},      {858, 16, 9, L"[화면비율 16 : 9]"},
      {859, 185, 100, L"[화면비율 1.85 : 1]"}, {860, 235, 100, L"[화면비율 2.35 : 1]"},
  };
  for (const auto& c : kChoices) {
    if (c.id != id) continue;
    *rx = c.rx;
    *ry = c.ry;
    *text = c.text;
    return true;
  }
  return false;
}

// Choosing the active setting again switches it off, so 884 toggles between 0 and 1 and 885
// between 0 and 2, while 883 ends at 0 from any state.
int NextAlwaysOnTop(UINT id, int current, const wchar_t** text) {
  if (id == 884 && current == 1) return *text = L"[항상위 - 해제]", 0;
  if (id == 885 && current == 2) return *text = L"[재생시에만 항상위 - 해제]", 0;
  if (id == 883 && current == 0) return *text = L"[재생시에만 항상위 - 해제]", 0;
  if (id == 884) return *text = L"[항상위 - 설정]", 1;
  if (id == 885) return *text = L"[재생시에만 항상위 - 설정]", 2;
  *text = L"[항상위 - 해제]";
  return 0;
}

bool ScheduledActionCommand(UINT id, UINT* switches, const wchar_t** text) {
  static const struct {
    UINT id, bit;
    const wchar_t* text;
  } kActions[] = {
      {912, 0x04, L"[예약기능 - 재생 완료 후 프로그램 종료 설정]"},
      {913, 0x08, L"[예약기능 - 재생 완료 후 시스템 대기 모드 설정]"},
      {914, 0x10, L"[예약기능 - 재생 완료 후 절전 모드 설정]"},
      {915, 0x20, L"[예약기능 - 재생 완료 후 시스템 종료 설정]"},
      {916, 0x40, L"[예약기능 - 재생 완료 후 로그 오프 설정]"},
      {917, 0, L"[시스템 예약 기능 해제]"},
  };
  for (const auto& a : kActions) {
    // The mask 0x7C covers the five action bits, so choosing one drops the others and 917 only
    // clears. With 913, 0x05 becomes 0x01 | 0x08 = 0x09.
    if (a.id != id) continue;
    *switches = (*switches & ~0x7Cu) | a.bit;
    *text = a.text;
    return true;
  }
  return false;
}

RECT WorkAreaMaximizedRect(const RECT& work, const RECT& taskbar) {
  const int width = work.right - work.left, height = work.bottom - work.top;
  const int x = (work.left + work.right - width) / 2;
  int y = 0;
  const bool hasTaskbar = taskbar.right > taskbar.left && taskbar.bottom > taskbar.top;
  // Only a taskbar along the top moves the window down. One at the side also starts at the top,
  // but it reaches the bottom of the work area and fails the second test.
  if (hasTaskbar && taskbar.top <= 0 && taskbar.bottom < work.bottom) y = taskbar.bottom;
  return {x, y, x + width, y + height};
}

// Shrinks first and shifts afterwards, so the shifted window is sure to fit. With a work area of 0
// to 1920, a window from 1900 to 2300 moves to 1520.
RECT KeepInsideWorkArea(const RECT& window, const RECT& work) {
  const LONG w = std::min(window.right - window.left, work.right - work.left);
  const LONG h = std::min(window.bottom - window.top, work.bottom - work.top);
  const LONG x = std::max(work.left, std::min(window.left, work.right - w));
  const LONG y = std::max(work.top, std::min(window.top, work.bottom - h));
  return {x, y, x + w, y + h};
}
