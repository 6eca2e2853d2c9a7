// The main window of this process: mouse commands, full screen and the work-area maximise, the
// notification-area icon and the section-skip and sync dialogs.
#include <gtest/gtest.h>

#include <app/settings/player_settings.h>
#include <mainwnd/play_skip_dlg.h>
#include <mainwnd/play_sync_dlg.h>

#include <shellapi.h>

#include <algorithm>
#include <vector>

#include "main_window_fixture.h"

namespace {

// The WM_COMMAND ids sent to one window, in order.
class CommandRecorder {
 public:
  explicit CommandRecorder(HWND window) {
    window_ = window;
    commands_.clear();
    hook_ = ::SetWindowsHookExW(WH_CALLWNDPROC, &CommandRecorder::Hook, nullptr, ::GetCurrentThreadId());
  }
  ~CommandRecorder() { ::UnhookWindowsHookEx(hook_); }
  static const std::vector<UINT>& Commands() { return commands_; }
  static void Clear() { commands_.clear(); }

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM w, LPARAM l) {
    const auto* m = reinterpret_cast<const CWPSTRUCT*>(l);
    if (code == HC_ACTION && m->hwnd == window_ && m->message == WM_COMMAND) commands_.push_back(LOWORD(m->wParam));
    return ::CallNextHookEx(nullptr, code, w, l);
  }
  HHOOK hook_;
  static HWND window_;
  static std::vector<UINT> commands_;
};
HWND CommandRecorder::window_ = nullptr;
std::vector<UINT> CommandRecorder::commands_;

constexpr UINT kFirst = 40101, kSecond = 40102, kRelease = 40103, kPress = 40104;

class ViewWindowTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    settings_ = CurrentAppSettings();
    ASSERT_NE(settings_, nullptr);
    saved_.AddTail(&settings_->wmcmds);
    settings_->wmcmds.RemoveAll();
    settings_->wmcmds.AddTail(wmcmd(kFirst, 0, FVIRTKEY, L"first", 0, kMouseWheelUp));
    settings_->wmcmds.AddTail(wmcmd(kSecond, 0, FVIRTKEY, L"second", 0, kMouseWheelUp));
    settings_->wmcmds.AddTail(wmcmd(kRelease, 0, FVIRTKEY, L"release", 0, kMouseLeftUp));
    settings_->wmcmds.AddTail(wmcmd(kPress, 0, FVIRTKEY, L"press", 0, kMouseLeftDown));
  }
  void TearDown() override {
    if (window_ && window_->m_hWnd && window_->IsFullScreen()) window_->SendMessage(WM_COMMAND, 831);
    settings_->wmcmds.RemoveAll();
    settings_->wmcmds.AddTail(&saved_);
    MainWindowFixture::TearDown();
  }
  // A point in the middle of the video area, in client space.
  POINT VideoPoint() {
    RECT view;
    ::GetWindowRect(window_->VideoView().m_hWnd, &view);
    POINT p = {(view.left + view.right) / 2, (view.top + view.bottom) / 2};
    ::ScreenToClient(window_->m_hWnd, &p);
    return p;
  }
  COrvalonPlayerAppSettings* settings_ = nullptr;
  CKeyCommandList saved_{10};
};

TEST_F(ViewWindowTest, TheWheelRunsEveryCommandBoundToItInListOrderAnywhereOnTheWindow) {
  CommandRecorder recorder(window_->m_hWnd);
  RECT r;
  window_->GetWindowRect(&r);
  // Over the caption, not the video: the wheel still counts.
  window_->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(r.left + 40, r.top + 10));
  EXPECT_EQ(CommandRecorder::Commands(), (std::vector<UINT>{kFirst, kSecond}));
  // Nothing is bound to the wheel turned down; a zero turn does nothing.
  EXPECT_EQ(window_->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(r.left + 40, r.top + 40)), 0);
  window_->SendMessage(WM_MOUSEWHEEL, 0, MAKELPARAM(r.left + 40, r.top + 40));
  EXPECT_EQ(CommandRecorder::Commands().size(), 2u);
}

// With the shipped bindings the wheel turns the volume and a double click switches full screen.
TEST_F(ViewWindowTest, TheShippedBindingsGiveTheWheelTheVolumeAndTheDoubleClickFullScreen) {
  settings_->wmcmds.RemoveAll();
  AppendDefaultKeyCommands(settings_->wmcmds);
  {
    CommandRecorder recorder(window_->m_hWnd);
    RECT r;
    window_->GetWindowRect(&r);
    window_->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(r.left + 40, r.top + 40));
    window_->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(r.left + 40, r.top + 40));
    EXPECT_EQ(CommandRecorder::Commands(), (std::vector<UINT>{32997, 32998}));
  }
  const POINT p = VideoPoint();
  window_->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(p.x, p.y));
  EXPECT_TRUE(window_->IsFullScreen());
  window_->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(p.x, p.y));
  EXPECT_FALSE(window_->IsFullScreen());
}

// A visible panel of the window under a client point; null when only the window itself is there.
HWND PanelAt(HWND window, POINT p) {
  HWND child = ::ChildWindowFromPointEx(window, p, CWP_SKIPINVISIBLE);
  return child == window ? nullptr : child;
}

TEST_F(ViewWindowTest, InFullScreenTheBarsShowNearTheEdgesAndHideInTheMiddle) {
  window_->SendMessage(WM_COMMAND, 831);
  ASSERT_TRUE(window_->IsFullScreen());
  RECT client;
  window_->GetClientRect(&client);
  const POINT top = {client.right / 2, 10}, middle = {client.right / 2, client.bottom / 2},
              bottom = {client.right / 2, client.bottom - 50};
  EXPECT_EQ(PanelAt(window_->m_hWnd, top), nullptr);
  EXPECT_EQ(PanelAt(window_->m_hWnd, bottom), nullptr);
  window_->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(bottom.x, bottom.y));
  EXPECT_NE(PanelAt(window_->m_hWnd, bottom), nullptr) << "no control bar";
  window_->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(middle.x, middle.y));
  EXPECT_EQ(PanelAt(window_->m_hWnd, bottom), nullptr);
  window_->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(top.x, top.y));
  EXPECT_NE(PanelAt(window_->m_hWnd, top), nullptr) << "no full-screen caption";
  EXPECT_EQ(PanelAt(window_->m_hWnd, bottom), nullptr);
  window_->SendMessage(WM_COMMAND, 831);
  // Windowed again: the caption and the control bar are back.
  window_->GetClientRect(&client);
  EXPECT_NE(PanelAt(window_->m_hWnd, {client.right / 2, 10}), nullptr);
  EXPECT_NE(PanelAt(window_->m_hWnd, {client.right / 2, client.bottom - 50}), nullptr);
}

TEST_F(ViewWindowTest, InTheWindowALeftPressDragsTheWindowAndOnlyTheReleaseRunsItsCommand) {
  CommandRecorder recorder(window_->m_hWnd);
  const POINT p = VideoPoint();
  // A real click: the press starts the caption drag, which the release ends.
  POINT screen = p;
  ::ClientToScreen(window_->m_hWnd, &screen);
  ::SetCursorPos(screen.x, screen.y);
  INPUT click[2] = {};
  click[0].type = click[1].type = INPUT_MOUSE;
  click[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  click[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ASSERT_EQ(::SendInput(2, click, sizeof(INPUT)), 2u);
  PumpFor(500);
  EXPECT_TRUE(std::find(CommandRecorder::Commands().begin(), CommandRecorder::Commands().end(), kPress) ==
              CommandRecorder::Commands().end());
  CommandRecorder::Clear();
  window_->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
  EXPECT_EQ(CommandRecorder::Commands(), (std::vector<UINT>{kRelease}));
  // A release outside the video runs nothing.
  window_->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(p.x, 5));
  EXPECT_EQ(CommandRecorder::Commands().size(), 1u);
}

TEST_F(ViewWindowTest, FullScreenCoversTheMonitorAndGivesBackTheWindowAndTheMaximiseToo) {
  RECT before;
  window_->GetWindowRect(&before);
  window_->SendMessage(WM_COMMAND, 831);
  ASSERT_TRUE(window_->IsFullScreen());
  RECT full, monitor;
  window_->GetWindowRect(&full);
  ::GetWindowRect(::GetDesktopWindow(), &monitor);
  EXPECT_TRUE(::EqualRect(&full, &monitor));
  window_->SendMessage(WM_COMMAND, 831);
  EXPECT_FALSE(window_->IsFullScreen());
  RECT after;
  window_->GetWindowRect(&after);
  EXPECT_TRUE(::EqualRect(&after, &before));

  // The system's maximise is the work area's; full screen from there returns to it.
  window_->SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE);
  ASSERT_TRUE(window_->IsWorkAreaMaximized());
  RECT work, maximised;
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  window_->GetWindowRect(&maximised);
  EXPECT_EQ(maximised.right - maximised.left, work.right - work.left);
  EXPECT_EQ(maximised.bottom - maximised.top, work.bottom - work.top);
  window_->SendMessage(WM_COMMAND, 831);
  window_->SendMessage(WM_COMMAND, 831);
  EXPECT_TRUE(window_->IsWorkAreaMaximized());
  window_->GetWindowRect(&after);
  EXPECT_TRUE(::EqualRect(&after, &maximised));
  window_->SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE);
  EXPECT_FALSE(window_->IsWorkAreaMaximized());
  window_->GetWindowRect(&after);
  EXPECT_TRUE(::EqualRect(&after, &before));
}

TEST_F(ViewWindowTest, TheCompactViewWithoutVisualisationHasNoFullScreenAndAFixedHeight) {
  settings_->iMusicSkin = 0;
  settings_->VisualizationStatus = false;
  window_->SetViewMode(kPlayerViewCompactAudio, false);
  RECT r;
  window_->GetWindowRect(&r);
  EXPECT_EQ(r.right - r.left, 350);
  EXPECT_EQ(r.bottom - r.top, 129);
  window_->SendMessage(WM_COMMAND, 831);
  EXPECT_FALSE(window_->IsFullScreen());
  // The size limits hold the height.
  MINMAXINFO limits{};
  limits.ptMaxTrackSize = {4000, 4000};
  window_->SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.y, 129);
  EXPECT_EQ(limits.ptMaxTrackSize.y, 129);
  // The mini skin: 350 x 27 with a control bar 360 wide and no caption.
  settings_->iMusicSkin = 1;
  window_->SetViewMode(kPlayerViewCompactAudio, true);
  window_->GetWindowRect(&r);
  EXPECT_EQ(r.right - r.left, 350);
  EXPECT_EQ(r.bottom - r.top, 27);
  HWND bar = ::ChildWindowFromPointEx(window_->m_hWnd, {100, 10}, CWP_SKIPINVISIBLE);
  ASSERT_NE(bar, window_->m_hWnd);
  RECT barRect;
  ::GetWindowRect(bar, &barRect);
  EXPECT_EQ(barRect.right - barRect.left, 360);
  EXPECT_EQ(barRect.bottom - barRect.top, 27);
  // Back in the video view with nothing to fit the window to: at least its least size.
  settings_->iMusicSkin = 0;
  window_->SetViewMode(kPlayerViewVideo, false);
  window_->GetWindowRect(&r);
  EXPECT_GE(r.right - r.left, 350);
  EXPECT_GE(r.bottom - r.top, 339);
}

TEST_F(ViewWindowTest, ARefusedDisplayModeStillGivesFullScreenAndClosingThereIsRemembered) {
  const dispmode impossible = {1, 123, 77, 13, 7};
  settings_->SetFS = impossible;
  DEVMODEW before{};
  before.dmSize = sizeof(before);
  ::EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &before);
  window_->SendMessage(WM_COMMAND, 831);
  settings_->SetFS = dispmode{};
  EXPECT_TRUE(window_->IsFullScreen());
  DEVMODEW during{};
  during.dmSize = sizeof(during);
  ::EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &during);
  EXPECT_EQ(during.dmPelsWidth, before.dmPelsWidth);
  EXPECT_EQ(during.dmPelsHeight, before.dmPelsHeight);
  window_->DestroyWindow();
  EXPECT_EQ(settings_->SavetWin, 1003);
}

// The window's topmost style is not checked: without a window manager on the virtual display the platform
// keeps a window with a system menu out of the topmost band.
TEST_F(ViewWindowTest, AlwaysOnTopChosenTwiceIsOffAgain) {
  settings_->Usetoponly = 0;
  window_->SendMessage(WM_COMMAND, 884);
  EXPECT_EQ(settings_->Usetoponly, 1);
  window_->SendMessage(WM_COMMAND, 885);
  EXPECT_EQ(settings_->Usetoponly, 2);
  window_->SendMessage(WM_COMMAND, 885);
  EXPECT_EQ(settings_->Usetoponly, 0);
}

// An icon the shell refused is not counted as shown: minimising would then take the window off the taskbar
// with nothing left to bring it back.
TEST_F(ViewWindowTest, AnIconTheShellRefusesIsNotCountedAsShown) {
  NOTIFYICONDATAW taken{};
  taken.cbSize = sizeof(taken);
  taken.hWnd = window_->m_hWnd;
  taken.uID = 128;
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_ADD, &taken));
  window_->ShowTrayIcon(true);
  EXPECT_FALSE(window_->IsTrayIconShown());
  ::Shell_NotifyIconW(NIM_DELETE, &taken);
}

TEST_F(ViewWindowTest, TheTrayIconAnswersOnlyForItsOwnId) {
  window_->ShowTrayIcon(true);
  EXPECT_TRUE(window_->IsTrayIconShown());
  const UINT notify = ::RegisterWindowMessageW(L"MYWM_NOTIFYICON");
  EXPECT_EQ(window_->SendMessage(notify, 5, WM_LBUTTONDOWN), -1);
  EXPECT_EQ(window_->SendMessage(notify, 128, WM_MOUSEMOVE), 0);
  // After the shell restarts, which loses its icons, the setting decides.
  NOTIFYICONDATAW lost{};
  lost.cbSize = sizeof(lost);
  lost.hWnd = window_->m_hWnd;
  lost.uID = 128;
  ::Shell_NotifyIconW(NIM_DELETE, &lost);
  settings_->SetTrayIcon = false;
  window_->SendMessage(::RegisterWindowMessageW(L"TaskbarCreated"));
  EXPECT_FALSE(window_->IsTrayIconShown());
  settings_->SetTrayIcon = true;
  window_->SendMessage(::RegisterWindowMessageW(L"TaskbarCreated"));
  EXPECT_TRUE(window_->IsTrayIconShown());
  // A click on the icon brings a minimised window back.
  window_->SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
  EXPECT_TRUE(window_->IsIconic());
  EXPECT_EQ(window_->SendMessage(notify, 128, WM_LBUTTONDOWN), 0);
  EXPECT_FALSE(window_->IsIconic());
  window_->ShowTrayIcon(false);
  EXPECT_FALSE(window_->IsTrayIconShown());
}

struct FakeSkip : ISectionSkipValues {
  bool enabled = false, start = true, end = false;
  LONGLONG startSeconds = 12, endSeconds = 34;
  int timesWritten = 0;
  void GetSectionSkipFlags(bool* e, bool* s, bool* n) override { *e = enabled, *s = start, *n = end; }
  void SetSectionSkipFlags(bool e, bool s, bool n) override { enabled = e, start = s, end = n; }
  void GetSectionSkipTimes(LONGLONG* s, LONGLONG* e) override { *s = startSeconds, *e = endSeconds; }
  void SetSectionSkipTimes(LONGLONG s, LONGLONG e) override {
    startSeconds = s, endSeconds = e;
    ++timesWritten;
  }
};

bool Enabled(CDialog& d, int id) { return ::IsWindowEnabled(::GetDlgItem(d.m_hWnd, id)) != FALSE; }
void Click(CDialog& d, int id) { ::SendMessageW(::GetDlgItem(d.m_hWnd, id), BM_CLICK, 0, 0); }

TEST_F(ViewWindowTest, TheSkipDialogEnablesByItsBoxesAndWritesTheSecondsOnlyWhenTheyApply) {
  FakeSkip values;
  CPlaySkipDlg dialog(values);
  ASSERT_TRUE(dialog.Create(3021, nullptr));
  // Skip off but skip-at-the-start on: the start edit stays enabled, the end edit does not.
  EXPECT_FALSE(Enabled(dialog, 3027));
  EXPECT_TRUE(Enabled(dialog, 3037));
  EXPECT_FALSE(Enabled(dialog, 3038));
  CString text;
  dialog.GetDlgItemText(3037, text);
  EXPECT_EQ(text, L"12");
  // Skip on with no sub-box: the flags go, the seconds stay.
  Click(dialog, 3026);
  Click(dialog, 3027);
  dialog.SetDlgItemText(3037, L"99");
  dialog.SendMessage(WM_COMMAND, IDOK);
  EXPECT_TRUE(values.enabled);
  EXPECT_FALSE(values.start);
  EXPECT_EQ(values.timesWritten, 0);
  dialog.DestroyWindow();

  // A start that is no number keeps its old count; the flags and the counts are written.
  CPlaySkipDlg again(values);
  ASSERT_TRUE(again.Create(3021, nullptr));
  Click(again, 3028);
  again.SetDlgItemText(3037, L"abc");
  again.SetDlgItemText(3038, L"45");
  again.SendMessage(WM_COMMAND, IDOK);
  EXPECT_TRUE(values.end);
  EXPECT_EQ(values.timesWritten, 1);
  EXPECT_EQ(values.startSeconds, 12);
  again.DestroyWindow();
}

struct FakeSync : IAudioSyncOffset {
  int ms = -3000;
  std::vector<int> set;
  int GetAudioSyncOffset() override { return ms; }
  bool SetAudioSyncOffset(int seconds) override {
    set.push_back(seconds);
    return false;
  }
};

TEST_F(ViewWindowTest, TheSyncSliderSetsWholeSecondsFromMinusTenToTen) {
  FakeSync offset;
  CPlaySyncDlg dialog(offset);
  ASSERT_TRUE(dialog.Create(3020, nullptr));
  HWND slider = ::GetDlgItem(dialog.m_hWnd, 3024);
  EXPECT_EQ(::SendMessageW(slider, TBM_GETPOS, 0, 0), 7);
  CString text;
  dialog.GetDlgItemText(3025, text);
  EXPECT_EQ(text, L"-03.000");
  ::SendMessageW(slider, TBM_SETPOS, TRUE, 0);
  dialog.SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 0), reinterpret_cast<LPARAM>(slider));
  dialog.GetDlgItemText(3025, text);
  EXPECT_EQ(text, L"-10.000");
  dialog.SendMessage(WM_COMMAND, 3023);
  dialog.GetDlgItemText(3025, text);
  EXPECT_EQ(text, L"00.000");
  EXPECT_EQ(::SendMessageW(slider, TBM_GETPOS, 0, 0), 10);
  EXPECT_EQ(offset.set, (std::vector<int>{-10, 0}));
  dialog.DestroyWindow();
}

}  // namespace
