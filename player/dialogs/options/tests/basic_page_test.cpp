/*
 * Runs the basic options page through real controls and checks both the settings and the calls
 * recorded by the test host. Each table row sets the stored values, opens the page, compares what
 * it shows, changes controls and presses OK. The on-top test expects a command to the host and an
 * unchanged setting, while the second test expects the values to be stored.
 */
#include "options_test_support.h"

#include <dialogs/options/basic_page.h>

namespace {
enum { kTray = 1004, kAlwaysOnTop = 1006, kOnTopWhilePlaying = 1010, kPriority = 1009, kPlayMode = 3103, kTagStyle = 3104, kOsd = 3013 };
}

TEST_F(OptionsTest, BasicPageOnTopModes) {
  struct Case {
    int stored;
    bool always_before, playing_before;
    // A positive id ticks that box and a negative one clears it.
    int click;  // 0: none
    bool always_after, playing_after;
    int command;  // 0: no call
  };
  // Modes 1 and 2 tick one box each, and ticking one clears the other. Mode 7 matches neither box,
  // so OK sends 883 even without a click, while an unchanged 0, 1 or 2 sends nothing.
  const Case cases[] = {
      {0, false, false, 0, false, false, 0},
      {1, true, false, 0, true, false, 0},
      {2, false, true, 0, false, true, 0},
      {7, false, false, 0, false, false, 883},
      {2, false, true, kAlwaysOnTop, true, false, 884},
      {1, true, false, kOnTopWhilePlaying, false, true, 885},
      {1, true, false, -kAlwaysOnTop, false, false, 883},
  };
  for (const Case& c : cases) {
    S().Usetoponly = c.stored;
    // The recorded calls would otherwise carry over from the previous case.
    host_.on_top.clear();
    RunOptions(kOptionPageBasic, [&](COptionBaseTreeDlg& w) {
      CWnd* page = w.Page(kOptionPageBasic);
      EXPECT_EQ(IsChecked(page, kAlwaysOnTop), c.always_before) << c.stored;
      EXPECT_EQ(IsChecked(page, kOnTopWhilePlaying), c.playing_before) << c.stored;
      if (c.click) Check(page, c.click > 0 ? c.click : -c.click, c.click > 0);
      EXPECT_EQ(IsChecked(page, kAlwaysOnTop), c.always_after) << c.stored << " " << c.click;
      EXPECT_EQ(IsChecked(page, kOnTopWhilePlaying), c.playing_after) << c.stored << " " << c.click;
      PressOk(&w);
    });
    // Comparing with a list of one command also fails if the command is sent twice.
    if (c.command)
      EXPECT_EQ(host_.on_top, std::vector<UINT>{static_cast<UINT>(c.command)}) << c.stored << " " << c.click;
    else
      EXPECT_TRUE(host_.on_top.empty()) << c.stored;
    EXPECT_EQ(S().Usetoponly, c.stored);  // the main window stores the mode itself
  }
}

TEST_F(OptionsTest, BasicPageListsAndSwitches) {
  struct Case {
    int priority_in;
    int priority_row;
    int choose_row;
    int priority_out;
  };
  // The unknown priority 0x12345 shows row 1 and is stored as normal. In the last case row -1
  // clears the selection, and OK then stores normal although the realtime class was set before.
  const Case cases[] = {{BELOW_NORMAL_PRIORITY_CLASS, 0, 0, BELOW_NORMAL_PRIORITY_CLASS},
                        {0x12345, 1, 1, NORMAL_PRIORITY_CLASS},
                        {NORMAL_PRIORITY_CLASS, 1, 2, ABOVE_NORMAL_PRIORITY_CLASS},
                        {REALTIME_PRIORITY_CLASS, 3, -1, NORMAL_PRIORITY_CLASS}};
  for (const Case& c : cases) {
    S().SetPriority = c.priority_in;
    S().SetTrayIcon = true;
    S().UseOSD = true;
    S().iExpDblClickAction = 2;
    S().iTagViewStyle = 9;  // outside the list: no row
    host_.tray.clear();
    RunOptions(kOptionPageBasic, [&](COptionBaseTreeDlg& w) {
      CWnd* page = w.Page(kOptionPageBasic);
      EXPECT_EQ(SelectedRow(page, kPriority), c.priority_row);
      // The text belongs to the stored action 2; the test leaves this list alone and expects the
      // same 2 after OK.
      EXPECT_EQ(SelectedText(page, kPlayMode), L"재생목록 그대로 유지, 새로 추가한 컨텐츠를 바로 재생");
      EXPECT_EQ(SelectedRow(page, kTagStyle), -1);
      EXPECT_TRUE(IsChecked(page, kTray));
      SelectRow(page, kPriority, c.choose_row);
      SelectRow(page, kTagStyle, 4);
      Check(page, kTray, false);
      Check(page, kOsd, false);
      PressOk(&w);
    });
    EXPECT_EQ(S().SetPriority, c.priority_out);
    EXPECT_EQ(S().iTagViewStyle, 4);
    EXPECT_EQ(S().iExpDblClickAction, 2);
    EXPECT_FALSE(S().SetTrayIcon);
    EXPECT_FALSE(S().UseOSD);
    // One call with false is expected, so an additional tray update would fail the test.
    EXPECT_EQ(host_.tray, std::vector<bool>{false});
    // OK changes the priority of the test process itself, which is why it is set back to normal
    // after the loop.
    EXPECT_EQ(static_cast<int>(::GetPriorityClass(::GetCurrentProcess())), c.priority_out);
  }
  ::SetPriorityClass(::GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
  // The count runs over the four rounds, and just one refresh is required.
  EXPECT_GE(host_.title_refreshes, 1);
}
