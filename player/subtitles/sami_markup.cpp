// SAMI caption markup: entities, line breaks, bold, italic and font colours become SSA override codes; every
// other tag is removed.
#include <subtitles/html_color_map.h>
#include "subtitle_text.h"
#include "text_scan.h"

void ReplaceNoCase(CString& text, const CString& pattern, const CString& replacement) {
  if (pattern.IsEmpty()) return;
  CString lower = LowerAscii(text);
  for (int at = lower.Find(pattern.GetString(), 0); at >= 0;
       at = lower.Find(pattern.GetString(), at + replacement.GetLength())) {
    text.Delete(at, pattern.GetLength());
    text.Insert(at, replacement.GetString());
    lower.Delete(at, pattern.GetLength());
    lower.Insert(at, replacement.GetString());
  }
}

namespace {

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

}  // namespace

CString FontTagsToSsa(const CString& markup, bool removeOtherTags) {
  CString text(markup);
  CString lower = LowerAscii(text);
  for (int i = 0; i < text.GetLength();) {
    const int k = lower.Find(L'<', i);
    if (k < 0) break;
    const int close = lower.Find(L'>', k);
    if (close < 0 && !removeOtherTags) break;  // only whole tags are markup where text may hold a "<"
    const int l = close < 0 ? text.GetLength() - k + 1 : close - k + 1;
    int inserted = 0;
    if (lower.Find(L"<font ", k) == k) {
      CString args = lower.Mid(k + 6, l - 6);
      args.Remove(L'"');
      args.Remove(L'#');
      while (true) {
        args = TrimLeftSpaces(args);
        int end = 0;
        while (end < args.GetLength() && !IsArgumentEnd(args[end])) ++end;
        CString arg = args.Left(end);
        args = args.Mid(end);
        if (arg.IsEmpty()) break;
        if (StartsWith(arg, L"color=") && arg.GetLength() > 6) {
          CString code = SsaColorCode(arg.Mid(6));
          text.Insert(k + l + inserted, code.GetString());
          lower.Insert(k + l + inserted, code.GetString());
          inserted += code.GetLength();
        }
      }
    } else if (lower.Find(L"</font>", k) == k) {
      text.Insert(k + l, L"{\\c}");
      lower.Insert(k + l, L"{\\c}");
      inserted = 4;
    } else if (!removeOtherTags) {
      i = k + 1;
      continue;
    }
    text.Delete(k, l);
    lower.Delete(k, l);
    i = k + inserted;
  }
  return text;
}

CString SamiToSsa(const CString& caption) {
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
  return FontTagsToSsa(text, true);
}
