/*
 * Reads USF subtitles from XML and converts them to the styles and override codes of
 * CSimpleTextSubtitle. Read loads the document, lets ParseRoot copy the language, styles and texts
 * into members, then fills the gaps in each style from the one named Default; ConvertToSTS must
 * come after it, as it works from those members alone. Attributes stay strings until the
 * conversion, with an empty string meaning "not given", which is what lets inheritance tell a
 * missing value from a zero. Markup inside a text is turned into codes earlier, by UsfNodeText
 * while parsing.
 */
#include "usf_subtitles.h"

#include <climits>

#include <subtitles/html_color_map.h>
#include <subtitles/simple_text_subtitle.h>
#include "subtitle_text.h"
#include "text_scan.h"
#include "xml_document.h"

namespace {

// Lower-cased, so the names it is compared with must be written in lower case.
CString NodeName(const XmlNode& node) {
  return LowerAscii(node.name);
}

// The first attribute that matches wins, and `name` must be in lower case. A missing attribute and
// an empty one both come back empty, so callers cannot tell them apart.
CString Attr(const XmlNode& node, const wchar_t* name) {
  for (const auto& a : node.attributes)
    if (LowerAscii(a.first) == name) return a.second;
  return CString();
}

// Tests `node` itself before its children. The result points into the tree and is valid only as
// long as the tree is.
const XmlNode* FindDepthFirst(const XmlNode& node, const wchar_t* name) {
  if (!node.isText && NodeName(node) == name) return &node;
  for (const auto& child : node.children)
    if (const XmlNode* found = FindDepthFirst(*child, name)) return found;
  return nullptr;
}

// Every element below `node` (not `node` itself) with that name, in document order.
void CollectBelow(const XmlNode& node, const wchar_t* name, std::vector<const XmlNode*>& out) {
  for (const auto& child : node.children) {
    if (child->isText) continue;
    if (NodeName(*child) == name) out.push_back(child.get());
    // A match is searched too, so an element nested in another of the same name is listed after
    // it.
    CollectBelow(*child, name, out);
  }
}

// The "text" and "karaoke" elements at any depth below `node`, in document order.
void CollectTexts(const XmlNode& node, std::vector<const XmlNode*>& out) {
  for (const auto& child : node.children) {
    if (child->isText) continue;
    const CString name = NodeName(*child);
    // A match is not searched further: UsfNodeText later reads its whole subtree, so a karaoke
    // element inside a text element would otherwise appear twice.
    if (name == L"text" || name == L"karaoke")
      out.push_back(child.get());
    else
      CollectTexts(*child, out);
  }
}

CString InnerText(const XmlNode& node) {
  if (node.isText) return node.text;
  CString text;
  for (const auto& child : node.children) text += InnerText(*child);
  return text;
}

// Sets every field, to empty where the attribute is missing, so a second call on the same `fs`
// keeps nothing of the first. The index in `color` is one less than the number in the \1c to \4c
// codes.
void ReadFontStyle(const XmlNode& node, CUSFSubtitles::FontStyle& fs) {
  fs.face = Attr(node, L"face");
  fs.size = Attr(node, L"size");
  fs.color[0] = Attr(node, L"color");
  fs.color[1] = Attr(node, L"back-color");
  fs.color[2] = Attr(node, L"outline-color");
  fs.color[3] = Attr(node, L"shadow-color");
  fs.weight = Attr(node, L"weight");
  fs.italic = Attr(node, L"italic");
  fs.underline = Attr(node, L"underline");
  fs.alpha = Attr(node, L"alpha");
  fs.outlineLevel = Attr(node, L"outline-level");
  fs.shadowLevel = Attr(node, L"shadow-level");
  fs.wrap = Attr(node, L"wrap");
}

void ReadPosition(const XmlNode& node, CUSFSubtitles::Position& pos) {
  pos.alignment = Attr(node, L"alignment");
  pos.relativeTo = Attr(node, L"relative-to");
  pos.horizontalMargin = Attr(node, L"horizontal-margin");
  pos.verticalMargin = Attr(node, L"vertical-margin");
  // The order z, x, y is relied on by ConvertToSTS, both for the style angles and for its table of
  // rotation codes.
  pos.rotation[0] = Attr(node, L"rotate-z");
  pos.rotation[1] = Attr(node, L"rotate-x");
  pos.rotation[2] = Attr(node, L"rotate-y");
}

void Inherit(CString& field, const CString& from) {
  if (field.IsEmpty()) field = from;
}

// 0xAABBGGRR: the red and blue bytes of the file's value swapped.
DWORD UsfColor(const CString& value) {
  DWORD v = 0;
  if (!value.IsEmpty() && value[0] == L'#') {
    v = LeadingHex(value.Mid(1).GetString());
  } else if (!g_htmlColors.Lookup(value, v)) {
    v = 0;
  }
  // For "#FF8000", v is 0x00FF8000: the green byte 80 stays, FF moves to the bottom and 00 up,
  // giving 0x000080FF. Named colours go through the same swap.
  return (v & 0xFF00FF00) | ((v >> 16) & 0xFF) | ((v & 0xFF) << 16);
}

// The table follows the numeric keypad, as \an does, so the index plus one is the code: "topright"
// gives 9. An empty or unknown name gives 2, bottom centre.
int AlignmentOfName(const CString& name) {
  static const wchar_t* const kNames[] = {L"bottomleft", L"bottomcenter", L"bottomright",
                                          L"middleleft", L"middlecenter", L"middleright",
                                          L"topleft",    L"topcenter",    L"topright"};
  CString lower = LowerAscii(name);
  for (int i = 0; i < 9; ++i)
    if (lower == kNames[i]) return i + 1;
  return 2;
}

// A value with a percent sign is a share of the screen extent: "10%" of 640 gives 64. The product
// is formed in long long because a saturated number times the extent would not fit an int.
int Margin(const CString& value, int screenExtent) {
  if (value.IsEmpty()) return 0;
  long long v = LeadingInt(value.GetString());
  if (value.Find(L'%') >= 0) v = v * screenExtent / 100;
  return static_cast<int>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
}

double Decimal(const CString& value) {
  float v = 0;
  return ScanText(value.GetString(), L"%f", &v) == 1 ? v : 0.0;
}

// The results are \q wrap styles: 2 breaks only at explicit line breaks, 1 wraps at the end of the
// line. Anything but "no" wraps.
int WrapStyleOf(const CString& wrap) {
  return wrap.CompareNoCase(L"no") == 0 ? 2 : 1;
}

}  // namespace

// Fields are weighted from the right, as milliseconds, seconds, minutes and hours, so leading ones
// may be left out: "1:02:03.004" is 4 + 3000 + 120000 + 3600000 = 3723004. A character other than
// a digit or separator, a minus sign included, gives -1; an empty value gives 0.
int ParseUsfTime(const CString& value) {
  long long fields[5];
  int count = 0;
  int pos = 0;
  while (pos >= 0) {
    CString field = value.Tokenize(L":.,", pos);
    if (pos < 0) break;
    // There are only four weights, so a fifth field is refused before it can be stored.
    if (count == 4) return -1;
    long long v = 0;
    for (int i = 0; i < field.GetLength(); ++i) {
      wchar_t c = field[i];
      if (c < L'0' || c > L'9') return -1;
      if (v < (1LL << 40)) v = v * 10 + (c - L'0');
    }
    fields[count++] = v;
  }
  static const long long kWeights[] = {1, 1000, 60000, 3600000};
  long long total = 0;
  for (int i = 0; i < count; ++i) total += fields[count - 1 - i] * kWeights[i];
  return total > INT_MAX ? -1 : static_cast<int>(total);
}

// Works by recursion: an element's codes go around the joined text of its children, and an element
// with no case here adds no codes but still passes its children's text on.
CString UsfNodeText(const XmlNode& node) {
  if (node.isText) {
    CString out;
    // Line breaks in the XML are only layout: CR is dropped, LF becomes a space and a run of
    // spaces shrinks to one, so "a", CR, LF and two spaces before "b" gives "a b". The check looks
    // at this node's output alone, so spaces on both sides of a tag remain.
    for (int i = 0; i < node.text.GetLength(); ++i) {
      wchar_t c = node.text[i];
      if (c == L'\r') continue;
      if (c == L'\n') c = L' ';
      if (c == L' ' && !out.IsEmpty() && out[out.GetLength() - 1] == L' ') continue;
      out += c;
    }
    return out;
  }
  const CString name = NodeName(node);
  if (name == L"k") {
    CString code;
    // The attribute is divided by 10 because \kf counts in hundredths of a second: t="250" gives
    // {\kf25}.
    code.Format(L"{\\kf%d}", LeadingInt(Attr(node, L"t").GetString()) / 10);
    return code;
  }
  if (name == L"br") return L"\\N";
  CString before, after;
  if (name == L"b" || name == L"i" || name == L"u") {
    // The element name doubles as the code letter. The closing code has no number, which returns
    // the property to the style's value.
    before = L"{\\" + name + L"1}";
    after = L"{\\" + name + L"}";
  } else if (name == L"font") {
    // Only face, size, outline, shadow and the four colours become codes here; other attributes of
    // the element do not reach the text.
    CUSFSubtitles::FontStyle fs;
    ReadFontStyle(node, fs);
    const struct {
      const CString& value;
      const wchar_t* code;
    } kCodes[] = {{fs.face, L"fn"}, {fs.size, L"fs"}, {fs.outlineLevel, L"bord"}, {fs.shadowLevel, L"shad"}};
    for (const auto& c : kCodes) {
      if (c.value.IsEmpty()) continue;
      before += CString(L"{\\") + c.code + c.value + L"}";
      after += CString(L"{\\") + c.code + L"}";
    }
    for (int i = 0; i < 4; ++i) {
      if (fs.color[i].IsEmpty()) continue;
      CString code;
      // A color of "#FF8000" gives {\1c&H0080ff&}, in the blue, green, red order that the code
      // expects.
      code.Format(L"{\\%dc&H%06x&}", i + 1, static_cast<unsigned int>(UsfColor(fs.color[i])));
      before += code;
      code.Format(L"{\\%dc}", i + 1);
      after += code;
    }
  }
  CString text = before;
  for (const auto& child : node.children) text += UsfNodeText(*child);
  return text + after;
}

// When the file does not load, the previous contents stay; when it loads but has no usfsubtitles
// element, they are already cleared and false is returned. What is kept is copied out of the tree,
// which is freed on return.
bool CUSFSubtitles::Read(const CString& path) {
  std::unique_ptr<XmlNode> document = XmlDocument::LoadFile(path);
  if (!document) return false;
  m_styles.clear();
  m_texts.clear();
  m_language.Empty();
  const XmlNode* root = FindDepthFirst(*document, L"usfsubtitles");
  if (!root || !ParseRoot(*root)) return false;

  const Style* def = nullptr;
  for (const auto& s : m_styles)
    if (!def && s->name.CompareNoCase(L"Default") == 0) def = s.get();
  // Runs after all styles are parsed, so Default may stand anywhere among them. Inherit fills only
  // empty fields, so a style's own values win. With no Default style, the gaps remain for
  // ConvertToSTS to handle.
  if (def) {
    for (auto& s : m_styles) {
      if (s.get() == def) continue;
      FontStyle& f = s->fontStyle;
      const FontStyle& d = def->fontStyle;
      Inherit(f.face, d.face);
      Inherit(f.size, d.size);
      for (int i = 0; i < 4; ++i) Inherit(f.color[i], d.color[i]);
      Inherit(f.weight, d.weight);
      Inherit(f.italic, d.italic);
      Inherit(f.underline, d.underline);
      Inherit(f.alpha, d.alpha);
      Inherit(f.outlineLevel, d.outlineLevel);
      Inherit(f.shadowLevel, d.shadowLevel);
      Inherit(f.wrap, d.wrap);
      Position& p = s->position;
      const Position& dp = def->position;
      Inherit(p.alignment, dp.alignment);
      Inherit(p.relativeTo, dp.relativeTo);
      Inherit(p.horizontalMargin, dp.horizontalMargin);
      Inherit(p.verticalMargin, dp.verticalMargin);
      for (int i = 0; i < 3; ++i) Inherit(p.rotation[i], dp.rotation[i]);
    }
  }
  for (auto& t : m_texts)
    if (t->style.IsEmpty()) t->style = L"Default";
  return true;
}

// Each section has its own pass over the children, so the order of metadata, styles and subtitles
// in the file does not matter.
bool CUSFSubtitles::ParseRoot(const XmlNode& root) {
  for (const auto& child : root.children) {
    if (child->isText || NodeName(*child) != L"metadata") continue;
    std::vector<const XmlNode*> languages;
    CollectBelow(*child, L"language", languages);
    if (!languages.empty() && m_language.IsEmpty()) m_language = InnerText(*languages[0]);
  }
  for (const auto& child : root.children) {
    if (child->isText || NodeName(*child) != L"styles") continue;
    for (const auto& styleNode : child->children) {
      if (styleNode->isText || NodeName(*styleNode) != L"style") continue;
      auto style = std::make_unique<Style>();
      style->name = Attr(*styleNode, L"name");
      std::vector<const XmlNode*> found;
      CollectBelow(*styleNode, L"fontstyle", found);
      // If a style holds several of these elements, the last one alone decides, since each read
      // overwrites all fields.
      for (const XmlNode* n : found) ReadFontStyle(*n, style->fontStyle);
      found.clear();
      CollectBelow(*styleNode, L"position", found);
      for (const XmlNode* n : found) ReadPosition(*n, style->position);
      m_styles.push_back(std::move(style));
    }
  }
  for (const auto& child : root.children) {
    if (child->isText || NodeName(*child) != L"subtitles") continue;
    for (const auto& sub : child->children) {
      if (sub->isText || NodeName(*sub) != L"subtitle") continue;
      CString start = Attr(*sub, L"start"), stop = Attr(*sub, L"stop"), duration = Attr(*sub, L"duration");
      // An entry needs a start and either a stop or a duration; without them it is skipped. When
      // both are given, stop is used.
      if (start.IsEmpty() || (stop.IsEmpty() && duration.IsEmpty())) continue;
      const int startMs = ParseUsfTime(start);
      int stopMs;
      if (!stop.IsEmpty()) {
        stopMs = ParseUsfTime(stop);
      } else {
        const int length = ParseUsfTime(duration);
        // Added in long long so that a sum past INT_MAX is seen rather than wrapped. Start 1000
        // and duration 2500 stop at 3500; a part that ParseUsfTime refused makes the stop -1.
        const long long sum = static_cast<long long>(startMs) + length;
        stopMs = startMs < 0 || length < 0 || sum > INT_MAX ? -1 : static_cast<int>(sum);
      }
      std::vector<const XmlNode*> texts;
      CollectTexts(*sub, texts);
      // Each text or karaoke element becomes an entry of its own with the same times.
      for (const XmlNode* n : texts) {
        auto text = std::make_unique<Text>();
        text->start = startMs;
        text->stop = stopMs;
        text->style = Attr(*n, L"style");
        text->effect = Attr(*n, L"effect");
        ReadPosition(*n, text->position);
        for (const auto& c : n->children) text->str += UsfNodeText(*c);
        m_texts.push_back(std::move(text));
      }
    }
  }
  return true;
}

// Styles go first because the loop over the texts compares against the wrap style that the Default
// style may set. The members are only read.
bool CUSFSubtitles::ConvertToSTS(CSimpleTextSubtitle& doc) {
  doc.m_name = m_language;
  doc.m_encoding = 1;
  // Percentage margins, in styles and texts alike, are taken of this size.
  doc.m_screenSize = {640, 480};
  doc.m_wrapStyle = 1;
  doc.m_scaledBorderAndShadow = true;
  const int width = doc.m_screenSize.cx, height = doc.m_screenSize.cy;

  for (const auto& s : m_styles) {
    const FontStyle& f = s->fontStyle;
    const Position& p = s->position;
    if (s->name.CompareNoCase(L"Default") == 0 && !f.wrap.IsEmpty()) doc.m_wrapStyle = WrapStyleOf(f.wrap);
    auto* style = new STSStyle();
    // The guarded fields keep what the STSStyle constructor gave them when the file has no value;
    // alignment, colours and weight are set in any case.
    if (!p.horizontalMargin.IsEmpty())
      style->marginRect.left = style->marginRect.right = Margin(p.horizontalMargin, width);
    if (!p.verticalMargin.IsEmpty())
      style->marginRect.top = style->marginRect.bottom = Margin(p.verticalMargin, height);
    style->alignment = AlignmentOfName(p.alignment);
    if (!p.relativeTo.IsEmpty()) style->relativeTo = p.relativeTo.CompareNoCase(L"video") == 0 ? 1 : 0;
    style->borderStyle = 0;
    if (!f.outlineLevel.IsEmpty()) style->outlineWidth = Decimal(f.outlineLevel);
    if (!f.shadowLevel.IsEmpty()) style->shadowDepth = Decimal(f.shadowLevel);
    int percent = LeadingInt(f.alpha.GetString()) & 0xFF;
    if (percent > 100) percent = 100;
    for (int i = 0; i < 4; ++i) {
      DWORD value = UsfColor(f.color[i]);
      style->colors[i] = value & 0xFFFFFF;
      const int a = static_cast<int>(value >> 24);
      // The style's alpha is a percentage of transparency laid over the colour's own: it closes
      // that share of the gap to 255. With a = 128 and 50 percent, 128 + 127 * 50 / 100 = 191. The
      // result stays between a and 255, so it fits a byte.
      style->alphas[i] = static_cast<BYTE>(a + (255 - a) * percent / 100);
    }
    if (!f.face.IsEmpty()) style->fontName = f.face;
    if (!f.size.IsEmpty()) style->fontSize = Decimal(f.size);
    const CString weight = LowerAscii(f.weight);
    style->fontWeight = weight == L"normal"    ? FW_NORMAL
                        : weight == L"bold"    ? FW_BOLD
                        : weight == L"lighter" ? FW_LIGHT
                        : weight == L"bolder"  ? FW_SEMIBOLD
                                               : LeadingInt(weight.GetString());
    // LeadingInt gives 0 for an empty or unknown weight, which becomes normal; a number such as
    // "700" is used as it is.
    if (style->fontWeight == 0) style->fontWeight = FW_NORMAL;
    style->italic = f.italic.CompareNoCase(L"yes") == 0;
    style->underline = f.underline.CompareNoCase(L"yes") == 0;
    if (!p.rotation[0].IsEmpty()) style->angleZ = Decimal(p.rotation[0]);
    if (!p.rotation[1].IsEmpty()) style->angleX = Decimal(p.rotation[1]);
    if (!p.rotation[2].IsEmpty()) style->angleY = Decimal(p.rotation[2]);
    style->charSet = DEFAULT_CHARSET;
    doc.InsertStyle(s->name, style);
  }

  for (const auto& t : m_texts) {
    CString str = t->str;
    const Position& p = t->position;
    CString code;
    if (!p.alignment.IsEmpty()) {
      code.Format(L"{\\an%d}", AlignmentOfName(p.alignment));
      // Every code is put in front of the string, so it takes effect before the first character,
      // and codes added later stand before earlier ones.
      str = code + str;
    }
    static const wchar_t* const kRotations[] = {L"{\\rz%d}", L"{\\rx%d}", L"{\\ry%d}"};
    for (int i = 0; i < 3; ++i) {
      const int angle = LeadingInt(p.rotation[i].GetString());
      if (angle == 0) continue;
      code.Format(kRotations[i], angle);
      str = code + str;
    }
    // The document already carries the wrap style of Default. For another style, the first entry
    // of that name with a wrap value decides, and a code is written only when it differs: "no" in
    // a document with 1 adds {\q2}.
    if (t->style.Compare(L"Default") != 0) {
      for (const auto& s : m_styles) {
        if (s->name != t->style || s->fontStyle.wrap.IsEmpty()) continue;
        const int wrap = WrapStyleOf(s->fontStyle.wrap);
        if (wrap != doc.m_wrapStyle) {
          code.Format(L"{\\q%d}", wrap);
          str = code + str;
        }
        break;
      }
    }
    // USF has one horizontal and one vertical margin, so each fills both opposite sides of the
    // RECT; a missing one is 0.
    const int h = Margin(p.horizontalMargin, width), v = Margin(p.verticalMargin, height);
    doc.Add(str, true, t->start, t->stop, CString(), t->style, CString(), CString(), RECT{h, v, h, v}, 0, -1);
  }
  return true;
}
