// Reads comma-separated (or otherwise separated) fields from the front of a text buffer, consuming it. A field
// that is missing or does not scan raises SubtitleFieldError, which the style and script readers catch.
#pragma once

#include <afx_string.h>

struct SubtitleFieldError {};

CString NextField(CString& buffer, wchar_t separator = L',');
int NextInt(CString& buffer, wchar_t separator = L',');
double NextFloat(CString& buffer, wchar_t separator = L',');
