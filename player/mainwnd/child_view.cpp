/*
 * Paints the middle of the player window and hands mouse input over it to the parent. WindowProc
 * routes the messages: creation loads the bitmaps and the Flash control, sizing lays that control
 * out, painting chooses between a black surround, the body lines and the logo screen, and
 * destruction frees what creation loaded. Playback facts are asked of host_ when they are needed
 * and not cached. The picture's rectangle is kept here, and painting leaves it alone while a video
 * is open. host_ may be null, so it is tested before use.
 */
#include <mainwnd/child_view.h>

#include <skin/mem_dc.h>
#include <skin/skin_files.h>

namespace {

// Same order as Frame below: LoadSkin puts file i into frame_[i] and PaintLogoScreen picks by the
// enum, so changing one list alone draws the wrong pieces.
const wchar_t* const kFrameFiles[8] = {
    L"bg_vlogo_centerleft.bmp", L"bg_vlogo_centerright.bmp", L"bg_vlogo_topleft.bmp",
    L"bg_vlogo_topcenter.bmp",  L"bg_vlogo_topright.bmp",    L"bg_vlogo_bottomleft.bmp",
    L"bg_vlogo_bottomcenter.bmp", L"bg_vlogo_bottomright.bmp"};
enum Frame { kCentreLeft, kCentreRight, kTopLeft, kTopCentre, kTopRight, kBottomLeft, kBottomCentre, kBottomRight };

constexpr COLORREF kLogoBackground = RGB(255, 207, 0);
constexpr int kBodyLineWidth = 9;
// Extra height for the Flash control and the logo screen while the full-screen bar is shown: a
// view 600 high lays them out for 700.
constexpr int kFullScreenBarReach = 100;

SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP info{};
  if (!bitmap || !::GetObjectW(bitmap, sizeof(info), &info)) return {0, 0};
  return {info.bmWidth, info.bmHeight};
}

bool IsForwardedMouseMessage(UINT message) {
  return message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK ||
         message == WM_RBUTTONDOWN || message == WM_RBUTTONUP;
}

}  // namespace

CChildView::CChildView() = default;

// The window is destroyed while this is still a CChildView, so WM_DESTROY reaches the override
// above the base class and closes the Flash control.
CChildView::~CChildView() {
  if (m_hWnd) DestroyWindow();
  FreeSkin();
}

BOOL CChildView::CreateView(CWnd* parent, IVideoViewHost* host, const CString& skinFolder) {
  // Both are stored before CreateEx, because WM_CREATE arrives during that call and LoadSkin
  // already reads the folder.
  host_ = host;
  skin_folder_ = skinFolder;
  static const wchar_t kClass[] = L"OrvalonChildView";
  WNDCLASSW wc{};
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  if (!::GetClassInfoW(instance, kClass, &wc)) {
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClass;
    if (!::RegisterClassW(&wc)) return FALSE;
  }
  const DWORD style = (WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN) & ~WS_BORDER;
  return CreateEx(0, kClass, L"", style, 0, 0, 0, 0, parent ? parent->m_hWnd : nullptr, nullptr);
}

void CChildView::OnCreated() {
  LoadSkin();
  // Made without WS_VISIBLE, so it stays hidden until ShowAudioAnimation. If it cannot be made,
  // the view works on without it, as FlashExists guards the later uses in this class.
  if (flash_.Create(L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, RECT{}, this, kFlashControlId)) {
    flash_.LoadMovie(0, skin_folder_ + L"\\bg_audio.swf");
    flash_.Stop();
  }
}

void CChildView::LoadSkin() {
  for (int i = 0; i < 8; ++i) frame_[i] = LoadSkinBitmap(skin_folder_, kFrameFiles[i]);
  auto load_logo = [this](const wchar_t* name) {
    auto image = std::make_unique<CxImage>();
    // A logo that fails to load becomes null, which PaintLogoScreen takes as nothing to draw.
    if (!image->Load(skin_folder_ + L"\\" + name)) image.reset();
    return image;
  };
  video_logo_ = load_logo(L"bg_vlogo.png");
  audio_logo_ = load_logo(L"bg_alogo.png");
  body_left_ = LoadSkinBitmap(skin_folder_, L"body_left_line.bmp");
  body_right_ = LoadSkinBitmap(skin_folder_, L"body_right_line.bmp");
}

void CChildView::FreeSkin() {
  for (HBITMAP& b : frame_) DeleteSkinBitmap(b);
  DeleteSkinBitmap(body_left_);
  DeleteSkinBitmap(body_right_);
  video_logo_.reset();
  audio_logo_.reset();
}

// In client coordinates, since OnPaint cuts this rectangle out of its device context. Four zeros
// make it empty, so nothing is cut out.
void CChildView::SetVideoRect(int left, int top, int right, int bottom) {
  video_rect_ = {left, top, right, bottom};
  Invalidate(TRUE);
}

void CChildView::ShowAudioAnimation(bool show) {
  if (!FlashExists()) return;
  bool playing = false;
  // Asked first so that repeated calls, as from each resize, do not send Play or Stop again.
  flash_.IsPlaying(&playing);
  if (show) {
    if (!playing) flash_.Play();
    flash_.ShowWindow(SW_SHOW);
  } else {
    if (playing) flash_.Stop();
    flash_.ShowWindow(SW_HIDE);
  }
}

// Mode 2 shows the audio logo even with nothing open. Other modes need load state 2 and audio-only
// media, so state 1 still gives the video logo.
bool CChildView::ShowsAudioLogo() const {
  if (!host_) return false;
  return (host_->VideoViewLoadState() == 2 && host_->VideoViewAudioOnly()) || host_->VideoViewMode() == 2;
}

BOOL CChildView::PreTranslateMessage(MSG* msg) {
  if (!IsForwardedMouseMessage(msg->message)) return CWnd::PreTranslateMessage(msg);
  CWnd* main = GetParent();
  if (!main || !main->m_hWnd) return CWnd::PreTranslateMessage(msg);
  // The point is relative to the window the message was meant for, which may be the Flash control
  // inside this view, so it is mapped from msg->hwnd and not from m_hWnd.
  POINT p = {GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
  ::MapWindowPoints(msg->hwnd, main->m_hWnd, &p, 1);
  if (msg->message == WM_RBUTTONUP)
    main->SendMessage(WM_COMMAND, kContextMenuCommand);
  else
    main->SendMessage(msg->message, msg->wParam, MAKELPARAM(p.x, p.y));
  // TRUE stops the dispatch, so neither the view nor the Flash control handles the message as
  // well.
  return TRUE;
}

LRESULT CChildView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      if (CWnd::WindowProc(message, wParam, lParam) == -1) return -1;
      OnCreated();
      return 0;
    case WM_PAINT:
      OnPaint();
      return 0;
    // Erasing here would wipe the picture and flicker before OnPaint draws.
    case WM_ERASEBKGND:
      return 0;
    case WM_NCPAINT:
      return 0;
    case WM_SIZE: {
      const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
      OnSized(LOWORD(lParam), HIWORD(lParam));
      return result;
    }
    case WM_WINDOWPOSCHANGED: {
      // The default handling sends WM_SIZE from inside this call, so OnSized has already run after
      // a size change. The update below also covers plain moves.
      const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
      if (host_) host_->UpdateVideoPosition(0);
      return result;
    }
    case WM_ACTIVATE: {
      const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
      if (host_) host_->RepaintVideo();
      return result;
    }
    case WM_SETCURSOR:
      if (host_ && host_->VideoViewCursorHidden()) {
        ::SetCursor(nullptr);
        // TRUE ends the cursor handling; going on would bring back the class's arrow.
        return TRUE;
      }
      break;
    case WM_COMMAND:
      // The stop empties the picture's place; these commands go on to the framework's handling.
      if (LOWORD(wParam) == 890 && lParam == 0) SetVideoRect(0, 0, 0, 0);
      break;
    case WM_DESTROY: {
      const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
      // A parent gets WM_DESTROY before its children are destroyed, so the control still exists
      // here.
      if (FlashExists()) flash_.DestroyWindow();
      FreeSkin();
      return result;
    }
    default:
      break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

void CChildView::OnSized(int cx, int cy) {
  if (host_) {
    host_->UpdateVideoPosition(0);
    host_->RepaintVideo();
  }
  if (FlashExists()) {
    const bool reach = host_ && host_->VideoViewFullScreen() && host_->VideoViewFullScreenBarShown();
    // Leaves the body lines free on both sides: a view 800 wide puts the control at x 9 with width
    // 782.
    flash_.MoveWindow(kBodyLineWidth, 0, cx - 2 * kBodyLineWidth, reach ? cy + kFullScreenBarReach : cy);
    if (host_ && host_->VideoViewLoadState() == 2) {
      const int mode = host_->VideoViewMode();
      if ((mode == 1 && host_->VideoViewAudioOnly()) || mode == 2) ShowAudioAnimation(true);
    } else {
      ShowAudioAnimation(false);
    }
  }
  Invalidate(TRUE);
}

void CChildView::OnPaint() {
  CPaintDC dc(this);
  if (host_) host_->RepaintVideo();
  RECT client;
  GetClientRect(&client);
  // Any state but 0 counts as open, so the body lines already show while media is opening, unlike
  // the audio logo, which waits for state 2.
  const bool open = host_ && host_->VideoViewLoadState() != 0;
  const bool video = open && !host_->VideoViewAudioOnly();
  const bool full_screen = host_ && host_->VideoViewFullScreen();
  if (video && host_->VideoViewMode() == 1 && full_screen) {
    ::ExcludeClipRect(dc, video_rect_.left, video_rect_.top, video_rect_.right, video_rect_.bottom);
    dc.FillSolidRect(&client, RGB(0, 0, 0));
    return;
  }
  // A video with the dead-end report shown falls through to the logo screen, as do audio-only
  // media and the closed state.
  if (video && !host_->VideoViewDeadEndReportShown()) {
    ::ExcludeClipRect(dc, video_rect_.left, video_rect_.top, video_rect_.right, video_rect_.bottom);
    if (full_screen) return;
    if (renderer_.BeginDraw(&dc, client.right, client.bottom)) {
      auto line = [this](HBITMAP bitmap, const RECT& to) {
        if (!bitmap) return;
        const SIZE s = BitmapSize(bitmap);
        const RECT from = {0, 0, s.cx, s.cy};
        renderer_.SelectBitmap(bitmap);
        renderer_.StretchDraw(&from, &to);
      };
      line(body_left_, {0, client.top, kBodyLineWidth, client.bottom});
      line(body_right_, {client.right - kBodyLineWidth, client.top, client.right, client.bottom});
      renderer_.EndDraw();
    }
    return;
  }
  RECT area = client;
  if (full_screen && host_->VideoViewFullScreenBarShown()) area.bottom += kFullScreenBarReach;
  CMemDC memory(&dc, &area);
  PaintLogoScreen(memory.m_hDC, area);
}

// The area must start at 0, 0, as a client rectangle does, because some coordinates below are
// plain numbers and not offsets from L and T.
void CChildView::PaintLogoScreen(HDC target, const RECT& area) {
  CDC dc;
  dc.Attach(target);
  dc.FillSolidRect(&area, kLogoBackground);
  const int L = area.left, T = area.top, R = area.right, B = area.bottom;
  if (renderer_.BeginDraw(&dc, R - L, B - T)) {
    auto stretched = [this](HBITMAP bitmap, const RECT& to) {
      if (!bitmap) return;
      const SIZE s = BitmapSize(bitmap);
      const RECT from = {0, 0, s.cx, s.cy};
      renderer_.SelectBitmap(bitmap);
      renderer_.StretchDraw(&from, &to);
    };
    auto unscaled = [this](HBITMAP bitmap, const RECT& to) {
      if (!bitmap) return;
      renderer_.SelectBitmap(bitmap);
      renderer_.DrawBitmap(0, 0, &to);
    };
    // Drawn in layers: the sides are stretched first and the corners then cover their ends. In an
    // area of 400 by 300 the right side spans x 357 to 391 over the full height, and its corners
    // overwrite y 0 to 41 and 259 to 300.
    stretched(frame_[kCentreLeft], {L + 9, T, L + 43, B - 9});
    stretched(body_left_, {L, T, 9, B});
    stretched(body_right_, {R - 9, T, R, B});
    stretched(frame_[kCentreRight], {R - 43, T, R - 9, B});
    unscaled(frame_[kTopLeft], {L + 9, T, L + 43, T + 41});
    stretched(frame_[kTopCentre], {43, T, R - 43, 41});
    unscaled(frame_[kTopRight], {R - 43, T, R - 9, T + 41});
    unscaled(frame_[kBottomLeft], {9, B - 41, 43, B});
    stretched(frame_[kBottomCentre], {43, B - 41, R - 43, B});
    unscaled(frame_[kBottomRight], {R - 43, B - 41, R - 9, B});
    renderer_.EndDraw();
  }
  const CxImage* logo = ShowsAudioLogo() ? audio_logo_.get() : video_logo_.get();
  if (logo && logo->IsValid()) {
    const int w = static_cast<int>(logo->GetWidth()), h = static_cast<int>(logo->GetHeight());
    // Centred, then raised by 4 pixels: a logo of 100 by 80 in an area of 400 by 300 lands at 150,
    // 106.
    logo->Draw(target, (R - L) / 2 - w / 2, (B - T) / 2 - h / 2 - 4);
  }
  // Without this the CDC destructor would delete the caller's device context.
  dc.Detach();
}
