// The text style of subtitles, its 31-field text form (kept in the settings) and its LOGFONT conversions.
#pragma once

#include <windows.h>

#include <afx_string.h>
#include <atl_coll.h>

class STSStyle {
 public:
  STSStyle();
  void ResetToDefaults();
  bool SameFont(const STSStyle& other) const;
  bool operator==(const STSStyle& other) const;
  bool operator!=(const STSStyle& other) const { return !(*this == other); }

  RECT marginRect;
  int alignment;
  int borderStyle;
  double outlineWidth;
  double shadowDepth;
  COLORREF colors[4];
  BYTE alphas[4];
  int charSet;
  CString fontName;
  double fontSize;
  double scaleX, scaleY;
  double spacing;
  int fontWeight;
  bool italic, underline, strikeOut, blur;
  double angleZ, angleX, angleY;
  int relativeTo;
};

CString StyleToString(const STSStyle& style);
STSStyle StringToStyle(const CString& text);
void StringToStyle(STSStyle& style, const CString& text);

LOGFONTW& StyleToLogFont(LOGFONTW& logFont, const STSStyle& style);
// The same without the height, which takes the screen's resolution: for callers that set their own.
LOGFONTW& StyleToLogFontFace(LOGFONTW& logFont, const STSStyle& style);
STSStyle& LogFontToStyle(STSStyle& style, const LOGFONTW& logFont);

// Styles by exact name; the map owns the styles it points to.
class CSTSStyleMap : public CAtlMap<CString, STSStyle*> {
 public:
  CSTSStyleMap() = default;
  ~CSTSStyleMap() override;
  void DeleteAllStyles();
};
