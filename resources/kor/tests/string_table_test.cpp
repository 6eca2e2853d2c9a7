/*
 * Checks the strings of the Korean resource library by loading them through LoadKorString. The
 * whole table is compared first; the later tests pin its size, a sample of exact texts and the
 * prefix of the settings names, so that a change made to table and library alike is still noticed.
 */
#include <gtest/gtest.h>
#include <kor_resource_ids.h>
#include <kor_string_table.h>

#include <set>
#include <string>

#include "resource_library.h"

TEST(KorStringTable, EveryStringLoadsWithItsText) {
  for (const KorStringEntry& entry : kKorStrings) {
    EXPECT_EQ(LoadKorString(entry.id), entry.text) << entry.symbol << " (" << entry.id << ")";
  }
}

TEST(KorStringTable, HoldsThePlayersStringsAndTheApplicationTitle) {
  // Pins the table size: adding a string means changing this number and, if it carries the prefix,
  // the 151 in the last test.
  EXPECT_EQ(std::size(kKorStrings), 185u);
  EXPECT_EQ(LoadKorString(104 + 1000), L"") << "an id outside the table gives an empty text";
}

// Texts written out by hand, so that an edit of the table that changes a stored name is caught.
TEST(KorStringTable, KnownTextsAreExact) {
  struct Case {
    UINT id;
    const wchar_t* text;
  };
  // Texts are compared character for character, so any respelling of a stored name fails here. The
  // section and window-handle names are asked for both by number and by symbol, which shows that
  // the two lead to the same text.
  const Case cases[] = {
      {13000, L"OrvalonPlayer.Definition"},
      {IDS_CFG_SECTION, L"OrvalonPlayer.Definition"},
      {147, L"OrvalonPlayer.WindowHandle"},
      {IDS_CFG_WINDOW_HANDLE, L"OrvalonPlayer.WindowHandle"},
      {13058, L"OrvalonPlayer.Bookmark\\DVDs"},
      {13059, L"OrvalonPlayer.Bookmark\\Devices"},
      {13046, L"OrvalonPlayer.441"},
      {13012, L"OrvalonPlayer.UseMutiInstance"},
      {13103, L"OrvalonPlayer.SavetWin"},
      {109, L"Path%d"},
      {113, L"ShuffleConf"},
      {102, L"OrvaPlaylist.asx"},
      {128, L"OrvalonPlayer"},
      {57344, L"OrvalonPlayer"},
      {101, L"OrvalonPlayer 정보(&A)..."},
      {127, L"팬/스캔 설정"},
      {136, L"원본 비율 유지"},
      {890, L"Stop\nStop"},
      {921, L"Skip forward\nSkip forward"},
      {32773, L"일시정지"},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadKorString(c.id), c.text) << c.id;
}

TEST(KorStringTable, SettingsValueNamesCarryThePrefix) {
  const std::wstring prefix = L"OrvalonPlayer.";
  // The 34 ids whose texts need no prefix; 185 - 34 leaves the 151 counted below. A new string
  // without the prefix has to be listed here.
  const std::set<UINT> plain = {101, 102, 109, 110, 112, 113, 114,   115,   116,   117,  118, 119,
                                120, 121, 122, 123, 124, 127, 128,   136,   141,   143,  148, 890,
                                891, 894, 895, 910, 920, 921, 32771, 32773, 32994, 57344};
  int prefixed = 0;
  for (const KorStringEntry& entry : kKorStrings) {
    if (plain.count(entry.id)) continue;
    const std::wstring text = LoadKorString(entry.id);
    // A text shorter than the 14-character prefix compares unequal and does not throw. The next
    // check refuses a text that is nothing but the prefix.
    EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0) << entry.id;
    EXPECT_GT(text.size(), prefix.size()) << entry.id;
    ++prefixed;
  }
  EXPECT_EQ(prefixed, 151) << "150 value names and the section";
}
