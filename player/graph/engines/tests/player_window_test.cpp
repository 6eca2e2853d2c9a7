/*
 * Builds a main window, the player window inside it and a plain static control standing in for the
 * engine's window, then checks what happens to mouse messages aimed at that control. ReachesEngine
 * runs MFC's pre-translation and reports whether a message would still be dispatched, while
 * RecordingMain logs what was redirected to it. The last two tests cover closing and background
 * painting.
 */
#include <graph/engines/player_window.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class RecordingMain : public CWnd {
 public:
  std::vector<Seen> seen;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND || message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDOWN)
      seen.push_back({message, wParam, lParam});
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// The CWinApp constructor makes this the current MFC application, and AfxPreTranslateMessage finds
// the main window through it.
CWinApp g_app(L"player_window_test");

class PlayerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(main_.CreateEx(0, L"STATIC", L"main", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr));
    g_app.m_pMainWnd = &main_;
    ASSERT_TRUE(outer_.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 30, 200, 150, main_.m_hWnd,
                                nullptr));
    engine_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 5, 6, 100, 80, outer_.m_hWnd, nullptr,
                                nullptr, nullptr);
    ASSERT_TRUE(engine_);
  }
  void TearDown() override {
    outer_.DestroyWindow();
    // Cleared before main_ is destroyed, because MFC posts WM_QUIT when the application's
    // registered main window goes away.
    g_app.m_pMainWnd = nullptr;
    main_.DestroyWindow();
  }
  // As the message loop does: the window tree's pre-translation first, then the engine's window.
  bool ReachesEngine(UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{engine_, message, wParam, lParam, 0, {}};
    return !AfxPreTranslateMessage(&msg);
  }
  RecordingMain main_;
  CPlayerWindow outer_;
  HWND engine_ = nullptr;
};

TEST_F(PlayerWindowTest, RightButtonReleaseOpensThePlayerMenuInsteadOfTheEngine) {
  EXPECT_FALSE(ReachesEngine(WM_RBUTTONUP, 0, MAKELPARAM(10, 10)));
  // No messages are pumped between the call and this check, so the command has to be sent
  // synchronously; a posted one would not be here yet.
  ASSERT_EQ(main_.seen.size(), 1u);
  EXPECT_EQ(main_.seen[0].message, static_cast<UINT>(WM_COMMAND));
  EXPECT_EQ(main_.seen[0].wParam, CPlayerWindow::kPlayerMenuCommand);
  EXPECT_EQ(main_.seen[0].lParam, 0);
}

TEST_F(PlayerWindowTest, DoubleClickAndRightPressReachTheMainWindowAtItsOwnPoint) {
  EXPECT_FALSE(ReachesEngine(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10)));
  EXPECT_FALSE(ReachesEngine(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(-3, 2)));
  ASSERT_EQ(main_.seen.size(), 2u);
  // engine (5, 6) inside the outer window at (20, 30) of the main window's client area
  EXPECT_EQ(main_.seen[0].message, static_cast<UINT>(WM_LBUTTONDBLCLK));
  EXPECT_EQ(main_.seen[0].wParam, static_cast<WPARAM>(MK_LBUTTON));
  // Offsets add up through both parents: 5 + 20 + 10 = 35 and 6 + 30 + 10 = 46. The right press at
  // (-3, 2) gives 22 and 38, so negative coordinates must keep their sign.
  EXPECT_EQ(main_.seen[0].lParam, MAKELPARAM(35, 46));
  EXPECT_EQ(main_.seen[1].lParam, MAKELPARAM(22, 38));
  // Other mouse messages are the engine's.
  EXPECT_TRUE(ReachesEngine(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10)));
  EXPECT_TRUE(ReachesEngine(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10)));
}

TEST_F(PlayerWindowTest, HasNoBorderDoubleClicksAndClosesItself) {
  EXPECT_FALSE(outer_.GetStyle() & WS_BORDER);
  EXPECT_TRUE(::GetClassLongW(outer_.m_hWnd, GCL_STYLE) & CS_DBLCLKS);
  outer_.SendMessage(WM_CLOSE);
  EXPECT_FALSE(::IsWindow(engine_));
  EXPECT_EQ(outer_.m_hWnd, nullptr);
}

TEST_F(PlayerWindowTest, PaintsBlackAroundItsVisibleChildren) {
  HDC screen = ::GetDC(outer_.m_hWnd);
  HDC dc = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 200, 150);
  ::ReleaseDC(outer_.m_hWnd, screen);
  // The previous bitmap is kept so it can be selected back, since a bitmap cannot be deleted while
  // a device context holds it.
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  RECT all{0, 0, 200, 150};
  ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(outer_.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc)), TRUE);
  EXPECT_EQ(::GetPixel(dc, 1, 1), RGB(0, 0, 0));
  EXPECT_EQ(::GetPixel(dc, 50, 50), RGB(255, 255, 255));  // inside the engine's window
  ::SelectObject(dc, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
}

}  // namespace
