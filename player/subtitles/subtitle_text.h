// Text helpers shared by the subtitle readers. Case folding and trimming are ASCII-only on purpose: text read
// from ANSI files holds one byte per character, and folding those bytes as letters would corrupt the
// double-byte characters they belong to.
#pragma once

#include <afx_string.h>

bool IsAsciiSpace(wchar_t c);
CString TrimSpaces(const CString& text);
// The same in the string itself, so that a kept buffer is reused.
void TrimSpacesInPlace(CString& text);
CString TrimLeftSpaces(const CString& text);
CString LowerAscii(const CString& text);
void MakeLowerAscii(CString& text);
CString UpperAscii(const CString& text);
// Whether UpperAscii(text) holds `upper`, without making the copy.
bool ContainsUpperAscii(const CString& text, const wchar_t* upper);
bool StartsWith(const CString& text, const wchar_t* prefix);
bool EndsWithNoCase(const CString& text, const wchar_t* suffix);
bool EqualsNoCaseAscii(const CString& a, const wchar_t* b);

// The ANSI code page of a GDI character set; the system's ANSI code page when the set has none.
UINT CodePageOfCharSet(int charSet);

// Index of the first `c` at or after `from`, or -1. Text that is not Unicode holds one byte per character:
// the trail byte after a lead byte of the character set's code page is never taken for `c`, and "\fe<n>"
// inside an override block switches to the code page of character set n.
int FindTextChar(const CString& text, wchar_t c, int from, bool unicode, int charSet);
