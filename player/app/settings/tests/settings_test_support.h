// A scratch registry key of the current user with the resource library bound, for settings tests.
#pragma once

#include <afx.h>
#include <gtest/gtest.h>
#include <app/core/jregistry.h>
#include <kor_resource_ids.h>
#include <app/settings/player_settings.h>

#include <vector>

// Each test gets its own registry subtree and MFC's resource lookup for as long as it runs. The
// helpers below reach the registry through the Windows API, so a test can check what the settings
// code stored without going through CJRegistry.
class SettingsKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and fixture address keep test processes running side by side out of each other's
    // keys.
    base_.Format(L"Software\\OrvalonTest\\settings_%lu_%p", GetCurrentProcessId(), static_cast<void*>(this));
    library_ = LoadLibraryExW(ORVALON_BIN L"\\OrvalonPlayerResDLL_KOR.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(library_, nullptr);
    previous_ = AfxGetResourceHandle();
    AfxSetResourceHandle(library_);
    // Name reads from the bound resource library, so this has to follow AfxSetResourceHandle.
    section_ = Name(IDS_CFG_SECTION);
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, base_);
    // The old handle goes back before the library is freed, so MFC never points at an unloaded
    // module.
    AfxSetResourceHandle(previous_);
    if (library_) FreeLibrary(library_);
  }

  static CString Name(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
  }
  CJRegistry Registry() const { return CJRegistry(base_, HKEY_CURRENT_USER); }
  void Use(COrvalonPlayerAppSettings& s) const { s.RegistryBasePath = base_; }

  // REG_NONE with size 0 means the value could not be read. RRF_NOEXPAND keeps a REG_EXPAND_SZ
  // value reported as that type, not as REG_SZ.
  DWORD Type(const CString& section, const CString& name, DWORD* size = nullptr) const {
    DWORD type = REG_NONE, bytes = 0;
    if (size) *size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, base_ + L"\\" + section, name, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr,
                     &bytes) != ERROR_SUCCESS)
      return REG_NONE;
    if (size) *size = bytes;
    return type;
  }
  // Asks Type for the size first, then reads. A missing value and one with no data both come back
  // as an empty vector.
  std::vector<BYTE> Raw(const CString& section, const CString& name) const {
    DWORD size = 0;
    if (Type(section, name, &size) == REG_NONE) return {};
    std::vector<BYTE> data(size);
    RegGetValueW(HKEY_CURRENT_USER, base_ + L"\\" + section, name, RRF_RT_ANY | RRF_NOEXPAND, nullptr, data.data(),
                 &size);
    return data;
  }
  // Creates the section if it is absent and stores the bytes under whatever type the caller names,
  // so a test can plant mismatched data. For strings, bytes must count the terminator.
  void WriteRaw(const CString& section, const CString& name, DWORD type, const void* data, DWORD bytes) const {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, base_ + L"\\" + section, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes);
    RegCloseKey(key);
  }
  // Any failure to open the key for reading counts as absent.
  bool KeyExists(const CString& section) const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, base_ + L"\\" + section, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  CString base_;
  CString section_;
  HMODULE library_ = nullptr;
  HINSTANCE previous_ = nullptr;
};
