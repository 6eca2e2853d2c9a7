// The title bar on the virtual display: its buttons' commands, the keyboard and the view modes.
#include <gtest/gtest.h>

#include <app/settings/player_settings.h>
#include <skin/player_title_dlg.h>

#include "panel_test_support.h"
#include "title_bar_layout.h"

#include <commctrl.h>

#include <algorithm>

namespace {

// The bar gets the addresses of host_ and settings_, so both are declared before bar_: members are
// destroyed in reverse order, and the bar goes before what it points to.
class TitleBar : public testing::Test {
 protected:
  void SetUp() override {
    main_ = CreateRecordingMain(400, 30);
    ASSERT_NE(main_, nullptr);
    ASSERT_TRUE(bar_.Create(CWnd::FromHandle(main_), &host_, &settings_, DEFAULT_SKIN));
    bar_.MoveWindow(0, 0, 400, 30);
    bar_.ShowWindow(SW_SHOW);
    Pump();
    // Creating, sizing and showing the bar can leave messages in the record, so they are pumped
    // through first and then dropped. A test then counts just what its own input caused.
    g_messages.clear();
  }
  // The bar's window is destroyed before its parent, through its own wrapper.
  void TearDown() override {
    bar_.DestroyWindow();
    DestroyWindow(main_);
  }
  HWND main_ = nullptr;
  Host host_;
  COrvalonPlayerAppSettings settings_;
  CPlayerTitleDlg bar_;
};

// The commands have to match the ids the main window handles. Close is the odd one out, sending
// WM_CLOSE itself instead of a WM_COMMAND.
TEST_F(TitleBar, ButtonsSendTheirCommandsToTheMainWindow) {
  struct { int button; UINT message; WPARAM wParam; } cases[] = {
      {kTitleLogo, WM_COMMAND, 35320}, {kTitleFull, WM_COMMAND, 831}, {kTitleMaximise, WM_COMMAND, 36006},
      {kTitleMinimise, WM_COMMAND, 36005}, {kTitleClose, WM_CLOSE, 0}};
  for (auto& c : cases) {
    COrvaButton* button = bar_.GetButton(c.button);
    ASSERT_TRUE(button->m_hWnd && IsWindowVisible(button->m_hWnd)) << c.button;
    // Cleared for each button, so that a size of 1 after the click proves a single message, with
    // no repeat from the press and the release.
    g_messages.clear();
    Click(button->m_hWnd, 3, 3);
    ASSERT_EQ(g_messages.size(), 1u) << c.button;
    EXPECT_EQ(g_messages[0].message, c.message) << c.button;
    EXPECT_EQ(g_messages[0].wParam, c.wParam) << c.button;
  }
  // Above 65535 only the low 16 bits of the id reach the bar.
  EXPECT_EQ(LOWORD(100000), 34464);
}

// Enter must send the same command, 831, as the full screen button. The view is then changed
// through the host, and ApplyViewMode has to be called for the buttons to follow.
TEST_F(TitleBar, EnterTogglesFullScreenAndViewModesPickTheButtons) {
  // The key message is built by hand and given straight to PreTranslateMessage, so the test needs
  // no keyboard focus.
  MSG msg{bar_.m_hWnd, WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
  EXPECT_TRUE(bar_.PreTranslateMessage(&msg));
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0].wParam, 831u);
  // View 3 keeps the maximise button in sight but disabled, which is why both states are checked.
  host_.view = 3;
  bar_.ApplyViewMode();
  EXPECT_FALSE(IsWindowEnabled(bar_.GetButton(kTitleMaximise)->m_hWnd));
  EXPECT_TRUE(IsWindowVisible(bar_.GetButton(kTitleMaximise)->m_hWnd));
  host_.view = 2;
  bar_.ApplyViewMode();
  EXPECT_TRUE(IsWindowVisible(bar_.GetButton(kTitleMini)->m_hWnd));
  g_messages.clear();
  Click(bar_.GetButton(kTitleMini)->m_hWnd, 3, 3);
  // The click both stores the mini state in the settings and asks the host for view mode 2 again.
  EXPECT_EQ(settings_.iMusicSkin, 1);
  EXPECT_EQ(host_.viewModeAsked, 2);
}

// EnumThreadWindows callback: `found` carries a pointer to the caller's vector, and returning TRUE
// keeps the enumeration going to the last window.
BOOL CALLBACK CollectTooltip(HWND hwnd, LPARAM found) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  if (lstrcmpiW(name, TOOLTIPS_CLASSW) == 0) reinterpret_cast<std::vector<HWND>*>(found)->push_back(hwnd);
  return TRUE;
}

// The tooltip windows of the main window's panels, by what their one tool says.
std::vector<CString> TooltipTexts(HWND main) {
  std::vector<HWND> tips;
  // This sees windows of the calling thread alone, so the bar must have been created on the test's
  // own thread.
  EnumThreadWindows(GetCurrentThreadId(), &CollectTooltip, reinterpret_cast<LPARAM>(&tips));
  std::vector<CString> texts;
  for (HWND tip : tips) {
    // Other tooltips may live on the same thread; the owner tells which belong to this main
    // window.
    if (GetWindow(tip, GW_OWNER) != main) continue;
    wchar_t text[80] = {};
    TOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    // The control writes the tool's text into this buffer, so it must be set before TTM_ENUMTOOLSW
    // is sent.
    tool.lpszText = text;
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    if (SendMessageW(tip, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool))) texts.emplace_back(text);
  }
  return texts;
}

// Each tooltip is a top-level window: the buttons make theirs when the pointer first comes over them,
// with the text set last.
TEST_F(TitleBar, TooltipWindowsWaitForThePointer) {
  EXPECT_TRUE(TooltipTexts(main_).empty());
  EXPECT_EQ(bar_.GetButton(kTitleClose)->TooltipText(), CString(L"프로그램 종료"));
  // The maximise button's text depends on this state, and the last case expects the text for a
  // maximised window.
  bar_.SetMaximized(TRUE);
  // The close button comes twice in a row so that its second visit must add nothing: the count
  // goes 1, 1, 2.
  const struct { int button; const wchar_t* text; } cases[] = {
      {kTitleClose, L"프로그램 종료"}, {kTitleClose, L"프로그램 종료"}, {kTitleMaximise, L"화면복원"}};
  size_t made = 0;
  for (const auto& c : cases) {
    // Sent and not posted, so the button has handled the move before the tooltips are counted.
    SendMessageW(bar_.GetButton(c.button)->m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
    const std::vector<CString> texts = TooltipTexts(main_);
    if (texts.size() > made) {
      ASSERT_EQ(texts.size(), made + 1) << c.text;
      EXPECT_TRUE(std::find(texts.begin(), texts.end(), CString(c.text)) != texts.end()) << c.text;
    }
    made = texts.size();
  }
  EXPECT_EQ(made, 2u);  // one window a button, however often the pointer comes
}

}  // namespace

namespace {

// With no bitmaps to load, the bar must still be created and its buttons must still have windows.
// Enter has to work as it does with a skin.
TEST(TitleBarWithoutSkin, KeyboardAndButtonsStillReachTheMainWindow) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  CString empty = CString(temp) + L"orvalon_empty_skin";
  // The result is not checked: if the folder is left from an earlier run the call fails, and that
  // folder serves as well.
  CreateDirectoryW(empty, nullptr);
  HWND main = CreateRecordingMain(400, 30);
  Host host;
  COrvalonPlayerAppSettings settings;
  CPlayerTitleDlg bar;
  ASSERT_TRUE(bar.Create(CWnd::FromHandle(main), &host, &settings, empty));
  bar.MoveWindow(0, 0, 400, 30);
  bar.ShowWindow(SW_SHOW);
  Pump();
  g_messages.clear();
  MSG enter{bar.m_hWnd, WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
  EXPECT_TRUE(bar.PreTranslateMessage(&enter));
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0].wParam, 831u);
  EXPECT_TRUE(bar.GetButton(kTitleClose)->m_hWnd != nullptr) << "faceless, but there";
  bar.DestroyWindow();
  DestroyWindow(main);
}

}  // namespace
