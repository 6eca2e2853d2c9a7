/*
 * Loads whole fixture files from the directory compiled into the tests and copies their bytes into
 * typed sample vectors for comparison. A file that cannot be opened or read whole gives an empty
 * vector, which MatchesReference reports as a missing reference.
 */
#include "fixture_files.h"

#include <windows.h>

#include <cstring>

namespace audiotest {

std::wstring FixturePath(const char* name) {
  std::wstring path = ORVALON_AUDIO_FIXTURES L"\\";
  for (const char* c = name; *c; ++c) path += wchar_t(*c);
  return path;
}

std::vector<uint8_t> ReadFixture(const std::string& name) {
  std::vector<uint8_t> bytes;
  HANDLE file =
      CreateFileW(FixturePath(name.c_str()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size;
  // Below 256 MiB, the casts to size_t and DWORD lose nothing.
  if (GetFileSizeEx(file, &size) && size.QuadPart < (1 << 28)) {
    bytes.resize(size_t(size.QuadPart));
    DWORD read = 0;
    // A short read empties the result, so a partial file never passes for a whole one.
    if (!ReadFile(file, bytes.data(), DWORD(bytes.size()), &read, nullptr) || read != bytes.size()) bytes.clear();
  }
  CloseHandle(file);
  return bytes;
}

template <class T>
std::vector<T> Samples(const std::string& name) {
  std::vector<uint8_t> bytes = ReadFixture(name);
  // Bytes short of a whole sample are dropped: 10 bytes give two floats.
  std::vector<T> samples(bytes.size() / sizeof(T));
  if (!samples.empty()) memcpy(samples.data(), bytes.data(), samples.size() * sizeof(T));
  return samples;
}

std::vector<float> ReferenceFloats(const char* name) {
  return Samples<float>(std::string(name) + ".f32");
}
std::vector<int16_t> ReferenceShorts(const char* name) {
  return Samples<int16_t>(std::string(name) + ".s16");
}

}  // namespace audiotest
