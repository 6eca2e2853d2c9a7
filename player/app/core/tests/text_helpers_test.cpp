// The shared text, encoding and path helpers.
#include <afx.h>
#include <afx_gtest.h>
#include "crc32.h"
#include <gtest/gtest.h>
#include "text_encoding.h"
#include <app/core/text_helpers.h>

#include <string>
#include <vector>

namespace {

const char kHanUtf8[] = "\xED\x95\x9C";  // one Korean syllable

// Lengths and results are bytes, also for UTF-16: 한a is 2 + 2 = 4 bytes there and 3 + 1 = 4 in
// UTF-8. A null buffer of size 0 asks for the needed size. A final TRUE adds a terminator in the
// target's own unit, 2 bytes for UTF-16 and 1 for the narrow encodings.
TEST(TextEncoding, ConversionsCountBytesAndTerminators) {
  wchar_t wide[8] = {};
  char narrow[16] = {};
  // The calls run while this array is initialised, so the writing cases overwrite each other's
  // buffers; only their returned numbers are compared.
  struct Case {
    const char* what;
    // The functions differ at the edges: Utf8ToUtf16 takes -5 like -1, as text up to the zero,
    // while ConvertToAnsi rejects -2; an unknown kind gives 0 from ConvertToAnsi but -1 from
    // ConvertFromAnsi.
    int result;
    int expected;
  } cases[] = {
      {"utf8 size", Utf8ToUtf16(kHanUtf8, 3, nullptr, 0, FALSE), 2},
      {"utf8 size with terminator", Utf8ToUtf16(kHanUtf8, 3, nullptr, 0, TRUE), 4},
      {"utf8 up to zero", Utf8ToUtf16(kHanUtf8, -1, wide, sizeof(wide), FALSE), 2},
      {"utf8 any negative length", Utf8ToUtf16(kHanUtf8, -5, nullptr, 0, FALSE), 2},
      {"utf8 empty", Utf8ToUtf16(kHanUtf8, 0, nullptr, 0, TRUE), 2},
      {"utf8 null", Utf8ToUtf16(nullptr, 3, wide, sizeof(wide), FALSE), -1},
      {"utf8 small buffer", Utf8ToUtf16("abc", 3, wide, 4, FALSE), -1},
      {"utf16 size", Utf16ToUtf8(L"한a", 4, nullptr, 0, TRUE), 5},
      {"utf16 odd length", Utf16ToUtf8(L"한a", 3, narrow, sizeof(narrow), FALSE), -1},
      {"utf16 up to zero", Utf16ToUtf8(L"한a", -1, narrow, sizeof(narrow), FALSE), 4},
      {"to ansi from utf16", ConvertToAnsi(L"한a", -1, narrow, sizeof(narrow), kTextKindUtf16, TRUE), 4},
      {"to ansi other negative", ConvertToAnsi(L"한a", -2, narrow, sizeof(narrow), kTextKindUtf16, FALSE), -1},
      {"to ansi from utf8", ConvertToAnsi(kHanUtf8, 3, nullptr, 0, kTextKindUtf8, FALSE), 2},
      {"to ansi unknown kind", ConvertToAnsi(kHanUtf8, 3, narrow, sizeof(narrow), 7, FALSE), 0},
      {"from ansi to utf16", ConvertFromAnsi("\xC7\xD1", 2, nullptr, 0, kTextKindUtf16, TRUE), 4},
      {"from ansi to utf8", ConvertFromAnsi("\xC7\xD1", 2, nullptr, 0, kTextKindUtf8, TRUE), 4},
      {"from ansi unknown kind", ConvertFromAnsi("\xC7\xD1", 2, nullptr, 0, 0, FALSE), -1},
  };
  // The ANSI cases hold only in code page 949, where 한 is the two bytes C7 D1.
  ASSERT_EQ(GetACP(), 949u);
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;

  // Written results are exact and the rest of the buffer is zero.
  memset(wide, 0x55, sizeof(wide));
  ASSERT_EQ(Utf8ToUtf16(kHanUtf8, 3, wide, sizeof(wide), FALSE), 2);
  EXPECT_EQ(wide[0], L'한');
  EXPECT_EQ(wide[7], 0);
  ASSERT_EQ(ConvertToAnsi(kHanUtf8, -1, narrow, sizeof(narrow), kTextKindUtf8, FALSE), 2);
  // FALSE leaves the terminator out of the count, but the zeroed rest of the buffer still ends the
  // string for this comparison.
  EXPECT_STREQ(narrow, "\xC7\xD1");  // 한 in code page 949
  ASSERT_EQ(ConvertFromAnsi("\xC7\xD1", -1, narrow, sizeof(narrow), kTextKindUtf8, FALSE), 3);
  EXPECT_STREQ(narrow, kHanUtf8);
}

TEST(TextEncoding, UrlEncodingKeepsOnlyTheSafeBytes) {
  EXPECT_STREQ(UrlEncode(""), "");
  EXPECT_STREQ(UrlEncode("a-z_A.Z/0@9"), "a-z_A.Z/0@9");
  // Escapes use lower-case hexadecimal digits; a blank becomes %20 rather than a plus sign, and
  // even the tilde is escaped.
  EXPECT_STREQ(UrlEncode("http://x?y=1 ~"), "http%3a//x%3fy%3d1%20%7e");
  EXPECT_STREQ(UrlEncodeText(L"한 a", kTextKindUtf8), "%ed%95%9c%20a");
  EXPECT_STREQ(UrlEncodeText(L"한 a", 1), "%c7%d1%20a");
  EXPECT_EQ(UrlEncodeWide(L"한", kTextKindUtf8), L"%ed%95%9c");
  EXPECT_EQ(UrlEncodeWide(L"", kTextKindUtf8), L"");
}

TEST(TextHelpers, Crc32OfTextWithoutFinalInversion) {
  CCRC32 crc;
  // This is the complement of the usual CRC-32: abc has 0x352441C2, and inverting that gives
  // 0xCADBBE3D. Empty text returns the starting value.
  EXPECT_EQ(crc.GetStringCrc("abc"), 0xCADBBE3Du);
  EXPECT_EQ(crc.GetStringCrc(""), 0xFFFFFFFFu);
  // The running value continues across calls.
  DWORD running = crc.UpdateCrc(reinterpret_cast<const BYTE*>("a"), 1, 0xFFFFFFFFu);
  EXPECT_EQ(crc.UpdateCrc(reinterpret_cast<const BYTE*>("bc"), 2, running), 0xCADBBE3Du);
}

TEST(TextHelpers, TrimLowerStripAndSplit) {
  EXPECT_EQ(TrimString(L" \t a b \r\n", 0), L"a b \r\n");
  EXPECT_EQ(TrimString(L" \t a b \r\n", 1), L" \t a b");
  EXPECT_EQ(TrimString(L" \t a b \r\n", 2), L"a b");
  EXPECT_EQ(TrimString(L" a ", 3), L"");
  EXPECT_EQ(TrimString(L"\v a", 2), L"\v a");            // only TAB, LF, CR and blank are blanks
  EXPECT_EQ(ToLowerString(L"ABC xY 가"), L"abc xy 가");  // the C run time's case table
  // Mode 0 removes CR, LF and backspace but keeps TAB, while mode 4 removes TAB and keeps the
  // other three.
  EXPECT_EQ(StripControlChars(L"a\r\nb\tc\bd", 0), L"ab\tcd");
  EXPECT_EQ(StripControlChars(L"a\r\nb\tc\bd", 4), L"a\r\nbc\bd");
  EXPECT_EQ(StripControlChars(L"", 15), L"");

  // Empty tokens count at the start and in the middle, but a trailing separator adds none: "a,b,"
  // gives two tokens and ",a" gives an empty one and "a". The separator text is a set of
  // characters, as "|;" splits at a lone bar.
  struct Split {
    const wchar_t* text;
    const char* separator;
    std::vector<CString> tokens;
  } splits[] = {
      {L"a,,b", ",", {L"a", L"", L"b"}}, {L"a,b,", ",", {L"a", L"b"}}, {L",a", ",", {L"", L"a"}},
      {L"abc", ",", {L"abc"}},           {L"a|b", "|;", {L"a", L"b"}}, {L"", ",", {}},
  };
  for (const Split& s : splits) {
    // The stale entry must be gone afterwards, even for the empty text that yields no tokens.
    std::vector<CString> tokens{L"stale"};
    EXPECT_EQ(SplitStringToVector(s.text, s.separator, tokens), static_cast<int>(s.tokens.size())) << s.text;
    EXPECT_EQ(tokens, s.tokens) << s.text;
  }

  EXPECT_EQ(GetDelimitedField(L"a;b;;d", L";", 1), L"b");
  EXPECT_EQ(GetDelimitedField(L"a;b;;d", L";", 2), L"");
  EXPECT_EQ(GetDelimitedField(L"a;b;;d", L";", 3), L"d");
  // Past the last field the result is empty, just like the real but empty field 2, so callers
  // cannot tell the two apart.
  EXPECT_EQ(GetDelimitedField(L"a;b;;d", L";", 4), L"");
  EXPECT_EQ(GetDelimitedField(L"a;b", L"", 0), L"a;b");
  EXPECT_EQ(GetDelimitedField(nullptr, L";", 0), L"");
}

TEST(TextHelpers, PathsAndFolders) {
  EXPECT_EQ(GetFolderOfPath(L"C:\\a\\b.txt"), L"C:\\a");
  // A backslash at index 0 has no folder text before it, so the path comes back whole, as it does
  // without any backslash.
  EXPECT_EQ(GetFolderOfPath(L"\\b.txt"), L"\\b.txt");
  EXPECT_EQ(GetFolderOfPath(L"b.txt"), L"b.txt");
  EXPECT_EQ(GetFolderWithBackslash(L"C:\\a\\b.txt"), L"C:\\a\\");
  EXPECT_EQ(GetFolderWithBackslash(L"b.txt"), L"");

  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  CString root;
  root.Format(L"%sorvalon_paths_%lu", temp, GetCurrentProcessId());
  CString deep = root + L"\\one\\two\\three\\";
  EXPECT_TRUE(CreateFolderPath(deep));
  EXPECT_TRUE(FileExists(root + L"\\one\\two\\three"));
  EXPECT_TRUE(CreateFolderPath(deep));  // already there
  CString file = root + L"\\file.txt";
  // Closed at once, since an open handle without delete sharing would make the later DeleteFileW
  // fail.
  CloseHandle(CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  EXPECT_FALSE(CreateFolderPath(file + L"\\below"));
  EXPECT_FALSE(CreateFolderPath(file));
  EXPECT_FALSE(CreateFolderPath(L""));
  EXPECT_FALSE(CreateFolderPath(L"no_such_relative_folder_name"));
  EXPECT_FALSE(FileExists(root + L"\\missing"));
  DeleteFileW(file);
  // RemoveDirectoryW takes only empty folders, hence the order from the deepest level up to the
  // root.
  for (const wchar_t* sub : {L"\\one\\two\\three", L"\\one\\two", L"\\one", L""}) RemoveDirectoryW(root + sub);
}

TEST(TextHelpers, StyledFontsTakeFaceStyleAndSize) {
  struct Case {
    const wchar_t* style;
    // Without a B the weight stays FW_DONTCARE rather than FW_NORMAL.
    LONG weight;
    BYTE italic, underline, strike;
  } cases[] = {
      {L"BI", FW_BOLD, 1, 0, 0},
      {L"us", FW_DONTCARE, 0, 1, 1},
      {L"xyz", FW_DONTCARE, 0, 0, 0},
      {L"", FW_DONTCARE, 0, 0, 0},
  };
  HDC screen = GetDC(nullptr);
  // Points become pixels: at 96 dots per inch 12 * 96 / 72 = 16, so the height is -16. The minus
  // sign asks for character height instead of cell height.
  const LONG height = -MulDiv(12, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  for (const Case& c : cases) {
    CFont font;
    ASSERT_TRUE(CreateStyledFont(font, L"굴림", c.style, 12)) << c.style;
    LOGFONTW lf{};
    // GetLogFont returns the requested attributes, not those of the font the system picks, so the
    // face need not be installed.
    ASSERT_TRUE(font.GetLogFont(&lf));
    EXPECT_STREQ(lf.lfFaceName, L"굴림");
    EXPECT_EQ(lf.lfHeight, height);
    EXPECT_EQ(lf.lfWidth, 0);
    EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(lf.lfWeight, c.weight) << c.style;
    EXPECT_EQ(lf.lfItalic, c.italic) << c.style;
    EXPECT_EQ(lf.lfUnderline, c.underline) << c.style;
    EXPECT_EQ(lf.lfStrikeOut, c.strike) << c.style;
  }
}

}  // namespace
