/*
 * Trims, folds, compares and searches subtitle text, changing only ASCII letters and ASCII white
 * space. The comparisons fold copies, except ContainsUpperAscii, which folds characters as it
 * scans. FindTextChar works on text holding one byte per character and relies on CodePageOfCharSet
 * to tell lead bytes from whole characters.
 */
#include "subtitle_text.h"

#include <cwchar>

bool IsAsciiSpace(wchar_t c) {
  return c == L' ' || (c >= L'\t' && c <= L'\r');
}

CString TrimSpaces(const CString& text) {
  int first = 0, last = text.GetLength();
  const wchar_t* s = text.GetString();
  while (first < last && IsAsciiSpace(s[first])) ++first;
  while (last > first && IsAsciiSpace(s[last - 1])) --last;
  return text.Mid(first, last - first);
}

void TrimSpacesInPlace(CString& text) {
  int first = 0, last = text.GetLength();
  const wchar_t* s = text.GetString();
  while (first < last && IsAsciiSpace(s[first])) ++first;
  while (last > first && IsAsciiSpace(s[last - 1])) --last;
  // The tail goes first: last is an index into the untrimmed text and would be off once the front
  // is deleted.
  text.Truncate(last);
  text.Delete(0, first);
}

CString TrimLeftSpaces(const CString& text) {
  int first = 0;
  const wchar_t* s = text.GetString();
  while (s[first] && IsAsciiSpace(s[first])) ++first;
  return text.Mid(first);
}

namespace {

wchar_t UpperAsciiChar(wchar_t c) {
  return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c;
}

}  // namespace

void MakeLowerAscii(CString& text) {
  wchar_t* s = text.GetBuffer();
  for (int i = 0, n = text.GetLength(); i < n; ++i)
    if (s[i] >= L'A' && s[i] <= L'Z') s[i] = static_cast<wchar_t>(s[i] + 32);
}

CString LowerAscii(const CString& text) {
  CString r(text);
  MakeLowerAscii(r);
  return r;
}

CString UpperAscii(const CString& text) {
  CString r(text);
  wchar_t* s = r.GetBuffer();
  for (int i = 0, n = r.GetLength(); i < n; ++i) s[i] = UpperAsciiChar(s[i]);
  return r;
}

// Only the text is folded, so upper must come without lowercase ASCII letters. An empty one is
// found in any text.
bool ContainsUpperAscii(const CString& text, const wchar_t* upper) {
  const size_t n = wcslen(upper);
  const wchar_t* s = text.GetString();
  const size_t length = static_cast<size_t>(text.GetLength());
  if (n == 0) return true;
  const wchar_t first = upper[0];
  const wchar_t firstLower = first >= L'A' && first <= L'Z' ? static_cast<wchar_t>(first + 32) : first;
  for (size_t i = 0; i + n <= length; ++i) {
    if (s[i] != first && s[i] != firstLower) continue;
    size_t k = 1;
    while (k < n && UpperAsciiChar(s[i + k]) == upper[k]) ++k;
    if (k == n) return true;
  }
  return false;
}

bool StartsWith(const CString& text, const wchar_t* prefix) {
  size_t n = wcslen(prefix);
  return static_cast<size_t>(text.GetLength()) >= n && wcsncmp(text.GetString(), prefix, n) == 0;
}

bool EndsWithNoCase(const CString& text, const wchar_t* suffix) {
  int n = static_cast<int>(wcslen(suffix));
  return text.GetLength() >= n && EqualsNoCaseAscii(text.Right(n), suffix);
}

bool EqualsNoCaseAscii(const CString& a, const wchar_t* b) {
  return LowerAscii(a) == LowerAscii(CString(b));
}

UINT CodePageOfCharSet(int charSet) {
  if (charSet == DEFAULT_CHARSET) return GetACP();
  CHARSETINFO info = {};
  // With TCI_SRCCHARSET the first argument is the character set number itself, cast to a pointer,
  // not the address of one.
  if (TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<INT_PTR>(charSet)), &info, TCI_SRCCHARSET))
    return info.ciACP;
  return GetACP();
}

int FindTextChar(const CString& text, wchar_t c, int from, bool unicode, int charSet) {
  const int length = text.GetLength();
  if (unicode) return from < 0 || from >= length ? -1 : text.Find(c, from);
  const wchar_t* s = text.GetString();
  UINT codePage = CodePageOfCharSet(charSet);
  int depth = 0;
  // Starts at 0 even when from is larger, because whether a byte is a trail byte, the override
  // depth and the code page in force all depend on the text before it.
  for (int k = 0; k < length; ++k) {
    if (IsDBCSLeadByteEx(codePage, static_cast<BYTE>(s[k] & 0xFF))) {
      // Steps over the trail byte. In code page 932 the pair 95 5C is one character, and its 5C
      // must not pass for a backslash.
      ++k;
      continue;
    }
    if (k >= from && s[k] == c) return k;
    if (s[k] == L'{') {
      ++depth;
    } else if (s[k] == L'}') {
      if (depth > 0) --depth;
    } else if (depth > 0 && s[k] == L'e' && k >= 3 && k < length - 1 && s[k - 1] == L'f' && s[k - 2] == L'\\') {
      if (s[k + 1] >= L'0' && s[k + 1] <= L'9') {
        int set = 0;
        // The bound keeps the number from overflowing: set is at most 99999 before the last step,
        // so at most 999999 after it.
        for (int j = k + 1; j < length && s[j] >= L'0' && s[j] <= L'9' && set < 100000; ++j)
          set = set * 10 + (s[j] - L'0');
        codePage = CodePageOfCharSet(set);
      } else {
        // No digit after "\fe" returns to the caller's character set.
        codePage = CodePageOfCharSet(charSet);
      }
    }
  }
  return -1;
}
