// Platform calls behind the string classes.
#include <afx_string.h>

#include <mbstring.h>
#include <stdio.h>
#include <cwctype>

namespace afx_detail {

int FormatLength(const wchar_t* format, va_list args) {
  return _vscwprintf(format, args);
}
int FormatLength(const char* format, va_list args) {
  return _vscprintf(format, args);
}
void FormatInto(wchar_t* buffer, size_t count, const wchar_t* format, va_list args) {
  _vsnwprintf(buffer, count, format, args);
  // _vsnwprintf leaves out the terminator when the text fills the buffer, so the last place is
  // always set to zero. count must be at least 1.
  buffer[count - 1] = 0;
}
void FormatInto(char* buffer, size_t count, const char* format, va_list args) {
  _vsnprintf(buffer, count, format, args);
  buffer[count - 1] = 0;
}

int CompareNoCase(const wchar_t* a, const wchar_t* b) {
  return _wcsicmp(a, b);
}
int CompareNoCase(const char* a, const char* b) {
  // _mbsicmp compares double-byte characters as a unit, so a trail byte that looks like a letter
  // is not case-folded by itself.
  return _mbsicmp(reinterpret_cast<const unsigned char*>(a), reinterpret_cast<const unsigned char*>(b));
}
int Collate(const wchar_t* a, const wchar_t* b) {
  return wcscoll(a, b);
}
int Collate(const char* a, const char* b) {
  return strcoll(a, b);
}

// The system's case mapping knows every script; the C run time's depends on its locale.
void MakeUpper(wchar_t* text, size_t length) {
  if (length) CharUpperBuffW(text, static_cast<DWORD>(length));
}
void MakeUpper(char* text, size_t length) {
  if (length) CharUpperBuffA(text, static_cast<DWORD>(length));
}
void MakeLower(wchar_t* text, size_t length) {
  if (length) CharLowerBuffW(text, static_cast<DWORD>(length));
}
void MakeLower(char* text, size_t length) {
  if (length) CharLowerBuffA(text, static_cast<DWORD>(length));
}

bool IsSpace(wchar_t c) {
  return iswspace(c) != 0;
}
bool IsSpace(char c) {
  // The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage
  // return, whatever the locale.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

std::wstring Widen(const char* text, int length, UINT code_page) {
  if (!text) return std::wstring();
  // A negative length means the text ends at its terminator. Zero is answered separately, because
  // the conversion call treats it as an error.
  if (length < 0) length = static_cast<int>(strlen(text));
  if (length == 0) return std::wstring();
  // The first call only measures. With an explicit length no terminator is counted, so the result
  // has exactly n characters.
  int n = MultiByteToWideChar(code_page, 0, text, length, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(n, L'\0');
  MultiByteToWideChar(code_page, 0, text, length, out.data(), n);
  return out;
}

std::string Narrow(const wchar_t* text, int length, UINT code_page) {
  if (!text) return std::string();
  if (length < 0) length = static_cast<int>(wcslen(text));
  if (length == 0) return std::string();
  // Measured and then converted, as in Widen. The last two arguments stay null, which CP_UTF8
  // requires.
  int n = WideCharToMultiByte(code_page, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(n, '\0');
  WideCharToMultiByte(code_page, 0, text, length, out.data(), n, nullptr, nullptr);
  return out;
}

// String resources live in blocks of 16 counted strings; reading the block directly has no length limit.
int LoadResourceString(HINSTANCE module, UINT id, std::wstring& out) {
  // Blocks are numbered from 1: id 100 lies in block 100 / 16 + 1 = 7, at place 100 & 15 = 4.
  HRSRC block = FindResourceW(module, MAKEINTRESOURCEW((id >> 4) + 1), MAKEINTRESOURCEW(6));
  if (!block) return 0;
  HGLOBAL loaded = LoadResource(module, block);
  const WCHAR* p = loaded ? static_cast<const WCHAR*>(LockResource(loaded)) : nullptr;
  if (!p) return 0;
  // Each string is a length followed by that many characters without a terminator, and an unused
  // place is a single 0. For id 100 this steps over four strings.
  for (UINT i = 0; i < (id & 15); ++i) p += 1 + *p;
  // An empty string and a missing one look the same here; both return 0 and leave out unchanged.
  if (*p == 0) return 0;
  out.assign(p + 1, *p);
  return 1;
}

}  // namespace afx_detail
