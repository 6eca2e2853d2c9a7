/*
 * Turns the bytes of an XML file into a tree of XmlNode. LoadFile gathers the bytes and passes
 * them to Parse, which has DecodeDocument produce wide text and then runs a recursive-descent
 * Parser over it. The parser moves one position through that text; each method starts at the
 * position and leaves it just past what it consumed. A syntax error is thrown as ParseError from
 * any depth and becomes a null result in Parse, so callers see either a whole tree or nothing.
 */
#include "xml_document.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "subtitle_text.h"

CString XmlNode::Attribute(const wchar_t* attributeName) const {
  // An absent attribute and one with an empty value give the same result.
  for (const auto& a : attributes)
    if (a.first == attributeName) return a.second;
  return CString();
}

namespace {

// Element calls itself for each child, so this bounds the stack a hostile or broken file can use.
// The root has depth 0.
constexpr int kMaxDepth = 256;
// 64 MiB. It also keeps the size within the int that the conversion calls in DecodeDocument take.
constexpr size_t kMaxFileSize = 64u << 20;

// Carries no detail and stays inside this file: Parse catches it, and the unique_ptr members free
// the partly built tree on the way out.
struct ParseError {};

bool IsNameStart(wchar_t c) {
  return c == L'_' || c == L':' || iswalpha(c) || c >= 0x80;
}
bool IsNameChar(wchar_t c) {
  return IsNameStart(c) || c == L'-' || c == L'.' || (c >= L'0' && c <= L'9');
}
bool IsXmlSpace(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// Holds only a reference to the text, which must outlive the parser; the finished nodes own their
// strings.
class Parser {
 public:
  explicit Parser(const std::wstring& text) : s_(text) {}

  std::unique_ptr<XmlNode> Document() {
    SkipMisc(true);
    if (!At(L"<") || At(L"</")) throw ParseError();
    auto root = Element(0);
    SkipMisc(false);
    // Anything but comments, processing instructions and space after the root, such as a second
    // root element, is an error.
    if (p_ != s_.size()) throw ParseError();
    return root;
  }

 private:
  // Near the end of the text the comparison sees a shorter piece and is false, so callers need no
  // bounds check before it. The position itself must not pass the end.
  bool At(const wchar_t* what) const { return s_.compare(p_, wcslen(what), what) == 0; }
  void Expect(const wchar_t* what) {
    if (!At(what)) throw ParseError();
    p_ += wcslen(what);
  }
  void SkipSpace() {
    while (p_ < s_.size() && IsXmlSpace(s_[p_])) ++p_;
  }
  void SkipPast(const wchar_t* end) {
    size_t at = s_.find(end, p_);
    if (at == std::wstring::npos) throw ParseError();
    p_ = at + wcslen(end);
  }

  // Comments, processing instructions and (before the root) one document type declaration.
  void SkipMisc(bool prolog) {
    bool doctype = false;
    while (true) {
      SkipSpace();
      if (At(L"<!--")) {
        SkipPast(L"-->");
      } else if (At(L"<?")) {
        SkipPast(L"?>");
      } else if (prolog && !doctype && At(L"<!DOCTYPE")) {
        doctype = true;
        // A '>' inside the square brackets belongs to an inner declaration. In <!DOCTYPE a
        // [<!ENTITY b "c">]> the first '>' is met at depth 1 and passed over, the second at depth
        // 0 ends the declaration. The contents are not stored, so a reference to b fails later.
        int brackets = 0;
        for (;; ++p_) {
          if (p_ >= s_.size()) throw ParseError();
          if (s_[p_] == L'[') ++brackets;
          if (s_[p_] == L']') --brackets;
          if (s_[p_] == L'>' && brackets <= 0) break;
        }
        ++p_;
      } else {
        return;
      }
    }
  }

  CString Name() {
    size_t from = p_;
    if (p_ >= s_.size() || !IsNameStart(s_[p_])) throw ParseError();
    while (p_ < s_.size() && IsNameChar(s_[p_])) ++p_;
    return CString(s_.substr(from, p_ - from));
  }

  void Reference(std::wstring& out) {
    Expect(L"&");
    size_t semi = s_.find(L';', p_);
    // Bounds the name between '&' and ';' to 12 characters, so a stray '&' is not paired with a
    // distant semicolon.
    if (semi == std::wstring::npos || semi - p_ > 12) throw ParseError();
    std::wstring ref = s_.substr(p_, semi - p_);
    p_ = semi + 1;
    if (ref == L"lt") {
      out += L'<';
    } else if (ref == L"gt") {
      out += L'>';
    } else if (ref == L"amp") {
      out += L'&';
    } else if (ref == L"quot") {
      out += L'"';
    } else if (ref == L"apos") {
      out += L'\'';
    } else if (ref.size() > 1 && ref[0] == L'#') {
      bool hex = ref[1] == L'x';
      size_t i = hex ? 2 : 1;
      // Rejects "&#x;", which has no digits.
      if (i >= ref.size()) throw ParseError();
      unsigned long code = 0;
      for (; i < ref.size(); ++i) {
        wchar_t c = ref[i];
        int digit = c >= L'0' && c <= L'9'          ? c - L'0'
                    : hex && c >= L'a' && c <= L'f' ? c - L'a' + 10
                    : hex && c >= L'A' && c <= L'F' ? c - L'A' + 10
                                                    : -1;
        if (digit < 0) throw ParseError();
        code = code * (hex ? 16 : 10) + digit;
        // Checked after each digit, so the value cannot overflow however many digits follow.
        if (code > 0x10FFFF) throw ParseError();
      }
      // Zero and lone surrogate halves are not characters XML allows.
      if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) throw ParseError();
      // wchar_t holds 16 bits on Windows, so higher characters become a surrogate pair. For
      // 0x1F600 the remainder is 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
      // 0xDE00.
      if (code >= 0x10000) {
        code -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (code >> 10));
        out += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
      } else {
        out += static_cast<wchar_t>(code);
      }
    } else {
      throw ParseError();
    }
  }

  std::unique_ptr<XmlNode> Element(int depth) {
    if (depth > kMaxDepth) throw ParseError();
    Expect(L"<");
    auto node = std::make_unique<XmlNode>();
    node->name = Name();
    while (true) {
      // Noted before the space is skipped, because an attribute needs space before it while '>'
      // and '/>' do not: <a b="1"c="2"> fails, <a b="1"/> passes.
      bool spaced = p_ < s_.size() && IsXmlSpace(s_[p_]);
      SkipSpace();
      if (At(L"/>")) {
        p_ += 2;
        return node;
      }
      if (At(L">")) {
        ++p_;
        break;
      }
      if (!spaced) throw ParseError();
      CString attribute = Name();
      SkipSpace();
      Expect(L"=");
      SkipSpace();
      if (p_ >= s_.size() || (s_[p_] != L'"' && s_[p_] != L'\'')) throw ParseError();
      const wchar_t quote = s_[p_++];
      std::wstring value;
      while (true) {
        if (p_ >= s_.size() || s_[p_] == L'<') throw ParseError();
        if (s_[p_] == quote) break;
        if (s_[p_] == L'&') {
          Reference(value);
        } else {
          wchar_t c = s_[p_++];
          // Literal tabs and line breaks become spaces, but one written as a reference such as
          // &#10; goes through Reference and is kept.
          value += IsXmlSpace(c) ? L' ' : c;
        }
      }
      ++p_;
      for (const auto& a : node->attributes)
        if (a.first == attribute) throw ParseError();
      node->attributes.emplace_back(attribute, CString(value));
    }
    std::wstring text;
    // Text is collected until a child element or the end tag, so comments, processing instructions
    // and CDATA do not split it: a<!--x-->b<![CDATA[<c>]]> gives one node, "ab<c>". Text made only
    // of white space is kept as a node too.
    auto flushText = [&]() {
      if (text.empty()) return;
      auto t = std::make_unique<XmlNode>();
      t->isText = true;
      t->name = L"#text";
      t->text = CString(text);
      node->children.push_back(std::move(t));
      text.clear();
    };
    while (true) {
      if (p_ >= s_.size()) throw ParseError();
      // The longer openings are tested before the plain "<", which would otherwise match all of
      // them and start a child element.
      if (At(L"</")) {
        p_ += 2;
        if (Name() != node->name) throw ParseError();
        SkipSpace();
        Expect(L">");
        flushText();
        return node;
      }
      if (At(L"<!--")) {
        SkipPast(L"-->");
      } else if (At(L"<![CDATA[")) {
        p_ += 9;
        size_t end = s_.find(L"]]>", p_);
        if (end == std::wstring::npos) throw ParseError();
        text += s_.substr(p_, end - p_);
        p_ = end + 3;
      } else if (At(L"<?")) {
        SkipPast(L"?>");
      } else if (At(L"<")) {
        // Flushed before the child is added so that children stay in document order.
        flushText();
        node->children.push_back(Element(depth + 1));
      } else if (s_[p_] == L'&') {
        Reference(text);
      } else {
        text += s_[p_++];
      }
    }
  }

  const std::wstring& s_;
  size_t p_ = 0;
};

// Returns 0 for a name not in the table, which makes DecodeDocument reject the file instead of
// guessing. The names are compared with a lowered copy, so new entries must be in lower case.
UINT CodePageOfEncodingName(const CString& name) {
  static const struct {
    const wchar_t* name;
    UINT codePage;
  } kEncodings[] = {
      {L"utf-8", CP_UTF8},      {L"utf8", CP_UTF8},     {L"us-ascii", 20127},    {L"ascii", 20127},
      {L"iso-8859-1", 28591},   {L"latin1", 28591},     {L"windows-1252", 1252}, {L"euc-kr", 949},
      {L"ks_c_5601-1987", 949}, {L"cp949", 949},        {L"windows-949", 949},   {L"shift_jis", 932},
      {L"gb2312", 936},         {L"gbk", 936},          {L"big5", 950},          {L"windows-1250", 1250},
      {L"windows-1251", 1251},  {L"iso-8859-2", 28592}, {L"iso-8859-15", 28605},
  };
  CString lower = LowerAscii(name);
  for (const auto& e : kEncodings)
    if (lower == e.name) return e.codePage;
  return 0;
}

// The document's text: by its byte-order mark, else by the encoding its declaration names (UTF-8 when none).
bool DecodeDocument(const char* data, size_t size, std::wstring& out) {
  const auto* b = reinterpret_cast<const unsigned char*>(data);
  if (size >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    const bool little = b[0] == 0xFF;
    out.clear();
    // Bytes FF FE 3C 00 give '<'. An odd last byte is left out.
    for (size_t i = 2; i + 1 < size; i += 2)
      out += static_cast<wchar_t>(little ? b[i] | (b[i + 1] << 8) : (b[i] << 8) | b[i + 1]);
    return true;
  }
  if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    data += 3;
    size -= 3;
  } else if (size >= 5 && memcmp(data, "<?xml", 5) == 0) {
    // Only the first 200 bytes are searched for the declaration. The search works on raw bytes,
    // since the names are plain ASCII whatever the encoding.
    std::string head(data, std::min<size_t>(size, 200));
    size_t end = head.find("?>");
    size_t at = head.find("encoding");
    if (end != std::string::npos && at != std::string::npos && at < end) {
      size_t q = head.find_first_of("\"'", at);
      // Looks for the same kind of quote that opened the value, so encoding='euc-kr' yields euc-kr
      // and code page 949.
      size_t q2 = q == std::string::npos ? q : head.find(head[q], q + 1);
      if (q2 == std::string::npos || q2 > end) return false;
      UINT codePage = CodePageOfEncodingName(CString(head.substr(q + 1, q2 - q - 1).c_str()));
      if (!codePage) return false;
      if (codePage != CP_UTF8) {
        out = CString::FromCodePage(data, codePage, static_cast<int>(size)).Str();
        return true;
      }
    }
  }
  // Also reached when the file held nothing but a UTF-8 mark. A size of 0 is an error to
  // MultiByteToWideChar.
  if (size == 0) return false;
  // The first call validates and measures, the second fills the buffer. Invalid UTF-8 makes it
  // return 0 and the load fails.
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, data, static_cast<int>(size), nullptr, 0);
  if (n <= 0) return false;
  out.resize(n);
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, data, static_cast<int>(size), &out[0], n);
  return true;
}

}  // namespace

std::unique_ptr<XmlNode> XmlDocument::Parse(const char* data, size_t size) {
  std::wstring text;
  if (!data || size > kMaxFileSize || !DecodeDocument(data, size, text)) return nullptr;
  try {
    return Parser(text).Document();
  } catch (const ParseError&) {
    return nullptr;
  }
}

std::unique_ptr<XmlNode> XmlDocument::LoadFile(const CString& path) {
  FILE* in = _wfopen(path, L"rb");
  if (!in) return nullptr;
  // Reading stops once the limit has been passed, not when it is reached, so an oversized file
  // arrives in Parse too large and is rejected, never parsed as a cut-off prefix.
  std::string bytes;
  char block[65536];
  size_t got;
  while ((got = fread(block, 1, sizeof block, in)) > 0 && bytes.size() <= kMaxFileSize) bytes.append(block, got);
  fclose(in);
  return Parse(bytes.data(), bytes.size());
}
