// The player program's views on the virtual display: full screen, the aspect choices seen in screen
// shots, and the notification-area icon with its menu.
#include <gtest/gtest.h>

#include <app/settings/player_settings.h>
#include <mainwnd/view_geometry.h>

#include <cmath>
#include <functional>
#include <string>

#include "main_window_fixture.h"
#include "player_child.h"
#include "test_media.h"

namespace {

// The player's stored settings, changed as the player itself would store them.
void ChangeStoredSettings(const std::function<void(COrvalonPlayerAppSettings&)>& change) {
  // The settings are loaded and stored with the player's resource library as the MFC resource
  // handle, since this test program is not the player itself.
  HMODULE resources = ::LoadLibraryW(ORVALON_BIN L"\\OrvalonPlayerResDLL_KOR.dll");
  ASSERT_NE(resources, nullptr);
  // The old handle is kept so that it can be put back before the library is freed; otherwise MFC
  // would go on using an unloaded module.
  HINSTANCE previous = AfxGetResourceHandle();
  AfxSetResourceHandle(resources);
  {
    COrvalonPlayerAppSettings settings;
    // LoadSave(false) loads and LoadSave(true) stores. Loading the full set first means the change
    // touches one value and the others are written back as they were. The inner block ends the
    // object's life while the resource handle is still switched.
    settings.LoadSave(false);
    change(settings);
    settings.LoadSave(true);
  }
  AfxSetResourceHandle(previous);
  ::FreeLibrary(resources);
}

// The player playing a 320 x 240 blue picture for a minute, until it shows the picture.
class PlayingPlayer {
 public:
  PlayingPlayer() : registry_(kPlayerKey, HKEY_CURRENT_USER) {
    // The picture is one plain colour so that its edges can be found in a screen shot by looking
    // for blue.
    AviSpec spec;
    spec.width = 320;
    spec.height = 240;
    spec.seconds = 60.0;
    spec.colour = RGB(0, 0, 255);
    const std::wstring media = WriteTempFile(L"view_blue.avi", MakeAvi(spec));
    // The stored window handle is cleared before the child starts. Otherwise the wait below could
    // pick up the handle left by an earlier player.
    registry_.WriteDWORD(kSection, kWindowHandle, 0);
    // The media path is quoted because a temp folder may contain blanks.
    child_ = std::make_unique<PlayerChild>(L"\"" + media + L"\"");
    window_ = WaitForPlayerWindow(registry_);
  }
  // The close is posted and the process gets up to 8 seconds to end by itself before the child
  // object is destroyed. Without a window there is nothing to post to.
  ~PlayingPlayer() {
    if (!window_) return;
    ::PostMessageW(window_, WM_CLOSE, 0, 0);
    ::WaitForSingleObject(child_->Process(), 8000);
  }
  HWND Window() const { return window_; }
  HANDLE Process() const { return child_->Process(); }
  // The shot once `wanted` holds of it, or the last one after `ms`.
  ScreenShot ShootUntil(const std::function<bool(const ScreenShot&)>& wanted, DWORD ms = 20000) {
    ScreenShot shot;
    // Only the sleeps are counted, so the default of 20000 allows 80 shots and the real time is
    // longer. The last shot is returned even if it never met the condition, which is why callers
    // check the edges again and can report them.
    for (DWORD waited = 0; waited < ms; waited += 250) {
      shot = Shoot(window_);
      if (wanted(shot)) break;
      ::Sleep(250);
    }
    return shot;
  }
  // The rectangle W the picture is placed in, in window coordinates, for the current client size.
  RECT PictureArea(const VideoPlacement& placement) const {
    // Shots are measured from the corner of the whole window, while the layout is measured from
    // the client area. The difference between the two origins is the border and caption: with a
    // window at x 100 and its client area at x 108, dx is 8 and each left and right edge moves by
    // 8.
    RECT window, client;
    ::GetWindowRect(window_, &window);
    ::GetClientRect(window_, &client);
    POINT origin = {0, 0};
    ::ClientToScreen(window_, &origin);
    const VideoRects r = ComputeVideoRects(placement);
    const RECT& w = r.window;
    const LONG dx = origin.x - window.left, dy = origin.y - window.top;
    return {w.left + dx, w.top + dy, w.right + dx, w.bottom + dy};
  }

 private:
  CJRegistry registry_;
  std::unique_ptr<PlayerChild> child_;
  HWND window_ = nullptr;
};

// Two pixels of slack on either side allow for rounding and for blended colours where the scaled
// picture ends.
bool Near(int a, int b, int tolerance = 2) { return std::abs(a - b) <= tolerance; }

// Shared by both presenter tests. It records the window rectangle, switches to full screen,
// compares the blue area with the computed picture, switches back and requires exactly the first
// rectangle again. The player is closed when the function returns.
void ExpectFullScreenCoversTheScreenAndReturns() {
  PlayingPlayer player;
  ASSERT_NE(player.Window(), nullptr);
  // The picture must be on screen first, or the later measurements would say nothing about the
  // switch.
  ASSERT_TRUE(BlueArea(player.ShootUntil([](const ScreenShot& s) { return BlueArea(s).Found(); })).Found());
  // SendMessageW returns once the player has handled the command, so the window rectangles can be
  // read straight away. The picture is drawn later and has to be polled for.
  RECT before, full, after;
  ::GetWindowRect(player.Window(), &before);
  ::SendMessageW(player.Window(), WM_COMMAND, 831, 0);
  ::GetWindowRect(player.Window(), &full);
  EXPECT_EQ(full.left, 0);
  EXPECT_EQ(full.top, 0);
  EXPECT_EQ(full.right, ::GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(full.bottom, ::GetSystemMetrics(SM_CYSCREEN));
  // The picture at its 4:3 aspect, as large as the screen holds and centred.
  VideoPlacement placement;
  // The full-screen window starts at 0,0 and is the whole view, so the computed picture needs no
  // shift to match the shot. Ratio, zoom and position keep their defaults.
  placement.view = full;
  placement.fullScreen = true;
  placement.video = {320, 240};
  const RECT want = ComputeVideoRects(placement).video;
  const ScreenShot shot = player.ShootUntil([&](const ScreenShot& s) {
    const VideoArea a = BlueArea(s);
    // A blue area names its last blue pixel, while a RECT's right and bottom lie one past the end,
    // hence the + 1 here and in the checks below.
    return Near(a.left, want.left) && Near(a.top, want.top) && Near(a.right + 1, want.right);
  });
  const VideoArea blue = BlueArea(shot);
  EXPECT_TRUE(Near(blue.left, want.left) && Near(blue.right + 1, want.right)) << blue.left << "-" << blue.right;
  EXPECT_TRUE(Near(blue.top, want.top) && Near(blue.bottom + 1, want.bottom)) << blue.top << "-" << blue.bottom;
  ::SendMessageW(player.Window(), WM_COMMAND, 831, 0);
  ::GetWindowRect(player.Window(), &after);
  EXPECT_TRUE(::EqualRect(&after, &before)) << after.left << "," << after.top << "," << after.right << ","
                                            << after.bottom;
}

TEST(ViewProcess, FullScreenCoversTheScreenAndReturnsToTheSameWindowRectangle) {
  TestWatchdog watchdog(240000);
  ExpectFullScreenCoversTheScreenAndReturns();
}

// The Direct3D 9 presenter chosen alone, without the DirectDraw presenter tried before it.
TEST(ViewProcess, FullScreenCoversTheScreenWithTheVmr9RenderlessChoice) {
  TestWatchdog watchdog(240000);
  // The player is a separate process that takes the choice from the stored settings, so the value
  // must be stored before it starts. The old value leaves the lambda through this variable and is
  // written back after the player has closed.
  int stored = 0;
  ChangeStoredSettings([&](COrvalonPlayerAppSettings& s) {
    stored = s.SetDShow;
    s.SetDShow = 5;
  });
  ExpectFullScreenCoversTheScreenAndReturns();
  ChangeStoredSettings([&](COrvalonPlayerAppSettings& s) { s.SetDShow = stored; });
}

TEST(ViewProcess, EachAspectChoiceGivesItsRectangleOnTheScreen) {
  TestWatchdog watchdog(240000);
  PlayingPlayer player;
  ASSERT_NE(player.Window(), nullptr);
  ASSERT_TRUE(BlueArea(player.ShootUntil([](const ScreenShot& s) { return BlueArea(s).Found(); })).Found());
  RECT client;
  ::GetClientRect(player.Window(), &client);
  VideoPlacement placement;
  // The view is the video panel of mode 1, which is the client area without the caption strip and
  // the control bar.
  placement.view = LayoutForViewMode({1, 0, false}, client.right, client.bottom).video;
  placement.video = {320, 240};
  struct {
    UINT command;
    int rx, ry;
  } choices[] = {{855, 0, 0}, {858, 16, 9}, {857, 4, 3}, {860, 235, 100}};
  for (const auto& c : choices) {
    SCOPED_TRACE(testing::Message() << "command " << c.command);
    ::SendMessageW(player.Window(), WM_COMMAND, c.command, 0);
    placement.rateWidth = c.rx;
    placement.rateHeight = c.ry;
    // The ratio is applied to the picture's size as well: 16:9 turns 320 x 240 into 427 x 240.
    // With 0:0 the size is unchanged and the placement fills the area.
    placement.video = DisplaySizeForAspect({320, 240}, c.rx, c.ry);
    const RECT area = player.PictureArea(placement);
    const VideoRects rects = ComputeVideoRects(placement);
    // The computed picture is relative to its area, and the area is already in window coordinates,
    // so adding the area's corner gives positions in the shot.
    const RECT want = {area.left + rects.video.left, area.top + rects.video.top, area.left + rects.video.right,
                       area.top + rects.video.bottom};
    // The picture is already playing, so a shorter limit than the default will do. Waiting for all
    // four edges avoids measuring the layout of the previous choice.
    const ScreenShot shot = player.ShootUntil([&](const ScreenShot& s) {
      const VideoArea a = BlueArea(s);
      return Near(a.left, want.left) && Near(a.right + 1, want.right) && Near(a.top, want.top) &&
             Near(a.bottom + 1, want.bottom);
    }, 8000);
    const VideoArea blue = BlueArea(shot);
    EXPECT_TRUE(Near(blue.left, want.left) && Near(blue.right + 1, want.right))
        << blue.left << "-" << blue.right << " want " << want.left << "-" << want.right;
    EXPECT_TRUE(Near(blue.top, want.top) && Near(blue.bottom + 1, want.bottom))
        << blue.top << "-" << blue.bottom << " want " << want.top << "-" << want.bottom;
  }
  // Back to the stored automatic choice for the other tests; the picture follows a new window size.
  ::SendMessageW(player.Window(), WM_COMMAND, 856, 0);
  ::SetWindowPos(player.Window(), nullptr, 0, 0, 760, 420, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::GetClientRect(player.Window(), &client);
  // 760 x 420 is the outer size, so the client area is read again and the view rebuilt from it.
  // The 1:1 ratio stands for the automatic choice, with the picture's own size.
  placement.view = LayoutForViewMode({1, 0, false}, client.right, client.bottom).video;
  placement.rateWidth = placement.rateHeight = 1;
  placement.video = {320, 240};
  const RECT area = player.PictureArea(placement);
  const RECT picture = ComputeVideoRects(placement).video;
  const ScreenShot shot = player.ShootUntil([&](const ScreenShot& s) {
    const VideoArea a = BlueArea(s);
    return Near(a.left, area.left + picture.left) && Near(a.bottom + 1, area.top + picture.bottom);
  }, 8000);
  const VideoArea blue = BlueArea(shot);
  EXPECT_TRUE(Near(blue.left, area.left + picture.left) && Near(blue.right + 1, area.left + picture.right))
      << blue.left << "-" << blue.right;
  EXPECT_TRUE(Near(blue.top, area.top + picture.top) && Near(blue.bottom + 1, area.top + picture.bottom))
      << blue.top << "-" << blue.bottom;
}

// A zoomed picture is cut at the edges of its area: it never covers the caption or the control bar.
TEST(ViewProcess, AZoomedAndMovedPictureStaysInsideItsArea) {
  TestWatchdog watchdog(240000);
  PlayingPlayer player;
  ASSERT_NE(player.Window(), nullptr);
  ASSERT_TRUE(BlueArea(player.ShootUntil([](const ScreenShot& s) { return BlueArea(s).Found(); })).Found());
  RECT client;
  ::GetClientRect(player.Window(), &client);
  VideoPlacement placement;
  placement.view = LayoutForViewMode({1, 0, false}, client.right, client.bottom).video;
  placement.video = {320, 240};
  PanScan pan;
  // Twenty zoom steps give about 1.02 to the power of 20, or 1.49, and ten moves bring the
  // horizontal position from 0.5 to 0.55. Each command goes to the player and to the local state
  // alike, so the expectation follows the same steps.
  for (UINT command : {862u, 862u, 862u, 862u, 862u, 862u, 862u, 862u, 862u, 862u, 862u, 862u, 862u, 862u, 862u,
                       862u, 862u, 862u, 862u, 862u, 869u, 869u, 869u, 869u, 869u, 869u, 869u, 869u, 869u, 869u}) {
    ::SendMessageW(player.Window(), WM_COMMAND, command, 0);
    ApplyPanScanCommand(command, &pan);
  }
  placement.zoomX = pan.zoomX;
  placement.zoomY = pan.zoomY;
  placement.posX = pan.posX;
  placement.posY = pan.posY;
  const RECT area = player.PictureArea(placement);
  const RECT picture = ComputeVideoRects(placement).video;
  // The full zoomed picture in window coordinates, which is then cut to the area. Without that cut
  // the expected edges would lie over the caption and the bar.
  RECT want = {area.left + picture.left, area.top + picture.top, area.left + picture.right, area.top + picture.bottom};
  ::IntersectRect(&want, &want, &area);
  const ScreenShot shot = player.ShootUntil([&](const ScreenShot& s) {
    const VideoArea a = BlueArea(s);
    return Near(a.left, want.left) && Near(a.top, want.top) && Near(a.bottom + 1, want.bottom);
  }, 8000);
  const VideoArea blue = BlueArea(shot);
  EXPECT_TRUE(Near(blue.left, want.left) && Near(blue.right + 1, want.right)) << blue.left << "-" << blue.right
                                                                            << " want " << want.left << "-" << want.right;
  EXPECT_TRUE(Near(blue.top, want.top) && Near(blue.bottom + 1, want.bottom)) << blue.top << "-" << blue.bottom
                                                                            << " want " << want.top << "-" << want.bottom;
  ::SendMessageW(player.Window(), WM_COMMAND, 861, 0);
}

// Passed through EnumWindows as its LPARAM: pid is the input, and menu stays null until a match is
// found.
struct MenuSearch {
  DWORD pid;
  HWND menu;
};

BOOL CALLBACK FindMenu(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<MenuSearch*>(p);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(w, &pid);
  wchar_t name[16] = {};
  ::GetClassNameW(w, name, 16);
  // #32768 is the system's window class for popup menus. The process id keeps out menus of other
  // programs, and the visibility test keeps out hidden ones.
  if (pid == s->pid && ::IsWindowVisible(w) && std::wstring(name) == L"#32768") s->menu = w;
  // Returning FALSE ends the enumeration at the first match.
  return s->menu == nullptr;
}

TEST(ViewProcess, TheNotificationIconIsInTheSystemTrayAndItsMenuShows) {
  TestWatchdog watchdog(240000);
  bool wasOn = false;
  ChangeStoredSettings([&](COrvalonPlayerAppSettings& s) {
    wasOn = s.SetTrayIcon;
    s.SetTrayIcon = true;
  });
  {
    // The inner block closes the player before the tray setting is put back below.
    PlayingPlayer player;
    ASSERT_NE(player.Window(), nullptr);
    // The icon's owner is the player's window: the shell answers for it.
    NOTIFYICONDATAW probe{};
    // NIM_MODIFY succeeds only for an icon the shell already holds under this window and id. The
    // call therefore proves that the icon exists without adding one.
    probe.cbSize = sizeof(probe);
    probe.hWnd = player.Window();
    probe.uID = 128;
    probe.uFlags = NIF_TIP;
    ::lstrcpynW(probe.szTip, L"오르발론 플레이어", ARRAYSIZE(probe.szTip));
    EXPECT_NE(::FindWindowW(L"Shell_TrayWnd", nullptr), nullptr);
    EXPECT_TRUE(::Shell_NotifyIconW(NIM_MODIFY, &probe)) << "the shell knows no icon 128 of the player";
    // A right click on the icon opens the main context menu.
    ::PostMessageW(player.Window(), ::RegisterWindowMessageW(L"MYWM_NOTIFYICON"), 128, WM_RBUTTONUP);
    // The click was posted because an open menu runs its own message loop, and a sent message
    // could block the test until the menu closed.
    MenuSearch search{::GetProcessId(player.Process()), nullptr};
    // Up to 80 rounds of 100 ms give the menu about 8 seconds to show.
    for (int i = 0; i < 80 && !search.menu; ++i) {
      ::Sleep(100);
      ::EnumWindows(FindMenu, reinterpret_cast<LPARAM>(&search));
    }
    EXPECT_NE(search.menu, nullptr) << "no menu showed";
    // Escape dismisses the menu before the player's destructor posts its close.
    if (search.menu) ::PostMessageW(search.menu, WM_KEYDOWN, VK_ESCAPE, 0);
  }
  ChangeStoredSettings([&](COrvalonPlayerAppSettings& s) { s.SetTrayIcon = wasOn; });
}

}  // namespace
