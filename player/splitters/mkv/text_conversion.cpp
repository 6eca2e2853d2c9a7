// The framework header first: it must precede the system headers.
#include <dsutil/ds_util.h>

#include "text_conversion.h"

#include <vector>

namespace MatroskaReader {

namespace {

std::wstring Convert(UINT codePage, const char* text, int length) {
  int n = MultiByteToWideChar(codePage, 0, text, length, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::vector<wchar_t> out(size_t(n) + 1);
  n = MultiByteToWideChar(codePage, 0, text, length, out.data(), n);
  if (n <= 0) return std::wstring();
  std::wstring result(out.data(), size_t(n));
  // A terminating zero that was converted with the text is not part of it.
  while (!result.empty() && result.back() == 0) result.pop_back();
  return result;
}

}  // namespace

std::wstring Utf8ToWide(const char* text) {
  return text ? Convert(CP_UTF8, text, -1) : std::wstring();
}

std::wstring AnsiToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  return Convert(CP_ACP, text.data(), int(text.size()));
}

}  // namespace MatroskaReader
