/*
 * Checks CTextFile by writing known bytes to scratch files and comparing the lines, positions and
 * search results it gives back. Several tests run once with the file held in memory and once
 * streamed, since both ways must answer alike. Sizes such as 65533 and 65535 put a line end, a
 * UTF-8 sequence or a search word across a 65536-byte block. The SSE2 helpers are compared with
 * plain byte loops. The ANSI cases need a machine whose ANSI code page is 949, because CTextFile
 * decodes them with CP_ACP.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_files.h"
#include "plain_run_sse2.h"
#include "subtitle_text.h"
#include "text_file.h"

namespace {

// "똠" and "쀍" are outside the 2,350 syllables of the older Korean set.
const std::wstring kKorean = L"안녕하세요 똠방각하 쀍\n둘째 줄 ABC\n";

// Relies on ReadString returning false only when nothing is left, so that empty lines are kept.
std::vector<std::wstring> ReadAllLines(CTextFile& file) {
  std::vector<std::wstring> lines;
  CString line;
  while (file.ReadString(line)) lines.push_back(line.GetString());
  return lines;
}

// A file read whole when it opens, and one streamed through the read-ahead, answer alike.
const size_t kReadModes[] = {CTextFile::kWholeFileLimit, 0};

struct EncodedCase {
  const char* name;
  std::string bytes;
  int expectedEncoding;
  bool ansi;  // read with the ANSI code page, as the playlist readers do for files without a mark
};

TEST(TextFile, SameKoreanTextInEveryEncodingReadsBackIdentically) {
  const EncodedCase cases[] = {
      {"cp949", AnsiBytes(kKorean, 949), CTextFile::TextMode, true},
      {"utf8-bom", "\xEF\xBB\xBF" + Utf8Bytes(kKorean), CTextFile::Utf8, false},
      {"utf8", Utf8Bytes(kKorean), CTextFile::Utf8, false},
      {"utf16le-bom", Utf16Bytes(kKorean, false, true), CTextFile::Utf16LE, false},
      {"utf16le", Utf16Bytes(kKorean, false, false), CTextFile::Utf16LE, false},
      {"utf16be-bom", Utf16Bytes(kKorean, true, true), CTextFile::Utf16BE, false},
      {"utf16be", Utf16Bytes(kKorean, true, false), CTextFile::Utf16BE, false},
  };
  for (const auto& c : cases) {
    for (size_t whole : kReadModes) {
      SCOPED_TRACE(testing::Message() << c.name << (whole ? " read whole" : " streamed"));
      // Declared before the reader, so the reader is destroyed and closes the file before the file
      // is deleted.
      ScratchFile file(L".txt", c.bytes);
      CTextFile text(CTextFile::TextMode, whole);
      ASSERT_TRUE(text.Open(file.path()));
      // The cp949 bytes are not valid UTF-8 and hold no zero bytes, so the default stays. UTF-16
      // without a mark is recognised by the zero bytes of its spaces, Latin letters and line ends.
      EXPECT_EQ(c.expectedEncoding, text.GetEncoding());
      if (c.ansi) text.SetEncoding(CTextFile::AnsiCodePage);
      std::vector<std::wstring> lines = ReadAllLines(text);
      ASSERT_EQ(2u, lines.size());
      EXPECT_EQ(L"안녕하세요 똠방각하 쀍", lines[0]);
      EXPECT_EQ(L"둘째 줄 ABC", lines[1]);
    }
  }
}

TEST(TextFile, WritingAndReadingBackRoundTrips) {
  for (int encoding : {CTextFile::Utf8, CTextFile::Utf16LE, CTextFile::Utf16BE, CTextFile::AnsiCodePage}) {
    SCOPED_TRACE(encoding);
    CString path = ScratchPath(L".txt");
    {
      // The inner block destroys the writer, which closes the file. The reader denies sharing for
      // writing and could not open it while the writer held it.
      CTextFile out;
      ASSERT_TRUE(out.Save(path, encoding));
      out.WriteString(L"안녕하세요 똠방각하 쀍\n");
      out.WriteString(L"둘째 줄 ABC\n");
    }
    CTextFile in;
    ASSERT_TRUE(in.Open(path));
    // ANSI files get no mark, so the reader has to be told the encoding.
    if (encoding == CTextFile::AnsiCodePage) {
      EXPECT_EQ(CTextFile::TextMode, in.GetEncoding());
      in.SetEncoding(CTextFile::AnsiCodePage);
    } else {
      EXPECT_EQ(encoding, in.GetEncoding());
    }
    std::vector<std::wstring> lines = ReadAllLines(in);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(L"안녕하세요 똠방각하 쀍", lines[0]);
    EXPECT_EQ(L"둘째 줄 ABC", lines[1]);
    in.Close();
    DeleteFileW(path);
  }
}

TEST(TextFile, WrittenBytes) {
  CString path = ScratchPath(L".txt");
  {
    CTextFile out;
    ASSERT_TRUE(out.Save(path, CTextFile::Utf8));
    // U+00E9 becomes C3 (0xC0 | 3) and A9 (0x80 | 0x29); U+FFFF is written as a question mark.
    out.WriteString(L"\u00e9\uffff");
  }
  EXPECT_EQ(std::string("\xEF\xBB\xBF\xC3\xA9?"), ReadBytes(path));
  {
    CTextFile out;
    ASSERT_TRUE(out.Save(path, CTextFile::Utf16BE));
    out.WriteString(L"a\nb");
  }
  // Mark, a, CR, LF and b make five units of two bytes. The length 10 is passed because the first
  // zero byte would otherwise end the string.
  EXPECT_EQ(std::string("\xFE\xFF\x00\x61\x00\x0D\x00\x0A\x00\x62", 10), ReadBytes(path));
  DeleteFileW(path);
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<std::wstring> lines;
};

TEST(TextFile, DecodingEdges) {
  // A four-byte sequence gives one question mark for each byte. A lone C3 still counts as input
  // and yields one empty line, whereas a mark alone yields none. A CR without LF stays in the
  // line. After 65535 letters the CR is the last byte of the first block and the LF the first byte
  // of the next.
  const DecodeCase cases[] = {
      {"utf8 cjk", "\xEF\xBB\xBF\xE4\xB8\xAD\x0D\x0A", {L"\u4e2d"}},
      {"utf8 four-byte", "\xEF\xBB\xBF\xF0\x9F\x98\x80", {L"????"}},
      {"utf8 cut short", "\xEF\xBB\xBF\xC3", {L""}},
      {"utf16 last line without LF",
       std::string("\xFF\xFE"
                   "a\0\n\0b\0",
                   8),
       {L"a", L"b"}},
      {"mark only", "\xFF\xFE", {}},
      {"empty", "", {}},
      {"one byte", "x", {L"x"}},
      {"EF BB without BF",
       "\xEF\xBB"
       "A",
       {L"\u00ef\u00bbA"}},
      {"text mode CR LF", "a\r\nb\rc\n", {L"a", L"b\rc"}},
      {"text mode Ctrl+Z ends the file", "ab\x1A" "cd\n", {L"ab"}},
      {"utf8 runs between sequences", "\xEF\xBB\xBF" "ab\xC3\xA9" "cd\r\nef", {L"ab\u00e9cd", L"ef"}},
      // Lines longer than the read-ahead, a CR LF pair split by it, a sequence split by the sniff's blocks.
      {"text mode across the read-ahead", std::string(65535, 'a') + "\r\nb" + std::string(70000, 'c'),
       {std::wstring(65535, L'a'), L"b" + std::wstring(70000, L'c')}},
      {"utf8 sequence across the sniffed blocks", std::string(65535, 'a') + "\xC3\xA9",
       {std::wstring(65535, L'a') + L"\u00e9"}},
  };
  for (const auto& c : cases) {
    for (size_t whole : kReadModes) {
      SCOPED_TRACE(testing::Message() << c.name << (whole ? " read whole" : " streamed"));
      ScratchFile file(L".txt", c.bytes);
      CTextFile text(CTextFile::TextMode, whole);
      ASSERT_TRUE(text.Open(file.path()));
      EXPECT_EQ(c.lines, ReadAllLines(text));
      CString line;
      // A further call at the end fails as well and leaves the line empty instead of holding the
      // last text.
      EXPECT_FALSE(text.ReadString(line));
      EXPECT_TRUE(line.IsEmpty());
    }
  }
}

TEST(TextFile, PositionsExcludeTheMark) {
  for (size_t whole : kReadModes) {
    SCOPED_TRACE(whole ? "read whole" : "streamed");
    ScratchFile file(L".txt",
                     "\xEF\xBB\xBF"
                     "line one\nline two\n");
    CTextFile text(CTextFile::TextMode, whole);
    ASSERT_TRUE(text.Open(file.path()));
    EXPECT_EQ(0u, text.GetPosition());
    // 21 bytes less the mark of 3; each line counts 9 with its LF.
    EXPECT_EQ(18u, text.GetLength());
    CString line;
    ASSERT_TRUE(text.ReadString(line));
    // 9, although the streamed reader has already fetched the rest of the file into its buffer.
    EXPECT_EQ(9u, text.GetPosition());
    EXPECT_EQ(18u, text.Seek(0, CFile::end));
    // From the end the offset counts backwards: 18 - 5 = 13.
    EXPECT_EQ(13u, text.Seek(5, CFile::end));
    EXPECT_EQ(0u, text.Seek(-100, CFile::current));
    ASSERT_TRUE(text.ReadString(line));
    EXPECT_EQ(L"line one", std::wstring(line.GetString()));
  }
}

// The marker search on the bytes answers as a search of the lines read from the same place would.
TEST(TextFile, BytesHoldAsciiAsTheLinesDo) {
  // After 65533 bytes the first three characters of the search word end one 65536-byte block and
  // the other three begin the next.
  const std::string filler(65533, 'x');
  const struct {
    const char* name;
    std::string bytes;
    bool skipFirstLine;
    bool expected;
  } cases[] = {
      {"absent", "[Script Info]\r\nDialogue: 0,a,b\r\n", false, false},
      {"lower case", "<html>\n<sami>\n", false, true},
      {"across the read blocks", filler + "<SAMI>\n", false, true},
      {"after a repeated first character", "<<SA<SAMI>\n", false, true},
      {"split by a line break", "<SA\r\nMI>\n", false, false},
      {"after Ctrl+Z", "text\x1A<SAMI>\n", false, false},
      {"only before the position", "<SAMI>\nnext\n", true, false},
      {"after the position", "first\n<Sami>\n", true, true},
  };
  for (const auto& c : cases) {
    for (size_t whole : kReadModes) {
      SCOPED_TRACE(testing::Message() << c.name << (whole ? " read whole" : " streamed"));
      ScratchFile file(L".txt", c.bytes);
      CTextFile text(CTextFile::TextMode, whole);
      ASSERT_TRUE(text.Open(file.path()));
      ASSERT_EQ(CTextFile::TextMode, text.GetEncoding());
      CString line;
      if (c.skipFirstLine) {
        ASSERT_TRUE(text.ReadString(line));
      }
      const ULONGLONG position = text.GetPosition();
      const std::optional<bool> held = text.BytesHoldAsciiNoCase("<SAMI>");
      ASSERT_TRUE(held.has_value());
      EXPECT_EQ(c.expected, *held);
      // The search must leave the position alone, or the line search below would cover different
      // text.
      EXPECT_EQ(position, text.GetPosition());
      bool inLines = false;
      while (!inLines && text.ReadString(line)) inLines = ContainsUpperAscii(line, L"<SAMI>");
      EXPECT_EQ(c.expected, inLines);
    }
  }
  ScratchFile utf8(L".txt", Utf8Bytes(L"<SAMI> " + kKorean));
  CTextFile text;
  ASSERT_TRUE(text.Open(utf8.path()));
  // The Korean bytes make the encoding UTF-8, for which the byte search gives no answer even
  // though the word is there.
  EXPECT_FALSE(text.BytesHoldAsciiNoCase("<SAMI>").has_value());
}

// Each byte that ends a plain run, at each place of a block and past it, is found where a byte-wise scan
// finds it; a byte is found first where it comes first; the widened bytes are the bytes.
TEST(TextFile, SixteenByteRunsAgreeWithTheByteScan) {
  const unsigned char stops[] = {0x80, 0xFF, '\r', '\n', 0x1A, 0};
  for (unsigned char stop : stops) {
    for (size_t at = 0; at < 40; ++at) {
      std::vector<unsigned char> bytes(40);
      // Gives values from 0x20 to 0x7E, none of which ends a run, so the byte at `at` is the only
      // stop.
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(0x20 + (i * 7) % 0x5F);
      bytes[at] = stop;
      for (size_t from = 0; from <= at; from += 5) {
        SCOPED_TRACE(testing::Message() << "stop " << int(stop) << " at " << at << " from " << from);
        // Whole blocks of 16 are looked at: the stop byte in one is found, a short tail is left.
        const size_t tail = from + (bytes.size() - from) / 16 * 16;
        // With `from` 0, whole blocks reach 32: a stop at 20 gives 20, while a stop at 39 lies in
        // the tail and gives 32.
        EXPECT_EQ(std::min(at, tail), PlainRunEndSse2(bytes.data(), from, bytes.size()));
      }
    }
  }
  // Nothing, just under a block, exactly one block, and two blocks with a byte over.
  for (size_t n : {0u, 15u, 16u, 33u}) {
    std::vector<unsigned char> bytes(n, 'x');
    EXPECT_EQ(nullptr, FindByteSse2(bytes.data(), n, '<')) << n;
    for (size_t at = 0; at < n; ++at) {
      bytes.assign(n, 'x');
      bytes[at] = '<';
      // A second match at the end shows that the first one is returned.
      if (at + 1 < n) bytes[n - 1] = '<';
      EXPECT_EQ(bytes.data() + at, FindByteSse2(bytes.data(), n, '<')) << n << " " << at;
    }
  }
  std::vector<unsigned char> in(37);
  // 37 bytes are two blocks and a tail of 5. Values above 0x7F, such as 4 * 41 + 3 = 167, must
  // widen to U+00A7 without sign extension.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<unsigned char>(i * 41 + 3);
  std::wstring out(in.size(), L'?');
  WidenBytesSse2(&out[0], in.data(), in.size());
  for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(static_cast<wchar_t>(in[i]), out[i]) << i;
}

TEST(TextFile, MissingFileFailsToOpen) {
  CTextFile text;
  EXPECT_FALSE(text.Open(ScratchPath(L".none")));
  CString line;
  // A reader that never opened answers like one at its end.
  EXPECT_FALSE(text.ReadString(line));
}

}  // namespace
