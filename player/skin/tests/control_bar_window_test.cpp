// The control bar on the virtual display: its buttons' commands, the seek bar's messages and what it
// paints with the default skin and with an empty skin folder.
#include <gtest/gtest.h>

#include <vector>

#include <app/settings/player_settings.h>
#include <skin/panel_host.h>
#include <skin/player_seek_dlg.h>

#include "control_bar_layout.h"
#include "panel_test_support.h"

namespace {

// Runs the bar inside a main window that records its messages. Each test calls Open first, since
// the skin folder differs between tests.
class ControlBar : public testing::Test {
 protected:
  void Open(const CString& skin) {
    main_ = CreateRecordingMain(420, 95);
    ASSERT_NE(main_, nullptr);
    ASSERT_TRUE(bar_.Create(CWnd::FromHandle(main_), &host_, &settings_, skin));
    bar_.MoveWindow(0, 0, 420, 95);
    // Applied after the bar has its size; tests that change the view call it again themselves.
    bar_.ApplyViewMode();
    bar_.ShowWindow(SW_SHOW);
    bar_.UpdateWindow();
    Pump();
    // Forgets the messages caused by creating and showing the bar.
    g_messages.clear();
  }
  void TearDown() override {
    bar_.DestroyWindow();
    // main_ stays null when a test never got as far as creating the window.
    if (main_) DestroyWindow(main_);
  }
  // Forces a full repaint, children included, and pumps the queue before reading, so the colour
  // reflects the present state.
  COLORREF Pixel(int x, int y) {
    RedrawWindow(bar_.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Pump();
    HDC dc = GetDC(bar_.m_hWnd);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(bar_.m_hWnd, dc);
    return c;
  }

  HWND main_ = nullptr;
  Host host_;
  COrvalonPlayerAppSettings settings_;
  CPlayerSeekDlg bar_;
};

TEST_F(ControlBar, EachButtonSendsItsCommandToTheMainWindow) {
  Open(DEFAULT_SKIN);
  // Pairs each button with the command id the main window must receive as the whole wParam.
  struct { int item; WPARAM command; } cases[] = {
      {kBarPlay, 889},      {kBarStop, 890},     {kBarPrevious, 920}, {kBarNext, 921},
      {kBarOpen, 968},      {kBarPlaylist, 824}, {kBarEqPanel, 839},  {kBarMute, 32999},
      {kBarShuffle, 32834}, {kBarRepeat, 36208}, {kBarEqToggle, 36209}};
  for (auto& c : cases) {
    COrvaButton* button = bar_.GetButton(c.item);
    ASSERT_TRUE(button && button->m_hWnd) << c.item;
    ASSERT_TRUE(IsWindowVisible(button->m_hWnd)) << c.item;
    // Cleared for each button, so the size check below proves that one click sends exactly one
    // message.
    g_messages.clear();
    Click(button->m_hWnd, 2, 2);
    ASSERT_EQ(g_messages.size(), 1u) << c.item;
    EXPECT_EQ(g_messages[0].message, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(g_messages[0].wParam, c.command) << c.item;
  }
  // Pressed, moved off and released: no command.
  HWND play = bar_.GetButton(kBarPlay)->m_hWnd;
  g_messages.clear();
  SendMessageW(play, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
  SendMessageW(play, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  // x = 200 lies outside the button, so the release there must cancel the press.
  SendMessageW(play, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 2));
  SendMessageW(play, WM_LBUTTONUP, 0, MAKELPARAM(200, 2));
  Pump();
  EXPECT_TRUE(g_messages.empty());
}

TEST_F(ControlBar, SeekClicksPostTheirPositionAndHoverShowsIt) {
  Open(DEFAULT_SKIN);
  const LONGLONG stop = 30LL * 36000000000LL;
  bar_.SetRange(0, stop);
  bar_.EnableSeek(TRUE);
  bar_.SetAvailablePos(-1);
  g_messages.clear();
  Click(bar_.m_hWnd, 167, 6);
  bool scrolled = false;
  // A click may bring other messages along, so the loop looks for the scroll message and does not
  // count.
  for (const Recorded& r : g_messages)
    if (r.message == WM_HSCROLL) {
      scrolled = true;
      EXPECT_EQ(HIWORD(r.wParam), 4);
      EXPECT_EQ(reinterpret_cast<HWND>(r.lParam), bar_.m_hWnd);
    }
  EXPECT_TRUE(scrolled);
  // The expected value comes from the bar's own mapping; the next check makes sure that mapping
  // does not just return something near 0.
  EXPECT_EQ(bar_.GetPos(), bar_.PosFromX(167));
  EXPECT_GT(bar_.GetPos(), stop / 3);
  // Only the start of the text is compared, as the rest depends on the exact position.
  EXPECT_EQ(host_.status.Left(4), CString(L"탐색 /"));
  // Nothing open: the hover text divides by nothing.
  bar_.SetRange(0, 0);
  SendMessageW(bar_.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(30, 6));
  EXPECT_EQ(host_.status, CString(L"탐색 / 00:00 (0.0%)"));
}

TEST_F(ControlBar, DefaultSkinPiecesAtTheirPlaces) {
  Open(DEFAULT_SKIN);
  EXPECT_EQ(Pixel(100, 30), RGB(46, 51, 60)) << "information area";
  EXPECT_EQ(Pixel(200, 90), RGB(34, 38, 45)) << "controller area";
  // Counted from the right edge: x = 320 in a bar 420 wide.
  EXPECT_EQ(Pixel(420 - 100, 20), RGB(28, 31, 37)) << "spectrum background";
  EXPECT_EQ(Pixel(0, 94), RGB(211, 211, 211)) << "the colour key leaves the fill";
  EXPECT_EQ(Pixel(20, 6), RGB(58, 62, 72)) << "empty seek channel";
}

TEST_F(ControlBar, MusicViewAndMiniFormPaintTheirPieces) {
  Open(DEFAULT_SKIN);
  // Changing the host's view does nothing visible by itself; ApplyViewMode below reads it and
  // swaps the buttons.
  host_.view = 3;
  bar_.ApplyViewMode();
  EXPECT_EQ(Pixel(200, 80), RGB(34, 38, 45)) << "controller area of the music view";
  EXPECT_FALSE(IsWindowVisible(bar_.GetButton(kBarEqToggle)->m_hWnd));
  EXPECT_TRUE(IsWindowVisible(bar_.GetButton(kBarMusicEq)->m_hWnd));
  host_.view = 2;
  // Set before ApplyViewMode, so that the mini form is laid out with this skin choice.
  settings_.iMusicSkin = 1;
  bar_.ApplyViewMode();
  EXPECT_EQ(Pixel(30, 15), RGB(28, 31, 37)) << "the mini form's spectrum box";
  EXPECT_TRUE(IsWindowVisible(bar_.GetButton(kBarMiniPlay)->m_hWnd));
  // The mini form has its own play button, and the normal one must be hidden at the same time.
  EXPECT_FALSE(IsWindowVisible(bar_.GetButton(kBarPlay)->m_hWnd));
  g_messages.clear();
  Click(bar_.GetButton(kBarMiniMenu)->m_hWnd, 2, 2);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0].wParam, 35320u);
}

TEST_F(ControlBar, EmptySkinFolderPaintsGreyAndTexts) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  CString empty = CString(temp) + L"orvalon_empty_skin";
  // The folder stays behind after a run. The call then fails because it exists, which is fine, so
  // the result is ignored.
  CreateDirectoryW(empty, nullptr);
  Open(empty);
  bar_.SetTimeText(L"88:88 / 88:88");
  EXPECT_EQ(Pixel(100, 45), RGB(211, 211, 211));
  EXPECT_EQ(Pixel(300, 80), RGB(211, 211, 211));
  // Called only for its repaint; the colour is dropped.
  Pixel(0, 0);
  int text = 0;
  HDC dc = GetDC(bar_.m_hWnd);
  // Reads 65 by 15 points through a single device context, because Pixel would repaint the bar for
  // each of them. Every point that differs from the grey fill adds one.
  for (int x = 15; x < 80; ++x)
    for (int y = 15; y < 30; ++y) text += GetPixel(dc, x, y) != RGB(211, 211, 211);
  ReleaseDC(bar_.m_hWnd, dc);
  // A low bound, so the test does not depend on the font's exact shapes.
  EXPECT_GT(text, 10) << "the time text is drawn";
  // The buttons exist without faces, so the commands stay reachable through the keyboard and menus.
  COrvaButton* stop = bar_.GetButton(kBarStop);
  EXPECT_TRUE(stop && stop->m_hWnd);
}

}  // namespace
