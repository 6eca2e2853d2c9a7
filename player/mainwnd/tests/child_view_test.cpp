// The video view on a window of the test: its logo screen, its commands, the mouse input it hands on and
// the Flash animation, against the fake Flash control.
#include <mainwnd/child_view.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_flash_control.h"

namespace {

// Global because a window procedure has no test object to write to. SetUp empties it so that one
// test does not see another's messages.
std::vector<MSG> g_parent_messages;

// Records just the four messages that the view is expected to hand on, then lets the default
// handling run. Other traffic would upset the counts in the tests.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND || message == WM_LBUTTONDOWN || message == WM_MOUSEMOVE || message == WM_RBUTTONDOWN)
    g_parent_messages.push_back(MSG{hwnd, message, wParam, lParam, 0, {}});
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// Stands in for the main window. The tests set the first three fields to pretend a state of the
// medium and read the two counters to see what the view asked for.
struct Host : IVideoViewHost {
  int load_state = 0;
  bool audio_only = false;
  int mode = 1;
  int placements = 0, repaints = 0;
  int VideoViewLoadState() const override { return load_state; }
  bool VideoViewAudioOnly() const override { return audio_only; }
  int VideoViewMode() const override { return mode; }
  bool VideoViewFullScreen() const override { return false; }
  bool VideoViewFullScreenBarShown() const override { return false; }
  bool VideoViewDeadEndReportShown() const override { return false; }
  bool VideoViewCursorHidden() const override { return false; }
  void UpdateVideoPosition(int) override { ++placements; }
  void RepaintVideo() override { ++repaints; }
};

class ChildViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::CoInitialize(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    // The class stays registered after the first test, so later registrations fail and their
    // result is ignored: CreateEx finds the existing class.
    wc.lpszClassName = L"ChildViewTestParent";
    ::RegisterClassW(&wc);
    ASSERT_TRUE(parent_.CreateEx(0, L"ChildViewTestParent", L"", WS_POPUP | WS_VISIBLE, 50, 50, 360, 260, nullptr,
                                 nullptr));
    g_parent_messages.clear();
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    // An existing but empty folder, so that the view finds no skin files. It must stay empty,
    // because RemoveDirectoryW in TearDown fails on a folder with contents.
    empty_skin_ = CString(temp) + L"child_view_no_skin";
    ::CreateDirectoryW(empty_skin_, nullptr);
  }
  void TearDown() override {
    // The view is a child of parent_ and goes first. The Flash test has already destroyed it,
    // hence the check of the handle.
    if (view_.m_hWnd) view_.DestroyWindow();
    parent_.DestroyWindow();
    ::RemoveDirectoryW(empty_skin_);
    ::CoUninitialize();
  }
  // Handles what is queued at this moment and returns; it does not wait for later messages.
  void Pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
  // Reads from the screen and not from the view's own device context, so the test sees what is
  // really displayed. The view must be visible and uncovered at that point.
  COLORREF ScreenPixel(int x, int y) {
    POINT p = {x, y};
    ::ClientToScreen(view_.m_hWnd, &p);
    HDC screen = ::GetDC(nullptr);
    const COLORREF c = ::GetPixel(screen, p.x, p.y);
    ::ReleaseDC(nullptr, screen);
    return c;
  }
  CWnd parent_;
  CChildView view_;
  Host host_;
  CString empty_skin_;
};

TEST_F(ChildViewTest, WithoutSkinFilesTheLogoScreenIsThePlainBackground) {
  ASSERT_TRUE(view_.CreateView(&parent_, &host_, empty_skin_));
  EXPECT_FALSE(view_.IsWindowVisible());
  EXPECT_EQ(view_.GetStyle() & WS_BORDER, 0u);
  view_.MoveWindow(10, 20, 300, 200);
  view_.ShowWindow(SW_SHOW);
  view_.UpdateWindow();
  Pump();
  EXPECT_EQ(ScreenPixel(150, 100), RGB(255, 207, 0));
  // A point close to the corner besides the one in the middle: a logo or a border would change one
  // of them.
  EXPECT_EQ(ScreenPixel(2, 2), RGB(255, 207, 0));
  EXPECT_GT(host_.repaints, 0);
  EXPECT_GT(host_.placements, 0);
}

TEST_F(ChildViewTest, TheStopEmptiesTheVideoRectangleAndTheOtherCommandsLeaveIt) {
  ASSERT_TRUE(view_.CreateView(&parent_, &host_, empty_skin_));
  // Gives the rectangle a size that can be lost. The first three commands must leave its right
  // edge at 200, and 890 must set all four edges to 0.
  view_.SetVideoRect(0, 0, 200, 100);
  for (UINT command : {889u, 32771u, 32773u}) {
    view_.SendMessage(WM_COMMAND, command);
    EXPECT_EQ(view_.GetVideoRect().right, 200) << command;
  }
  view_.SendMessage(WM_COMMAND, 890);
  const RECT r = view_.GetVideoRect();
  EXPECT_TRUE(r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0);
}

TEST_F(ChildViewTest, MouseInputGoesToTheMainWindowAndTheRightButtonOpensItsMenu) {
  ASSERT_TRUE(view_.CreateView(&parent_, &host_, empty_skin_));
  // The offset makes the conversion of coordinates visible: the point (5, 6) in the view is (15,
  // 26) in the parent.
  view_.MoveWindow(10, 20, 300, 200);
  MSG down{view_.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6), 0, {}};
  // True means that the view has dealt with the message. False, as for the release below, leaves
  // it to the normal dispatch.
  EXPECT_TRUE(view_.PreTranslateMessage(&down));
  MSG up{view_.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 6), 0, {}};
  EXPECT_FALSE(view_.PreTranslateMessage(&up)) << "the left button's release is not handed on";
  MSG right{view_.m_hWnd, WM_RBUTTONUP, 0, MAKELPARAM(5, 6), 0, {}};
  EXPECT_TRUE(view_.PreTranslateMessage(&right));
  // Three messages went in and two come out: the press with its place converted, and the right
  // button's release turned into the menu command 35320.
  ASSERT_EQ(g_parent_messages.size(), 2u);
  EXPECT_EQ(g_parent_messages[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(g_parent_messages[0].wParam, static_cast<WPARAM>(MK_LBUTTON));
  EXPECT_EQ(g_parent_messages[0].lParam, MAKELPARAM(15, 26));
  EXPECT_EQ(g_parent_messages[1].message, static_cast<UINT>(WM_COMMAND));
  EXPECT_EQ(g_parent_messages[1].wParam, static_cast<WPARAM>(35320));
}

TEST_F(ChildViewTest, TheFlashAnimationPlaysForAudioOnlyMediaAndStopsAtTheClose) {
  FakeFlashInstalled installed;
  // Clears calls left by earlier tests, because the exact list of calls is compared below.
  g_fake_flash.Take();
  ASSERT_TRUE(view_.CreateView(&parent_, &host_, empty_skin_));
  ASSERT_TRUE(view_.FlashControl().m_hWnd);
  // The creation's own size change, with nothing open, hides it again.
  EXPECT_EQ(g_fake_flash.Take(),
            (std::vector<std::string>{"LoadMovie 0 " + std::string(CStringA(empty_skin_).GetString()) + "\\bg_audio.swf",
                                      "Stop", "IsPlaying"}));
  EXPECT_EQ(::GetDlgCtrlID(view_.FlashControl().m_hWnd), static_cast<int>(CChildView::kFlashControlId));
  EXPECT_FALSE(view_.FlashControl().IsWindowVisible());

  // Loaded audio-only media in the video mode: the next size change shows and starts it.
  host_.load_state = 2;
  host_.audio_only = true;
  view_.ShowWindow(SW_SHOW);
  view_.MoveWindow(0, 0, 300, 200);
  // The control is asked whether it plays before it is started, so a movie that is already running
  // is not started over.
  EXPECT_EQ(g_fake_flash.Take(), (std::vector<std::string>{"IsPlaying", "Play"}));
  EXPECT_TRUE(view_.FlashControl().IsWindowVisible());
  RECT r;
  view_.FlashControl().GetWindowRect(&r);
  // A margin of 18 pixels is taken off the view's width, so the animation is 282 wide in a view of
  // 300.
  EXPECT_EQ(r.right - r.left, 300 - 18);
  view_.ShowAudioAnimation(true);
  EXPECT_EQ(g_fake_flash.Take(), (std::vector<std::string>{"IsPlaying"})) << "a playing movie is not started again";

  // Closed: hidden and stopped.
  host_.load_state = 0;
  // The width changes from 300 to 320 on purpose: moving a window to the size it already has sends
  // no WM_SIZE, and the view would not look at the state again.
  view_.MoveWindow(0, 0, 320, 200);
  EXPECT_EQ(g_fake_flash.Take(), (std::vector<std::string>{"IsPlaying", "Stop"}));
  EXPECT_FALSE(view_.FlashControl().IsWindowVisible());
  view_.DestroyWindow();
  // Destroying the view must release the control's object too; a count above 0 means that a
  // reference is still held.
  EXPECT_EQ(g_fake_flash.live_objects, 0);
}

}  // namespace
