// The rules of a drop as plain values: the effect chosen and the command line built.
#include <gtest/gtest.h>

#include "drop_command.h"

// A refused drop gives no effect whatever the keys say. With no key held, the first offered effect
// in the order copy, move, link wins, so an offer of move and link gives move. Control asks for
// copy, Shift for move and both together for link, and a wanted effect that is not offered gives
// none instead of falling back to another.
TEST(DropEffect, FollowsTheKeysAndWhatTheSourceAllows) {
  const DWORD all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  struct Case {
    bool accepted;
    DWORD keys, allowed, expected;
  } cases[] = {
      {false, 0, all, DROPEFFECT_NONE},
      {true, 0, all, DROPEFFECT_COPY},
      {true, 0, DROPEFFECT_MOVE | DROPEFFECT_LINK, DROPEFFECT_MOVE},
      {true, 0, DROPEFFECT_LINK, DROPEFFECT_LINK},
      {true, 0, 0, DROPEFFECT_NONE},
      {true, MK_CONTROL, all, DROPEFFECT_COPY},
      {true, MK_CONTROL, DROPEFFECT_MOVE, DROPEFFECT_NONE},  // the wanted effect is not offered
      {true, MK_SHIFT, all, DROPEFFECT_MOVE},
      {true, MK_CONTROL | MK_SHIFT, all, DROPEFFECT_LINK},
      {true, MK_CONTROL | MK_SHIFT, DROPEFFECT_COPY, DROPEFFECT_NONE},
  };
  // The message prints the key state and the allowed mask in decimal, so the last row shows as "12
  // 1".
  for (const Case& c : cases)
    EXPECT_EQ(ChooseDropEffect(c.accepted, c.keys, c.allowed), c.expected) << c.keys << " " << c.allowed;
}

TEST(PlayerCommand, QuotesThePlayerAndBarsEachPathInDropOrder) {
  // The paths stay unquoted although one holds a space, because the bar separates them.
  PlayerCommand c = BuildPlayerCommand(L"C:\\Program Files\\OP\\OrvalonPlayer.exe", L"|-playtoplayer",
                                       {L"C:\\a b.avi", L"D:\\영화\\b.mkv"});
  EXPECT_EQ(c.line, L"\"C:\\Program Files\\OP\\OrvalonPlayer.exe\" |-playtoplayer|C:\\a b.avi|D:\\영화\\b.mkv");
  EXPECT_EQ(c.pathsTaken, 2u);
  EXPECT_EQ(BuildPlayerCommand(L"p.exe", L"|-addtolist", {}).line, L"\"p.exe\" |-addtolist");
}

TEST(PlayerCommand, RefusesPathsThatWouldChangeHowTheLineSplits) {
  // Only the first path is usable. The others hold a bar, a quote, a line feed or nothing at all,
  // and each is counted as refused without stopping the build.
  PlayerCommand c = BuildPlayerCommand(L"p.exe", L"|-addtolist",
                                       {L"C:\\ok.mp3", L"C:\\a|-playtoplayer|x", L"C:\\q\".mp3", L"C:\\nl\n.mp3", L""});
  EXPECT_EQ(c.line, L"\"p.exe\" |-addtolist|C:\\ok.mp3");
  EXPECT_EQ(c.pathsTaken, 1u);
  EXPECT_EQ(c.pathsRefused, 4u);
}

TEST(PlayerCommand, TenThousandFilesStopAtTheCommandLineLimit) {
  // Each path is 9 + 40 + 4 = 53 characters, 54 with its bar, so 500 of them already need 27,000
  // characters.
  std::vector<std::wstring> paths(10000, std::wstring(L"C:\\music\\") + std::wstring(40, L'a') + L".mp3");
  PlayerCommand c = BuildPlayerCommand(L"p.exe", L"|-playtoplayer", paths);
  EXPECT_LT(c.line.size(), kMaxCommandLine);
  EXPECT_GT(c.pathsTaken, 500u);
  EXPECT_EQ(c.pathsTaken + c.pathsRefused, paths.size());
  EXPECT_EQ(c.line.back(), L'3');  // the last path taken is whole
}
