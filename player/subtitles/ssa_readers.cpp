// SSA v4, ASS (v4+), v4++ and XombieSub scripts, and the recognition of USF files.
#include <algorithm>
#include <cwchar>
#include <memory>
#include <utility>

#include <app/core/diagnostics.h>

#include <subtitles/embedded_fonts.h>
#include "field_reader.h"
#include <subtitles/simple_text_subtitle.h>
#include "subtitle_readers.h"
#include "subtitle_text.h"
#include "subtitle_times.h"
#include "text_file.h"
#include "usf_subtitles.h"

namespace {

int ClampByte(int v) {
  return v < 0 ? 0 : v > 255 ? 255 : v;
}
double NotNegative(double v) {
  return v < 0 ? 0 : v;
}

// Play resolution: the missing side follows from the given one.
void SetScreenWidth(CSimpleTextSubtitle& doc, int width) {
  doc.m_screenSize.cx = width;
  if (doc.m_screenSize.cy <= 0) {
    // A width of 640 gives 480, but 1280 gives 1024 and not 960. The product is taken in 64 bits
    // because width * 3 can overflow an int; the quotient fits again.
    const long long h = width == 1280 ? 1024 : static_cast<long long>(width) * 3 / 4;
    doc.m_screenSize.cy = static_cast<int>(h);
  }
}

void SetScreenHeight(CSimpleTextSubtitle& doc, int height) {
  doc.m_screenSize.cy = height;
  if (doc.m_screenSize.cx <= 0) {
    // The reverse of the rule above: 480 gives 640, and 1024 gives 1280. Here the result grows by
    // a third, so a very large height has to be capped to fit an int.
    long long w = height == 1024 ? 1280 : static_cast<long long>(height) * 4 / 3;
    if (w > 0x7FFFFFFF) w = 0x7FFFFFFF;
    doc.m_screenSize.cx = static_cast<int>(w);
  }
}

// Brings an event's style name to the form used for lookup: leading asterisks go, and any casing
// of "default" becomes "Default". Other names keep their case.
CString NormalizedStyleName(CString style) {
  style.TrimLeft(L'*');
  // Compared as the runtime's case-blind compare does (up to a zero character); no character but the
  // ASCII letters folds to these, so the locale's comparison, slow for a name an event, is not needed.
  const wchar_t* name = style.GetString();
  static const wchar_t kDefault[] = L"default";
  size_t i = 0;
  while (i < 7 && name[i] && (name[i] >= L'A' && name[i] <= L'Z' ? name[i] + 32 : name[i]) == kDefault[i]) ++i;
  // The test for the terminator keeps longer names such as "Default2" from being taken for the
  // default style.
  if (i == 7 && !name[7]) style = L"Default";
  return style;
}

// Reads h:m:s.f from the cursor, so "0:01:02.50," gives 0, 1, 2 and 50. It is a template because
// callers pass either a string that is cut down or a bare character pointer. A false result means
// the time could not be composed; a field that is not a number throws instead.
template <typename Fields>
bool ReadTime(Fields& buffer, wchar_t lastSeparator, long long fractionUnit, int& out) {
  const int h = NextInt(buffer, L':');
  const int m = NextInt(buffer, L':');
  const int s = NextInt(buffer, L'.');
  const int f = NextInt(buffer, lastSeparator);
  return ComposeTime(h, m, s, f, fractionUnit, out);
}

// Reads one style line whose layout depends on sv. Each Next call consumes a field, so the reads
// must stay in this order, and a field read for the wrong version would shift all those after it.
// The raw values are converted only once the line has been read.
void ReadSsaStyle(CString& buffer, CSimpleTextSubtitle& doc, int sv) {
  // Next calls can throw SubtitleFieldError, and the pointer then frees the half-filled style.
  std::unique_ptr<STSStyle> style(new STSStyle());
  STSStyle& s = *style;
  CString name = NextField(buffer);
  s.fontName = NextField(buffer);
  s.fontSize = NextFloat(buffer);
  for (COLORREF& c : s.colors) c = static_cast<COLORREF>(NextInt(buffer));
  s.fontWeight = NextInt(buffer) ? FW_BOLD : FW_NORMAL;
  s.italic = NextInt(buffer) != 0;
  if (sv >= 5) {
    s.underline = NextInt(buffer) != 0;
    s.strikeOut = NextInt(buffer) != 0;
    s.scaleX = NextFloat(buffer);
    s.scaleY = NextFloat(buffer);
    s.spacing = NextFloat(buffer);
    s.angleZ = NextFloat(buffer);
  }
  if (sv >= 4) s.borderStyle = NextInt(buffer);
  s.outlineWidth = NextFloat(buffer);
  s.shadowDepth = NextFloat(buffer);
  s.alignment = NextInt(buffer);
  s.marginRect.left = NextInt(buffer);
  s.marginRect.right = NextInt(buffer);
  s.marginRect.top = s.marginRect.bottom = NextInt(buffer);
  // Below version 6 one vertical margin serves for both top and bottom; from 6 on the bottom has
  // its own field.
  if (sv >= 6) s.marginRect.bottom = NextInt(buffer);
  int alpha = 0;
  if (sv <= 4) alpha = NextInt(buffer);
  s.charSet = NextInt(buffer);
  if (sv >= 6) s.relativeTo = NextInt(buffer);

  if (sv <= 4) {
    // These versions have no separate outline colour in use here: slot 2 takes the colour of slot
    // 3. The single alpha field covers the first three colours, and the fourth gets the same 0x80
    // as in the style defaults.
    s.colors[2] = s.colors[3];
    // Clamped before the cast to a byte, where 300 would wrap round to 44.
    alpha = ClampByte(alpha);
    s.alphas[0] = s.alphas[1] = s.alphas[2] = static_cast<BYTE>(alpha);
    s.alphas[3] = 0x80;
    // SSA v4 numbers alignments 1-3 bottom, +4 top, +8 middle.
    const int v = s.alignment;
    // The result is numbered like a numeric keypad, 1-3 bottom, 4-6 middle, 7-9 top. For the
    // centred column, 2 stays 2, 6 (4 + 2) becomes 8, and 10 (8 + 2) becomes 5.
    s.alignment = (v & 3) + ((v & 4) ? 6 : (v & 8) ? 3 : 0);
  }
  if (sv >= 5) {
    for (int i = 0; i < 4; ++i) {
      // From v4+ on the alpha is the top byte of the colour: 0x80FFFFFF splits into alpha 0x80 and
      // colour 0xFFFFFF. The alpha has to be taken before the mask on the next line removes it.
      s.alphas[i] = static_cast<BYTE>(s.colors[i] >> 24);
      s.colors[i] &= 0xFFFFFF;
    }
    s.scaleX = NotNegative(s.scaleX);
    s.scaleY = NotNegative(s.scaleY);
    s.spacing = NotNegative(s.spacing);
  }
  s.angleX = s.angleY = 0;
  // Only a file value of 3 turns into 1; the rest, and a version without this field, end as 0.
  s.borderStyle = s.borderStyle == 3 ? 1 : 0;
  s.outlineWidth = NotNegative(s.outlineWidth);
  s.shadowDepth = NotNegative(s.shadowDepth);
  name.TrimLeft(L'*');
  // From here the document owns the style, and InsertStyle settles a name that is already in use.
  doc.InsertStyle(name, style.release());
}

// Walks a pointer through the line instead of cutting a string for each field, so line must stay
// unchanged until the end. The version decides which leading and margin fields are present.
void ReadSsaEvent(const CString& line, CSimpleTextSubtitle& doc, int version, bool unicode) {
  const wchar_t* buffer = line.GetString();
  int layer = 0;
  if (version <= 4) {
    // Older events begin with a "Marked=0" field: the name up to the equals sign is skipped, then
    // the number.
    NextField(buffer, L'=');
    NextInt(buffer);
  }
  if (version >= 5) layer = NextInt(buffer);
  int start = 0, end = 0;
  // Both times are read before either result is tested. Joining the calls with && would skip the
  // end time's fields after a bad start and misplace everything behind them.
  const bool startOk = ReadTime(buffer, L',', 10, start);
  const bool endOk = ReadTime(buffer, L',', 10, end);
  CString style = NextField(buffer);
  CString actor = NextField(buffer);
  RECT margins = {};
  margins.left = NextInt(buffer);
  margins.right = NextInt(buffer);
  margins.top = margins.bottom = NextInt(buffer);
  if (version >= 6) margins.bottom = NextInt(buffer);
  CString effect = NextField(buffer);
  // All that is left is the text, so commas within it are kept.
  CString text(buffer);
  const int n = std::min(effect.GetLength(), text.GetLength());
  // The effect is dropped when it and the text agree over the length of the shorter one: "Hi"
  // before "Hi there" is cleared. An empty text clears it as well, since no characters are
  // compared.
  if (wmemcmp(effect.GetString(), text.GetString(), n) == 0) effect.Empty();
  // An event with an impossible time is left out quietly, while an unreadable field throws and
  // ends the whole file.
  if (startOk && endOk)
    doc.Add(std::move(text), unicode, start, end, CString(), NormalizedStyleName(style), actor, effect, margins, layer);
}

// The key before the first colon, lower-cased, into `key`'s own memory: NextField's semantics (blanks before it
// dropped; no colon, the whole line, left in place) without a string made for every line.
bool TakeKey(CString& buffer, CString& key) {
  const wchar_t* text = buffer.GetString();
  int first = 0;
  while (text[first] && IsAsciiSpace(text[first])) ++first;
  const wchar_t* colon = wcschr(text + first, L':');
  // "Style: A,B" gives the key "style" and leaves " A,B" in the buffer. A section header such as
  // "[Events]" has no colon, so the whole line is the key.
  const int length = colon ? static_cast<int>(colon - text) - first : buffer.GetLength() - first;
  if (!colon && length == 0) return false;
  // The key must be copied before the Delete below, because text points into the buffer's own
  // characters.
  wmemcpy(key.GetBufferSetLength(length), text + first, length);
  MakeLowerAscii(key);
  buffer.Delete(0, colon ? first + length + 1 : first);
  return true;
}

// Logs the start of the line, 60 characters at most, and returns false so that a reader can report
// and leave in one statement.
bool RefuseLine(const wchar_t* component, const CString& line) {
  diag::Reject(component, L"unreadable line: %.60ls", TrimSpaces(line).GetString());
  return false;
}

}  // namespace

// A short event line: "Dialogue: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,," and a few words.
constexpr ULONGLONG kShortEventBytes = 64;

// Makes one pass over the file, with each line's key choosing what is done with the rest. The
// result tells whether a known section header was seen, not whether there were events. When a line
// is refused, the styles and events added before it remain in the document.
bool ReadSubStationAlpha(CTextFile* file, CSimpleTextSubtitle& doc, int charSet) {
  const bool unicode = file->HasUnicodeEncoding();
  // Events are laid out by version and styles by styleVersion. ScriptType sets both, but a styles
  // header sets only the second, so the two can differ.
  int version = 3, styleVersion = 3;
  bool accepted = false;
  CString line, buffer, key;
  while (file->ReadString(line)) {
    buffer = line;
    TrimSpacesInPlace(buffer);
    if (buffer.IsEmpty() || buffer[0] == L';') continue;
    if (!TakeKey(buffer, key)) continue;
    try {
      if (key == L"dialogue") {
        ReadSsaEvent(buffer, doc, version, unicode);
      } else if (key == L"[script info]") {
        accepted = true;
      } else if (key == L"playresx") {
        try {
          SetScreenWidth(doc, NextInt(buffer));
        } catch (const SubtitleFieldError&) {
          // Both sides are cleared, since the other one may have been set by an earlier line.
          doc.m_screenSize = {0, 0};
          return RefuseLine(L"ssa", line);
        }
      } else if (key == L"playresy") {
        try {
          SetScreenHeight(doc, NextInt(buffer));
        } catch (const SubtitleFieldError&) {
          doc.m_screenSize = {0, 0};
          return RefuseLine(L"ssa", line);
        }
      } else if (key == L"wrapstyle") {
        try {
          doc.m_wrapStyle = NextInt(buffer);
        } catch (const SubtitleFieldError&) {
          doc.m_wrapStyle = 1;
          return RefuseLine(L"ssa", line);
        }
      } else if (key == L"scripttype") {
        // The order of these tests doesn't matter: "v4.00+" ends with "4.00+" but not with "4.00".
        if (EndsWithNoCase(buffer, L"4.00"))
          version = styleVersion = 4;
        else if (EndsWithNoCase(buffer, L"4.00+"))
          version = styleVersion = 5;
        else if (EndsWithNoCase(buffer, L"4.00++"))
          version = styleVersion = 6;
      } else if (key == L"collisions") {
        doc.m_collisionMode = LowerAscii(NextField(buffer)).Find(L"reverse") >= 0 ? 1 : 0;
      } else if (key == L"scaledborderandshadow") {
        doc.m_scaledBorderAndShadow = LowerAscii(NextField(buffer)).Find(L"yes") >= 0;
      } else if (key == L"[v4 styles]") {
        accepted = true;
        styleVersion = 4;
      } else if (key == L"[v4+ styles]") {
        accepted = true;
        styleVersion = 5;
      } else if (key == L"[v4++ styles]") {
        accepted = true;
        styleVersion = 6;
      } else if (key == L"style") {
        ReadSsaStyle(buffer, doc, styleVersion);
      } else if (key == L"[events]") {
        // With 6400 bytes left to read, the division by 64 makes room for 100 entries.
        accepted = true;
        // Most of what follows is events: room for them at once, not the array grown again and again.
        if (doc.IsEmpty()) doc.Reserve(static_cast<size_t>((file->GetLength() - file->GetPosition()) / kShortEventBytes));
      } else if (key == L"fontname") {
        ReadEmbeddedFonts(file, doc.EmbeddedFonts());
      }
    } catch (const SubtitleFieldError&) {
      // A single unreadable field in a style or event refuses the whole file.
      return RefuseLine(L"ssa", line);
    }
  }
  return accepted;
}

namespace {

// Reads one style in a fixed layout that has no versions. Unlike SSA, the four alphas are fields
// of their own after the colours, so nothing is unpacked from the colour values. The field order
// must be kept, as each read consumes its field.
void ReadXombieStyle(CString& buffer, CSimpleTextSubtitle& doc) {
  std::unique_ptr<STSStyle> style(new STSStyle());
  STSStyle& s = *style;
  CString first = NextField(buffer);
  CString second = NextField(buffer);
  s.fontName = NextField(buffer);
  s.fontSize = NextFloat(buffer);
  for (COLORREF& c : s.colors) c = static_cast<COLORREF>(NextInt(buffer));
  for (BYTE& a : s.alphas) a = static_cast<BYTE>(NextInt(buffer));
  s.fontWeight = NextInt(buffer) ? FW_BOLD : FW_NORMAL;
  s.italic = NextInt(buffer) != 0;
  s.underline = NextInt(buffer) != 0;
  s.strikeOut = NextInt(buffer) != 0;
  s.blur = NextInt(buffer) != 0;
  s.scaleX = NotNegative(NextFloat(buffer));
  s.scaleY = NotNegative(NextFloat(buffer));
  s.spacing = NotNegative(NextFloat(buffer));
  s.angleX = NextFloat(buffer);
  s.angleY = NextFloat(buffer);
  s.angleZ = NextFloat(buffer);
  s.borderStyle = NextInt(buffer) == 3 ? 1 : 0;
  s.outlineWidth = NotNegative(NextFloat(buffer));
  s.shadowDepth = NotNegative(NextFloat(buffer));
  s.alignment = NextInt(buffer);
  s.marginRect.left = NextInt(buffer);
  s.marginRect.right = NextInt(buffer);
  s.marginRect.top = s.marginRect.bottom = NextInt(buffer);
  s.charSet = NextInt(buffer);
  // The name is joined second field first: "A,B,..." is stored as "B_A". ReadXombieEvent joins its
  // two fields the same way, and both must change together or events lose their styles.
  doc.InsertStyle(second + L"_" + first, style.release());
}

void ReadXombieEvent(CString& buffer, CSimpleTextSubtitle& doc, bool unicode) {
  // Lines of another kind than "D" are passed over without an error.
  if (NextField(buffer) != L"D") return;
  NextInt(buffer);
  const int layer = NextInt(buffer);
  int start = 0, end = 0;
  // The fraction unit is 1 here, against 10 in SSA events. As there, both times are read before
  // they are tested.
  const bool startOk = ReadTime(buffer, L',', 1, start);
  const bool endOk = ReadTime(buffer, L',', 1, end);
  CString first = NextField(buffer);
  CString second = NextField(buffer);
  CString actor = NextField(buffer);
  RECT margins = {};
  margins.left = NextInt(buffer);
  margins.right = NextInt(buffer);
  margins.top = margins.bottom = NextInt(buffer);
  if (startOk && endOk)
    doc.Add(buffer, unicode, start, end, CString(), NormalizedStyleName(second + L"_" + first), actor, CString(),
            margins, layer);
}

}  // namespace

// Works like the SSA reader, but the key ends at an equals sign and there are no section headers.
// The file is therefore accepted by the document holding at least one entry.
bool ReadXombie(CTextFile* file, CSimpleTextSubtitle& doc, int charSet) {
  const bool unicode = file->HasUnicodeEncoding();
  CString line;
  while (file->ReadString(line)) {
    CString buffer = TrimSpaces(line);
    if (buffer.IsEmpty() || buffer[0] == L';') continue;
    try {
      const CString key = LowerAscii(NextField(buffer, L'='));
      if (key == L"version") {
        // The number isn't kept, but reading it still refuses a file whose version is not numeric.
        NextFloat(buffer);
      } else if (key == L"screenhorizontal") {
        try {
          SetScreenWidth(doc, NextInt(buffer));
        } catch (const SubtitleFieldError&) {
          doc.m_screenSize = {0, 0};
          return RefuseLine(L"xombie", line);
        }
      } else if (key == L"screenvertical") {
        try {
          SetScreenHeight(doc, NextInt(buffer));
        } catch (const SubtitleFieldError&) {
          doc.m_screenSize = {0, 0};
          return RefuseLine(L"xombie", line);
        }
      } else if (key == L"style") {
        ReadXombieStyle(buffer, doc);
      } else if (key == L"line") {
        ReadXombieEvent(buffer, doc, unicode);
      } else if (key == L"fontname") {
        ReadEmbeddedFonts(file, doc.EmbeddedFonts());
      }
    } catch (const SubtitleFieldError&) {
      return RefuseLine(L"xombie", line);
    }
  }
  return doc.GetCount() > 0;
}

// The line scan only decides whether this is a USF file; a file without the mark is read to its
// end. The parser then opens the document again by its path, so the position reached here doesn't
// matter.
bool ReadUsf(CTextFile* file, CSimpleTextSubtitle& doc, int charSet) {
  CString line;
  bool marked = false;
  while (!marked && file->ReadString(line)) marked = line.Find(L"USFSubtitles") >= 0;
  // A file without the mark is simply another format and gets no log entry, unlike a marked one
  // that fails to parse.
  if (!marked) return false;
  CUSFSubtitles usf;
  if (!usf.Read(file->GetFilePath())) {
    diag::Reject(L"usf", L"the document is not well-formed USF");
    return false;
  }
  return usf.ConvertToSTS(doc);
}
