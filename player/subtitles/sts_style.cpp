/*
 * Gives styles their defaults, compares them, turns them into text and back, and converts them to
 * and from GDI fonts. StyleToString and StringToStyle share one comma-separated field order with
 * no field names, so a change in one has to be made in the other. The font conversions go between
 * points and device units by the screen's vertical DPI. ResetToDefaults is the starting point for
 * new styles and the fallback for text that can't be read. The style map at the end owns its
 * styles and deletes them.
 */
#include <subtitles/sts_style.h>

#include <cmath>
#include <cwchar>

#include "field_reader.h"

STSStyle::STSStyle() {
  fontName.Empty();
  ResetToDefaults();
}

void STSStyle::ResetToDefaults() {
  marginRect = {20, 20, 20, 20};
  alignment = 2;
  borderStyle = 0;
  outlineWidth = 2.0;
  shadowDepth = 3.0;
  colors[0] = 0xFFFFFF;
  // A COLORREF holds blue, green and red from high to low byte, so this is yellow.
  colors[1] = 0x00FFFF;
  colors[2] = 0x000000;
  colors[3] = 0x000000;
  alphas[0] = alphas[1] = alphas[2] = 0;
  alphas[3] = 0x80;
  charSet = DEFAULT_CHARSET;
  fontName = L"굴림";
  fontSize = 20.0;
  scaleX = scaleY = 100.0;
  spacing = 0.0;
  fontWeight = FW_BOLD;
  italic = underline = strikeOut = blur = false;
  angleZ = angleX = angleY = 0.0;
  // ResolveEntryStyle replaces this value with the one from the Default style.
  relativeTo = 2;
}

// Compares the fields that shape the text, angles included, and leaves out colours, borders and
// margins. Sizes must match exactly, with no rounding tolerance.
bool STSStyle::SameFont(const STSStyle& o) const {
  return charSet == o.charSet && fontName == o.fontName && fontSize == o.fontSize && scaleX == o.scaleX &&
         scaleY == o.scaleY && spacing == o.spacing && fontWeight == o.fontWeight && italic == o.italic &&
         underline == o.underline && strikeOut == o.strikeOut && angleZ == o.angleZ && angleX == o.angleX &&
         angleY == o.angleY;
}

// InsertStyle deletes a new style that compares equal to the stored one. A field added to the
// style must be added here too, or styles differing only in it would be merged.
bool STSStyle::operator==(const STSStyle& o) const {
  return EqualRect(&marginRect, &o.marginRect) && alignment == o.alignment && borderStyle == o.borderStyle &&
         outlineWidth == o.outlineWidth && shadowDepth == o.shadowDepth && colors[0] == o.colors[0] &&
         colors[1] == o.colors[1] && colors[2] == o.colors[2] && colors[3] == o.colors[3] && alphas[0] == o.alphas[0] &&
         alphas[1] == o.alphas[1] && alphas[2] == o.alphas[2] && alphas[3] == o.alphas[3] && blur == o.blur &&
         relativeTo == o.relativeTo && SameFont(o);
}

namespace {

CString Number(const wchar_t* format, double value) {
  wchar_t buffer[400];
  // _snwprintf writes no terminator when the output fills the limit, hence 399 and the zero set by
  // hand. The longest %f of a double, with 309 digits before the point, still fits.
  _snwprintf(buffer, 399, format, value);
  buffer[399] = 0;
  return buffer;
}

CString Number(const wchar_t* format, int value) {
  wchar_t buffer[64];
  _snwprintf(buffer, 63, format, value);
  buffer[63] = 0;
  return buffer;
}

}  // namespace

CString StyleToString(const STSStyle& s) {
  CString r;
  // The comma goes in front of a field, so none trails at the end. This relies on the first field
  // being a number and never empty.
  auto add = [&r](const CString& field) {
    if (!r.IsEmpty()) r += L',';
    r += field;
  };
  add(Number(L"%d", static_cast<int>(s.marginRect.left)));
  add(Number(L"%d", static_cast<int>(s.marginRect.right)));
  add(Number(L"%d", static_cast<int>(s.marginRect.top)));
  add(Number(L"%d", static_cast<int>(s.marginRect.bottom)));
  add(Number(L"%d", s.alignment));
  add(Number(L"%d", s.borderStyle));
  add(Number(L"%f", s.outlineWidth));
  add(Number(L"%f", s.shadowDepth));
  for (COLORREF c : s.colors) add(Number(L"0x%06x", static_cast<int>(c)));
  for (BYTE a : s.alphas) add(Number(L"0x%02x", static_cast<int>(a)));
  add(Number(L"%d", s.charSet));
  add(s.fontName);
  add(Number(L"%f", s.fontSize));
  add(Number(L"%f", s.scaleX));
  add(Number(L"%f", s.scaleY));
  add(Number(L"%f", s.spacing));
  add(Number(L"%d", s.fontWeight));
  add(Number(L"%d", s.italic ? 1 : 0));
  add(Number(L"%d", s.underline ? 1 : 0));
  add(Number(L"%d", s.strikeOut ? 1 : 0));
  add(Number(L"%d", s.blur ? 1 : 0));
  add(Number(L"%f", s.angleZ));
  add(Number(L"%f", s.angleX));
  add(Number(L"%f", s.angleY));
  add(Number(L"%d", s.relativeTo));
  return r;
}

// All or nothing: one field that can't be read puts every value back to its default, including
// those already taken from the text.
void StringToStyle(STSStyle& s, const CString& text) {
  s.ResetToDefaults();
  CString buffer(text);
  try {
    s.marginRect.left = NextInt(buffer);
    s.marginRect.right = NextInt(buffer);
    s.marginRect.top = NextInt(buffer);
    s.marginRect.bottom = NextInt(buffer);
    s.alignment = NextInt(buffer);
    s.borderStyle = NextInt(buffer);
    s.outlineWidth = NextFloat(buffer);
    s.shadowDepth = NextFloat(buffer);
    for (COLORREF& c : s.colors) c = static_cast<COLORREF>(NextInt(buffer));
    for (BYTE& a : s.alphas) a = static_cast<BYTE>(NextInt(buffer));
    s.charSet = NextInt(buffer);
    s.fontName = NextField(buffer);
    s.fontSize = NextFloat(buffer);
    s.scaleX = NextFloat(buffer);
    s.scaleY = NextFloat(buffer);
    s.spacing = NextFloat(buffer);
    s.fontWeight = NextInt(buffer);
    s.italic = NextInt(buffer) != 0;
    s.underline = NextInt(buffer) != 0;
    s.strikeOut = NextInt(buffer) != 0;
    s.blur = NextInt(buffer) != 0;
    s.angleZ = NextFloat(buffer);
    s.angleX = NextFloat(buffer);
    s.angleY = NextFloat(buffer);
    s.relativeTo = NextInt(buffer);
  } catch (const SubtitleFieldError&) {
    s.ResetToDefaults();
  }
}

STSStyle StringToStyle(const CString& text) {
  STSStyle s;
  StringToStyle(s, text);
  return s;
}

namespace {

int ScreenLogPixelsY() {
  HDC dc = GetDC(nullptr);
  // 96 stands in when there is no screen device context or it reports nothing usable, so
  // LogFontToStyle never divides by zero.
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

// Sizes from files can be anything; keep them inside what MulDiv takes.
int ClampToInt(double v) {
  // Only NaN differs from itself. Casting it, or a value outside the int range, would be undefined
  // behaviour.
  if (!(v == v)) return 0;
  if (v > 1e9) return 1000000000;
  if (v < -1e9) return -1000000000;
  return static_cast<int>(v);
}

}  // namespace

// Sets the face, weight and flags but not lfHeight; the remaining fields keep what the caller put
// in them.
LOGFONTW& StyleToLogFontFace(LOGFONTW& lf, const STSStyle& s) {
  lf.lfCharSet = static_cast<BYTE>(s.charSet);
  // The face name is always terminated, also when the style's name is longer than the field.
  wcsncpy(lf.lfFaceName, s.fontName.GetString(), LF_FACESIZE - 1);
  lf.lfFaceName[LF_FACESIZE - 1] = 0;
  lf.lfWeight = s.fontWeight;
  lf.lfItalic = s.italic ? 255 : 0;
  lf.lfUnderline = s.underline ? 255 : 0;
  lf.lfStrikeOut = s.strikeOut ? 255 : 0;
  return lf;
}

LOGFONTW& StyleToLogFont(LOGFONTW& lf, const STSStyle& s) {
  StyleToLogFontFace(lf, s);
  // A negative height asks GDI for the character height without internal leading. Size 20 at 96
  // DPI gives 20 * 96 / 72, rounded to 27, and so -27.
  lf.lfHeight = -MulDiv(ClampToInt(s.fontSize + 0.5), ScreenLogPixelsY(), 72);
  return lf;
}

STSStyle& LogFontToStyle(STSStyle& s, const LOGFONTW& lf) {
  s.charSet = lf.lfCharSet;
  // One character longer than the field and zeroed, so a face name that fills the field is still
  // terminated.
  wchar_t face[LF_FACESIZE + 1] = {};
  wcsncpy(face, lf.lfFaceName, LF_FACESIZE);
  s.fontName = face;
  // The inverse of StyleToLogFont: -27 at 96 DPI gives 20.25, rounded to 20. Fractions of a point
  // are lost on the way.
  s.fontSize = -MulDiv(lf.lfHeight, 72, ScreenLogPixelsY());
  s.fontWeight = lf.lfWeight;
  s.italic = lf.lfItalic != 0;
  s.underline = lf.lfUnderline != 0;
  s.strikeOut = lf.lfStrikeOut != 0;
  return s;
}

CSTSStyleMap::~CSTSStyleMap() {
  DeleteAllStyles();
}

void CSTSStyleMap::DeleteAllStyles() {
  // GetNext moves pos on before the style is deleted. RemoveAll must follow, or the map would keep
  // dangling pointers.
  for (POSITION pos = GetStartPosition(); pos;) delete GetNext(pos)->m_value;
  RemoveAll();
}
