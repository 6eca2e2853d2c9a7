/*
 * Turns a media type GUID into text by trying the library's symbolic name, then the code held in
 * Data1, then the plain hexadecimal form.
 */
#include "demux_type_names.h"

#include <dsutil/media_type_names.h>

#include <cstdio>
#include <cstring>

namespace {

// Data2..Data4 of the GUIDs built from a FOURCC or a wave format tag.
bool IsFourccGuid(REFGUID guid) {
  static const BYTE kTail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  return guid.Data2 == 0x0000 && guid.Data3 == 0x0010 && memcmp(guid.Data4, kTail, 8) == 0;
}

// Reads the lowest byte first, so 0x34504D46 gives FMP4. One unprintable byte makes the result
// empty, which the caller takes as no FOURCC.
std::string FourccText(DWORD fourcc) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    char c = char((fourcc >> (8 * i)) & 0xFF);
    if (c < 0x20 || c > 0x7E) return std::string();
    text += c;
  }
  return text;
}

}  // namespace

std::string MediaGuidName(REFGUID guid) {
  CString symbolic = GetGuidSymbolicName(guid);
  if (symbolic != L"Unknown GUID Name") {
    std::string narrow;
    for (const wchar_t* c = symbolic.GetString(); *c; ++c) narrow += char(*c);  // the names are ASCII
    return narrow;
  }
  char text[64];
  if (IsFourccGuid(guid)) {
    std::string fourcc = FourccText(guid.Data1);
    if (!fourcc.empty()) return "FOURCC(" + fourcc + ")";
    // A wave tag such as 0x0055 has zero upper bytes, so FourccText has refused it. Larger
    // unprintable values fall through to the hexadecimal form.
    if (guid.Data1 <= 0xFFFF) {
      snprintf(text, sizeof text, "WAVE(0x%04lX)", static_cast<unsigned long>(guid.Data1));
      return text;
    }
  }
  snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
           static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
           guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}
