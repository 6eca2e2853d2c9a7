// Bookmark texts, display names, similar titles and capture names.
#include <gtest/gtest.h>
#include <mainwnd/media_entry_texts.h>

#include <set>

namespace {

TEST(MediaEntryTexts, DisplayNamesAndBookmarkEntriesRoundTrip) {
  const struct {
    const wchar_t* path;
    const wchar_t* name;
  } names[] = {{L"C:\\films\\a;b.avi", L"a;b.avi"},
               {L"http://host/x/clip.asf?user=1&k=2", L"http://host/x/clip.asf"},
               {L"mms://host/live", L"mms://host/live"},
               {L"plain.avi", L"plain.avi"}};
  for (const auto& n : names) EXPECT_EQ(PathDisplayName(n.path), CString(n.name)) << CStringA(n.path).GetString();

  // The name loses its ";", the stored path keeps it.
  const CString entry = FormatBookmarkEntry(PathDisplayName(L"C:\\films\\a;b.avi"), 1234567890123LL, {L"C:\\films\\a;b.avi"});
  EXPECT_EQ(entry, CString(L"ab.avi;1234567890123;C:\\films\\a;b.avi"));
  BookmarkFields fields;
  // Two paths follow the time here, so one record can hold several files. The time is in units of
  // 100 ns: 50000000 is 5 seconds.
  ASSERT_TRUE(ParseBookmarkEntry(L"name;50000000;C:\\a.avi;C:\\b.avi", fields));
  EXPECT_EQ(fields.start, 50000000);
  ASSERT_EQ(fields.paths.size(), 2u);
  EXPECT_EQ(fields.paths[1], CString(L"C:\\b.avi"));
  ASSERT_TRUE(ParseBookmarkEntry(L"n;-5;C:\\a.avi", fields));
  EXPECT_EQ(fields.start, 0) << "a negative start plays from the beginning";
  // Broken records open nothing instead of a wrong position or an empty list.
  for (const wchar_t* broken : {L"", L"name", L"name;12", L"name;12x;C:\\a.avi", L"name;99999999999999999999;C:\\a.avi",
                                L"name;;C:\\a.avi", L"name;0;"})
    EXPECT_FALSE(ParseBookmarkEntry(broken, fields)) << CStringA(broken).GetString();
}

TEST(MediaEntryTexts, OnlyExistingFilesAndThreeAddressSchemesOpen) {
  const std::set<CString> existing = {L"C:\\here.avi"};
  // A set takes the place of the disk, so the answer does not depend on the files of the machine.
  auto exists = [&](const CString& p) { return existing.count(p) > 0; };
  EXPECT_TRUE(IsOpenableBookmarkPath(L"C:\\here.avi", exists));
  EXPECT_FALSE(IsOpenableBookmarkPath(L"C:\\moved.avi", exists));
  // The scheme is recognised in capitals too, and no address is in the set, so these must pass
  // without the file check.
  EXPECT_TRUE(IsOpenableBookmarkPath(L"MMS://host/live", exists));
  EXPECT_TRUE(IsOpenableBookmarkPath(L"pnm://host/a.rm", exists));
  EXPECT_TRUE(IsOpenableBookmarkPath(L"http://host/a.asf", exists));
  EXPECT_FALSE(IsOpenableBookmarkPath(L"ftp://host/a.avi", exists));
  // The scheme alone is not enough: its 7 characters put this address 7 over kMaxEntryPathLength.
  EXPECT_FALSE(IsOpenableBookmarkPath(CString(L"http://") + CString(L'a', kMaxEntryPathLength), exists));
}

TEST(MediaEntryTexts, BookmarkMenuItemsShowTheNameAndTheTime) {
  EXPECT_EQ(BookmarkMenuText(L"clip.avi;0;C:\\clip.avi"), CString(L"파일 : clip.avi"));
  // 37230000000 units of 100 ns are 3723 seconds: 1 hour, 2 minutes and 3 seconds. A start of 0,
  // as above, leaves the time out.
  EXPECT_EQ(BookmarkMenuText(L"clip.avi;37230000000;C:\\clip.avi"), CString(L"파일 : clip.avi\t시간 : 01:02:03"));
  // In a menu text a single "&" marks the access key and a tab starts the right-hand column, so
  // the name's own are doubled and replaced by a space.
  EXPECT_EQ(BookmarkMenuText(L"a&b\tc;0;x"), CString(L"파일 : a&&b c"));
  EXPECT_EQ(BookmarkMenuText(L";0;x"), CString());
}

TEST(MediaEntryTexts, SimilarTitlesByLengthAndCharacters) {
  EXPECT_TRUE(IsSimilarTitle(L"episode01", L"episode02", false));
  EXPECT_FALSE(IsSimilarTitle(L"episode01", L"episode001", false));
  // Both titles have 9 characters, so equal length is not enough: the first 7 differ here, against
  // only the last one in the similar pair.
  EXPECT_FALSE(IsSimilarTitle(L"episode01", L"chapter01", false));
  // Both characters differ, yet with the last argument true two all-digit names of one length
  // match.
  EXPECT_TRUE(IsSimilarTitle(L"01", L"97", true));
  EXPECT_FALSE(IsSimilarTitle(L"01", L"a1", true));
  // An empty text has no character that fails the test, so it counts as digits.
  EXPECT_TRUE(IsAllDigits(L""));
  EXPECT_FALSE(IsAllDigits(L"1a"));
}

TEST(MediaEntryTexts, CaptureNamesCarryThePrefixTimeAndAFreeNumber) {
  SYSTEMTIME t{};
  t.wYear = 2026, t.wMonth = 3, t.wDay = 4, t.wHour = 5, t.wMinute = 6, t.wSecond = 7, t.wMilliseconds = 89;
  std::set<CString> taken;
  auto is_taken = [&](const CString& p) { return taken.count(p) > 0; };
  const CString first = CaptureFileName(L"D:\\caps", t, L".jpg", is_taken);
  // Each part is padded with zeros to a fixed width, as month 3 to "03" and 89 ms to "089".
  EXPECT_EQ(first, CString(L"D:\\caps\\OrvalonCap_20260304_050607_089.jpg"));
  taken.insert(first);
  // The folder's closing backslash is not doubled, and the first number tried after the plain name
  // is 2.
  EXPECT_EQ(CaptureFileName(L"D:\\caps\\", t, L".jpg", is_taken), CString(L"D:\\caps\\OrvalonCap_20260304_050607_089_2.jpg"));
}

}  // namespace
