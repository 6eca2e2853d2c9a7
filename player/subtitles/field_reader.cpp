#include "field_reader.h"

#include "subtitle_text.h"
#include "text_scan.h"

CString NextField(CString& buffer, wchar_t separator) {
  buffer = TrimLeftSpaces(buffer);
  int at = buffer.Find(separator);
  if (at < 0) {
    if (buffer.IsEmpty()) throw SubtitleFieldError();
    return buffer;
  }
  CString field = buffer.Left(at);
  buffer = buffer.Mid(at + 1);
  return field;
}

int NextInt(CString& buffer, wchar_t separator) {
  CString field = LowerAscii(NextField(buffer, separator));
  int value = 0;
  int scanned;
  if (field.GetLength() > 2 && (StartsWith(field, L"&h") || StartsWith(field, L"0x"))) {
    unsigned int hex = 0;
    scanned = ScanText(field.Mid(2).GetString(), L"%x", &hex);
    value = static_cast<int>(hex);
  } else {
    scanned = ScanText(field.GetString(), L"%d", &value);
  }
  if (scanned != 1) throw SubtitleFieldError();
  return value;
}

double NextFloat(CString& buffer, wchar_t separator) {
  CString field = LowerAscii(NextField(buffer, separator));
  float value = 0;
  if (ScanText(field.GetString(), L"%f", &value) != 1) throw SubtitleFieldError();
  return value;
}
