#include "field_reader.h"

#include <cwchar>

#include "subtitle_text.h"
#include "text_scan.h"

// The readers over a cursor move it past each field: consuming a CString buffer field by field would move the
// rest of the line once a field.
CString NextField(const wchar_t*& cursor, wchar_t separator) {
  while (*cursor && IsAsciiSpace(*cursor)) ++cursor;
  const wchar_t* at = wcschr(cursor, separator);
  if (!at || separator == 0) {
    if (!*cursor) throw SubtitleFieldError();
    return CString(cursor);
  }
  CString field(cursor, static_cast<int>(at - cursor));
  cursor = at + 1;
  return field;
}

// Fields come off the front of the buffer in place: a copy of the rest of the line for every field made
// reading a script cost an allocation per field and grow with the square of its line lengths.
CString NextField(CString& buffer, wchar_t separator) {
  const wchar_t* start = buffer.GetString();
  const wchar_t* cursor = start;
  try {
    CString field = NextField(cursor, separator);
    buffer.Delete(0, static_cast<int>(cursor - start));
    return field;
  } catch (const SubtitleFieldError&) {
    buffer.Delete(0, static_cast<int>(cursor - start));
    throw;
  }
}

namespace {

// The number of a field of `length` characters at `f`. The scans stop at the separator that ends a field
// within a line, so the field need not be a string of its own.
int ScanIntField(const wchar_t* f, size_t length) {
  // The scans read hexadecimal digits, "inf" and "nan" in either case: the field needs no lower-casing.
  const bool hex = length > 2 && ((f[0] == L'&' && (f[1] | 0x20) == L'h') || (f[0] == L'0' && (f[1] | 0x20) == L'x'));
  int value = 0;
  bool scanned;
  if (hex) {
    unsigned int digits = 0;
    scanned = ScanText(f + 2, L"%x", &digits) == 1;
    value = static_cast<int>(digits);
  } else {
    scanned = ScanDecimal(f, value);
  }
  if (!scanned) throw SubtitleFieldError();
  return value;
}

double ScanFloatField(const CString& field) {
  float value = 0;
  if (ScanText(field.GetString(), L"%f", &value) != 1) throw SubtitleFieldError();
  return value;
}

}  // namespace

int NextInt(CString& buffer, wchar_t separator) {
  const CString field = NextField(buffer, separator);
  return ScanIntField(field.GetString(), static_cast<size_t>(field.GetLength()));
}

int NextInt(const wchar_t*& cursor, wchar_t separator) {
  while (*cursor && IsAsciiSpace(*cursor)) ++cursor;
  const wchar_t* at = separator ? wcschr(cursor, separator) : nullptr;
  if (!at && !*cursor) throw SubtitleFieldError();
  const wchar_t* field = cursor;
  const size_t length = at ? static_cast<size_t>(at - cursor) : wcslen(cursor);
  if (at) cursor = at + 1;
  return ScanIntField(field, length);
}

double NextFloat(CString& buffer, wchar_t separator) { return ScanFloatField(NextField(buffer, separator)); }
