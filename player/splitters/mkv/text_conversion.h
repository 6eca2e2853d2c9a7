// Text conversions the Matroska model needs: UTF-8 elements to wide strings and
// 8-bit texts to BSTRs with the process's code page.
#pragma once

#include <dshow_base.h>

#include <string>

namespace MatroskaReader {

// A zero-terminated UTF-8 string as a wide string; empty when nothing converts.
std::wstring Utf8ToWide(const char* text);
// An 8-bit string converted with the ANSI code page.
std::wstring AnsiToWide(const std::string& text);

}  // namespace MatroskaReader
