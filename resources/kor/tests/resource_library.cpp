#include "resource_library.h"

#include <gtest/gtest.h>

HMODULE KorResourceLibrary() {
  static HMODULE module = LoadLibraryExW(KOR_RESOURCE_LIBRARY, nullptr, 0);
  return module;
}

std::wstring LoadKorString(UINT id) {
  const wchar_t* text = nullptr;
  // A zero buffer size asks for a pointer into the resource itself, so texts of any length come out whole.
  int length = LoadStringW(KorResourceLibrary(), id, reinterpret_cast<LPWSTR>(&text), 0);
  return length > 0 ? std::wstring(text, length) : std::wstring();
}

TEST(KorResourceLibrary, LoadsByPath) {
  ASSERT_NE(KorResourceLibrary(), nullptr) << "error " << GetLastError();
}
