// Bookmark lists in the registry: numbering gaps, exact duplicates and the keys of the other kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings_test_support.h"

namespace {

using Settings = COrvalonPlayerAppSettings;

std::vector<std::wstring> Entries(const CStringList& list) {
  std::vector<std::wstring> out;
  // GetNext moves pos on to the next entry and makes it null after the last, so the loop needs no
  // step of its own; an empty list gives an empty vector.
  for (POSITION pos = list.GetHeadPosition(); pos;) out.emplace_back(list.GetNext(pos).GetString());
  return out;
}

class BookmarksTest : public SettingsKeyTest {};

// Name1 is absent, so Name2 must not be reached although it is stored. The stale entry put in
// beforehand shows that reading replaces the list's contents and does not append to them.
TEST_F(BookmarksTest, ReadingStopsAtTheFirstGap) {
  CJRegistry registry = Registry();
  registry.WriteString(Name(IDS_CFG_BOOKMARK), L"Name0", L"a;0;C:\\a.avi");
  registry.WriteString(Name(IDS_CFG_BOOKMARK), L"Name2", L"c;0;C:\\c.avi");
  Settings s;
  Use(s);
  CStringList list;
  list.AddTail(L"stale");
  s.GetBookmarks(kBookmarkFiles, list);
  EXPECT_EQ(Entries(list), std::vector<std::wstring>{L"a;0;C:\\a.avi"});
  // The list still holds one entry here, so an empty result proves that a kind with no bookmarks
  // clears it.
  s.GetBookmarks(static_cast<BookmarkKind>(3), list);
  EXPECT_TRUE(list.IsEmpty());
}

TEST_F(BookmarksTest, AddKeepsCaseSensitiveDuplicatesApartAndRewritesLeaveOtherKinds) {
  Settings s;
  Use(s);
  CStringList dvds, devices;
  dvds.AddTail(L"DVD;0;E:\\VIDEO_TS");
  devices.AddTail(L"Camera;0;@device:pnp:cam");
  s.SetBookmarks(kBookmarkDvds, dvds);
  s.SetBookmarks(kBookmarkDevices, devices);

  // The second text equals the first exactly and is dropped; the third differs in the case of one
  // letter and is kept. Kind -1 must leave the file list untouched.
  s.AddBookmark(kBookmarkFiles, L"Clip;12345;C:\\clip.avi");
  s.AddBookmark(kBookmarkFiles, L"Clip;12345;C:\\clip.avi");
  s.AddBookmark(kBookmarkFiles, L"clip;12345;C:\\clip.avi");
  s.AddBookmark(static_cast<BookmarkKind>(-1), L"nowhere");
  CStringList files;
  s.GetBookmarks(kBookmarkFiles, files);
  EXPECT_EQ(Entries(files), (std::vector<std::wstring>{L"Clip;12345;C:\\clip.avi", L"clip;12345;C:\\clip.avi"}));

  // A shorter list leaves no former entry behind, and the DVD and device keys below stay.
  Registry().WriteString(Name(IDS_CFG_BOOKMARK), L"Other", L"kept");
  // Going from two entries to one has to delete Name1, or the next read would bring the old second
  // bookmark back. Other does not follow the numbering and survives.
  CStringList one;
  one.AddTail(L"only;0;x");
  s.SetBookmarks(kBookmarkFiles, one);
  EXPECT_EQ(Type(Name(IDS_CFG_BOOKMARK), L"Name1"), static_cast<DWORD>(REG_NONE));
  EXPECT_EQ(Type(Name(IDS_CFG_BOOKMARK), L"Other"), static_cast<DWORD>(REG_SZ));
  s.GetBookmarks(kBookmarkDvds, dvds);
  s.GetBookmarks(kBookmarkDevices, devices);
  EXPECT_EQ(Entries(dvds), std::vector<std::wstring>{L"DVD;0;E:\\VIDEO_TS"});
  EXPECT_EQ(Entries(devices), std::vector<std::wstring>{L"Camera;0;@device:pnp:cam"});

  // Saving an empty list must remove Name0 as well, since a read starts there.
  s.SetBookmarks(kBookmarkFiles, CStringList());
  s.GetBookmarks(kBookmarkFiles, files);
  EXPECT_TRUE(files.IsEmpty());
}

}  // namespace
