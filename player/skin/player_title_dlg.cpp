/*
 * Paints the player's skinned title strip, hosts its seven buttons and turns mouse and key input
 * into messages for the parent window. Create stores the host, settings and skin folder, then
 * window creation runs OnInitDialog, which loads the bitmaps, builds the buttons, places them and
 * applies the view mode. Host and settings may be null; the code then falls back to view mode 1,
 * not mini and no visualisation. Painting and mouse handling read the mode afresh each time, while
 * button visibility follows it when ApplyViewMode runs.
 */
#include <skin/player_title_dlg.h>

#include <app/core/text_helpers.h>
#include <app/settings/player_settings.h>
#include <skin/mem_dc.h>
#include <skin/memory_dialog.h>
#include <skin/panel_host.h>
#include <skin/skin_files.h>

#include "title_bar_layout.h"

namespace {

// One row per button. A null stem marks the button whose images do not follow the three-file
// pattern, and a null tooltip means none is set.
struct TitleButtonEntry {
  TitleBarButton place;
  const wchar_t* text;
  UINT id;
  const wchar_t* stem;  // skin files stem + "normal.bmp" / "over.bmp" / "down.bmp"
  const wchar_t* tooltip;
};

// OnCommand indexes this table by TitleBarButton value, so the rows must stay in enum order. The
// ids exceed 16 bits: WM_COMMAND carries only the low word, so 100000 arrives as 34464, and
// OnCommand compares against LOWORD of each id.
const TitleButtonEntry kTitleButtons[kTitleButtonCount] = {
    {kTitleLogo, L"LOGO", 100000, L"btn_logo_", nullptr},
    {kTitleFull, L"FULL", 100001, L"btn_full_", L"전체화면전환(Enter)"},
    {kTitleMaximise, L"MAX", 100002, nullptr, L"플레이어 최대화"},
    {kTitleMinimise, L"MIN", 100003, L"btn_min_", L"플레이어 최소화"},
    {kTitleClose, L"CLOSE", 100004, L"btn_close_", L"프로그램 종료"},
    {kTitleVisualise, L"FULL", 100005, L"btn_vis_", L"시각화 전환"},
    {kTitleMini, L"Mini", 100006, L"btn_change_", L"미니모드로"},
};

}  // namespace

BEGIN_MESSAGE_MAP(CPlayerTitleDlg, CDialog)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CPlayerTitleDlg::~CPlayerTitleDlg() {
  // Destroying the window here, while this class and its button members still exist, lets
  // OnDestroy run; in the base destructor the message map of this class would no longer be
  // reached.
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  for (HBITMAP* b : {&m_logoImage, &m_center, &m_left, &m_right}) DeleteSkinBitmap(*b);
}

BOOL CPlayerTitleDlg::Create(CWnd* parent, IPanelHost* host, COrvalonPlayerAppSettings* settings,
                             const CString& skinFolder) {
  // These must be set before the dialog is created, because OnInitDialog reads them during
  // creation.
  m_host = host;
  m_settings = settings;
  m_skinFolder = skinFolder;
  return CreateDialogFromMemory(this, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 186, 20, parent);
}

// The array order must match TitleBarButton, since callers pass enum values as the index.
// Out-of-range indexes give null.
COrvaButton* CPlayerTitleDlg::GetButton(int index) const {
  COrvaButton* const buttons[kTitleButtonCount] = {
      const_cast<COrvaImageButton*>(&m_logo),     const_cast<COrvaImageButton*>(&m_full),
      const_cast<COrva2ImageButton*>(&m_maximize), const_cast<COrvaImageButton*>(&m_minimize),
      const_cast<COrvaImageButton*>(&m_close),    const_cast<COrvaImageButton*>(&m_visualize),
      const_cast<COrvaImageButton*>(&m_mini)};
  return index >= 0 && index < kTitleButtonCount ? buttons[index] : nullptr;
}

BOOL CPlayerTitleDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_logoImage = LoadSkinBitmap(m_skinFolder, L"bg_titlebar_logo.bmp");
  m_center = LoadSkinBitmap(m_skinFolder, L"bg_titlebar_center.bmp");
  m_left = LoadSkinBitmap(m_skinFolder, L"bg_titlebar_left.bmp");
  m_right = LoadSkinBitmap(m_skinFolder, L"bg_titlebar_right.bmp");
  for (const TitleButtonEntry& entry : kTitleButtons) {
    auto* button = static_cast<COrvaImageButton*>(GetButton(entry.place));
    // The one-pixel rectangle is a placeholder until Layout runs. A button that fails to be
    // created is skipped, and the later loops pass over it by testing m_hWnd.
    if (!button->Create(entry.text, WS_CHILD | WS_VISIBLE, RECT{0, 0, 1, 1}, this, entry.id)) continue;
    // The maximise button carries two image sets, which SetMaximized switches between. Its stem is
    // null, so it must not reach LoadThreeFaces.
    if (entry.place == kTitleMaximise) {
      CString f = m_skinFolder + L"\\";
      m_maximize.SetImages(f + L"btn_max_on_normal.bmp", f + L"btn_max_on_over.bmp", f + L"btn_max_on_down.bmp",
                           nullptr, f + L"btn_max_off_normal.bmp", f + L"btn_max_off_over.bmp",
                           f + L"btn_max_off_down.bmp", f + L"btn_max_off_disable.bmp", kSkinColorKey);
    } else {
      HBITMAP faces[3] = {};
      if (LoadThreeFaces(m_skinFolder, entry.stem, faces))
        button->SetBitmaps(faces[0], faces[1], faces[2], nullptr, kSkinColorKey, TRUE);
    }
    // A one-pixel-wide column of the centre bitmap serves as the button's background, so that the
    // keyed-out pixels blend with the strip. The logo takes 16 rows from row 4, the others 17 rows
    // from row 1.
    RECT strip = entry.place == kTitleLogo ? RECT{0, 4, 1, 20} : RECT{0, 1, 1, 18};
    button->SetBackgroundFromBitmap(m_center, strip, TRUE);
    button->SetTransparentColor(kSkinColorKey);
    button->SetStateOffsets(0, 0, 0, 0);
    if (entry.tooltip) button->SetTooltip(TRUE, entry.tooltip);
  }
  Layout();
  ApplyViewMode();
  return TRUE;
}

void CPlayerTitleDlg::Layout() {
  RECT client;
  GetClientRect(&client);
  for (int i = 0; i < kTitleButtonCount; ++i) {
    COrvaButton* button = GetButton(i);
    // WM_SIZE can arrive before OnInitDialog has created the buttons, so missing windows are
    // skipped.
    if (!button->m_hWnd) continue;
    RECT r = TitleBarButtonRect(static_cast<TitleBarButton>(i), client.right);
    button->MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  }
}

void CPlayerTitleDlg::OnSize(UINT, int, int) {
  Layout();
  Invalidate(TRUE);
}

void CPlayerTitleDlg::SetTitle(const CString& text) {
  m_title = text;
  // A title set before the window exists is just kept, and the first paint picks it up.
  if (m_hWnd) Invalidate(TRUE);
}

// The image set and tooltip change together: a maximised player offers restore, otherwise
// maximise.
void CPlayerTitleDlg::SetMaximized(BOOL maximized) {
  m_maximize.SelectImageSet(maximized);
  m_maximize.SetTooltip(TRUE, maximized ? L"화면복원" : L"플레이어 최대화");
}

void CPlayerTitleDlg::ApplyViewMode() {
  // Without the visualise button's window the buttons are taken as not yet created, and nothing is
  // changed.
  if (!m_visualize.m_hWnd) return;
  TitleMode mode{m_host ? m_host->GetViewMode() : 1, m_settings && m_settings->iMusicSkin == 1,
                 m_settings && m_settings->VisualizationStatus};
  TitleButtonStates states = TitleBarButtonStates(mode);
  for (int i = 0; i < kTitleButtonCount; ++i) {
    COrvaButton* button = GetButton(i);
    if (!button->m_hWnd) continue;
    // A negative entry in shown or enabled means leave that button as it is; zero hides or
    // disables it, and a positive value shows or enables it.
    if (states.shown[i] >= 0) button->ShowWindow(states.shown[i] ? SW_SHOW : SW_HIDE);
    if (states.enabled[i] >= 0) button->EnableWindow(states.enabled[i]);
  }
}

void CPlayerTitleDlg::EnterMiniMode() {
  // The setting is written first, so that whatever runs inside SetViewMode already sees the mini
  // skin.
  if (m_settings) m_settings->iMusicSkin = 1;
  if (m_host) m_host->SetViewMode(2, true);
}

BOOL CPlayerTitleDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  HWND main = ::GetParent(m_hWnd);
  // A zero lParam means the command came from a menu or accelerator rather than a child button, so
  // it goes to the base class.
  if (lParam == 0 || !main) return CDialog::OnCommand(wParam, lParam);
  switch (LOWORD(wParam)) {
    // Posting lets the click finish before the parent acts, unlike the sent commands below, which
    // return only once the parent has handled them.
    case LOWORD(100000): ::PostMessageW(main, WM_COMMAND, 35320, 0); return TRUE;
    case LOWORD(100001):
      ::SendMessageW(main, WM_COMMAND, 831, 0);
      m_full.SetTooltip(TRUE, kTitleButtons[kTitleFull].tooltip);
      return TRUE;
    case LOWORD(100002): ::SendMessageW(main, WM_COMMAND, 36006, 0); return TRUE;
    case LOWORD(100003):
      ::SendMessageW(main, WM_COMMAND, 36005, 0);
      m_minimize.SetTooltip(TRUE, kTitleButtons[kTitleMinimise].tooltip);
      return TRUE;
    case LOWORD(100004):
      // The tooltip is set before WM_CLOSE is sent, because handling that message may destroy this
      // window and its buttons.
      m_close.SetTooltip(TRUE, kTitleButtons[kTitleClose].tooltip);
      ::SendMessageW(main, WM_CLOSE, 0, 0);
      return TRUE;
    case LOWORD(100005):
      ::SendMessageW(main, WM_COMMAND, 985, 0);
      m_visualize.SetTooltip(TRUE, kTitleButtons[kTitleVisualise].tooltip);
      return TRUE;
    case LOWORD(100006):
      m_mini.SetTooltip(TRUE, kTitleButtons[kTitleMini].tooltip);
      EnterMiniMode();
      return TRUE;
    default: return CDialog::OnCommand(wParam, lParam);
  }
}

void CPlayerTitleDlg::OnPaint() {
  CPaintDC paint(this);
  RECT client;
  GetClientRect(&client);
  CMemDC dc(&paint, &client);
  int w = client.right;
  // This grey stays visible wherever a bitmap is missing or the renderer cannot start.
  dc.FillSolidRect(&client, RGB(211, 211, 211));
  if (m_renderer.BeginDraw(&dc, w, client.bottom)) {
    auto draw = [&](HBITMAP b, RECT dst, COLORREF key) {
      if (!b) return;
      m_renderer.SelectBitmap(b);
      m_renderer.DrawBitmap(0, 0, &dst, key);
      m_renderer.RestoreBitmap();
    };
    draw(m_left, RECT{0, 0, 9, 30}, kSkinColorKey);
    draw(m_right, RECT{w - 9, 0, w, 30}, kSkinColorKey);
    if (m_center) {
      // One source column is stretched between the two 9-pixel end caps: a 400-pixel strip fills x
      // from 9 to 391.
      RECT src{0, 0, 1, 30}, dst{9, client.top, w - 9, client.bottom};
      m_renderer.SelectBitmap(m_center);
      m_renderer.StretchDraw(&src, &dst);
      m_renderer.RestoreBitmap();
    }
    draw(m_logoImage, RECT{29, 7, 115, 23}, kSkinColorKey);
    m_renderer.EndDraw();
  }
  if ((m_host ? m_host->GetViewMode() : 1) == 3 || m_title.IsEmpty()) return;
  CFont font;
  CreateStyledFont(font, L"돋음", L"", 9);
  // The font must be selected before measuring, so that the text box fits the text as drawn. It is
  // deselected at the end because the local CFont is destroyed before the DC, and GDI will not
  // delete a selected font.
  HGDIOBJ old = dc.SelectObject(&font);
  SIZE size{};
  ::GetTextExtentPoint32W(dc.m_hDC, m_title, m_title.GetLength(), &size);
  RECT box = TitleTextRect(w, size.cx, size.cy);
  dc.SetTextColor(RGB(100, 100, 100));
  dc.SetBkMode(TRANSPARENT);
  // DT_NOPREFIX keeps an ampersand in a title from turning into an underline.
  dc.DrawText(m_title, m_title.GetLength(), &box, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  dc.SelectObject(old);
}

void CPlayerTitleDlg::OnLButtonDown(UINT, CPoint point) {
  HWND main = ::GetParent(m_hWnd);
  RECT client;
  GetClientRect(&client);
  TitleMode mode{m_host ? m_host->GetViewMode() : 1, m_settings && m_settings->iMusicSkin == 1,
                 m_settings && m_settings->VisualizationStatus};
  // A zero code means the point is no drag or sizing area, and the press gets default handling
  // alone.
  int code = TitleBarHitCode(mode, m_host && m_host->IsFullScreenOrMaximized(), client.right, point.x, point.y);
  if (code && main) {
    if (LPCWSTR cursor = CursorForHitCode(code)) ::SetCursor(::LoadCursorW(nullptr, cursor));
    // WM_NCLBUTTONDOWN expects screen coordinates. Sending it to the parent makes the system move
    // or size the whole player as if its own frame had been pressed.
    POINT screen = point;
    ::ClientToScreen(m_hWnd, &screen);
    ::SendMessageW(main, WM_NCLBUTTONDOWN, code, MAKELPARAM(screen.x, screen.y));
  }
  Default();
}

void CPlayerTitleDlg::OnMouseMove(UINT, CPoint point) {
  Default();
  TitleMode mode{m_host ? m_host->GetViewMode() : 1, m_settings && m_settings->iMusicSkin == 1,
                 m_settings && m_settings->VisualizationStatus};
  // Sizing cursors are suppressed in these states, which is why the hit test below can pass false
  // for full screen or maximised.
  if (mode.mini || mode.view == 3 || (m_host && m_host->IsFullScreenOrMaximized())) return;
  RECT client;
  GetClientRect(&client);
  if (LPCWSTR cursor = CursorForHitCode(TitleBarHitCode(mode, false, client.right, point.x, point.y)))
    ::SetCursor(::LoadCursorW(nullptr, cursor));
}

void CPlayerTitleDlg::OnLButtonDblClk(UINT, CPoint) {
  int view = m_host ? m_host->GetViewMode() : 1;
  bool mini = m_settings && m_settings->iMusicSkin == 1, vis = m_settings && m_settings->VisualizationStatus;
  HWND main = ::GetParent(m_hWnd);
  // View 1, or view 2 with visualisation on, sends the maximise button's command. View 2 without
  // visualisation enters mini mode. The mini form in view 2, and view 3, do nothing.
  if (view == 1 || (view == 2 && !mini && vis)) {
    if (main) ::SendMessageW(main, WM_COMMAND, 36006, 0);
  } else if (view == 2 && !mini) {
    EnterMiniMode();
  }
  Default();
}

void CPlayerTitleDlg::OnRButtonDown(UINT, CPoint) {
  if (HWND main = ::GetParent(m_hWnd)) ::PostMessageW(main, WM_COMMAND, 35320, 0);
  Default();
}

BOOL CPlayerTitleDlg::PreTranslateMessage(MSG* msg) {
  // Takes keyboard messages while the strip is visible. Enter sends the FULL button's command and
  // is consumed, so the dialog manager does not treat it as a default-button press; other keys get
  // normal dialog navigation.
  if (msg->hwnd && ::IsWindow(msg->hwnd) && ::IsWindowVisible(m_hWnd) && msg->message >= WM_KEYDOWN &&
      msg->message <= WM_UNICHAR) {
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
      if (HWND main = ::GetParent(m_hWnd)) ::SendMessageW(main, WM_COMMAND, 831, 0);
      return TRUE;
    }
    return ::IsDialogMessageW(m_hWnd, msg);
  }
  return CDialog::PreTranslateMessage(msg);
}

void CPlayerTitleDlg::OnDestroy() {
  Default();
  // OnInitDialog loads new bitmaps for each window, so the old handles must be released with the
  // old window.
  for (HBITMAP* b : {&m_logoImage, &m_center, &m_left, &m_right}) DeleteSkinBitmap(*b);
}
