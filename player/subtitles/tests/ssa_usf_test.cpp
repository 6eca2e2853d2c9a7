/*
 * Feeds small SSA, ASS, Xombie and USF scripts to CSimpleTextSubtitle::Open through scratch files
 * and checks the screen size, styles and entries that come out. The formats end up in the same
 * fields, so the expected numbers show how each one's own codes are converted. The USF tests also
 * call the time parser and the XML parser directly.
 */
#include <gtest/gtest.h>

#include <string>

#include <subtitles/simple_text_subtitle.h>
#include "test_files.h"
#include "usf_subtitles.h"
#include "xml_document.h"

namespace {

TEST(SsaReader, AssScript) {
  ScratchFile file(L".ass",
                   "[Script Info]\nScriptType: v4.00+\nPlayResX: 1280\nCollisions: Reverse\n"
                   "ScaledBorderAndShadow: yes\n\n[V4+ Styles]\n"
                   "Format: Name, Fontname, ...\n"
                   "Style: *Top,Arial,28,&H80FF0000,&H000000FF,&H00000000,&H80000000,-1,0,0,0,100,100,0,0,3,2,1,8,"
                   "10,20,30,129\n\n[Events]\n"
                   "Dialogue: 1,0:00:01.50,0:00:03.00,top,Actor,1,2,3,,Hello, world, again\n"
                   "Dialogue: 0,0:00:04.00,0:00:05.00,DEFAULT,,0,0,0,,x\n");
  MessageBoxRecorder boxes;
  CSimpleTextSubtitle doc;
  ASSERT_TRUE(doc.Open(file.path(), DEFAULT_CHARSET));
  EXPECT_EQ(1280, doc.m_screenSize.cx);
  // Only PlayResX is given; a width of 1280 alone yields a height of 1024.
  EXPECT_EQ(1024, doc.m_screenSize.cy);
  EXPECT_EQ(1, doc.m_collisionMode);
  EXPECT_TRUE(doc.m_scaledBorderAndShadow);
  STSStyle* s = nullptr;
  // The script writes *Top; the leading asterisk is not part of the stored name.
  ASSERT_TRUE(doc.m_styles.Lookup(L"Top", s));
  // &H80FF0000 splits into alpha 0x80 in the top byte and colour FF0000 below it.
  EXPECT_EQ(0xFF0000u, s->colors[0]);
  EXPECT_EQ(0x80, s->alphas[0]);
  // Border style 3 in the script is stored as 1, and bold -1 as weight 700.
  EXPECT_EQ(1, s->borderStyle);
  EXPECT_EQ(700, s->fontWeight);
  EXPECT_EQ(8, s->alignment);
  EXPECT_EQ(30, s->marginRect.bottom);
  EXPECT_EQ(129, s->charSet);
  ASSERT_EQ(2u, doc.GetCount());
  EXPECT_EQ(1500, doc[0].start);
  EXPECT_EQ(3000, doc[0].end);
  // The text is the last field, so commas in it do not separate anything.
  EXPECT_EQ(CString(L"Hello, world, again"), doc[0].text);
  EXPECT_EQ(CString(L"Actor"), doc[0].actor);
  EXPECT_EQ(1, doc[0].layer);
  EXPECT_EQ(CString(L"Default"), doc[0].style);  // "top" is unknown (names are exact) and becomes Default
  EXPECT_EQ(CString(L"Default"), doc[1].style);
  // Only the unknown name top raises a box. DEFAULT matches Default without one; with the answer
  // IDOK a second unknown name would have been reported too.
  EXPECT_EQ(1, boxes.count());
}

TEST(SsaReader, V4StylesAndScreenSizes) {
  ScratchFile file(L".ssa",
                   "[Script Info]\nScriptType: v4.00\nPlayResY: 480\n[V4 Styles]\n"
                   "Style: A,Arial,20,16777215,255,0,0,0,0,1,2,2,6,10,10,10,0,1\n"
                   "Style: B,Arial,20,16777215,255,0,0,0,0,1,2,2,10,10,10,10,999,1\n"
                   "[Events]\nDialogue: Marked=0,0:00:01.00,0:00:02.00,A,,0000,0000,0000,,v4 text\n");
  CSimpleTextSubtitle doc;
  ASSERT_TRUE(doc.Open(file.path(), DEFAULT_CHARSET));
  EXPECT_EQ(640, doc.m_screenSize.cx);
  EXPECT_EQ(480, doc.m_screenSize.cy);
  STSStyle *a = nullptr, *b = nullptr;
  ASSERT_TRUE(doc.m_styles.Lookup(L"A", a));
  ASSERT_TRUE(doc.m_styles.Lookup(L"B", b));
  // The v4 codes 6 and 10 become 8 and 5 in the stored numbering.
  EXPECT_EQ(8, a->alignment);
  EXPECT_EQ(5, b->alignment);
  // The alpha level 999 is cut to 255.
  EXPECT_EQ(255, b->alphas[0]);
  EXPECT_EQ(0x80, b->alphas[3]);
  ASSERT_EQ(1u, doc.GetCount());
  EXPECT_EQ(CString(L"v4 text"), doc[0].text);
}

TEST(SsaReader, EventsHeaderAloneIsAnEmptyScript) {
  ScratchFile file(L".ass", "[Events]\n");
  CSimpleTextSubtitle doc;
  EXPECT_TRUE(doc.Open(file.path(), DEFAULT_CHARSET));
  EXPECT_EQ(0u, doc.GetCount());
}

TEST(XombieReader, StylesAndLines) {
  ScratchFile file(L".xss",
                   "Version=1.0\nScreenHorizontal=800\n"
                   "Style=Main,Top,Arial,20,16777215,255,0,0,0,0,0,128,1,0,0,0,0,100,100,0,0,0,0,3,2,3,2,10,10,10,1\n"
                   "Line=D,1,0,0:00:01.250,0:00:02.500,Main,Top,,0,0,0,Xombie text\n"
                   "Line=X,skipped\n");
  CSimpleTextSubtitle doc;
  ASSERT_TRUE(doc.Open(file.path(), DEFAULT_CHARSET));
  EXPECT_EQ(800, doc.m_screenSize.cx);
  EXPECT_EQ(600, doc.m_screenSize.cy);
  STSStyle* s = nullptr;
  // The style's first two fields are joined in reverse order, so Main,Top is found as Top_Main.
  // The line names its style by the same two fields.
  ASSERT_TRUE(doc.m_styles.Lookup(L"Top_Main", s));
  EXPECT_EQ(1, s->borderStyle);
  ASSERT_EQ(1u, doc.GetCount());
  EXPECT_EQ(1250, doc[0].start);
  EXPECT_EQ(2500, doc[0].end);
  EXPECT_EQ(CString(L"Top_Main"), doc[0].style);
  EXPECT_EQ(CString(L"Xombie text"), doc[0].text);
}

TEST(UsfReader, Times) {
  EXPECT_EQ(62500, ParseUsfTime(L"00:01:02.500"));
  // The digits after the point count milliseconds and are no decimal fraction: 60000 + 2000 + 5.
  EXPECT_EQ(62005, ParseUsfTime(L"1:02.5"));
  EXPECT_EQ(-1, ParseUsfTime(L"1:2:3:4:5"));
  EXPECT_EQ(-1, ParseUsfTime(L"1:x"));
  EXPECT_EQ(1500, ParseUsfTime(L"1500"));
}

// Sub sets only italic and wrap, so its other values come from Default. The first subtitle ends by
// a duration, the second by a stop time.
const char kUsf[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE USFSubtitles SYSTEM \"USFV100.dtd\">\n"
    "<USFSubtitles version=\"1.0\">\n"
    "<metadata><title>t</title><language code=\"kor\">Korean</language></metadata>\n"
    "<styles>\n"
    "<style name=\"Default\"><fontstyle face=\"Arial\" size=\"24\" color=\"#80FF0000\" alpha=\"50\" weight=\"bold\"/>"
    "<position alignment=\"BottomCenter\" vertical-margin=\"10%\"/></style>\n"
    "<style name=\"Sub\"><fontstyle italic=\"yes\" wrap=\"no\"/></style>\n"
    "</styles>\n"
    "<subtitles>\n"
    "<subtitle start=\"0:00:01.000\" duration=\"0:00:02.000\"><text alignment=\"TopCenter\" rotate-z=\"15\">"
    "<b>A</b><br/><i>B</i>&amp;</text></subtitle>\n"
    "<subtitle start=\"00:00:04.000\" stop=\"00:00:05.000\"><text style=\"Sub\">"
    "<font color=\"#FF0000\">x  \r\n  y</font></text></subtitle>\n"
    "</subtitles>\n</USFSubtitles>\n";

TEST(UsfReader, ConvertsStylesAndTexts) {
  ScratchFile file(L".usf", kUsf);
  CSimpleTextSubtitle doc;
  ASSERT_TRUE(doc.Open(file.path(), DEFAULT_CHARSET));
  EXPECT_EQ(640, doc.m_screenSize.cx);
  STSStyle *def = nullptr, *sub = nullptr;
  ASSERT_TRUE(doc.m_styles.Lookup(L"Default", def));
  ASSERT_TRUE(doc.m_styles.Lookup(L"Sub", sub));
  // The script writes red first, while the stored colour has red in the low byte.
  EXPECT_EQ(0x0000FFu, def->colors[0]);
  EXPECT_EQ(191, def->alphas[0]);
  EXPECT_EQ(700, def->fontWeight);
  // 10% of 480, the height that goes with a width of 640.
  EXPECT_EQ(48, def->marginRect.top);
  EXPECT_EQ(CString(L"Arial"), sub->fontName);  // inherited
  EXPECT_TRUE(sub->italic);
  ASSERT_EQ(2u, doc.GetCount());
  EXPECT_EQ(1000, doc[0].start);
  EXPECT_EQ(3000, doc[0].end);
  // Attributes of the text element become tags ahead of its content. Each formatting element opens
  // with a set tag and closes with the bare tag.
  EXPECT_EQ(CString(L"{\\rz15}{\\an8}{\\b1}A{\\b}\\N{\\i1}B{\\i}&"), doc[0].text);
  EXPECT_EQ(CString(L"Default"), doc[0].style);
  // The q2 tag comes from wrap="no" in the style, as the text element has no such attribute. The
  // spaces and line break between x and y shrink to one space.
  EXPECT_EQ(CString(L"{\\q2}{\\1c&H0000ff&}x y{\\1c}"), doc[1].text);
  EXPECT_TRUE(doc[1].unicode);
}

TEST(UsfReader, MalformedXmlIsRejected) {
  // None of these holds a zero byte, so strlen gives the full size.
  const char* bad[] = {"<USFSubtitles><a></b></USFSubtitles>", "<USFSubtitles>", "<USFSubtitles a='1' a='2'/>",
                       "<USFSubtitles>&bogus;</USFSubtitles>", "\xFF\xFE<"};
  for (const char* text : bad) EXPECT_EQ(nullptr, XmlDocument::Parse(text, strlen(text))) << text;
  // So many unclosed tags are malformed at any depth; the point is that the parser returns and
  // does not exhaust the stack.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  EXPECT_EQ(nullptr, XmlDocument::Parse(deep.data(), deep.size()));

  // The one subtitle is complete, but the root is never closed, and that fails the whole document.
  ScratchFile file(L".usf", "<USFSubtitles>\n<subtitles><subtitle start='1' stop='2'><text>x</text></subtitle>\n");
  CSimpleTextSubtitle doc;
  EXPECT_FALSE(doc.Open(file.path(), DEFAULT_CHARSET));
}

}  // namespace
