// The registry helper on a scratch key of the current user.
#include <afx.h>
#include <afx_gtest.h>
#include <gtest/gtest.h>
#include <app/core/jregistry.h>

#include <string>

namespace {

// The process id in the scratch key's name keeps test programs running at the same time out of
// each other's values. The tree is removed after each test, so every test starts without keys.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { base_.Format(L"Software\\OrvalonTest\\registry_%lu", GetCurrentProcessId()); }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, base_); }

  // Type and size of a stored value, or REG_NONE when it is missing.
  DWORD StoredType(const CString& section, const CString& name, DWORD* size) {
    DWORD type = REG_NONE;
    *size = 0;
    // With no data buffer the call reports only type and size. The flags accept every type and
    // leave environment variables in the text unexpanded.
    RegGetValueW(HKEY_CURRENT_USER, base_ + L"\\" + section, name, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, size);
    return type;
  }
  // A key that cannot be opened for reading counts as missing.
  bool KeyExists(const CString& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, base_ + L"\\" + path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  CString base_;
};

TEST_F(RegistryTest, ReadsFallBackToTheCallersDefault) {
  CJRegistry registry(base_, HKEY_CURRENT_USER);
  ASSERT_TRUE(registry.WriteString(L"Section", L"Text", L"5"));
  ASSERT_TRUE(registry.WriteDWORD(L"Section", L"Number", 7));
  // The number 7 is stored as the bytes 07 00 00 00. Read as UTF-16 these are the character 7 and
  // a terminator, hence the text "\x7" in the second case.
  struct Case {
    const wchar_t* section;
    const wchar_t* name;
    const wchar_t* text;  // expected ReadString with default "dflt"
    DWORD number;         // expected ReadDWORD with default 99
  } cases[] = {
      {L"Section", L"Text", L"5", 99},        // REG_SZ "5" is not a number
      {L"Section", L"Number", L"\x7", 7},     // the string read does not check the type
      {L"Section", L"Missing", L"dflt", 99},  // the key exists, the value not
      {L"Nowhere", L"Text", L"dflt", 99},     // no such key
      {L"Section", L"   ", L"dflt", 99},      // blank value name
      {L" \t ", L"Text", L"dflt", 99},        // blank section
      {L"", L"Text", L"dflt", 99},
  };
  for (const Case& c : cases) {
    // The brackets make blank names visible in a failure message.
    SCOPED_TRACE(std::wstring(L"[") + c.section + L"][" + c.name + L"]");
    EXPECT_EQ(registry.ReadString(c.section, c.name, L"dflt"), c.text);
    EXPECT_EQ(registry.ReadDWORD(c.section, c.name, 99), c.number);
  }
}

// Blank means empty or made of white space. Reads, writes and deletions all have to refuse such a
// name.
TEST_F(RegistryTest, BlankNamesWriteNothing) {
  CJRegistry registry(base_, HKEY_CURRENT_USER);
  BYTE data[2] = {1, 2};
  EXPECT_FALSE(registry.WriteString(L"Blank", L"   ", L"x"));
  EXPECT_FALSE(registry.WriteDWORD(L"Blank", L"   ", 1));
  EXPECT_FALSE(registry.WriteBinary(L"Blank", L"   ", data, 2));
  EXPECT_FALSE(registry.WriteDWORD(L"   ", L"Name", 1));
  EXPECT_FALSE(registry.ReadBinary(L"Blank", L"   ", data, 2));
  EXPECT_FALSE(registry.DeleteKey(L"  "));
  // The refused writes may not leave an empty key behind, so the value name has to be checked
  // before the section's key is created.
  EXPECT_FALSE(KeyExists(L"Blank"));
}

// A base path may come with or without its final backslash. Writing through one object and reading
// through the other shows that both reach the same key, beyond their texts being equal. An empty
// base path becomes a single backslash.
TEST_F(RegistryTest, BothBasePathSpellingsAddressTheSameKeys) {
  CJRegistry plain(base_, HKEY_CURRENT_USER);
  CJRegistry slashed(base_ + L"\\", HKEY_CURRENT_USER);
  EXPECT_EQ(plain.GetBasePath(), slashed.GetBasePath());
  ASSERT_TRUE(plain.WriteDWORD(L"Shared", L"Value", 42));
  EXPECT_EQ(slashed.ReadDWORD(L"Shared", L"Value", 0), 42u);
  EXPECT_EQ(CJRegistry(L"", HKEY_CURRENT_USER).GetBasePath(), L"\\");
}

TEST_F(RegistryTest, StringsAreStoredWithTheirTerminator) {
  CJRegistry registry(base_, HKEY_CURRENT_USER);
  DWORD size = 0;
  // Empty text still stores its terminator, 2 bytes in all. The two Korean characters below take 2
  // * 2 + 2 = 6 bytes.
  ASSERT_TRUE(registry.WriteString(L"Strings", L"Empty", L""));
  EXPECT_EQ(StoredType(L"Strings", L"Empty", &size), static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(registry.ReadString(L"Strings", L"Empty", L"dflt"), L"");
  ASSERT_TRUE(registry.WriteString(L"Strings", L"Korean", L"한글"));
  StoredType(L"Strings", L"Korean", &size);
  EXPECT_EQ(size, 6u);
  // A null pointer is refused and not stored as empty text.
  EXPECT_FALSE(registry.WriteString(L"Strings", L"Null", nullptr));

  // The read buffer holds 10,240 bytes: 5,119 characters and the terminator fit, one more does not.
  CString fits(L'x', 5119), too_long(L'y', 5120);
  ASSERT_TRUE(registry.WriteString(L"Strings", L"Fits", fits));
  // Writing has no such limit: the long text is stored, and only reading it back falls to the
  // default.
  ASSERT_TRUE(registry.WriteString(L"Strings", L"TooLong", too_long));
  EXPECT_EQ(registry.ReadString(L"Strings", L"Fits", L"dflt"), fits);
  EXPECT_EQ(registry.ReadString(L"Strings", L"TooLong", L"dflt"), L"dflt");
}

TEST_F(RegistryTest, BinaryValuesNeedAtLeastOneByte) {
  CJRegistry registry(base_, HKEY_CURRENT_USER);
  BYTE data[4] = {1, 2, 3, 4}, read[8] = {};
  ASSERT_TRUE(registry.WriteBinary(L"Bin", L"Four", data, 4));
  EXPECT_TRUE(registry.ReadBinary(L"Bin", L"Four", read, sizeof(read)));
  EXPECT_EQ(memcmp(read, data, 4), 0);
  // Storing no bytes succeeds, yet reading them back fails, so a caller cannot tell an empty value
  // from a missing one.
  ASSERT_TRUE(registry.WriteBinary(L"Bin", L"None", data, 0));
  EXPECT_FALSE(registry.ReadBinary(L"Bin", L"None", read, sizeof(read)));
  // Four stored bytes do not fit into two, and the read fails as a whole; a partial result does
  // not count as success.
  EXPECT_FALSE(registry.ReadBinary(L"Bin", L"Four", read, 2));  // does not fit
  EXPECT_FALSE(registry.ReadBinary(L"Bin", L"Missing", read, sizeof(read)));
}

TEST_F(RegistryTest, DeleteKeyRemovesTheWholeTree) {
  CJRegistry registry(base_, HKEY_CURRENT_USER);
  ASSERT_TRUE(registry.WriteDWORD(L"Tree", L"Top", 1));
  ASSERT_TRUE(registry.WriteDWORD(L"Tree\\Child", L"Mid", 2));
  // The depth matters: RegDeleteKey refuses a key that still has subkeys, so the deletion has to
  // work through the whole tree.
  ASSERT_TRUE(registry.WriteDWORD(L"Tree\\Child\\Grandchild", L"Deep", 3));
  ASSERT_TRUE(registry.WriteDWORD(L"Tree\\Sibling", L"Side", 4));
  // A neighbour of the deleted key, to show that nothing outside the named tree is touched.
  ASSERT_TRUE(registry.WriteDWORD(L"Keep", L"Other", 5));
  EXPECT_TRUE(registry.DeleteKey(L"Tree"));
  EXPECT_FALSE(KeyExists(L"Tree"));
  EXPECT_TRUE(KeyExists(L"Keep"));
  // Success means that something was deleted, so a second call on the same key fails, just like
  // one on a key that never existed.
  EXPECT_FALSE(registry.DeleteKey(L"Tree"));
  EXPECT_FALSE(registry.DeleteKey(L"NeverThere"));
}

}  // namespace
