// The codec folders the decoder tests register in the Wine prefix's
// HKEY_CLASSES_ROOT for the time of a test, and the fake codec libraries' logs.
#pragma once

#include "fakes/fake_codec_log.h"

#include <windows.h>

#include <string>

namespace rm_test {

inline const wchar_t* const kHelixKey = L"Helix\\HelixSDK\\10.0\\Preferences\\DT_Codecs";
inline const wchar_t* const kRealNetworksKey = L"Software\\RealNetworks\\Preferences\\DT_Codecs";

// Sets the default value of each key to its folder (none for an empty one) and removes both afterwards.
class ScopedCodecFolders {
 public:
  ScopedCodecFolders(const std::wstring& helix, const std::wstring& realNetworks) {
    Set(kHelixKey, helix);
    Set(kRealNetworksKey, realNetworks);
  }
  ~ScopedCodecFolders() {
    RegDeleteKeyW(HKEY_CLASSES_ROOT, kHelixKey);
    RegDeleteKeyW(HKEY_CLASSES_ROOT, kRealNetworksKey);
  }
  ScopedCodecFolders(const ScopedCodecFolders&) = delete;
  ScopedCodecFolders& operator=(const ScopedCodecFolders&) = delete;

 private:
  static void Set(const wchar_t* key, const std::wstring& folder) {
    RegDeleteKeyW(HKEY_CLASSES_ROOT, key);
    if (folder.empty()) return;
    HKEY k;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
      return;
    RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   DWORD((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
  }
};

// The log of a fake library in the folder, which stays loaded for the rest of the process so that its
// log outlives the decoders that use it; null when it cannot be loaded.
template <class Log>
Log* FakeLog(const wchar_t* dll, const char* exportName) {
  HMODULE m = LoadLibraryW((std::wstring(FAKE_CODEC_DIR) + L"\\" + dll).c_str());
  if (!m) return nullptr;
  auto f = reinterpret_cast<Log* (WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(m, exportName)));
  return f ? f() : nullptr;
}

}  // namespace rm_test
