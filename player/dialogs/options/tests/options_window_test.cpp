/*
 * Checks when the options window creates its pages, which of them it stores, and how its ways of
 * closing differ. Each test opens the window on one page and drives it from a script. Results that
 * depend on closing are compared after the modal call has returned, in the settings record and in
 * the calls that the host recorded.
 */
#include "options_test_support.h"

#include <dialogs/options/basic_page.h>

namespace {
constexpr int kTray = 1004;
}

// A page has no window until it is first shown. OK writes back the two pages visited here, so
// SetDShow, which belongs to the video page, keeps its 4.
TEST_F(OptionsTest, WindowCreatesPagesAsShownAndOkAppliesOnlyThose) {
  S().SetTrayIcon = false;
  S().ScreenSaveLock = true;
  S().SetDShow = 4;
  RunOptions(kOptionPageBasic, [&](COptionBaseTreeDlg& w) {
    CString caption;
    w.GetWindowText(caption);
    EXPECT_EQ(caption, L"환경 설정 - 기본");
    EXPECT_TRUE(w.Page(kOptionPageBasic)->m_hWnd);
    EXPECT_FALSE(w.Page(kOptionPagePlay)->m_hWnd);
    Check(w.Page(kOptionPageBasic), kTray, true);
    ChoosePage(w, kOptionPagePlay);
    EXPECT_EQ(host_.remembered_page, kOptionPagePlay);
    ASSERT_TRUE(w.Page(kOptionPagePlay)->m_hWnd);
    EXPECT_TRUE(w.Page(kOptionPagePlay)->GetStyle() & WS_VISIBLE);
    EXPECT_FALSE(w.Page(kOptionPageBasic)->GetStyle() & WS_VISIBLE);
    w.GetWindowText(caption);
    EXPECT_EQ(caption, L"환경 설정 - 재생");
    // This box on the play page is tied to ScreenSaveLock, which starts true and must be false
    // after OK.
    Check(w.Page(kOptionPagePlay), 1113, false);
    for (int page : {kOptionPageSubtitle, kOptionPageVideo, kOptionPageSound, kOptionPageFilter, kOptionPageFileTypes})
      EXPECT_FALSE(w.Page(page)->m_hWnd) << page;
    PressOk(&w);
  });
  EXPECT_TRUE(S().SetTrayIcon);
  EXPECT_FALSE(S().ScreenSaveLock);
  EXPECT_EQ(S().SetDShow, 4);  // the video page was never shown
  EXPECT_EQ(host_.saves, 1);
  ASSERT_EQ(host_.status.size(), 1u);
  EXPECT_EQ(host_.status[0], L"");
}

TEST_F(OptionsTest, CancelEscapeAndTheCloseBoxApplyNothing) {
  enum Way { kCancel, kEscape, kCloseBox };
  for (Way way : {kCancel, kEscape, kCloseBox}) {
    S().SetTrayIcon = false;
    // The same host serves all three rounds, so its counter starts again at zero in each.
    host_.saves = 0;
    RunOptions(kOptionPageBasic, [&](COptionBaseTreeDlg& w) {
      CWnd* page = w.Page(kOptionPageBasic);
      Check(page, kTray, true);
      if (way == kCancel) PressCancel(&w);
      // The key is posted, not sent, so that it passes through the modal loop, where dialog keys
      // are handled; a sent message would go straight to the check box.
      if (way == kEscape) ::PostMessageW(::GetDlgItem(*page, kTray), WM_KEYDOWN, VK_ESCAPE, 0);
      if (way == kCloseBox) w.PostMessage(WM_CLOSE);
    });
    EXPECT_FALSE(S().SetTrayIcon) << way;
    EXPECT_EQ(host_.saves, 0) << way;
  }
}

TEST_F(OptionsTest, EnterOnAPageKeepsTheWindowOpen) {
  RunOptions(kOptionPageBasic, [&](COptionBaseTreeDlg& w) {
    ::PostMessageW(::GetDlgItem(*w.Page(kOptionPageBasic), kTray), WM_KEYDOWN, VK_RETURN, 0);
    // Cancel once the key has been through the loop: the window must still be open to take it.
    ::PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
  });
  // If Enter had acted as OK, one save would have been counted.
  EXPECT_EQ(host_.saves, 0);
}

TEST_F(OptionsTest, OkWithoutChangesStillSavesAndAShowRequestWhileOpenOnlySwitchesThePage) {
  RunOptions(kOptionPageSound, [&](COptionBaseTreeDlg& w) {
    // The window is already open, so this call returns after switching the page and the script
    // goes on with the same window.
    ShowOptionsDialog(nullptr, kOptionPageVideo, nullptr);
    EXPECT_EQ(w.CurrentPage(), kOptionPageVideo);
    EXPECT_TRUE(w.Page(kOptionPageVideo)->GetStyle() & WS_VISIBLE);
    PressOk(&w);
  });
  EXPECT_EQ(host_.saves, 1);
  EXPECT_EQ(host_.remembered_page, kOptionPageVideo);
}

TEST_F(OptionsTest, TitleNamesThePageAndOutOfRangeGivesTheBareCaption) {
  RunOptions(kOptionPageBasic, [&](COptionBaseTreeDlg& w) {
    // The pages run from 0 to 6, so 7 and -1 lie just past either end and get the caption without
    // a page name.
    const std::pair<int, const wchar_t*> cases[] = {
        {0, L"환경 설정 - 기본"}, {3, L"환경 설정 - 영상"}, {6, L"환경 설정 - 기타"}, {7, L"환경 설정"}, {-1, L"환경 설정"}};
    for (const auto& c : cases) {
      w.UpdateTitle(c.first);
      CString caption;
      w.GetWindowText(caption);
      EXPECT_EQ(caption, c.second) << c.first;
    }
    PressCancel(&w);
  });
}
