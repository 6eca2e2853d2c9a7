/*
 * Checks SAMI reading at two levels. Caption markup goes straight through SamiToSsa, with a table
 * of small cases and a run of very many tags, and the colour table behind colour names is looked
 * up directly. Whole files are then written to disk and opened with CSimpleTextSubtitle to check
 * classes, caption times, language lookup and Korean text in several encodings.
 */
#include <gtest/gtest.h>

#include <string>

#include <subtitles/html_color_map.h>
#include "markup_cases.h"
#include <subtitles/simple_text_subtitle.h>
#include "test_files.h"

namespace {

// Unlike the SubRip conversion, unknown tags are removed: <br/> vanishes without a line break, and
// an unclosed tag is cut along with the text after it. A colour that starts with no hex digit, zz,
// gives white, while blah counts only its leading b, giving 0b in the blue place. Invalid
// references, such as a zero or a surrogate, stay as written.
TEST(SamiMarkup, ColoursEntitiesAndTags) {
  const MarkupCase cases[] = {
      {L"<font color=#FF0000>Red</font>", L"{\\c&H0000ff&}Red{\\c}"},
      {L"<font color=\"#FF0000\">Red</font>", L"{\\c&H0000ff&}Red{\\c}"},
      {L"<FONT COLOR=red>x", L"{\\c&H0000ff&}x"},
      {L"<font color=navy>x", L"{\\c&H800000&}x"},
      {L"<font color=zz>x", L"{\\c&Hffffff&}x"},
      {L"<font color=blah>x", L"{\\c&H0b0000&}x"},
      {L"<P Class=KRCC>Hi<br>there<BR>!", L"Hi\\Nthere\\N!"},
      {L"a<br/>b", L"ab"},
      {L"keep <unclosed tag", L"keep "},
      {L"&nbsp;&nbsp&quot;", L"  \""},
      {L"<i>i</i><B>b</B>", L"{\\i1}i{\\i}{\\b1}b{\\b}"},
      // Entities are decoded once, after the tags: an escaped tag is shown, "&amp;lt;" stays "&lt;".
      {L"&amp;&LT;b&gt;&#65;&#x42;&#xAC00;&#128512;&amp;lt;", L"&<b>AB\uAC00\U0001F600&lt;"},
      {L"&#0;&#xD800;&#12345678901;&#xZZ;&bogus;&amp", L"&#0;&#xD800;&#12345678901;&#xZZ;&bogus;&amp"},
  };
  // A lambda without captures converts to the plain function pointer that ExpectConversions takes.
  ExpectConversions(cases, [](const CString& caption) { return SamiToSsa(caption); });
}

TEST(SamiMarkup, ManyTagsConvertInOnePass) {
  // Quadratic editing would copy the caption once a tag: minutes at these sizes.
  const int n = 200000;
  CString styled, fonts;
  for (int i = 0; i < n; ++i) {
    styled += L"<b><i><u>x";
    fonts += L"<font color=red>y";
  }
  CString converted = SamiToSsa(styled);
  EXPECT_EQ(n * 11, converted.GetLength());  // "{\b1}{\i1}x": the u tags are removed
  EXPECT_EQ(0, converted.Find(L"{\\b1}{\\i1}x{\\b1}"));
  converted = SamiToSsa(fonts);
  // The colour code has 13 characters and the y one more, which makes 14 for each tag.
  EXPECT_EQ(n * 14, converted.GetLength());
  EXPECT_EQ(0, converted.Find(L"{\\c&H0000ff&}y{\\c&H0000ff&}y"));
  // Text between many "<" and one late ">" is kept where other tags are text.
  CString lessThan(L'<', n);
  // A single ">" at the very end makes each "<" look as if it might open a tag; all n + 1
  // characters must survive.
  lessThan += L">";
  EXPECT_EQ(n + 1, FontTagsToSsa(lessThan, false).GetLength());
}

// Values are stored red first, unlike the SSA codes, and keys match exactly in lower case: "Red"
// is not found, so a name must be lowered before the lookup.
TEST(SamiMarkup, ColourTable) {
  EXPECT_EQ(138u, g_htmlColors.GetCount());
  DWORD v = 0;
  EXPECT_TRUE(g_htmlColors.Lookup(L"red", v));
  EXPECT_EQ(0xFF0000u, v);
  EXPECT_FALSE(g_htmlColors.Lookup(L"Red", v));
  EXPECT_FALSE(g_htmlColors.Lookup(L"grey", v));
  EXPECT_TRUE(g_htmlColors.Lookup(L"lightgoldenrodyellow", v));
  EXPECT_EQ(0xFAFAD2u, v);
}

// Shared by two tests. Its oddities matter: a blank after "Name:" in ENCC, a quoted start time,
// and a last caption that nothing closes.
const char kSami[] =
    "<SAMI>\n<HEAD>\n<TITLE>Title</TITLE>\n<STYLE TYPE=\"text/css\">\n<!--\n"
    "P { margin-left:8pt; }\n"
    ".KRCC { Name:Korean; lang:ko-KR; SAMIType:CC; }\n"
    ".ENCC { Name: English; lang:en-US; SAMIType:CC; }\n"
    "-->\n</STYLE>\n</HEAD>\n<BODY>\n"
    "<SYNC Start=1000><P Class=KRCC>Hello\n"
    "<SYNC Start=3000><P Class=KRCC>&nbsp;\n"
    "<SYNC Start=\"4000\"><P Class=KRCC>quoted\n"
    "<SYNC Start=5000><P Class=KRCC>Last<br>line\n"
    "</BODY>\n</SAMI>\n";

TEST(SamiReader, ClassesCaptionsAndTheOpenEndedLast) {
  ScratchFile file(L".smi", kSami);
  CSimpleTextSubtitle doc;
  ASSERT_TRUE(doc.Open(file.path(), DEFAULT_CHARSET));
  ASSERT_EQ(2, doc.SamiClassCount());
  EXPECT_EQ(CString(L"KRCC"), doc.m_samiClasses[0].name);
  EXPECT_EQ(CString(L"KOREAN"), doc.m_samiClasses[0].displayName);
  EXPECT_EQ(CString(L"KO-KR"), doc.m_samiClasses[0].language);
  EXPECT_EQ(CString(), doc.m_samiClasses[1].displayName);  // a blank after "Name:"
  // Four SYNC lines give three entries, as the &nbsp; one only ends "Hello" at 3000.
  ASSERT_EQ(3u, doc.GetCount());
  EXPECT_EQ(1000, doc[0].start);
  EXPECT_EQ(3000, doc[0].end);
  EXPECT_EQ(CString(L"Hello"), doc[0].text);
  EXPECT_EQ(CString(L"KRCC"), doc[0].samiClass);
  // "4000" in quotation marks reads as 0: the caption before it runs backwards and is dropped.
  EXPECT_EQ(0, doc[1].start);
  EXPECT_EQ(5000, doc[1].end);
  EXPECT_EQ(CString(L"quoted"), doc[1].text);
  EXPECT_EQ(5000, doc[2].start);
  EXPECT_EQ(2147483647, doc[2].end);
  EXPECT_EQ(CString(L"Last\\Nline"), doc[2].text);
  EXPECT_EQ(CString(L"KRCC"), doc[2].samiClass);
}

// The result is a class index, or -1 if no class fits. Only the primary language has to agree:
// British English finds the class marked en-US.
TEST(SamiReader, ClassesAreFoundByTheirLanguage) {
  ScratchFile file(L".smi", kSami);
  CSimpleTextSubtitle doc;
  ASSERT_TRUE(doc.Open(file.path(), DEFAULT_CHARSET));
  EXPECT_EQ(0, doc.SamiClassOfLanguage(MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN)));
  EXPECT_EQ(1, doc.SamiClassOfLanguage(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK)));
  EXPECT_EQ(-1, doc.SamiClassOfLanguage(MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH)));
}

// Times start again at 1000 in the second block. They must neither disturb the KRCC caption
// already read nor be merged with it.
TEST(SamiReader, LanguageBlocksFollowEachOther) {
  ScratchFile file(L".smi",
                   "<SAMI><BODY>\n<SYNC Start=1000><P Class=KRCC>하나\n<SYNC Start=2000><P Class=KRCC>&nbsp;\n"
                   "<SYNC Start=1000><P Class=ENCC>one\n<SYNC Start=2000><P Class=ENCC>&nbsp;\n</BODY></SAMI>\n");
  CSimpleTextSubtitle doc;
  ASSERT_TRUE(doc.Open(file.path(), DEFAULT_CHARSET));
  ASSERT_EQ(2u, doc.GetCount());
  EXPECT_EQ(CString(L"KRCC"), doc[0].samiClass);
  EXPECT_EQ(CString(L"ENCC"), doc[1].samiClass);
  EXPECT_EQ(1000, doc[1].start);
}

TEST(SamiReader, KoreanReadsTheSameInEveryEncoding) {
  const std::wstring text =
      L"<SAMI><BODY>\n<SYNC Start=1000><P Class=KRCC>안녕 <font color=red>똠방각하</font> 쀍<br>둘째\n"
      L"<SYNC Start=2000><P Class=KRCC>&nbsp;\n</BODY></SAMI>\n";
  const std::string encodings[] = {AnsiBytes(text, 949), Utf8Bytes(text), "\xEF\xBB\xBF" + Utf8Bytes(text),
                                   Utf16Bytes(text, false, true), Utf16Bytes(text, true, true)};
  for (const auto& bytes : encodings) {
    ScratchFile file(L".smi", bytes);
    CSimpleTextSubtitle doc;
    ASSERT_TRUE(doc.Open(file.path(), DEFAULT_CHARSET));
    ASSERT_EQ(1u, doc.GetCount());
    // EntryUnicodeText is compared rather than the stored text, because an entry read from code
    // page 949 may not be held as Unicode.
    EXPECT_EQ(std::wstring(L"안녕 {\\c&H0000ff&}똠방각하{\\c} 쀍\\N둘째"), doc.EntryUnicodeText(0).GetString());
  }
}

TEST(SamiReader, Cp949SubRipWithoutMark) {
  ScratchFile file(L".srt", AnsiBytes(L"1\n00:00:01,000 --> 00:00:02,000\n똠방각하 쀍 <i>기울임</i>\n", 949));
  CSimpleTextSubtitle doc;
  ASSERT_TRUE(doc.Open(file.path(), DEFAULT_CHARSET));
  ASSERT_EQ(1u, doc.GetCount());
  // Without a byte order mark the entry is flagged as not Unicode, yet EntryUnicodeText must still
  // give the right syllables, with the italic tags converted.
  EXPECT_FALSE(doc[0].unicode);
  EXPECT_EQ(std::wstring(L"똠방각하 쀍 {\\i1}기울임{\\i}"), doc.EntryUnicodeText(0).GetString());
}

}  // namespace
