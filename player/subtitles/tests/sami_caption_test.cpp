// How SAMI captions get their classes, their ends and their white space, and how class names read in a
// double-byte code page.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include <subtitles/simple_text_subtitle.h>
#include "test_files.h"

namespace {

// An empty samiClass means the caption named no class. An end of INT_MAX means no later SYNC line
// closed it.
struct Caption {
  int start, end;
  const wchar_t* samiClass;
  const wchar_t* text;
};

// Compares in document order, so the order of the expected captions matters. A failed ASSERT
// leaves only this helper, not the calling test, which goes on to its next case.
void ExpectCaptions(const CSimpleTextSubtitle& doc, const std::vector<Caption>& expected) {
  ASSERT_EQ(expected.size(), doc.GetCount());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].start, doc[i].start);
    EXPECT_EQ(expected[i].end, doc[i].end);
    EXPECT_EQ(std::wstring(expected[i].samiClass), doc[i].samiClass.GetString());
    EXPECT_EQ(std::wstring(expected[i].text), doc[i].text.GetString());
  }
}

// The body must end in a newline if the closing tags are to stand on a line of their own.
std::string SamiBody(const std::wstring& body) {
  return Utf8Bytes(L"<SAMI><BODY>\n" + body + L"</BODY></SAMI>\n");
}

// Overlapping languages must not cut each other short: KRCC from 1000 runs to its own SYNC at
// 3000, past the ENCC caption that starts at 1500. A caption of only &nbsp; ends its class's
// caption and makes no entry itself. A SYNC line without a class ends the open captions of both
// classes, and in that case ENCC is expected before KRCC although the file names KRCC first.
TEST(SamiCaptions, EachCaptionKeepsItsOwnClassAndEndsAtItsClassesNextSync) {
  const struct {
    const char* name;
    std::wstring body;
    std::vector<Caption> captions;
  } cases[] = {
      {"interleaved languages",
       L"<SYNC Start=1000><P Class=KRCC>커피\n<SYNC Start=1000><P Class=ENCC>Coffee?\n"
       L"<SYNC Start=3000><P Class=KRCC>&nbsp;\n<SYNC Start=3000><P Class=ENCC>&nbsp;\n",
       {{1000, 3000, L"KRCC", L"커피"}, {1000, 3000, L"ENCC", L"Coffee?"}}},
      {"interleaved at different times",
       L"<SYNC Start=1000><P Class=KRCC>하나\n<SYNC Start=1500><P Class=ENCC>one\n"
       L"<SYNC Start=3000><P Class=KRCC>둘\n<SYNC Start=3500><P Class=ENCC>&nbsp;\n"
       L"<SYNC Start=4000><P Class=KRCC>&nbsp;\n",
       {{1000, 3000, L"KRCC", L"하나"}, {1500, 3500, L"ENCC", L"one"}, {3000, 4000, L"KRCC", L"둘"}}},
      {"the last caption keeps its class",
       L"<SYNC Start=1000><P Class=KRCC>처음\n<SYNC Start=2000><P Class=KRCC>마지막\n",
       {{1000, 2000, L"KRCC", L"처음"}, {2000, INT_MAX, L"KRCC", L"마지막"}}},
      {"a SYNC line without a class ends every caption",
       L"<SYNC Start=1000><P Class=KRCC>하나\n<SYNC Start=1000><P Class=ENCC>one\n<SYNC Start=2000>&nbsp;\n",
       {{1000, 2000, L"ENCC", L"one"}, {1000, 2000, L"KRCC", L"하나"}}},
      {"the class named on the line after its SYNC line",
       L"<SYNC Start=1000>\n<P Class=KRCC>하나\n<SYNC Start=1000>\n<P Class=ENCC>one\n"
       L"<SYNC Start=2000>\n<P Class=KRCC>&nbsp;\n<SYNC Start=2000>\n<P Class=ENCC>&nbsp;\n",
       {{1000, 2000, L"KRCC", L"하나"}, {1000, 2000, L"ENCC", L"one"}}},
      {"captions without classes follow each other",
       L"<SYNC Start=1000><P>a\n<SYNC Start=2000><P>b\n",
       {{1000, 2000, L"", L"a"}, {2000, INT_MAX, L"", L"b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFile file(L".smi", SamiBody(c.body));
    CSimpleTextSubtitle doc;
    ASSERT_TRUE(doc.Open(file.path(), DEFAULT_CHARSET));
    ExpectCaptions(doc, c.captions);
  }
}

// A line break in the file becomes one blank between words, but vanishes next to a <br>, at the
// start of the caption and just after an opening font tag. The last row covers the latter two:
// only the break before "then" leaves a blank.
TEST(SamiCaptions, ALineBreakInsideACaptionIsWhiteSpace) {
  const struct {
    std::wstring lines;
    const wchar_t* text;
  } cases[] = {
      {L"커피\n한 잔 하실래요?", L"커피 한 잔 하실래요?"},
      {L"first<br>\nsecond", L"first\\Nsecond"},
      {L"first\n<BR>second", L"first\\Nsecond"},
      {L"\n<font color=red>\nred</font>\nthen", L"{\\c&H0000ff&}red{\\c} then"},
  };
  for (const auto& c : cases) {
    // testing::Message turns the wide text into something a trace can print.
    SCOPED_TRACE(testing::Message() << c.text);
    // The &nbsp; caption at 2000 gives the tested one a fixed end and adds no entry, so exactly
    // one caption is expected.
    ScratchFile file(
        L".smi", SamiBody(L"<SYNC Start=1000><P Class=KRCC>" + c.lines + L"\n<SYNC Start=2000><P Class=KRCC>&nbsp;\n"));
    CSimpleTextSubtitle doc;
    ASSERT_TRUE(doc.Open(file.path(), DEFAULT_CHARSET));
    ExpectCaptions(doc, {{1000, 2000, L"KRCC", c.text}});
  }
}

// Both number forms are used: &#xC548; is 안 and &#45397;, which is hex B155, is 녕. The escaped
// signs must come out as the text <&> and not be taken for a tag.
TEST(SamiCaptions, CharacterReferencesReadTheSameInEveryEncoding) {
  const std::wstring text =
      L"<SAMI><BODY>\n<SYNC Start=1000><P Class=KRCC>&#xC548;&#45397; &lt;&amp;&gt;\n"
      L"<SYNC Start=2000><P Class=KRCC>&nbsp;\n</BODY></SAMI>\n";
  const std::string encodings[] = {AnsiBytes(text, 949), Utf8Bytes(text), Utf16Bytes(text, false, true)};
  for (const auto& bytes : encodings) {
    ScratchFile file(L".smi", bytes);
    CSimpleTextSubtitle doc;
    ASSERT_TRUE(doc.Open(file.path(), DEFAULT_CHARSET));
    ASSERT_EQ(1u, doc.GetCount());
    EXPECT_EQ(std::wstring(L"안녕 <&>"), doc.EntryUnicodeText(0).GetString());
  }
}

TEST(SamiCaptions, ClassNamesReadAsTextInEveryEncoding) {
  // The CP949 trail bytes of 똠 and 햏 are the ASCII letters c and d: folding bytes would make other syllables.
  const std::wstring text =
      L"<SAMI><HEAD><STYLE><!--\n.KRCC { Name:똠햏자막; lang:ko-KR; SAMIType:CC; }\n-->\n</STYLE></HEAD>\n"
      L"<BODY>\n<SYNC Start=1000><P Class=KRCC>안녕\n</BODY></SAMI>\n";
  const std::string encodings[] = {AnsiBytes(text, 949), Utf8Bytes(text), Utf16Bytes(text, false, true)};
  for (const auto& bytes : encodings) {
    ScratchFile file(L".smi", bytes);
    CSimpleTextSubtitle doc;
    ASSERT_TRUE(doc.Open(file.path(), DEFAULT_CHARSET));
    // Stops here on a wrong count, since the lines below read class 0.
    ASSERT_EQ(1, doc.SamiClassCount());
    EXPECT_EQ(std::wstring(L"똠햏자막"), doc.SamiClassName(0).GetString());
    EXPECT_EQ(std::wstring(L"KRCC"), doc.m_samiClasses[0].name.GetString());
    // The file says ko-KR: the language is stored in upper case.
    EXPECT_EQ(std::wstring(L"KO-KR"), doc.m_samiClasses[0].language.GetString());
    // After the selection the caption must remain, and its class must equal the selected one.
    ASSERT_TRUE(doc.SelectSamiClass(0));
    ASSERT_EQ(1u, doc.GetCount());
    EXPECT_EQ(doc.m_selectedSamiClass, doc[0].samiClass);
  }
}

}  // namespace
