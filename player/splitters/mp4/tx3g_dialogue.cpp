/*
 * Builds one SSA dialogue line from a timed-text sample. Each character first gets a slot of its
 * own; the modifier boxes are then walked once, in order, and hang tags before the first and after
 * the last character of their ranges, so added tags do not shift the offsets of later boxes.
 * Whole-line karaoke comes after that walk because it uses the final highlight colour. Last, the
 * slots are joined behind the opening tags and the text box is turned into margins and a clip. The
 * highlight colour and the blink allowance are shared between boxes, so box order matters.
 */
#include "tx3g_dialogue.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// One character of the text with the tags written before and after it.
struct CharDecoration {
  wchar_t ch;
  std::wstring prefix, suffix;
};

// Arguments the format does not name are ignored, so one signature serves tags with one to four
// numbers. If swprintf fails it returns a negative value, and the result is an empty string.
std::wstring Format(const wchar_t* format, int a, int b = 0, int c = 0, int d = 0) {
  wchar_t buffer[96];
  const int n = swprintf(buffer, 96, format, a, b, c, d);
  return std::wstring(buffer, n > 0 ? size_t(n) : 0);
}

// SSA wants blue, green, red, and an alpha where 00 is opaque, so the bytes are reversed and the
// alpha inverted: 10 20 30 FF becomes 302010 and 00.
std::wstring ColourTag(const wchar_t* format, const BYTE* rgba) {
  return Format(format, rgba[2], rgba[1], rgba[0], 255 - rgba[3]);
}
std::wstring FaceTag(int face) { return Format(L"{\\b%d\\i%d\\u%d}", face & 1, (face >> 1) & 1, (face >> 2) & 1); }
std::wstring SizeTag(int size) { return Format(L"{\\fs%d}", size); }

// Zero and positive values select their own row or column and any negative value the third. For h
// 1 and v -1 the lookup is kTable[1][0], which is 2.
int Alignment(int h, int v) {
  const int column = v < 0 ? 0 : v == 0 ? 1 : 2;
  static const int kTable[3][3] = {{1, 7, 4}, {2, 8, 5}, {3, 9, 6}};
  return kTable[h == 0 ? 0 : h > 0 ? 1 : 2][column];
}

std::wstring FontName(const std::wstring& font) {
  std::wstring lower = font;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return wchar_t(towlower(c)); });
  if (lower == L"serif") return L"Times New Roman";
  if (lower == L"sans-serif") return L"Arial";
  if (lower == L"monospace") return L"Courier New";
  return font;
}

// Blinking for at most ten minutes a line (at 750 ms a step): a sample may claim to last weeks,
// and every step is a tag. An even count ends with the text shown.
constexpr int kBlinkStepMs = 750;
constexpr int kMaxBlinkSteps = 800;

// Box fields are big-endian. The arithmetic is unsigned so that U32 can hold a top byte of 0x80 or
// more.
unsigned U16(const BYTE* p) { return unsigned(p[0]) << 8 | p[1]; }
unsigned U32(const BYTE* p) { return U16(p) << 16 | U16(p + 2); }

}  // namespace

std::wstring BuildTx3gDialogue(const std::wstring& text, const AP4_Tx3gDescription& d, const std::wstring& font,
                               const BYTE* modifiers, size_t modifierBytes, const Tx3gLayout& layout, RECT& box) {
  std::vector<CharDecoration> chars;
  chars.reserve(text.size());
  for (wchar_t c : text) chars.push_back({c, {}, {}});
  const size_t length = chars.size();
  // The casts keep the coordinates signed 16-bit values, so a box may start left of or above the
  // frame.
  box = {AP4_SI16(d.left), AP4_SI16(d.top), AP4_SI16(d.right), AP4_SI16(d.bottom)};

  const AP4_Tx3gStyleRecord& style = d.defaultStyle;
  const std::wstring resetFace = FaceTag(style.face), resetSize = SizeTag(style.fontSize);
  const std::wstring resetColour = ColourTag(L"{\\1c%02x%02x%02x\\1a%02x}", style.textColor);
  // \2c is the secondary colour, which SSA shows for karaoke text not yet sung; setting it to the
  // text colour makes a \kf fill run from the normal colour to the highlight.
  std::wstring opening = resetFace + resetSize + resetColour + L"{\\fn" + FontName(font) + L"}" +
                         Format(L"{\\an%d}", Alignment(d.horizontalJustification, d.verticalJustification)) +
                         ColourTag(L"{\\2c%02x%02x%02x\\2a%02x}", style.textColor);

  // The background colour stands in until an "hclr" box replaces it. A highlight or karaoke box
  // uses the value held when it is read, so an "hclr" placed after it has no effect on it.
  BYTE highlight[4] = {d.backgroundColor[0], d.backgroundColor[1], d.backgroundColor[2], d.backgroundColor[3]};
  const bool continuousKaraoke = (d.displayFlags & 0x800) != 0;
  int blinkStepsLeft = kMaxBlinkSteps;  // shared by every blinking box of the line
  // A range is cut to the text; one that is empty after the cut marks nothing.
  auto range = [&](unsigned start, unsigned end, size_t& last) {
    // `last` is the index of the final character, not one past it, because closing tags go into
    // that character's suffix: 1 to 10 over five characters gives 4.
    const size_t stop = std::min<size_t>(end, length);
    if (start >= stop) return false;
    last = stop - 1;
    return true;
  };
  for (size_t left = modifierBytes; left > 8;) {
    const unsigned size = U32(modifiers), type = U32(modifiers + 4);
    // A size below 8 could not cover the header, and 0 would loop forever without moving on; a
    // size above `left` would read past the buffer. Boxes already read keep their effect.
    if (size < 8 || size > left) break;
    const BYTE* p = modifiers + 8;
    const size_t payload = size - 8;
    size_t last = 0;
    switch (type) {
      case 0x7374796C: {  // styl
        // Both the claimed count and the 12-byte records that fit limit the loop, so a claim of 50
        // with one record present reads one.
        const size_t count = payload >= 2 ? std::min<size_t>(U16(p), (payload - 2) / 12) : 0;
        for (size_t i = 0; i < count; ++i) {
          const BYTE* r = p + 2 + 12 * i;
          if (!range(U16(r), U16(r + 2), last)) continue;
          chars[U16(r)].prefix += ColourTag(L"{\\1c%02x%02x%02x\\1a%02x}", r + 8) + SizeTag(r[7]) + FaceTag(r[6]);
          chars[last].suffix += resetColour + resetSize + resetFace;
        }
        break;
      }
      case 0x68636C72:  // hclr
        if (payload >= 4) std::copy(p, p + 4, highlight);
        break;
      case 0x686C6974:  // hlit
        if (payload >= 4 && range(U16(p), U16(p + 2), last)) {
          chars[U16(p)].prefix += ColourTag(L"{\\3c%02x%02x%02x\\3a%02x}", highlight) + L"{\\bord0.1}";
          chars[last].suffix += resetColour + L"{\\bord}";
        }
        break;
      case 0x626C6E6B:  // blnk
        if (payload >= 4 && range(U16(p), U16(p + 2), last)) {
          // Rounds up to cover the whole sample: 2000 ms gives 3 steps. Subtracting first avoids
          // the overflow that adding 749 to a duration near the int limit would cause.
          const int wanted = layout.durationMs > 0 ? (layout.durationMs - 1) / kBlinkStepMs + 1 : 0;
          // When the allowance cuts the run short, clearing the low bit keeps the count even, so
          // the last step is an odd one that shows the text.
          const int steps = wanted <= blinkStepsLeft ? wanted : blinkStepsLeft & ~1;
          blinkStepsLeft -= steps;
          for (int step = 0; step < steps; ++step)
            chars[U16(p)].prefix += Format(L"{\\t(%d, %d, \\alpha&H%02x&)}", step * kBlinkStepMs,
                                           (step + 1) * kBlinkStepMs, step % 2 ? 0 : 255);
          chars[last].suffix += L"{\\alpha}";
        }
        break;
      case 0x74626F78:  // tbox
        if (payload >= 8)
          box = {AP4_SI16(U16(p + 2)), AP4_SI16(U16(p)), AP4_SI16(U16(p + 6)), AP4_SI16(U16(p + 4))};
        break;
      case 0x6B726F6B:  // krok
        // One start time is followed by 8-byte entries of end time and character range; each entry
        // begins where the previous one ended. Times are in milliseconds and the tags want
        // hundredths of a second.
        if (!continuousKaraoke && payload >= 6) {
          unsigned startTime = U32(p);
          const size_t count = std::min<size_t>(U16(p + 4), (payload - 6) / 8);
          for (size_t i = 0; i < count; ++i) {
            const BYTE* e = p + 6 + 8 * i;
            const unsigned endTime = U32(e);
            if (range(U16(e + 4), U16(e + 6), last)) {
              chars[U16(e + 4)].prefix += Format(L"{\\kt%d\\kf%d}", int(startTime / 10), int(endTime - startTime) / 10) +
                                         ColourTag(L"{\\1c%02x%02x%02x\\1a%02x}", highlight);
              chars[last].suffix += L"{\\kt}" + resetColour;
            }
            // Moves on even if the range was empty, or the next entry would start too early.
            startTime = endTime;
          }
        }
        break;
      default:
        break;
    }
    modifiers += size;
    left -= size;
  }

  if (continuousKaraoke) {
    opening += ColourTag(L"{\\1c%02x%02x%02x\\1a%02x}", highlight);
    const size_t breaks = size_t(std::count(text.begin(), text.end(), L'\n'));
    // With nothing but line breaks there is no character to share the fill, and the division below
    // would be by zero.
    if (length > breaks) {
      const float fill = float(std::max(layout.durationMs - 500, 0)) / 10;
      // Runs one past the end so that a last line without a break is closed too.
      for (size_t runStart = 0, i = 0; i <= length; ++i) {
        if (i < length && text[i] != L'\n') continue;
        if (runStart < length)
          chars[runStart].prefix += Format(L"{\\kf%d}", int(fill * float(i - runStart) / float(length - breaks)));
        runStart = i + 1;
      }
    }
  }

  std::wstring line = opening;
  const bool vertical = (d.displayFlags & 0x20000) != 0;
  for (const CharDecoration& c : chars) {
    line += c.prefix;
    line += c.ch;
    if (vertical) line += L"\\N";
    line += c.suffix;
  }

  // An empty or inverted box means the whole frame. This comes before the move, so the translation
  // applies to the fallback as well.
  if (box.right <= box.left || box.bottom <= box.top) box = {0, 0, layout.frameWidth, layout.frameHeight};
  OffsetRect(&box, layout.translationX, layout.translationY);
  RECT inner = box;
  InflateRect(&inner, -2, -2);
  int marginL = inner.left, marginR = layout.frameWidth - inner.right;
  int marginT = inner.top, marginB = layout.frameHeight - inner.bottom;
  if (inner.right - inner.left < 1) marginL = marginR = 0;
  if (inner.bottom - inner.top < 1) marginT = marginB = 0;
  return Format(L"0,0,Text,,%d,%d,%d,%d,,", marginL, marginR, marginT, marginB) +
         Format(L"{\\clip(%d,%d,%d,%d)}", box.left, box.top, box.right, box.bottom) + line;
}
