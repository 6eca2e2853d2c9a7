// Markup of the line formats that real files carry beyond the basic tags: SubRip font colours and SubViewer
// header styles.
#include <gtest/gtest.h>

#include <string>

#include "markup_cases.h"
#include <subtitles/simple_text_subtitle.h>
#include "subtitle_readers.h"
#include "test_files.h"

namespace {

// SSA colours are written blue first, so #FF0000 becomes 0000ff and navy, 000080, becomes 800000.
// A closing font tag yields {\c} even when its opening tag set no colour, as the size=20 row
// shows. A tag without its ">" stays as text.
TEST(LineMarkup, SubRipFontColoursBecomeColourCodes) {
  const MarkupCase cases[] = {
      {L"<font color=#FF0000>Red</font>", L"{\\c&H0000ff&}Red{\\c}"},
      {L"<font color=\"#00ff00\">g</font>", L"{\\c&H00ff00&}g{\\c}"},
      {L"<FONT COLOR=\"navy\">n</FONT>", L"{\\c&H800000&}n{\\c}"},
      {L"<font face=\"Arial\" color=\"red\"><i>x</i></font>", L"{\\c&H0000ff&}{\\i1}x{\\i}{\\c}"},
      {L"<font size=20>plain</font>", L"plain{\\c}"},
      // Other markup stays text, and a "<" that opens no tag is text.
      {L"<span>s</span> <c.yellow>c</c>", L"<span>s</span> <c.yellow>c</c>"},
      {L"1 < 2 and <font color=red>3</font> > 2", L"1 < 2 and {\\c&H0000ff&}3{\\c} > 2"},
      {L"<font color=red", L"<font color=red"},
  };
  ExpectConversions(cases, SubRipTagsToSsa);
}

TEST(LineMarkup, SubRipFileCarriesTheColour) {
  ScratchFile file(L".srt", "1\n00:00:01,000 --> 00:00:02,000\n<font color=\"#ffff00\">노랑</font>\n");
  CSimpleTextSubtitle doc;
  ASSERT_TRUE(doc.Open(file.path(), DEFAULT_CHARSET));
  ASSERT_EQ(1u, doc.GetCount());
  // EntryText with false gives the caption without its codes, while the stored text keeps them.
  EXPECT_EQ(std::wstring(L"노랑"), doc.EntryText(0, false).GetString());
  EXPECT_EQ(std::wstring(L"{\\c&H00ffff&}노랑{\\c}"), doc[0].text.GetString());
}

TEST(LineMarkup, SubViewerStylesApplyEveryFlag) {
  const struct {
    const char* header;
    const wchar_t* text;
  } cases[] = {
      {"[STYLE]bd,it", L"{\\b1\\i1}x"},
      {"[STYLE]it,bd", L"{\\b1\\i1}x"},
      {"[STYLE]bd", L"{\\b1}x"},
      {"[STYLE]it", L"{\\i1}x"},
      {"[STYLE]ud,st", L"{\\s1\\u1}x"},
      {"[STYLE]bd,it\t", L"{\\b1\\i1}x"},
      {"[STYLE]bd,it[FONT]Arial", L"{\\fnArial\\b1\\i1}x"},
      {"[STYLE]no", L"x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    // The newline added here ends the header line, so each header is followed by the same
    // one-second cue.
    ScratchFile file(L".sub", std::string(c.header) + "\n00:00:01.00,00:00:02.00\nx\n");
    CSimpleTextSubtitle doc;
    ASSERT_TRUE(doc.Open(file.path(), DEFAULT_CHARSET));
    ASSERT_EQ(1u, doc.GetCount());
    EXPECT_EQ(std::wstring(c.text), doc[0].text.GetString());
  }
}

}  // namespace
