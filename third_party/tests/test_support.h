// Small helpers shared by the dependency tests.
#pragma once

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace deptest {

// The committed fixtures, as a Windows path.
inline std::wstring FixturePath(const wchar_t* name) {
  return std::wstring(ORVALON_FIXTURES) + L"\\" + name;
}

inline std::vector<uint8_t> ReadFile(const std::wstring& path) {
  std::vector<uint8_t> bytes;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return bytes;
  uint8_t buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  fclose(f);
  return bytes;
}

inline bool WriteFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// A fresh folder under the system temporary folder, removed with its files.
class TempDir {
 public:
  TempDir() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    path_ = std::wstring(base) + L"orvalon-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount());
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~TempDir() {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((path_ + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((path_ + L"\\" + fd.cFileName).c_str());
      } while (FindNextFileW(h, &fd));
      FindClose(h);
    }
    RemoveDirectoryW(path_.c_str());
  }
  std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

// Frequency of a tone from its rising zero crossings over [first, first + count).
template <typename Sample>
double ToneFrequency(const std::vector<Sample>& s, size_t first, size_t count, size_t stride, double rate) {
  int rises = 0;
  size_t firstRise = 0, lastRise = 0;
  for (size_t i = first + 1; i < first + count && i * stride < s.size(); ++i) {
    if (s[(i - 1) * stride] < 0 && s[i * stride] >= 0) {
      if (rises == 0) firstRise = i;
      lastRise = i;
      ++rises;
    }
  }
  if (rises < 2) return 0;
  return (rises - 1) * rate / double(lastRise - firstRise);
}

// UTF-8 of a wide string, for libraries that take UTF-8 paths.
inline std::string Utf8(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
  return s;
}

}  // namespace deptest
