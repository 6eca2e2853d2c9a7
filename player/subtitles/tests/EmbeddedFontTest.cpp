/*
 * Checks embedded font decoding by size and content, and that a script whose only font is junk
 * still opens, with no font kept and its event read.
 */
#include <gtest/gtest.h>

#include "EmbeddedFonts.h"
#include "SimpleTextSubtitle.h"
#include "TestFiles.h"

namespace {

// Turns three bytes into four characters of six bits, each offset by 33. One or two bytes left
// over are dropped, so callers pass a multiple of three.
CString Encode(const std::string& bytes) {
  CString out;
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int k = 3; k >= 0; --k) out += static_cast<wchar_t>(((v >> (6 * k)) & 63) + 33);
  }
  return out;
}

TEST(EmbeddedFonts, Decoding) {
  EXPECT_TRUE(DecodeEmbeddedFontBytes(L"").empty());
  EXPECT_TRUE(DecodeEmbeddedFontBytes(L"!!!!!").empty());  // length 5: rejected
  // Four characters give three bytes and the remaining two give one more; with seven characters,
  // the remaining three give two.
  EXPECT_EQ(4u, DecodeEmbeddedFontBytes(L"!!!!!!").size());
  EXPECT_EQ(5u, DecodeEmbeddedFontBytes(L"!!!!!!!").size());
  std::vector<BYTE> bytes = DecodeEmbeddedFontBytes(Encode("OTTO\x01\x02"));
  EXPECT_EQ(std::vector<BYTE>({'O', 'T', 'T', 'O', 1, 2}), bytes);
}

TEST(EmbeddedFonts, JunkFontsAreSkippedAndNothingLingers) {
  ScratchFile file(L".ass", "[Script Info]\nScriptType: v4.00+\n[Fonts]\nfontname: junk.ttf\n" +
                                std::string(Encode(std::string(300, 'z')).ToAnsi().GetString()) +
                                "\n\n[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,after fonts\n");
  CSimpleTextSubtitle doc;
  ASSERT_TRUE(doc.Open(file.path(), DEFAULT_CHARSET));
  EXPECT_EQ(0u, doc.EmbeddedFonts().GetCount());
  ASSERT_EQ(1u, doc.GetCount());
  EXPECT_EQ(CString(L"after fonts"), doc[0].text);
}

}  // namespace
