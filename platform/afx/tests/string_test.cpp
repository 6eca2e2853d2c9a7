// CString and CStringA at their edges: empty texts, conversions, long formatting, tokens and buffers.
#include <afx.h>
#include <afx_gtest.h>
#include <gtest/gtest.h>

#include "test_resource_ids.h"

namespace {

TEST(CString, EmptyTextIsSafeForEveryOperation) {
  CString s;
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_STREQ(s, L"");
  EXPECT_EQ(s.Mid(3), L"");
  EXPECT_EQ(s.Left(5), L"");
  EXPECT_EQ(s.Right(5), L"");
  EXPECT_EQ(s.Find(L'a'), -1);
  EXPECT_EQ(s.Find(L""), 0);
  EXPECT_EQ(s.ReverseFind(L'a'), -1);
  EXPECT_EQ(s.Replace(L"", L"x"), 0);
  EXPECT_EQ(s.Trim(), L"");
  // Tokenize reports the end through start, which becomes -1; the empty text alone would not tell.
  int start = 0;
  EXPECT_EQ(s.Tokenize(L",", start), L"");
  EXPECT_EQ(start, -1);
  CString null_text(static_cast<const wchar_t*>(nullptr));
  EXPECT_TRUE(null_text.IsEmpty());
}

TEST(CString, SlicesSearchesAndEdits) {
  CString s(L"  Hello, 세계!  ");
  // Trims work on the object itself, so these two run on copies and s keeps its blanks for the
  // next check.
  EXPECT_EQ(CString(s).TrimLeft(), L"Hello, 세계!  ");
  EXPECT_EQ(CString(s).TrimRight(), L"  Hello, 세계!");
  s.Trim();
  EXPECT_EQ(s.Left(5), L"Hello");
  // The text before the first syllable takes indexes 0 to 6, so the syllables start at 7.
  EXPECT_EQ(s.Mid(7, 2), L"세계");
  // A negative start is taken as 0, and the count of two still applies in full.
  EXPECT_EQ(s.Mid(-2, 2), L"He");
  EXPECT_EQ(s.Right(3), L"세계!");
  EXPECT_EQ(s.Right(99), s);
  EXPECT_EQ(s.Find(L"세계"), 7);
  EXPECT_EQ(s.Find(L'l', 3), 3);
  EXPECT_EQ(s.Find(L"l", 99), -1);
  EXPECT_EQ(s.ReverseFind(L'l'), 3);
  EXPECT_EQ(s.FindOneOf(L",!"), 5);
  EXPECT_EQ(s.CompareNoCase(L"hELLO, 세계!"), 0);
  EXPECT_NE(s.Compare(L"hello, 세계!"), 0);
  // The sharp s has no single uppercase character in this mapping and stays, which keeps the
  // length unchanged.
  EXPECT_EQ(CString(L"straße ä").MakeUpper(), L"STRAßE Ä");
  EXPECT_EQ(CString(L"ÄÖÜ ABC").MakeLower(), L"äöü abc");
  CString r(L"aaaa");
  // Matches do not overlap: they are found at 0 and 2, which gives two replacements.
  EXPECT_EQ(r.Replace(L"aa", L"b"), 2);
  EXPECT_EQ(r, L"bb");
  EXPECT_EQ(r.Replace(L'b', L'c'), 2);
  EXPECT_EQ(CString(L"x--y").Trim(L"x"), L"--y");
  CString d(L"abcdef");
  // Removes b and c, which leaves adef; the underscore then goes in front.
  d.Delete(1, 2);
  d.Insert(0, L"_");
  EXPECT_EQ(d, L"_adef");
  EXPECT_EQ(d.Remove(L'd'), 1);
}

TEST(CString, ConvertsThroughNamedCodePages) {
  const char utf8[] = "\xED\x95\x9C\xEA\xB8\x80 abc";  // 한글 abc
  CString wide = CString::FromUtf8(utf8);
  EXPECT_EQ(wide, L"한글 abc");
  EXPECT_STREQ(wide.ToUtf8(), utf8);
  // The test environment runs with the Korean ANSI code page 949.
  ASSERT_EQ(GetACP(), 949u);
  CStringA ansi = wide.ToAnsi();
  // Two syllables make four bytes, and the space and abc make four more.
  EXPECT_EQ(ansi.GetLength(), 8);  // two bytes per syllable
  EXPECT_EQ(CString(ansi), wide);
  CStringA implicit_ansi(wide);
  EXPECT_EQ(implicit_ansi, ansi);
  // A broken byte sequence never yields more than the system makes of it, and never crashes.
  EXPECT_FALSE(CString::FromUtf8("\xFF\xFE").IsEmpty());
  EXPECT_TRUE(CString::FromUtf8("").IsEmpty());
  // Embedded zero characters survive a round trip because lengths, not terminators, are converted.
  CString embedded(L"a\0한", 3);
  EXPECT_EQ(embedded.GetLength(), 3);
  // The letter and the zero take one byte each and the syllable takes three, five in all.
  EXPECT_EQ(embedded.ToUtf8().GetLength(), 5);
  // The length is passed explicitly, since a search for the terminator would stop after the first
  // letter.
  EXPECT_EQ(CString::FromUtf8(embedded.ToUtf8().GetString(), 5), embedded);
}

TEST(CString, FormatsLongOutputAndStringArguments) {
  CString syllable(L"가");
  CString s;
  // In a wide format %S takes a narrow text, while %s and %ls take wide ones.
  s.Format(L"%s|%d|%S|%ls", syllable, 42, "ab", L"cd");
  EXPECT_EQ(s, L"가|42|ab|cd");
  CString long_text(L'x', 20000);
  s.Format(L"[%s]%I64d", long_text, static_cast<LONGLONG>(1) << 40);
  // Two brackets surround the text, and 2 to the power of 40 has 13 digits. The size shows that
  // output is not cut to a small fixed buffer.
  EXPECT_EQ(s.GetLength(), 20000 + 2 + 13);
  EXPECT_EQ(s.Right(13), L"1099511627776");
  s.AppendFormat(L"%c", L'!');
  EXPECT_EQ(s.Right(1), L"!");
  s.Format(L"");
  EXPECT_TRUE(s.IsEmpty());
  CStringA a;
  a.Format("%s=%u", CStringA("k"), 7u);
  EXPECT_STREQ(a, "k=7");
}

TEST(CString, TokenizeSkipsRunsOfDelimiters) {
  CString s(L",a,,b;c,");
  int start = 0;
  std::vector<CString> tokens;
  // The loop tests start and not the token. Leading and doubled delimiters are skipped, and the
  // comma at the end produces no fourth token.
  for (CString t = s.Tokenize(L",;", start); start != -1; t = s.Tokenize(L",;", start)) tokens.push_back(t);
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[0], L"a");
  EXPECT_EQ(tokens[1], L"b");
  EXPECT_EQ(tokens[2], L"c");
}

TEST(CString, BufferAccessSetsTheLength) {
  CString s(L"abc");
  wchar_t* p = s.GetBuffer(10);
  wcscpy(p, L"12345");
  s.ReleaseBuffer();
  EXPECT_EQ(s, L"12345");
  p = s.GetBuffer(2);  // never shorter than the text
  EXPECT_EQ(p[4], L'5');
  // An explicit length cuts the text to two characters, whereas the call without one measures up
  // to the terminator.
  s.ReleaseBuffer(2);
  EXPECT_EQ(s, L"12");
  GetWindowsDirectoryW(s.GetBuffer(MAX_PATH), MAX_PATH);
  s.ReleaseBuffer();
  EXPECT_GT(s.GetLength(), 2);
  // Shows that the length ends before the terminator and takes in none of the unused buffer.
  EXPECT_EQ(s.Find(L'\0'), -1);
}

TEST(CString, LoadsStringsOfTheCurrentResourceModule) {
  CString s;
  ASSERT_TRUE(s.LoadString(IDS_TEST_TEXT));
  EXPECT_EQ(s, L"가나다 %d");
  CString formatted;
  // The resource text serves as the format here, so its %d receives the 5.
  formatted.Format(IDS_TEST_TEXT, 5);
  EXPECT_EQ(formatted, L"가나다 5");
  EXPECT_FALSE(s.LoadString(IDS_TEST_TEXT + 1));
}

TEST(CString, ComparesAndConcatenates) {
  CString a(L"a");
  EXPECT_EQ(a + L"b" + L'c', L"abc");
  EXPECT_EQ(L"x" + a, L"xa");
  EXPECT_TRUE(a < CString(L"b"));
  EXPECT_TRUE(a == L"a");
  EXPECT_TRUE(L"a" == a);
  EXPECT_TRUE(a != L"A");
}

}  // namespace
