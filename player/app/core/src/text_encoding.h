// Conversions between UTF-8, UTF-16 and the ANSI code page with byte counts, and URL percent-encoding.
// Lengths are in bytes; a source length of -1 means "up to the terminating zero", which is not converted.
// With `count_terminator` the size of one terminator is added to a non-negative result. Failures give -1.
#pragma once

#include <afx.h>

// The encoding on the other side of a conversion.
enum TextKind { kTextKindUtf16 = 1, kTextKindUtf8 = 2 };

int Utf8ToUtf16(const char* source, int source_bytes, wchar_t* buffer, int buffer_bytes, BOOL count_terminator);
int Utf16ToUtf8(const wchar_t* source, int source_bytes, char* buffer, int buffer_bytes, BOOL count_terminator);
// 0 for a source kind other than UTF-16 and UTF-8.
int ConvertToAnsi(const void* source, int source_bytes, char* buffer, int buffer_bytes, int source_kind,
                  BOOL count_terminator);
int ConvertFromAnsi(const char* source, int source_bytes, void* buffer, int buffer_bytes, int result_kind,
                    BOOL count_terminator);

// Letters, digits and "-./@_" pass; every other byte becomes "%" and two lower-case hexadecimal digits.
CStringA UrlEncode(const char* text);
// The encoded bytes of the text's UTF-8 form (kind 2) or ANSI form (any other kind).
CStringA UrlEncodeText(const CString& text, int kind);
CString UrlEncodeWide(const CString& text, int kind);
