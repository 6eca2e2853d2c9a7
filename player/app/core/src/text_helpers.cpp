/*
 * Helpers for text, paths and fonts built on CString. Splitting and field lookup use only the
 * first character of the separator they are given. The folder functions cut at the last backslash,
 * so a forward slash does not separate folders for them. CreateFolderPath climbs through
 * GetFolderOfPath until it meets an existing folder, then creates the missing ones on the way back
 * down.
 */
#include <app/core/text_helpers.h>

#include <io.h>

#include <cstdlib>
#include <cwctype>

CString ToLowerString(const CString& text) {
  CString out(text);
  for (int i = 0; i < out.GetLength(); ++i) {
    wchar_t c = out[i];
    if (iswupper(c)) out.SetAt(i, static_cast<wchar_t>(towlower(c)));
  }
  return out;
}

BOOL IsBlankChar(wchar_t c) {
  return c == 9 || c == 10 || c == 13 || c == 32;
}

// Mode 0 trims the start, 1 the end and 2 both. Any other mode gives an empty string, not the
// untrimmed text.
CString TrimString(const CString& text, int mode) {
  if (text.IsEmpty() || mode < 0 || mode > 2) return CString();
  int first = 0, end = text.GetLength();
  if (mode == 0 || mode == 2)
    while (first < end && IsBlankChar(text[first])) ++first;
  // The limit at first covers text of blanks alone: three spaces in mode 2 leave first and end
  // both at 3, a length of zero.
  if (mode == 1 || mode == 2)
    while (end > first && IsBlankChar(text[end - 1])) --end;
  return text.Mid(first, end - first);
}

CString StripControlChars(const CString& text, UINT flags) {
  if (text.IsEmpty()) return CString();
  // Without flags, carriage returns, line feeds and backspaces go, while tabs stay; they are
  // removed only when flag 4 is passed.
  if (flags == 0) flags = 1 | 2 | 8;
  CString out;
  for (int i = 0; i < text.GetLength(); ++i) {
    wchar_t c = text[i];
    if ((c == 13 && (flags & 1)) || (c == 10 && (flags & 2)) || (c == 9 && (flags & 4)) || (c == 8 && (flags & 8)))
      continue;
    out += c;
  }
  return out;
}

// Empty tokens are kept between separators but not after the last one: "a;;b" gives three tokens,
// "a;b;" gives two.
int SplitStringToVector(const CString& text, const char* separator, std::vector<CString>& tokens) {
  tokens.clear();
  if (text.IsEmpty()) return 0;
  wchar_t sep = separator ? static_cast<wchar_t>(static_cast<unsigned char>(separator[0])) : 0;
  if (sep == 0 || text.Find(sep) < 0) {
    tokens.push_back(text);
    return 1;
  }
  int start = 0;
  for (int at; (at = text.Find(sep, start)) >= 0; start = at + 1) tokens.push_back(text.Mid(start, at - start));
  if (start < text.GetLength()) tokens.push_back(text.Mid(start));
  return static_cast<int>(tokens.size());
}

// A missing field and an empty one both give an empty string: for "a;b", index 1 is "b" and index
// 2 is empty.
CString GetDelimitedField(LPCWSTR text, LPCWSTR delimiter, int index) {
  if (!text || !*text || index < 0) return CString();
  CString all(text);
  wchar_t sep = delimiter ? delimiter[0] : 0;
  if (sep == 0) return index == 0 ? all : CString();
  int start = 0;
  for (int field = 0;; ++field) {
    int at = all.Find(sep, start);
    if (field == index) return at < 0 ? all.Mid(start) : all.Mid(start, at - start);
    if (at < 0) return CString();
    start = at + 1;
  }
}

// Mode 0 asks only for existence, so a folder counts as well.
BOOL FileExists(LPCWSTR path) {
  return path && _waccess(path, 0) == 0;
}

// Returns the path itself when there is no backslash or only a leading one. CreateFolderPath
// relies on this to notice that it can climb no further.
CString GetFolderOfPath(const CString& path) {
  int slash = path.ReverseFind(L'\\');
  return slash > 0 ? path.Left(slash) : path;
}

CString GetFolderWithBackslash(const CString& path) {
  int slash = path.ReverseFind(L'\\');
  return slash < 0 ? CString() : path.Left(slash + 1);
}

BOOL CreateFolderPath(const CString& path) {
  if (path.IsEmpty()) return FALSE;
  CString folder(path);
  // With the backslash kept, "C:\a\" would have "C:\a" as its parent, and creating the folder
  // right after that parent would fail.
  if (folder.Right(1) == L"\\") folder.Truncate(folder.GetLength() - 1);
  if (folder.IsEmpty()) return FALSE;
  DWORD attributes = ::GetFileAttributesW(folder);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return TRUE;
  // Ends the climb at a missing drive such as "Q:". A single relative name such as "logs" is
  // therefore not created either.
  if (attributes == INVALID_FILE_ATTRIBUTES && folder.Find(L'\\') < 0) return FALSE;
  CString parent = GetFolderOfPath(folder);
  // A folder whose parent is itself (a root such as "\name") cannot be made from its parent.
  if (parent == folder || !CreateFolderPath(parent)) return FALSE;
  return ::CreateDirectoryW(folder, nullptr);
}

BOOL CreateStyledFont(CFont& font, const CString& face, const CString& style, int points) {
  LOGFONTW lf{};
  ::GetObjectW(::GetStockObject(SYSTEM_FONT), sizeof(lf), &lf);
  // The system font's width would distort every other size; the face chooses its own.
  lf.lfWidth = 0;
  wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  lf.lfFaceName[LF_FACESIZE - 1] = 0;
  lf.lfCharSet = DEFAULT_CHARSET;
  CString letters = ToLowerString(style);
  lf.lfWeight = letters.Find(L'b') >= 0 ? FW_BOLD : FW_DONTCARE;
  lf.lfItalic = letters.Find(L'i') >= 0;
  lf.lfUnderline = letters.Find(L'u') >= 0;
  lf.lfStrikeOut = letters.Find(L's') >= 0;

  HDC screen = ::GetDC(nullptr);
  // At 96 dots per inch, 10 points give 96 * 10 * 10 / 720 = 13 pixels.
  POINT size = {0, ::GetDeviceCaps(screen, LOGPIXELSY) * points * 10 / 720};
  POINT origin = {0, 0};
  ::DPtoLP(screen, &size, 1);
  ::DPtoLP(screen, &origin, 1);
  ::ReleaseDC(nullptr, screen);
  // A negative height asks for the height of the characters without the internal leading.
  // Subtracting the origin leaves a distance that does not depend on where the logical origin
  // lies.
  lf.lfHeight = -std::abs(size.y - origin.y);

  HFONT created = ::CreateFontIndirectW(&lf);
  if (!created) return FALSE;
  // The font object owns the handle from here on, so it must not hold another one on entry.
  font.Attach(created);
  return TRUE;
}
