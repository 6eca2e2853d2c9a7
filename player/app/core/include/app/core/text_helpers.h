// Small shared text, path and font helpers. They keep no state; empty or absent input gives empty text.
#pragma once

#include <afx.h>

#include <vector>

CString ToLowerString(const CString& text);
// Mode 0 trims the start, 1 the end, 2 both ends; any other mode gives an empty text.
CString TrimString(const CString& text, int mode);
// TAB, LF, CR and blank.
BOOL IsBlankChar(wchar_t c);
// Bit 1 removes CR, 2 LF, 4 TAB, 8 backspace; 0 means CR, LF and backspace.
CString StripControlChars(const CString& text, UINT flags);
// Splits at the first character of `separator`; empty tokens between separators are kept, a trailing
// separator adds none. Returns the number of tokens.
int SplitStringToVector(const CString& text, const char* separator, std::vector<CString>& tokens);
// The zero-based field between occurrences of the delimiter's first character, or an empty text.
CString GetDelimitedField(LPCWSTR text, LPCWSTR delimiter, int index);

BOOL FileExists(LPCWSTR path);
// The path before its last backslash, unless that backslash is its first character.
CString GetFolderOfPath(const CString& path);
// The path up to and including its last backslash; empty without one.
CString GetFolderWithBackslash(const CString& path);
// Creates the folder and its missing parents; TRUE when it exists afterwards.
BOOL CreateFolderPath(const CString& path);

// A font of the face and size in points; style letters "b", "i", "u", "s" in any case and order.
BOOL CreateStyledFont(CFont& font, const CString& face, const CString& style, int points);
