// The registry helper on keys it may only read, and the typed reads on a root other than the current
// user's hive.
#include <afx.h>
#include <afx_gtest.h>
#include <gtest/gtest.h>
#include <app/core/jregistry.h>

#include "settings_registry_reads.h"

#include <aclapi.h>

namespace {

class RegistryAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_.Format(L"Software\\OrvalonTest\\registry_access_%lu", GetCurrentProcessId());
    ASSERT_TRUE(writer().WriteDWORD(L"Locked", L"Number", 7));
    ASSERT_TRUE(writer().WriteBinary(L"Locked", L"Bytes", "\x01\x02\x03", 3));
    ASSERT_TRUE(writer().WriteString(L"Locked", L"Text", L"열림"));
  }
  void TearDown() override {
    SetSectionAccess(KEY_ALL_ACCESS);
    RegDeleteTreeW(HKEY_CURRENT_USER, base_);
  }

  CJRegistry writer() const { return CJRegistry(base_, HKEY_CURRENT_USER); }

  // Gives everyone `access` to the section's key and nothing more.
  bool SetSectionAccess(DWORD access) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, base_ + L"\\Locked", 0, WRITE_DAC, &key) != ERROR_SUCCESS) return false;
    EXPLICIT_ACCESSW grant{};
    BuildExplicitAccessWithNameW(&grant, const_cast<LPWSTR>(L"EVERYONE"), access, SET_ACCESS, NO_INHERITANCE);
    PACL acl = nullptr;
    bool set = SetEntriesInAclW(1, &grant, nullptr, &acl) == ERROR_SUCCESS &&
               SetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, acl, nullptr) == ERROR_SUCCESS;
    LocalFree(acl);
    RegCloseKey(key);
    return set;
  }

  CString base_;
};

TEST_F(RegistryAccessTest, AKeyThatMayOnlyBeReadIsReadAllTheSame) {
  // Reading stays allowed, and so does changing the access again for the clean-up.
  ASSERT_TRUE(SetSectionAccess(KEY_READ | WRITE_DAC | DELETE));
  HKEY key = nullptr;
  ASSERT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, base_ + L"\\Locked", 0, KEY_READ | KEY_WRITE, &key), ERROR_SUCCESS)
      << "the key can still be written";

  CJRegistry registry(base_, HKEY_CURRENT_USER);
  EXPECT_EQ(registry.ReadDWORD(L"Locked", L"Number", 0), 7u);
  BYTE bytes[8] = {};
  EXPECT_TRUE(registry.ReadBinary(L"Locked", L"Bytes", bytes, sizeof bytes));
  EXPECT_EQ(bytes[2], 3);
  EXPECT_EQ(registry.ReadString(L"Locked", L"Text", L""), L"열림");
  // Writing is what the key refuses.
  EXPECT_FALSE(registry.WriteDWORD(L"Locked", L"Number", 8));
}

TEST_F(RegistryAccessTest, TypedReadsLookBelowTheRegistrysOwnRoot) {
  // The same base path below another root: nothing of it exists in the current user's hive itself.
  HKEY root = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, base_, 0, KEY_READ | KEY_WRITE, &root), ERROR_SUCCESS);
  CJRegistry registry(L"Locked", root);
  EXPECT_EQ(StoredValueType(registry, L"Inner", L"Number"), static_cast<DWORD>(REG_NONE));
  ASSERT_TRUE(registry.WriteDWORD(L"Inner", L"Number", 9));
  ASSERT_TRUE(registry.WriteBinary(L"Inner", L"Bytes", "\x01\x02\x03", 3));
  EXPECT_EQ(StoredValueType(registry, L"Inner", L"Number"), static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(StoredValueType(registry, L"Inner", L"Bytes"), static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(StoredValueSize(registry, L"Inner", L"Bytes"), 3u);
  BYTE bytes[8] = {};
  EXPECT_TRUE(ReadBinaryValue(registry, L"Inner", L"Bytes", bytes, sizeof bytes));
  EXPECT_EQ(ReadTextValue(registry, L"Inner", L"Number", L"default"), L"default");
  RegCloseKey(root);
}

}  // namespace
