// SubRip, bracket times, SubViewer, MicroDVD, VPlayer and MPL2: formats with one cue per line, or a time line
// followed by its text lines.
#include <algorithm>

#include <app/core/diagnostics.h>

#include <subtitles/html_color_map.h>
#include <subtitles/simple_text_subtitle.h>
#include "subtitle_readers.h"
#include "subtitle_text.h"
#include "subtitle_times.h"
#include "text_file.h"
#include "text_scan.h"

namespace {

// The scan result for a text that ends before its first item: the readers skip such a line instead
// of refusing the file.
constexpr int kEndOfText = -1;

// Every "|" that is a character of its own becomes a line break.
CString BarsToLineBreaks(CString text, bool unicode, int charSet) {
  // One character replaces one, so the length stays the same and the search can go on from k + 1.
  // The search is given the encoding because in a double-byte code page the second byte of a
  // character can have the value of a bar.
  for (int k = FindTextChar(text, L'|', 0, unicode, charSet); k >= 0;
       k = FindTextChar(text, L'|', k + 1, unicode, charSet))
    text.SetAt(k, L'\n');
  return text;
}

// The text behind the n-th occurrence of `c`, or an empty text.
CString TextAfterNth(const CString& text, wchar_t c, int n) {
  // Starting at -1 makes the first search begin at 0. With "{1}{2}Hi", '}' and 2, the matches are
  // at 2 and 5 and the result is "Hi". Later occurrences stay in the text, so a cue may hold the
  // separator itself.
  int at = -1;
  for (int i = 0; i < n; ++i) {
    at = text.Find(c, at + 1);
    if (at < 0) return CString();
  }
  return text.Mid(at + 1);
}

// A reader that took the file as its own and then meets a line it cannot read says why it gives up; before
// its first cue the file is simply of another format.
bool RefuseLine(const CSimpleTextSubtitle& doc, const wchar_t* component, const CString& line) {
  // The result is false in both cases, so a reader can return this call directly. The cue count
  // decides only whether a message is written.
  if (doc.GetCount() > 0)
    diag::Reject(component, L"unreadable line after %u cues: %.60ls", static_cast<unsigned>(doc.GetCount()),
                 line.GetString());
  return false;
}

// Unlike a refused line, a bad time costs one cue and the reader goes on with the next line.
void SkipBadTime(const wchar_t* component, const CString& line) {
  diag::Reject(component, L"cue time out of range, cue skipped: %.60ls", line.GetString());
}

}  // namespace

// A closing tag becomes a code without a value, which goes back to what the style says rather than
// switching the effect off. Tags that are neither replaced here nor font tags stay as text.
CString SubRipTagsToSsa(const CString& text) {
  CString r(text);
  r.Replace(L"<i>", L"{\\i1}");
  r.Replace(L"</i>", L"{\\i}");
  r.Replace(L"<b>", L"{\\b1}");
  r.Replace(L"</b>", L"{\\b}");
  r.Replace(L"<u>", L"{\\u1}");
  r.Replace(L"</u>", L"{\\u}");
  return FontTagsToSsa(r, false);
}

namespace {

// Scans a SubRip time line ("00:00:01,000 --> 00:00:02,500"); the scan's item count, 14 for a time line.
int ScanSubRipTimes(const CString& line, int (&t)[8]) {
  wchar_t sep = 0;
  // Eight numbers and six separators make 14 items. All separators land in the same variable and
  // are not checked, so "00:00:01.000" scans as well as "00:00:01,000". The start time fills t[0]
  // to t[3], the end time t[4] to t[7].
  return ScanText(line.GetString(), L"%d%c%d%c%d%c%d --> %d%c%d%c%d%c%d\n", &t[0], &sep, &t[1], &sep, &t[2], &sep,
                  &t[3], &t[4], &sep, &t[5], &sep, &t[6], &sep, &t[7]);
}

}  // namespace

bool ReadSubRip(CTextFile* file, CSimpleTextSubtitle& doc, int charSet) {
  const bool unicode = file->HasUnicodeEncoding();
  CString line;
  // A time line that ended the cue before it, read but not yet taken.
  CString pending;
  // Both loops below must take their lines from here: a time line put back by the inner loop would
  // otherwise be lost, and its cue with it. Lines from the file come out trimmed.
  auto next = [&](CString& out) {
    if (!pending.IsEmpty()) {
      out = pending;
      pending.Empty();
      return true;
    }
    if (!file->ReadString(line)) return false;
    out = TrimSpaces(line);
    return true;
  };
  CString buff;
  while (next(buff)) {
    if (buff.IsEmpty()) continue;
    int times[8] = {};
    int n = ScanSubRipTimes(buff, times);
    // "12" gives one item because nothing is left for the separator, while "12 x" gives two and is
    // refused below.
    if (n == 1 || n == kEndOfText) continue;  // a cue number
    if (n != 14) return RefuseLine(doc, L"subrip", buff);
    CString text, t;
    // Stays set for the rest of the cue. A blank line alone does not end the cue: it is added as
    // an empty line, and what follows is still text until a lone number or a time line comes.
    bool blankSeen = false;
    int numberAt = -1;  // where a lone number line starts in the text, while it is the last line
    while (next(t)) {
      if (t.IsEmpty()) blankSeen = true;
      int number = 0;
      wchar_t after = 0;
      // "12" scans one item; "12 men" scans two, as the blank counts as a character, and so
      // remains text.
      const bool lone = ScanText(t.GetString(), L"%d%c", &number, &after) == 1;
      if (blankSeen && lone) break;  // the next cue's number
      int nextTimes[8] = {};
      if (ScanSubRipTimes(t, nextTimes) == 14) {
        // Cues without the blank line between them: the time line starts the next cue, and a number
        // line just before it is that cue's number, not text.
        if (numberAt >= 0) text.Truncate(numberAt);
        // The outer loop gets this line back as its next line and starts the new cue from it.
        pending = t;
        break;
      }
      // With "Hi" and then "2", the text is "Hi" and a line break, so the position is 3. A time
      // line next cuts the text back to 3; another text line resets the position to -1 and the "2"
      // remains as text.
      numberAt = lone ? text.GetLength() : -1;
      text += t;
      text += L'\n';
    }
    int start = 0, end = 0;
    // The last field is in milliseconds already, hence the factor 1. SubViewer's hundredths take
    // 10 and MPL2's tenths take 100.
    if (ComposeTime(times[0], times[1], times[2], times[3], 1, start) &&
        ComposeTime(times[4], times[5], times[6], times[7], 1, end))
      doc.Add(SubRipTagsToSsa(text), unicode, start, end);
    else
      SkipBadTime(L"subrip", buff);
  }
  // A file that gave no cue, such as one of blank lines and numbers alone, is not accepted as this
  // format.
  return doc.GetCount() > 0;
}

bool ReadBracketTimes(CTextFile* file, CSimpleTextSubtitle& doc, int charSet) {
  const bool unicode = file->HasUnicodeEncoding();
  CString line;
  while (file->ReadString(line)) {
    CString buff = TrimSpaces(line);
    if (buff.IsEmpty()) continue;
    buff = BarsToLineBreaks(buff, unicode, charSet);
    int h1 = 0, m1 = 0, s1 = 0, h2 = 0, m2 = 0, s2 = 0;
    // The count reaches 6 before the last brace is matched. If that brace is missing, the text
    // lookup finds no second '}' and gives an empty text.
    int n = ScanText(buff.GetString(), L"{%d:%d:%d}{%d:%d:%d}", &h1, &m1, &s1, &h2, &m2, &s2);
    if (n == kEndOfText) continue;
    if (n != 6) return RefuseLine(doc, L"bracket times", buff);
    int start = 0, end = 0;
    if (ComposeTime(h1, m1, s1, 0, 0, start) && ComposeTime(h2, m2, s2, 0, 0, end))
      doc.Add(TextAfterNth(buff, L'}', 2), unicode, start, end);
    else
      SkipBadTime(L"bracket times", buff);
  }
  return doc.GetCount() > 0;
}

bool ReadSubViewer(CTextFile* file, CSimpleTextSubtitle& doc, int charSet) {
  const bool unicode = file->HasUnicodeEncoding();
  const STSStyle def;
  // These settings and the flags below carry over from cue to cue until another tag line changes
  // them. An empty string stands for the default value and puts no code before the cue.
  CString font, color, size;
  bool bold = false, italic = false, strikeOut = false, underline = false;
  CString line;
  while (file->ReadString(line)) {
    CString buff = TrimSpaces(line);
    if (buff.IsEmpty()) continue;
    if (buff[0] == L'[') {
      const int length = buff.GetLength();
      // Each round takes one tag and the text up to the next '['. In "[SIZE]18,[FONT]Arial" the
      // first round gives "size" and "18", the comma being trimmed off, and the second "font" and
      // "Arial". A tag without ']' ends the line.
      for (int i = 0; i < length && buff[i] == L'[';) {
        int close = buff.Find(L']', i);
        if (close < 0) break;
        CString tag = LowerAscii(TrimSpaces(buff.Mid(i + 1, close - i - 1)));
        int next = buff.Find(L'[', close + 1);
        if (next < 0) next = length;
        CString param = buff.Mid(close + 1, next - close - 1);
        param.Trim(L" \t,");
        if (tag == L"font") {
          // A value equal to the default is dropped, so the cue follows whatever default style is
          // in force instead of overriding it.
          font = param.CompareNoCase(def.fontName) == 0 ? CString() : param;
        } else if (tag == L"colf") {
          // The first two characters are the "&H" prefix; a shorter value counts as 0.
          unsigned int value = param.GetLength() < 2 ? 0 : LeadingHex(param.Mid(2).GetString());
          color = value == def.colors[0] ? CString() : param;
        } else if (tag == L"size") {
          size = LeadingInt(param.GetString()) == def.fontSize ? CString() : param;
        } else if (tag == L"style") {
          // A style tag sets all four flags anew: "no" clears them, and otherwise an effect that
          // is not named is switched off.
          if (param.Find(L"no") >= 0) {
            bold = italic = strikeOut = underline = false;
          } else {
            // Bold even over a bold default: the user's own style may be lighter.
            bold = param.Find(L"bd") >= 0;
            italic = !def.italic && param.Find(L"it") >= 0;
            strikeOut = !def.strikeOut && param.Find(L"st") >= 0;
            underline = !def.underline && param.Find(L"ud") >= 0;
          }
        }
        i = next;
      }
      continue;
    }
    int h1 = 0, m1 = 0, s1 = 0, f1 = 0, h2 = 0, m2 = 0, s2 = 0, f2 = 0;
    wchar_t sep = 0;
    int n =
        ScanText(buff.GetString(), L"%d:%d:%d%c%d,%d:%d:%d%c%d\n", &h1, &m1, &s1, &sep, &f1, &h2, &m2, &s2, &sep, &f2);
    if (n == kEndOfText) continue;
    // Eight numbers and the two separators before the fractions make 10 items.
    if (n != 10) return RefuseLine(doc, L"subviewer", buff);
    CString text;
    // The text is the one line right after the time line, read even when the time turns out to be
    // bad, so that it is not taken for a time line. At the end of the file the text is empty.
    if (!file->ReadString(text)) text.Empty();
    text.Replace(L"[br]", L"\\N");
    CString prefix;
    if (!font.IsEmpty()) prefix += L"\\fn" + font;
    if (!color.IsEmpty()) prefix += L"\\c" + color;
    if (!size.IsEmpty()) prefix += L"\\fs" + size;
    if (bold) prefix += L"\\b1";
    if (italic) prefix += L"\\i1";
    if (strikeOut) prefix += L"\\s1";
    if (underline) prefix += L"\\u1";
    // All settings share one override block, as in "{\fnArial\b1}Hello".
    if (!prefix.IsEmpty()) text = L"{" + prefix + L"}" + text;
    int start = 0, end = 0;
    if (ComposeTime(h1, m1, s1, f1, 10, start) && ComposeTime(h2, m2, s2, f2, 10, end))
      doc.Add(text, unicode, start, end);
    else
      SkipBadTime(L"subviewer", buff);
  }
  return doc.GetCount() > 0;
}

// The caller owns the returned style. Groups that are unknown or hold no readable number leave the
// defaults in place.
STSStyle* ParseMicroDvdStyle(const CString& codes) {
  STSStyle* style = new STSStyle();
  const int length = codes.GetLength();
  for (int open = codes.Find(L'{'); open >= 0 && open < length; open = codes.Find(L'{', open + 1)) {
    int close = codes.Find(L'}', open);
    // The group keeps its opening brace but not the closing one. Without a closing brace it runs
    // to the end of the codes and is the last one read.
    CString group = codes.Mid(open, (close < 0 ? length : close) - open);
    if (group.GetLength() > 2) group.SetAt(1, LowerAscii(group.Mid(1, 1))[0]);
    CString lower = LowerAscii(group);
    if (StartsWith(lower, L"{c:$")) {
      // The digits run blue, green, red like a COLORREF, so "{c:$0000ff}" gives 0xff, which is
      // red.
      style->colors[0] = LeadingHex(lower.Mid(4).GetString());
    } else if (StartsWith(lower, L"{f:")) {
      // Taken from the group and not from its lower-case copy, to keep the name as written.
      style->fontName = group.Mid(3);
    } else if (StartsWith(lower, L"{s:")) {
      float size = 0;
      if (ScanText(lower.GetString(), L"{s:%f", &size) == 1) style->fontSize = size;
    } else if (StartsWith(lower, L"{h:")) {
      int set = 0;
      if (ScanText(lower.GetString(), L"{h:%d", &set) == 1) style->charSet = set;
    } else if (StartsWith(lower, L"{y:")) {
      if (lower.Find(L'b') >= 0) style->fontWeight = FW_BOLD;
      if (lower.Find(L'i') >= 0) style->italic = true;
      if (lower.Find(L'u') >= 0) style->underline = true;
      if (lower.Find(L's') >= 0) style->strikeOut = true;
    } else if (StartsWith(lower, L"{p:")) {
      int p = 0;
      // Without a readable number p stays 0 and the alignment is 8.
      ScanText(lower.GetString(), L"{p:%d", &p);
      style->alignment = p != 0 ? 2 : 8;
    }
    if (close < 0) break;
    open = close;
  }
  return style;
}

CString MicroDvdTagsToSsa(const CString& text, bool unicode, int charSet) {
  // The values index both arrays below, so the order here and in kRestore must be the same.
  enum { kColor, kFontName, kFontSize, kCharSet, kBold, kItalic, kUnderline, kStrikeOut, kFlagCount };
  static const wchar_t* const kRestore[kFlagCount] = {L"{\\c}", L"{\\fn}", L"{\\fs}", L"{\\fe}",
                                                      L"{\\b}", L"{\\i}",  L"{\\u}",  L"{\\s}"};
  bool restore[kFlagCount] = {};
  CString out;
  int lineStart = 0;
  const int length = text.GetLength();
  while (true) {
    int bar = FindTextChar(text, L'|', lineStart, unicode, charSet);
    const int lineEnd = bar < 0 ? length : bar;
    CString line = text.Mid(lineStart, lineEnd - lineStart);
    int pos = 0;
    const int lineLength = line.GetLength();
    for (int open = FindTextChar(line, L'{', pos, unicode, charSet); open >= 0;
         open = FindTextChar(line, L'{', pos, unicode, charSet)) {
      out += line.Mid(pos, open - pos);
      int close = FindTextChar(line, L'}', open, unicode, charSet);
      const int groupEnd = close < 0 ? lineLength : close;
      CString group = line.Mid(open, groupEnd - open);
      pos = close < 0 ? lineLength : close + 1;
      // The case of the tag letter sets its reach, so it is tested before lower-casing: "{y:i}"
      // holds for its own line, "{Y:i}" for the rest of the cue.
      const bool lineScoped = group.GetLength() > 1 && group[1] >= L'a' && group[1] <= L'z';
      CString lower = LowerAscii(group);
      CString code;
      if (StartsWith(lower, L"{c:$")) {
        restore[kColor] |= lineScoped;
        code.Format(L"{\\c&H%x&}", LeadingHex(lower.Mid(4).GetString()));
      } else if (StartsWith(lower, L"{f:")) {
        restore[kFontName] |= lineScoped;
        code = L"{\\fn" + group.Mid(3) + L"}";
      } else if (StartsWith(lower, L"{s:")) {
        restore[kFontSize] |= lineScoped;
        float size = 0;
        ScanText(lower.GetString(), L"{s:%f", &size);
        code.Format(L"{\\fs%f}", static_cast<double>(size));
      } else if (StartsWith(lower, L"{h:")) {
        restore[kCharSet] |= lineScoped;
        int set = 0;
        ScanText(lower.GetString(), L"{h:%d", &set);
        code.Format(L"{\\fe%d}", set);
      } else if (StartsWith(lower, L"{y:")) {
        code = L"{";
        if (lower.Find(L'b') >= 0) {
          code += L"\\b1";
          restore[kBold] |= lineScoped;
        }
        if (lower.Find(L'i') >= 0) {
          code += L"\\i1";
          restore[kItalic] |= lineScoped;
        }
        if (lower.Find(L'u') >= 0) {
          code += L"\\u1";
          restore[kUnderline] |= lineScoped;
        }
        if (lower.Find(L's') >= 0) {
          code += L"\\s1";
          restore[kStrikeOut] |= lineScoped;
        }
        code += L"}";
      } else if (StartsWith(lower, L"{o:")) {
        int x = 0, y = 0;
        wchar_t sep = 0;
        ScanText(lower.GetString(), L"{o:%d%c%d", &x, &sep, &y);
        code.Format(L"{\\move(%d,%d,0,0,0,0)}", x, y);
      } else {
        code = group;
      }
      out += code;
    }
    out += line.Mid(pos);
    if (bar < 0) break;
    // Effects limited to the line are undone before the break: "{y:i}One|Two" becomes
    // "{\i1}One{\i}\NTwo", while "{Y:i}One|Two" becomes "{\i1}One\NTwo". The last line needs no
    // undoing, as the codes end with the cue.
    for (int f = 0; f < kFlagCount; ++f) {
      if (restore[f]) out += kRestore[f];
      restore[f] = false;
    }
    out += L"\\N";
    lineStart = bar + 1;
  }
  return out;
}

bool ReadMicroDvd(CTextFile* file, CSimpleTextSubtitle& doc, int charSet) {
  const bool unicode = file->HasUnicodeEncoding();
  CString style = L"Default";
  bool openEnd = false, clampPrevious = false;
  CString line;
  while (file->ReadString(line)) {
    CString buff = TrimSpaces(line);
    if (buff.IsEmpty()) continue;
    int start = 0, end = 0;
    bool cue = ScanText(buff.GetString(), L"{%d}{%d}", &start, &end) == 2;
    if (!cue) {
      openEnd = true;
      if (ScanText(buff.GetString(), L"{%d}{}", &start) == 1) {
        // Times here are frame numbers. An open end becomes start + 60, and the test comes first
        // because that sum would overflow an int for a start above INT_MAX - 60.
        cue = start <= INT_MAX - 60;
        end = start + (cue ? 60 : 0);
        if (!cue) {  // an end frame past every time there is
          SkipBadTime(L"microdvd", buff);
          continue;
        }
      }
    }
    if (cue) {
      // After "{100}{}Hi", stored as 100 to 160, a cue starting at 130 cuts the end to 130; one
      // starting at 200 leaves it at 160. This must come before Add, while the last entry is still
      // the earlier cue.
      if (clampPrevious && doc.GetCount() > 0) {
        STSEntry& last = doc[doc.GetCount() - 1];
        last.end = std::min(last.end, start);
        clampPrevious = false;
      }
      doc.Add(MicroDvdTagsToSsa(TextAfterNth(buff, L'}', 2), unicode, charSet), unicode, start, end, CString(), style);
      if (openEnd) {
        openEnd = false;
        clampPrevious = true;
      }
      continue;
    }
    int close = buff.Find(L'}');
    // A closing brace at 2 or later means that the name has at least one character.
    if (buff[0] == L'{' && close >= 2) {
      STSStyle* parsed = ParseMicroDvdStyle(buff.Mid(close + 1));
      CString name = UpperAscii(buff.Mid(1, close - 1));
      // Style names are matched exactly, so the case is evened out: "DEFAULT" becomes "Default",
      // the name that cues use until a style line is read.
      name = name.Left(1) + LowerAscii(name.Mid(1));
      // Later lines are searched for bars and braces in the new style's character set. It is read
      // before the style is handed over, since the document's style map owns it afterwards.
      charSet = parsed->charSet;
      doc.InsertStyle(name, parsed);
      style = name;
      continue;
    }
    return RefuseLine(doc, L"microdvd", buff);
  }
  return doc.GetCount() > 0;
}

bool ReadVPlayer(CTextFile* file, CSimpleTextSubtitle& doc, int charSet) {
  const bool unicode = file->HasUnicodeEncoding();
  CString line;
  while (file->ReadString(line)) {
    CString buff = TrimSpaces(line);
    if (buff.IsEmpty()) continue;
    buff = BarsToLineBreaks(buff, unicode, charSet);
    int h = 0, m = 0, s = 0;
    int n = ScanText(buff.GetString(), L"%d:%d:%d:", &h, &m, &s);
    if (n == kEndOfText) continue;
    if (n != 3) return RefuseLine(doc, L"vplayer", buff);
    CString text = TextAfterNth(buff, L':', 3);
    int start = 0, end = 0;
    // The format has no end time, so a cue lasts one second plus 50 ms per stored character: 20
    // characters from 5000 end at 7000. The first call must succeed before start is used in the
    // second, and the long long sum cannot overflow before the range check.
    if (ComposeTime(h, m, s, 0, 0, start) && ComposeTime(0, 0, 0, start + 1000LL + 50LL * text.GetLength(), 1, end))
      doc.Add(text, unicode, start, end);
    else
      SkipBadTime(L"vplayer", buff);
  }
  return doc.GetCount() > 0;
}

CString Mpl2ToSsa(const CString& text) {
  CString out;
  int from = 0;
  while (true) {
    int bar = text.Find(L'|', from);
    CString cueLine = TrimSpaces(text.Mid(from, (bar < 0 ? text.GetLength() : bar) - from));
    // A leading slash makes only its own line italic: "/One|Two" becomes "{\i1}One{\i0}\NTwo".
    if (!cueLine.IsEmpty() && cueLine[0] == L'/') cueLine = L"{\\i1}" + cueLine.Mid(1) + L"{\\i0}";
    // Only the first piece starts at 0, so a text that begins with a bar still gets its empty
    // first line.
    if (from > 0) out += L"\\N";
    out += cueLine;
    if (bar < 0) break;
    from = bar + 1;
  }
  return out;
}

bool ReadMpl2(CTextFile* file, CSimpleTextSubtitle& doc, int charSet) {
  const bool unicode = file->HasUnicodeEncoding();
  CString line;
  while (file->ReadString(line)) {
    CString buff = TrimSpaces(line);
    if (buff.IsEmpty()) continue;
    int a = 0, b = 0;
    int n = ScanText(buff.GetString(), L"[%d][%d]", &a, &b);
    if (n == kEndOfText) continue;
    if (n != 2) return RefuseLine(doc, L"mpl2", buff);
    int start = 0, end = 0;
    // Times are in tenths of a second: "[15][42]" runs from 1500 to 4200 ms.
    if (ComposeTime(0, 0, 0, a, 100, start) && ComposeTime(0, 0, 0, b, 100, end))
      doc.Add(Mpl2ToSsa(TextAfterNth(buff, L']', 2)), unicode, start, end);
    else
      SkipBadTime(L"mpl2", buff);
  }
  return doc.GetCount() > 0;
}
