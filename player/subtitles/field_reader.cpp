#include "field_reader.h"

#include "subtitle_text.h"
#include "text_scan.h"

// Fields come off the front of the buffer in place: a copy of the rest of the line for every field made
// reading a script cost an allocation per field and grow with the square of its line lengths.
CString NextField(CString& buffer, wchar_t separator) {
  const wchar_t* text = buffer.GetString();
  int first = 0;
  while (text[first] && IsAsciiSpace(text[first])) ++first;
  if (first > 0) buffer.Delete(0, first);
  int at = buffer.Find(separator);
  if (at < 0) {
    if (buffer.IsEmpty()) throw SubtitleFieldError();
    return buffer;
  }
  CString field(buffer.GetString(), at);
  buffer.Delete(0, at + 1);
  return field;
}

namespace {
bool HasHexPrefix(const CString& field) {
  const wchar_t* f = field.GetString();
  return field.GetLength() > 2 && ((f[0] == L'&' && (f[1] | 0x20) == L'h') || (f[0] == L'0' && (f[1] | 0x20) == L'x'));
}
}  // namespace

int NextInt(CString& buffer, wchar_t separator) {
  // The scans read hexadecimal digits, "inf" and "nan" in either case: the field needs no lower-casing.
  const CString field = NextField(buffer, separator);
  int value = 0;
  int scanned;
  if (HasHexPrefix(field)) {
    unsigned int hex = 0;
    scanned = ScanText(field.GetString() + 2, L"%x", &hex);
    value = static_cast<int>(hex);
  } else {
    scanned = ScanText(field.GetString(), L"%d", &value);
  }
  if (scanned != 1) throw SubtitleFieldError();
  return value;
}

double NextFloat(CString& buffer, wchar_t separator) {
  const CString field = NextField(buffer, separator);
  float value = 0;
  if (ScanText(field.GetString(), L"%f", &value) != 1) throw SubtitleFieldError();
  return value;
}
