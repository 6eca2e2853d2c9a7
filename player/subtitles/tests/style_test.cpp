/*
 * Checks STSStyle alone and inside a document: its comma-separated text form, its conversion to
 * and from LOGFONTW, and the rules for renaming, mapping and falling back by which entries find
 * their styles. The document tests add styles and entries by hand and read the results back
 * through m_styles and the entries' style names.
 */
#include <gtest/gtest.h>

#include <subtitles/sts_style.h>
#include <subtitles/simple_text_subtitle.h>
#include "test_files.h"

namespace {

// 31 fields: the four margins come first, the font name is the 18th and relativeTo is the last.
const wchar_t kDefaultText[] =
    L"20,20,20,20,2,0,2.000000,3.000000,0xffffff,0x00ffff,0x000000,0x000000,0x00,0x00,0x00,0x80,1,굴림,"
    L"20.000000,100.000000,100.000000,0.000000,700,0,0,0,0,0.000000,0.000000,0.000000,2";

TEST(SubtitleStyle, TextFormRoundTrips) {
  EXPECT_EQ(CString(kDefaultText), StyleToString(STSStyle()));
  EXPECT_TRUE(StringToStyle(CString(kDefaultText)) == STSStyle());

  STSStyle s;
  s.marginRect = {1, 2, 3, 4};
  s.colors[1] = 0x00ff00;
  s.alphas[2] = 0x7f;
  s.fontName = L"돋움";
  s.italic = s.blur = true;
  s.angleZ = 12.5;
  s.relativeTo = 1;
  STSStyle back = StringToStyle(StyleToString(s));
  EXPECT_TRUE(back == s);
  // Read directly, so the margins are checked even if operator== did not compare them.
  EXPECT_EQ(1, back.marginRect.left);
  EXPECT_EQ(2, back.marginRect.top);
  EXPECT_EQ(3, back.marginRect.right);
}

TEST(SubtitleStyle, MalformedTextsGiveDefaults) {
  CString withComma(kDefaultText);
  // The comma in the name makes 32 fields, and the whole text is then refused.
  withComma.Replace(L"굴림", L"Font,Name");
  for (const CString& text : {CString(), CString(L"garbage"), withComma})
    EXPECT_TRUE(StringToStyle(text) == STSStyle());

  // Without its last field the last value present is read once more.
  CString thirty(kDefaultText);
  thirty = thirty.Left(thirty.ReverseFind(L','));
  thirty.Replace(L"0.000000,0.000000,0.000000", L"0.000000,0.000000,7.000000");
  STSStyle s = StringToStyle(thirty);
  EXPECT_EQ(7.0, s.angleY);
  EXPECT_EQ(7, s.relativeTo);
}

TEST(SubtitleStyle, LogFontConversions) {
  HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  LOGFONTW lf = {};
  // Fills the name with non-zero characters, so that a missing terminator would show.
  memset(lf.lfFaceName, 'x', sizeof lf.lfFaceName);
  STSStyle s;
  s.fontName = L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";  // longer than the face name field
  s.italic = true;
  StyleToLogFont(lf, s);
  EXPECT_EQ(0, lf.lfFaceName[LF_FACESIZE - 1]);
  // 31 characters fit beside the terminator: 26 letters and 01234.
  EXPECT_EQ(std::wstring(L"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"), lf.lfFaceName);
  EXPECT_EQ(-MulDiv(20, dpi, 72), lf.lfHeight);
  EXPECT_EQ(255, lf.lfItalic);
  EXPECT_EQ(700, lf.lfWeight);
  if (dpi == 96) {
    // 20 * 96 / 72 = 26.67, which MulDiv rounds to 27.
    EXPECT_EQ(-27, lf.lfHeight);
  }

  // The face-only form sets every field but the height.
  LOGFONTW face = lf;
  face.lfHeight = 12345;
  face.lfItalic = 0;
  memset(face.lfFaceName, 'x', sizeof face.lfFaceName);
  StyleToLogFontFace(face, s);
  EXPECT_EQ(12345, face.lfHeight);
  face.lfHeight = lf.lfHeight;
  // Compares raw bytes, which is why the heights had to be made equal first.
  EXPECT_EQ(0, memcmp(&face, &lf, sizeof lf));

  STSStyle back;
  back.fontSize = 1;
  LogFontToStyle(back, lf);
  // At 96 dpi the way back gives 27 * 72 / 96 = 20.25, so the size is rounded to a whole point.
  EXPECT_EQ(20.0, back.fontSize);
  EXPECT_TRUE(back.italic);
}

TEST(SubtitleStyle, InsertingADifferentStyleRenamesTheStoredOne) {
  CSimpleTextSubtitle doc;
  auto styled = [](int size) {
    auto* s = new STSStyle();
    s->fontSize = size;
    return s;
  };
  doc.InsertStyle(L"Default", styled(10));
  doc.Add(L"a", true, 0, 10);
  // 11 takes the name, and the stored 10 moves to Default2 together with the entry that used it.
  // 12 then moves 11 to Default3, because Default2 is taken.
  doc.InsertStyle(L"Default", styled(11));
  doc.InsertStyle(L"Default", styled(12));
  doc.InsertStyle(L"Default", styled(12));  // equal: dropped
  STSStyle* s = nullptr;
  ASSERT_TRUE(doc.m_styles.Lookup(L"Default2", s));
  EXPECT_EQ(10, s->fontSize);
  ASSERT_TRUE(doc.m_styles.Lookup(L"Default3", s));
  EXPECT_EQ(11, s->fontSize);
  ASSERT_TRUE(doc.m_styles.Lookup(L"Default", s));
  EXPECT_EQ(12, s->fontSize);
  EXPECT_EQ(3u, doc.m_styles.GetCount());
  EXPECT_EQ(CString(L"Default2"), doc[0].style);

  doc.InsertStyle(L"Style9", styled(1));
  doc.InsertStyle(L"Style9", styled(2));
  // A number at the end of the name is counted up, not extended: Style9 becomes Style10.
  EXPECT_TRUE(doc.m_styles.Lookup(L"Style10", s));
}

TEST(SubtitleStyle, UnknownStylesAreReportedOnceEach) {
  for (int answer : {IDOK, IDCANCEL}) {
    MessageBoxRecorder boxes(answer);
    CSimpleTextSubtitle doc;
    doc.Add(L"a", true, 0, 10, CString(), L"Nope");
    doc.Add(L"b", true, 0, 10, CString(), L"Nope");
    doc.Add(L"c", true, 0, 10, CString(), L"Other");
    doc.EnsureDefaultStyle(1);
    doc.MapUnknownStylesToDefault();
    // IDOK gives one box for Nope and one for Other. IDCANCEL stops further boxes, but the entries
    // are still mapped.
    EXPECT_EQ(answer == IDOK ? 2 : 1, boxes.count());
    for (size_t i = 0; i < doc.GetCount(); ++i) EXPECT_EQ(CString(L"Default"), doc[i].style);
  }
  // Known and unknown styles taking turns: only the unknown ones change.
  MessageBoxRecorder boxes(IDOK);
  CSimpleTextSubtitle doc;
  doc.InsertStyle(L"Known", new STSStyle());
  for (const wchar_t* name : {L"Known", L"Nope", L"Known", L"Nope", L"Known"}) doc.Add(L"x", true, 0, 10, CString(), name);
  doc.EnsureDefaultStyle(1);
  doc.MapUnknownStylesToDefault();
  for (size_t i = 0; i < doc.GetCount(); ++i)
    EXPECT_EQ(CString(i % 2 ? L"Default" : L"Known"), doc[i].style) << i;
}

TEST(SubtitleStyle, EntryStyleFallsBackToDefault) {
  CSimpleTextSubtitle doc;
  doc.Add(L"a", true, 0, 10, CString(), L"Missing");
  STSStyle s;
  ASSERT_TRUE(doc.ResolveEntryStyle(0, s));
  EXPECT_TRUE(doc.m_defaultStyleGenerated);
  auto* own = new STSStyle();
  own->relativeTo = 2;
  own->charSet = 129;
  doc.InsertStyle(L"Own", own);
  // From here `own` points at Default and no longer at the style inserted above.
  doc.m_styles.Lookup(L"Default", own);
  own->relativeTo = 1;
  doc[0].style = L"Own";
  ASSERT_TRUE(doc.ResolveEntryStyle(0, s));
  // Own holds 2, yet the resolved style has Default's 1; the character set still comes from Own.
  EXPECT_EQ(1, s.relativeTo);
  EXPECT_EQ(129, doc.EntryCharSet(0));
}

}  // namespace
