// Timed text to SSA lines: each modifier box and description field against
// lines worked out by hand, ranges that run past the text cut to it, and
// modifier boxes whose sizes or counts lie.
#include <gtest/gtest.h>

#include "tx3g_dialogue.h"

#include "box_writer.h"

namespace {

using namespace boxes;

// The default justification, h 1 and v -1, gives \an2, which Opening() assumes. The background 1,
// 2, 3, 4 doubles as the highlight colour when no "hclr" box comes, so it shows up in the karaoke
// cases as \1c030201 with alpha fb (255 - 4).
AP4_Tx3gDescription Description(AP4_UI32 flags = 0, AP4_SI08 h = 1, AP4_SI08 v = -1) {
  AP4_Tx3gDescription d;
  d.displayFlags = flags;
  d.horizontalJustification = h, d.verticalJustification = v;
  d.backgroundColor[0] = 1, d.backgroundColor[1] = 2, d.backgroundColor[2] = 3, d.backgroundColor[3] = 4;
  d.defaultStyle.fontSize = 18;
  for (AP4_UI08& c : d.defaultStyle.textColor) c = 0xFF;
  return d;
}

Tx3gLayout Frame(int durationMs = 1000, int tx = 0, int ty = 0) {
  Tx3gLayout l;
  l.frameWidth = 640, l.frameHeight = 480, l.translationX = tx, l.translationY = ty, l.durationMs = durationMs;
  return l;
}

// A test that does not care about the laid-out rectangle leaves `box` null, and a local takes the
// result, since the builder needs a reference to write to.
std::wstring Line(const std::wstring& text, const AP4_Tx3gDescription& d, const Bytes& modifiers,
                  const Tx3gLayout& layout = Frame(), RECT* box = nullptr) {
  RECT out;
  return BuildTx3gDialogue(text, d, L"Arial", modifiers.data(), modifiers.size(), layout, box ? *box : out);
}

// The whole-frame fallback for an empty description box: 0,0,640,480 shrunk by 2 on each side is
// 2,2,638,478, and 640 - 638 and 480 - 478 give the other two margins of 2.
const std::wstring kWholeFrame = L"0,0,Text,,2,2,2,2,,{\\clip(0,0,640,480)}";
// The opening tags of Description() with alignment `an`.
std::wstring Opening(int an = 2) {
  return L"{\\b0\\i0\\u0}{\\fs18}{\\1cffffff\\1a00}{\\fnArial}{\\an" + std::to_wstring(an) + L"}{\\2cffffff\\2a00}";
}
// The closing order is colour, size, face, while Opening() runs face, size, colour; the
// comparisons are on exact strings, so both orders matter.
const std::wstring kReset = L"{\\1cffffff\\1a00}{\\fs18}{\\b0\\i0\\u0}";

// With `claimed` left at -1 the header holds the true number of records; any value from 0 up is
// written instead, to make the count lie.
Bytes Styl(std::initializer_list<Bytes> records, int claimed = -1) {
  Bytes p = U16(claimed >= 0 ? size_t(claimed) : records.size());
  for (const Bytes& r : records) p = Cat({p, r});
  return Box("styl", p);
}
// Twelve bytes, the stride the builder steps by: start, end, a 16-bit field the builder does not
// read, face, size and colour.
Bytes Style(int start, int end, int face, int size, uint32_t rgba) {
  return Cat({U16(start), U16(end), U16(1), U8(face), U8(size), U32(rgba)});
}

TEST(Tx3gDialogue, AlignmentByJustification) {
  // The \an numbers follow the numeric keypad: 1 to 3 bottom, 4 to 6 middle, 7 to 9 top. So v 0 is
  // the top row, v 1 the middle and v -1 the bottom.
  const struct {
    int h, v, an;
  } cases[] = {{0, -1, 1}, {0, 0, 7}, {0, 1, 4}, {1, -1, 2}, {1, 0, 8}, {1, 1, 5}, {-1, -1, 3}, {-1, 0, 9}, {-1, 1, 6}};
  for (const auto& c : cases)
    EXPECT_EQ(kWholeFrame + Opening(c.an) + L"Hi", Line(L"Hi", Description(0, AP4_SI08(c.h), AP4_SI08(c.v)), {}))
        << c.h << "," << c.v;
}

TEST(Tx3gDialogue, FontNamesOfTheGenericFamilies) {
  RECT box;
  const AP4_Tx3gDescription d = Description();
  // The generic names match in any letter case; the last pair shows that a name outside the table
  // passes through unchanged.
  for (auto [given, used] : {std::pair{L"Serif", L"Times New Roman"}, std::pair{L"sans-serif", L"Arial"},
                             std::pair{L"MONOSPACE", L"Courier New"}, std::pair{L"굴림", L"굴림"}}) {
    // Null modifiers are fine with a size of 0, because the box loop ends before it reads through
    // the pointer.
    const std::wstring line = BuildTx3gDialogue(L"x", d, given, nullptr, 0, Frame(), box);
    EXPECT_NE(std::wstring::npos, line.find(std::wstring(L"{\\fn") + used + L"}")) << line;
  }
}

TEST(Tx3gDialogue, ModifierBoxesAsOverrideTags) {
  // Red 10, green 20, blue 30, fully opaque; in tags it reads 302010 with alpha 00, because SSA
  // writes blue first and counts alpha as transparency.
  const Bytes hclr = Box("hclr", U32(0x102030FF));
  // Worked values: Style(1, 10) on the five letters of "Hello" is cut to end at 5, so its reset
  // follows the last "o". A blink over 2000 ms takes (2000 - 1) / 750 + 1 = 3 steps. The second
  // karaoke entry starts where the first ended, at 1500 ms, and ends at 2300 ms, hence \kt150 and
  // \kf80 in hundredths of a second.
  const struct {
    const char* what;
    std::wstring text;
    AP4_Tx3gDescription description;
    Bytes modifiers;
    int durationMs;
    std::wstring expected;  // after the opening tags
  } cases[] = {
      {"a style, its end past the text cut there; an empty one and one past the text ignored", L"Hello",
       Description(),
       Styl({Style(1, 10, 1, 20, 0x112233FF), Style(3, 3, 2, 9, 0), Style(7, 9, 2, 9, 0)}), 1000,
       L"H{\\1c332211\\1a00}{\\fs20}{\\b1\\i0\\u0}ello" + kReset},
      {"a style count larger than the records the box holds", L"ab", Description(),
       Styl({Style(0, 1, 4, 12, 0x000000FF)}, 50), 1000, L"{\\1c000000\\1a00}{\\fs12}{\\b0\\i0\\u1}a" + kReset + L"b"},
      {"highlight past the text, in the highlight colour", L"abc", Description(),
       Cat({hclr, Box("hlit", Cat({U16(1), U16(100)}))}), 1000,
       L"a{\\3c302010\\3a00}{\\bord0.1}bc{\\1cffffff\\1a00}{\\bord}"},
      {"blinking over 2000 ms: three transitions", L"ab", Description(), Box("blnk", Cat({U16(0), U16(2)})), 2000,
       L"{\\t(0, 750, \\alpha&Hff&)}{\\t(750, 1500, \\alpha&H00&)}{\\t(1500, 2250, \\alpha&Hff&)}ab{\\alpha}"},
      {"karaoke entries, the second cut to the text", L"abcd", Description(),
       Cat({hclr, Box("krok", Cat({U32(1000), U16(2), U32(1500), U16(0), U16(2), U32(2300), U16(2), U16(9)}))}), 1000,
       L"{\\kt100\\kf50}{\\1c302010\\1a00}ab{\\kt}{\\1cffffff\\1a00}{\\kt150\\kf80}{\\1c302010\\1a00}cd{\\kt}"
       L"{\\1cffffff\\1a00}"},
      {"karaoke whose count lies reads only the entries held", L"ab", Description(),
       Box("krok", Cat({U32(0), U16(9), U32(500), U16(0), U16(1)})), 1000,
       L"{\\kt0\\kf50}{\\1c030201\\1afb}a{\\kt}{\\1cffffff\\1a00}b"},
      {"a box larger than the bytes left ends the reading", L"ab", Description(),
       Cat({Cat({U32(0xFFFF), Text("styl"), U16(1), Style(0, 2, 1, 9, 0)})}), 1000, L"ab"},
      {"a box smaller than its header ends the reading", L"ab", Description(),
       Cat({U32(4), Text("blnk"), Box("blnk", Cat({U16(0), U16(2)}))}), 1000, L"ab"},
      {"vertical text", L"ab", Description(0x20000), {}, 1000, L"a\\Nb\\N"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kWholeFrame + Opening() + c.expected, Line(c.text, c.description, c.modifiers, Frame(c.durationMs)))
        << c.what;
}

// A sample that claims to last 2^31 - 1 ms asked for 2.8 million blink steps, each a tag.
TEST(Tx3gDialogue, BlinkingOfAnEndlessSampleIsBoundedAndEndsShown) {
  // The box is given three times below to show that the step allowance belongs to the line: the
  // first box uses all 800 steps and the other two add none.
  const Bytes blink = Box("blnk", Cat({U16(0), U16(2)}));
  // The first duration already wants 133334 steps; the second is the largest int, where rounding
  // up by adding before the division would overflow.
  for (int durationMs : {100000000, 0x7FFFFFFF}) {
    const std::wstring line = Line(L"ab", Description(), Cat({blink, blink, blink}), Frame(durationMs));
    size_t steps = 0;
    for (size_t at = line.find(L"\\t("); at != std::wstring::npos; at = line.find(L"\\t(", at + 1)) ++steps;
    EXPECT_EQ(800u, steps) << durationMs;  // ten minutes, whatever the boxes ask
    const size_t lastStep = line.rfind(L"\\t(");
    ASSERT_NE(std::wstring::npos, lastStep);
    // Step 799, counted from 0, runs from 799 * 750 to 800 * 750 ms. Odd steps go to alpha 00, so
    // the text is left visible.
    EXPECT_EQ(L"\\t(599250, 600000, \\alpha&H00&)}", line.substr(lastStep, line.find(L'}', lastStep) - lastStep + 1));
  }
}

// The fill stops 500 ms before the sample ends, so 3500 ms leaves 3000. Line breaks do not count
// as characters: 300 * 10 / 15 = 200 and 300 * 5 / 15 = 100.
TEST(Tx3gDialogue, ContinuousKaraokeFillsEachLine) {
  // Lines of 10 and 5 characters over 3500 ms: 300 hundredths shared 10:5.
  EXPECT_EQ(kWholeFrame + Opening() + L"{\\1c030201\\1afb}{\\kf200}0123456789\n{\\kf100}01234",
            Line(L"0123456789\n01234", Description(0x800), {}, Frame(3500)));
  // Only line breaks: no fill tags; karaoke entries are not read in this mode.
  EXPECT_EQ(kWholeFrame + Opening() + L"{\\1c030201\\1afb}\n\n",
            Line(L"\n\n", Description(0x800), Box("krok", Cat({U32(0), U16(1), U32(500), U16(0), U16(1)})),
                 Frame(3500)));
  // A final break leaves no empty run behind it.
  EXPECT_EQ(kWholeFrame + Opening() + L"{\\1c030201\\1afb}{\\kf50}ab\n",
            Line(L"ab\n", Description(0x800), {}, Frame(1000)));
}

TEST(Tx3gDialogue, TheTextBoxGivesMarginsAndClip) {
  RECT box;
  // The description's box, replaced by a "tbox", moved by the translation.
  AP4_Tx3gDescription d = Description();
  d.top = 1, d.left = 1, d.right = 9, d.bottom = 9;
  // The "tbox" fields are top, left, bottom, right, so the box is 20,10,220,110 and, moved by 5,7,
  // becomes 25,17,225,117. Shrunk by 2 it is 27,19,223,115; the right margin is 640 - 223 = 417
  // and the bottom one 480 - 115 = 365, written in the order left, right, top, bottom.
  const std::wstring line = Line(L"x", d, Box("tbox", Cat({U16(10), U16(20), U16(110), U16(220)})), Frame(1000, 5, 7),
                                 &box);
  EXPECT_EQ(L"0,0,Text,,27,417,19,365,,{\\clip(25,17,225,117)}" + Opening() + L"x", line);
  EXPECT_EQ(25, box.left);
  EXPECT_EQ(117, box.bottom);
  // A box too small to shrink gives no margins.
  d.top = 0, d.left = 0, d.right = 3, d.bottom = 3;
  EXPECT_EQ(L"0,0,Text,,0,0,0,0,,{\\clip(0,0,3,3)}" + Opening() + L"x", Line(L"x", d, {}));
}

}  // namespace
