#include <gtest/gtest.h>

#include <cstring>

#include <subtitles/embedded_fonts.h>
#include <subtitles/simple_text_subtitle.h>
#include "test_files.h"

namespace {

const wchar_t kTinyFace[] = L"OrvalonTiny";
const wchar_t kOtherFace[] = L"OrvalonTinx";
// Byte offset of head.fontRevision in the tiny font; no renderer depends on its value.
const size_t kTinyFontRevisionOffset = 300;

std::string TinyFont() {
  return ReadBytes(CString(TINY_FONT_PATH));
}

unsigned BigEndian(const std::string& bytes, size_t at, int size) {
  unsigned value = 0;
  for (int i = 0; i < size && at + i < bytes.size(); ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Length of one table of a TrueType font, from its table directory; 0 when it has none.
DWORD TableLength(const std::string& font, const char* tag) {
  const unsigned tables = BigEndian(font, 4, 2);
  for (unsigned i = 0; i < tables && 12 + 16 * i + 16 <= font.size(); ++i)
    if (font.compare(12 + 16 * i, 4, tag) == 0) return BigEndian(font, 12 + 16 * i + 12, 4);
  return 0;
}

// The same font under another family name (same length, so every offset stays).
std::string RenamedTinyFont() {
  std::string font = TinyFont();
  auto replaceAll = [&font](const std::string& from, const std::string& to) {
    for (size_t at = font.find(from); at != std::string::npos; at = font.find(from, at + to.size()))
      font.replace(at, from.size(), to);
  };
  replaceAll("OrvalonTiny", "OrvalonTinx");
  replaceAll(std::string("O\0r\0v\0a\0l\0o\0n\0T\0i\0n\0y", 21), std::string("O\0r\0v\0a\0l\0o\0n\0T\0i\0n\0x", 21));
  return font;
}

// Script font encoding: three bytes make four characters of six bits each, offset by 33; a final one or
// two bytes make two or three characters. Written out in lines of 80 characters.
std::string EncodeFont(const std::string& bytes) {
  std::string chars;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t left = bytes.size() - i;
    unsigned b0 = static_cast<unsigned char>(bytes[i]);
    unsigned b1 = left > 1 ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    unsigned b2 = left > 2 ? static_cast<unsigned char>(bytes[i + 2]) : 0;
    const char group[4] = {static_cast<char>((b0 >> 2) + 33), static_cast<char>((((b0 & 3) << 4) | (b1 >> 4)) + 33),
                           static_cast<char>((((b1 & 15) << 2) | (b2 >> 6)) + 33), static_cast<char>((b2 & 63) + 33)};
    chars.append(group, left >= 3 ? 4 : left + 1);
  }
  std::string lines;
  for (size_t i = 0; i < chars.size(); i += 80) lines += chars.substr(i, 80) + "\r\n";
  return lines;
}

std::string FontEntry(const std::string& fileName, const std::string& encoded) {
  return "fontname: " + fileName + "\r\n" + encoded;
}

// The font section ends with an empty line, or straight with the next section header.
std::string AssScript(const std::string& fontSection, const char* sectionEnd = "\r\n",
                      const char* eventsHeader = "[Events]") {
  return "[Script Info]\r\nScriptType: v4.00+\r\n\r\n"
         "[V4+ Styles]\r\n"
         "Style: Default,OrvalonTiny,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,"
         "10,10,10,1\r\n\r\n"
         "[Fonts]\r\n" +
         fontSection + sectionEnd + eventsHeader +
         "\r\n"
         "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,after fonts\r\n";
}

// Whether GDI gives the face itself (not a substitute) to a font created by that name. Memory fonts are
// private and not enumerable, so this asks for the font the way the renderer does.
bool FaceIsUsable(const wchar_t* face) {
  // Wine reuses an earlier choice for the same description: ask with a new size each time.
  static LONG height = 10;
  HDC dc = CreateCompatibleDC(nullptr);
  LOGFONTW logFont = {};
  logFont.lfHeight = -(++height);
  logFont.lfCharSet = DEFAULT_CHARSET;
  wcscpy(logFont.lfFaceName, face);
  HFONT font = CreateFontIndirectW(&logFont);
  HGDIOBJ old = SelectObject(dc, font);
  wchar_t selected[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, selected);
  const DWORD nameTable = GetFontData(dc, 0x656D616E /* 'name' */, 0, nullptr, 0);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  // The 'name' table's size tells our font apart from a substitute that reports the requested name.
  return wcscmp(selected, face) == 0 && nameTable == TableLength(TinyFont(), "name");
}

// Opens the script while the document lives: its one font is usable and the event after the fonts is read.
void ExpectTheFontAndTheEventAfterIt(const std::string& script) {
  ScratchFile file(L".ass", script);
  CSimpleTextSubtitle doc;
  ASSERT_TRUE(doc.Open(file.path(), DEFAULT_CHARSET));
  EXPECT_EQ(1u, doc.EmbeddedFonts().GetCount());
  EXPECT_TRUE(FaceIsUsable(kTinyFace));
  ASSERT_EQ(1u, doc.GetCount());
  EXPECT_EQ(CString(L"after fonts"), doc[0].text);
}

class EmbeddedFontsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(0u, TableLength(TinyFont(), "name")) << "the generated font is missing";
    ASSERT_FALSE(FaceIsUsable(kTinyFace)) << "the test font must not be installed beforehand";
    ASSERT_FALSE(FaceIsUsable(kOtherFace));
  }
};

TEST(EmbeddedFonts, Decoding) {
  EXPECT_TRUE(DecodeEmbeddedFontBytes(L"").empty());
  EXPECT_TRUE(DecodeEmbeddedFontBytes(L"!!!!!").empty());  // length 5: rejected
  EXPECT_EQ(4u, DecodeEmbeddedFontBytes(L"!!!!!!").size());
  EXPECT_EQ(5u, DecodeEmbeddedFontBytes(L"!!!!!!!").size());
  for (const std::string& bytes :
       {std::string("OTTO\x01\x02"), std::string("OTTO\xFF"), std::string("OTTO\x80\x7F\xFE")}) {
    std::string encoded = EncodeFont(bytes);
    std::vector<BYTE> decoded = DecodeEmbeddedFontBytes(CString(encoded.substr(0, encoded.size() - 2).c_str()));
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.end()), decoded) << encoded;
  }
}

TEST_F(EmbeddedFontsTest, FontIsUsableWhileTheDocumentLivesAndNotAfter) {
  // Headers in capitals are made of the encoding's characters too; they still end the font.
  const struct {
    const char* sectionEnd;
    const char* header;
  } endings[] = {{"\r\n", "[Events]"}, {"", "[EVENTS]"}, {"", "[GRAPHICS]"}, {"", "[FONTS]"}};
  for (const auto& e : endings) {
    SCOPED_TRACE(e.header);
    ExpectTheFontAndTheEventAfterIt(
        AssScript(FontEntry("OrvalonTiny_0.ttf", EncodeFont(TinyFont())), e.sectionEnd, e.header));
    EXPECT_FALSE(FaceIsUsable(kTinyFace));
  }
}

TEST_F(EmbeddedFontsTest, OpeningAnotherScriptReleasesTheFonts) {
  ScratchFile withFont(L".ass", AssScript(FontEntry("OrvalonTiny_0.ttf", EncodeFont(TinyFont()))));
  ScratchFile withoutFont(L".ass", AssScript(""));
  CSimpleTextSubtitle doc;
  ASSERT_TRUE(doc.Open(withFont.path(), DEFAULT_CHARSET));
  EXPECT_TRUE(FaceIsUsable(kTinyFace));
  ASSERT_TRUE(doc.Open(withoutFont.path(), DEFAULT_CHARSET));
  EXPECT_EQ(0u, doc.EmbeddedFonts().GetCount());
  EXPECT_FALSE(FaceIsUsable(kTinyFace));
}

TEST_F(EmbeddedFontsTest, EachFontnameLineStartsTheNextFont) {
  ScratchFile file(L".ass", AssScript(FontEntry("OrvalonTiny_0.ttf", EncodeFont(TinyFont())) +
                                      FontEntry("OrvalonTinx_0.ttf", EncodeFont(RenamedTinyFont()))));
  CSimpleTextSubtitle doc;
  ASSERT_TRUE(doc.Open(file.path(), DEFAULT_CHARSET));
  EXPECT_EQ(2u, doc.EmbeddedFonts().GetCount());
  EXPECT_TRUE(FaceIsUsable(kTinyFace));
  EXPECT_TRUE(FaceIsUsable(kOtherFace));
}

// '[' is one of the encoding's characters, so a data line may begin with it without ending the section;
// a real header still ends it.
TEST_F(EmbeddedFontsTest, DataLineBeginningWithBracketStaysInTheFont) {
  std::string font = TinyFont();
  font[kTinyFontRevisionOffset] = '\xE8';  // the sixth line then begins with '['
  std::string encoded = EncodeFont(font);
  ASSERT_EQ("\r\n[", encoded.substr(5 * 82 - 2, 3));
  ExpectTheFontAndTheEventAfterIt(AssScript(FontEntry("OrvalonTiny_0.ttf", encoded), ""));
}

// A broken font is skipped; the good font after it and the rest of the script still load.
TEST_F(EmbeddedFontsTest, CorruptedFontsAreSkippedWithoutHarm) {
  const std::string font = TinyFont();
  const std::string encoded = EncodeFont(font);
  const struct {
    const char* name;
    std::string data;
  } cases[] = {
      {"junk", EncodeFont(std::string(300, 'z'))},
      {"cut in half", EncodeFont(font.substr(0, font.size() / 2))},
      {"two stray characters", encoded + "!!\r\n"},
      {"header only", EncodeFont(font.substr(0, 12))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFile file(L".ass", AssScript(FontEntry("broken.ttf", c.data) +
                                        FontEntry("OrvalonTinx_0.ttf", EncodeFont(RenamedTinyFont()))));
    {
      CSimpleTextSubtitle doc;
      ASSERT_TRUE(doc.Open(file.path(), DEFAULT_CHARSET));
      EXPECT_EQ(1u, doc.EmbeddedFonts().GetCount());
      EXPECT_FALSE(FaceIsUsable(kTinyFace));
      EXPECT_TRUE(FaceIsUsable(kOtherFace));
      ASSERT_EQ(1u, doc.GetCount());
      EXPECT_EQ(CString(L"after fonts"), doc[0].text);
    }
    EXPECT_FALSE(FaceIsUsable(kOtherFace));
  }
}

}  // namespace
