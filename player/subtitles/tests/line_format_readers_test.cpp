/*
 * Writes small subtitle files in several line-based formats, opens them with CSimpleTextSubtitle
 * and compares the cues that come out. Table rows pair a file's text with the expected time mode,
 * times and converted text. Further tests cover MicroDVD style lines, malformed input, which may
 * open or not but must leave no cue ending before it starts, and plain text, which must be
 * refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <subtitles/simple_text_subtitle.h>
#include "subtitle_readers.h"
#include "test_files.h"

namespace {

// Times are milliseconds when the case's timeMode is 0 and frame numbers when it is 1. The text is
// the stored form, with SSA codes.
struct Cue {
  int start, end;
  std::wstring text;
};

struct FormatCase {
  const char* name;
  std::string file;
  int timeMode;
  std::vector<Cue> cues;
};

TEST(LineFormatReaders, EachFormatReadsItsCues) {
  // Open ends are filled in: MicroDVD {10}{} ends at 40, where the next cue starts. MPL2 counts
  // tenths of a second, so [25] gives 2500 ms. {y:i} is closed before the line break, while {Y:i}
  // stays open for the whole cue.
  const FormatCase cases[] = {
      {"subrip",
       "1\n00:00:01,000 --> 00:00:02,500\n<i>Hello</i>\n\n2\n00:00:03.000 --> 00:00:04,000\nA\n\nB\n",
       0,
       {{1000, 2500, L"{\\i1}Hello{\\i}"}, {3000, 4000, L"A\\N\\NB"}}},
      {"subrip without blank lines between cues",
       "1\n00:00:01,000 --> 00:00:02,000\nOne\n2\n00:00:02,000 --> 00:00:03,000\nTwo\n3\n00:00:03,000 --> 00:00:04,000\n7\n",
       0,
       {{1000, 2000, L"One"}, {2000, 3000, L"Two"}, {3000, 4000, L"7"}}},
      {"subrip time line right after the text", "1\n00:00:01,000 --> 00:00:02,000\nOne\n00:00:05,000 --> 00:00:06,000\nTwo\n",
       0, {{1000, 2000, L"One"}, {5000, 6000, L"Two"}}},
      {"bracket", "{0:00:01}{0:00:03}one|two\n", 0, {{1000, 3000, L"one\\Ntwo"}}},
      {"subviewer",
       "[INFORMATION]\n[STYLE]it,bd\n00:00:01.50,00:00:02.00\nHi[br]there\n",
       0,
       {{1500, 2000, L"{\\b1\\i1}Hi\\Nthere"}}},
      {"subviewer bd,it", "[STYLE]bd,it\n00:00:01.00,00:00:02.00\nx\n", 0, {{1000, 2000, L"{\\b1\\i1}x"}}},
      {"microdvd", "{10}{}Hi\n{40}{80}Yo\n", 1, {{10, 40, L"Hi"}, {40, 80, L"Yo"}}},
      {"microdvd italic", "{0}{25}{y:i}a|b\n", 1, {{0, 25, L"{\\i1}a{\\i}\\Nb"}}},
      {"microdvd cue-wide", "{0}{25}{Y:i}a|b\n", 1, {{0, 25, L"{\\i1}a\\Nb"}}},
      {"microdvd charset", "{0}{25}{h:129}x|y\n", 1, {{0, 25, L"{\\fe129}x{\\fe}\\Ny"}}},
      {"vplayer", "0:00:05:Hello\n", 0, {{5000, 6250, L"Hello"}}},
      {"mpl2", "[10][25]/Hi|There\n", 0, {{1000, 2500, L"{\\i1}Hi{\\i0}\\NThere"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFile file(L".sub", c.file);
    CSimpleTextSubtitle doc;
    ASSERT_TRUE(doc.Open(file.path(), DEFAULT_CHARSET));
    EXPECT_EQ(c.timeMode, doc.m_timeMode);
    // A wrong count must stop the test here, because the loop indexes doc by the expected count.
    ASSERT_EQ(c.cues.size(), doc.GetCount());
    for (size_t i = 0; i < c.cues.size(); ++i) {
      EXPECT_EQ(c.cues[i].start, doc[i].start);
      EXPECT_EQ(c.cues[i].end, doc[i].end);
      EXPECT_EQ(c.cues[i].text, std::wstring(doc[i].text.GetString()));
      EXPECT_EQ(CString(L"Default"), doc[i].style);
    }
  }
}

// The {DEFAULT} line yields no cue but fills the Default style.
TEST(LineFormatReaders, MicroDvdStyleLinesNameTheStyle) {
  ScratchFile file(L".sub", "{DEFAULT}{c:$0000ff}{f:Arial}{s:30}{y:b}\n{0}{25}x\n");
  CSimpleTextSubtitle doc;
  ASSERT_TRUE(doc.Open(file.path(), DEFAULT_CHARSET));
  STSStyle* s = nullptr;
  ASSERT_TRUE(doc.m_styles.Lookup(L"Default", s));
  EXPECT_EQ(0x0000ffu, s->colors[0]);
  EXPECT_EQ(CString(L"Arial"), s->fontName);
  EXPECT_EQ(30.0, s->fontSize);
}

TEST(LineFormatReaders, HostileFilesNeitherCrashNorHang) {
  std::string junk;
  // 7919 is odd, so 256 successive values of i give every byte value once, NUL included, and the
  // junk is identical on each run.
  for (int i = 0; i < 5000; ++i) junk += static_cast<char>((i * 7919) % 256);
  const std::string files[] = {
      "1\n99999999999:99999999:9999999:99999 --> 0:0:0,0\nhuge\n",
      "1\n00:00:01,000 --> 00:00:02,000\n",
      "{2147483647}{}x\n{-2147483648}{2147483647}y\n",
      "[99999999999999][1]x\n",
      "99999999:99:99:x\n",
      junk,
      std::string("\xFF\xFE", 2) + junk,
      "\xEF\xBB\xBF" + junk,
      "[Script Info]\nPlayResX: 99999999999\nPlayResY: -5\n[V4+ Styles]\nStyle: a,b\n",
      "[Events]\nDialogue: 0,99999:99:99.99,0:00:01.00,Default,,0,0,0,,x\n",
  };
  MessageBoxRecorder boxes;
  for (const auto& bytes : files) {
    ScratchFile file(L".sub", bytes);
    CSimpleTextSubtitle doc;
    // Either result is accepted; cues left in the document are still checked for order.
    doc.Open(file.path(), DEFAULT_CHARSET);
    for (size_t i = 0; i < doc.GetCount(); ++i) EXPECT_LE(doc[i].start, doc[i].end);
  }
}

TEST(LineFormatReaders, PlainTextIsNoSubtitle) {
  ScratchFile file(L".srt", "Just some words\nand more\n");
  CSimpleTextSubtitle doc;
  EXPECT_FALSE(doc.Open(file.path(), DEFAULT_CHARSET));
}

}  // namespace
