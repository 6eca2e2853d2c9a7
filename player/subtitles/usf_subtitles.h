// USF subtitle files: an XML document of styles and timed texts, converted into a subtitle document.
#pragma once

#include <afx_string.h>

#include <memory>
#include <vector>

class CSimpleTextSubtitle;
struct XmlNode;

class CUSFSubtitles {
 public:
  struct FontStyle {
    CString face, size, color[4], weight, italic, underline, alpha, outlineLevel, shadowLevel, wrap;
  };
  struct Position {
    CString alignment, relativeTo, horizontalMargin, verticalMargin, rotation[3];  // rotations z, x, y
  };
  struct Style {
    CString name;
    FontStyle fontStyle;
    Position position;
  };
  struct Text {
    int start = 0, stop = 0;
    CString effect, style, str;
    Position position;
  };

  CUSFSubtitles() = default;
  virtual ~CUSFSubtitles() = default;

  bool Read(const CString& path);
  bool ConvertToSTS(CSimpleTextSubtitle& doc);

  CString m_language;
  std::vector<std::unique_ptr<Style>> m_styles;
  std::vector<std::unique_ptr<Text>> m_texts;

 private:
  bool ParseRoot(const XmlNode& root);
};

// Milliseconds of a USF time ("h:m:s.ms" and its shorter forms); -1 when malformed.
int ParseUsfTime(const CString& value);
// The text of a "text" element's content, with SSA override codes for its inline formatting.
CString UsfNodeText(const XmlNode& node);
