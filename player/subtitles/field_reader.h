// Reads comma-separated (or otherwise separated) fields from the front of a text buffer, consuming it. A field
// that is missing or does not scan raises SubtitleFieldError, which the style and script readers catch.
#pragma once

#include <afx_string.h>

struct SubtitleFieldError {};

CString NextField(CString& buffer, wchar_t separator = L',');
int NextInt(CString& buffer, wchar_t separator = L',');
double NextFloat(CString& buffer, wchar_t separator = L',');
// The same over a position in a null-terminated text, moved past the field; a missing field leaves it past
// the blanks. The last field of a line is the rest of the text and the cursor stays before it.
CString NextField(const wchar_t*& cursor, wchar_t separator = L',');
int NextInt(const wchar_t*& cursor, wchar_t separator = L',');
