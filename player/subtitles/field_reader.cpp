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
bool HasHexPrefix(const CString& field) {
  const wchar_t* f = field.GetString();
  return field.GetLength() > 2 && ((f[0] == L'&' && (f[1] | 0x20) == L'h') || (f[0] == L'0' && (f[1] | 0x20) == L'x'));
}
}  // namespace

namespace {

int ScanIntField(const CString& field) {
  // The scans read hexadecimal digits, "inf" and "nan" in either case: the field needs no lower-casing.
  int value = 0;
  int scanned;
  if (HasHexPrefix(field)) {
    unsigned int hex = 0;
    scanned = ScanText(field.GetString() + 2, L"%x", &hex);
    value = static_cast<int>(hex);
  } else {
    scanned = ScanDecimal(field.GetString(), value) ? 1 : 0;
  }
  if (scanned != 1) throw SubtitleFieldError();
  return value;
}

double ScanFloatField(const CString& field) {
  float value = 0;
  if (ScanText(field.GetString(), L"%f", &value) != 1) throw SubtitleFieldError();
  return value;
}

}  // namespace

int NextInt(CString& buffer, wchar_t separator) { return ScanIntField(NextField(buffer, separator)); }
int NextInt(const wchar_t*& cursor, wchar_t separator) { return ScanIntField(NextField(cursor, separator)); }
double NextFloat(CString& buffer, wchar_t separator) { return ScanFloatField(NextField(buffer, separator)); }
