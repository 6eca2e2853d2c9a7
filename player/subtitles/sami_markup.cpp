// SAMI caption markup: entities, line breaks, bold, italic and font colours become SSA override codes; every
// other tag is removed.
#include <subtitles/html_color_map.h>
#include "subtitle_text.h"
#include "text_scan.h"

// Every edit builds a new string in one pass: a caption of many thousand tags must not be copied once
// for each of them.
void ReplaceNoCase(CString& text, const CString& pattern, const CString& replacement) {
  if (pattern.IsEmpty()) return;
  const CString lower = LowerAscii(text);
  CString out;
  int from = 0;
  for (int at = lower.Find(pattern.GetString(), 0); at >= 0; at = lower.Find(pattern.GetString(), from)) {
    out.Append(text.GetString() + from, at - from);
    out += replacement;
    from = at + pattern.GetLength();
  }
  if (from == 0) return;
  out.Append(text.GetString() + from, text.GetLength() - from);
  text = out;
}

namespace {

bool StartsAt(const CString& text, int at, const wchar_t* prefix) {
  return wcsncmp(text.GetString() + at, prefix, wcslen(prefix)) == 0;
}

bool IsArgumentEnd(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'>';
}

// The colour of a "color=" value as SSA writes it: blue, green, red.
CString SsaColorCode(const CString& value) {
  DWORD rgb = 0;
  if (!g_htmlColors.Lookup(value, rgb)) {
    rgb = LeadingHex(value.GetString());
    if (rgb == 0) rgb = 0xFFFFFF;
  }
  CString code;
  code.Format(L"{\\c&H%02x%02x%02x&}", static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
              static_cast<int>((rgb >> 16) & 0xFF));
  return code;
}

// A character reference's code point: "#65" or "#x41" between "&" and ";"; 0 when it names none.
unsigned NumericReference(const wchar_t* s, int length) {
  if (length < 2 || s[0] != L'#') return 0;
  const bool hex = s[1] == L'x' || s[1] == L'X';
  const int first = hex ? 2 : 1;
  if (length == first || length - first > 8) return 0;
  unsigned value = 0;
  for (int i = first; i < length; ++i) {
    const wchar_t c = s[i];
    unsigned digit;
    if (c >= L'0' && c <= L'9') digit = c - L'0';
    else if (hex && c >= L'a' && c <= L'f') digit = c - L'a' + 10;
    else if (hex && c >= L'A' && c <= L'F') digit = c - L'A' + 10;
    else return 0;
    value = value * (hex ? 16 : 10) + digit;
  }
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return value;
}

void AppendCodePoint(CString& out, unsigned cp, UINT byteCodePage) {
  wchar_t units[2];
  int count = 1;
  if (cp >= 0x10000) {
    units[0] = static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
    units[1] = static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    count = 2;
  } else {
    units[0] = static_cast<wchar_t>(cp);
  }
  if (!byteCodePage || cp < 0x80) {
    out.Append(units, count);
    return;
  }
  char bytes[8];
  const int n = WideCharToMultiByte(byteCodePage, 0, units, count, bytes, sizeof bytes, nullptr, nullptr);
  if (n <= 0) out += L'?';
  for (int i = 0; i < n; ++i) out += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
}

// &amp;, &lt;, &gt; (in any case) and numeric references, in one pass: "&amp;lt;" stays "&lt;".
CString DecodeEntities(const CString& text, UINT byteCodePage) {
  const int length = text.GetLength();
  const wchar_t* s = text.GetString();
  CString out;
  int copied = 0;
  for (int i = 0; i < length; ++i) {
    if (s[i] != L'&') continue;
    int semi = i + 1;
    while (semi < length && semi - i <= 10 && s[semi] != L';' && s[semi] != L'&') ++semi;
    if (semi >= length || s[semi] != L';') continue;
    const CString name = LowerAscii(CString(s + i + 1, semi - i - 1));
    unsigned cp = name == L"amp" ? L'&' : name == L"lt" ? L'<' : name == L"gt" ? L'>' : 0;
    if (!cp) cp = NumericReference(name.GetString(), name.GetLength());
    if (!cp) continue;
    out.Append(s + copied, i - copied);
    AppendCodePoint(out, cp, byteCodePage);
    copied = semi + 1;
    i = semi;
  }
  if (copied == 0) return text;
  out.Append(s + copied, length - copied);
  return out;
}

}  // namespace

CString FontTagsToSsa(const CString& markup, bool removeOtherTags) {
  const CString lower = LowerAscii(markup);
  const wchar_t* text = markup.GetString();
  const int length = markup.GetLength();
  CString out;
  int i = 0;     // the first character not yet copied
  int close = -1;  // the first ">" at or after the last "<" looked at
  for (int k = lower.Find(L'<', 0); k >= 0; k = lower.Find(L'<', i)) {
    if (close < k) close = lower.Find(L'>', k);
    if (close < 0 && !removeOtherTags) break;  // only whole tags are markup where text may hold a "<"
    const int end = close < 0 ? length : close + 1;
    const bool font = StartsAt(lower, k, L"<font "), fontEnd = StartsAt(lower, k, L"</font>");
    if (!font && !fontEnd && !removeOtherTags) {
      out.Append(text + i, k + 1 - i);
      i = k + 1;
      continue;
    }
    out.Append(text + i, k - i);
    i = end;
    if (fontEnd) {
      out += L"{\\c}";
      continue;
    }
    if (!font) continue;
    CString args;
    for (int a = k + 6; a < end; ++a)
      if (lower[a] != L'"' && lower[a] != L'#') args += lower[a];
    for (int a = 0;;) {
      while (a < args.GetLength() && IsAsciiSpace(args[a])) ++a;
      const int first = a;
      while (a < args.GetLength() && !IsArgumentEnd(args[a])) ++a;
      if (a == first) break;
      const CString arg = args.Mid(first, a - first);
      if (StartsWith(arg, L"color=") && arg.GetLength() > 6) out += SsaColorCode(arg.Mid(6));
    }
  }
  out.Append(text + i, length - i);
  return out;
}

CString SamiToSsa(const CString& caption, UINT byteCodePage) {
  CString text(caption);
  ReplaceNoCase(text, L"&nbsp;", L" ");
  ReplaceNoCase(text, L"&nbsp", L" ");
  ReplaceNoCase(text, L"&quot;", L"\"");
  ReplaceNoCase(text, L"&quot", L"\"");
  ReplaceNoCase(text, L"<br>", L"\\N");
  ReplaceNoCase(text, L"<i>", L"{\\i1}");
  ReplaceNoCase(text, L"</i>", L"{\\i}");
  ReplaceNoCase(text, L"<b>", L"{\\b1}");
  ReplaceNoCase(text, L"</b>", L"{\\b}");
  // Last, so that a decoded "<" is shown rather than read as a tag.
  return DecodeEntities(FontTagsToSsa(text, true), byteCodePage);
}
