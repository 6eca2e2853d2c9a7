/*
 * Checks how the upgrade description is read and how the registry key that holds the installed
 * state is named and used. The first three tests cover the INI reader and the serial number
 * parser: merging, size limits and number format. The last two cover the registry path, first how
 * it is split and then reading and writing under the current user's hive.
 */
#include <afx_gtest.h>
#include <gtest/gtest.h>
#include <app/core/upgrade_ini.h>
#include <updater/upgrade_registry_key.h>

#include "test_package_signer.h"
#include "test_temp_folder.h"

namespace {

// Sections play no part in the lookup: serial_number stays 12 because the first section has it
// already, while block_launch is found although only the second section has it.
TEST(UpgradeIni, MergesTheSectionsAndTheFirstKeyWins) {
  TestTempFolder folder;
  const CString path = folder.Path() + L"\\new.ini";
  ASSERT_TRUE(WriteBytes(path,
                         "[upgrade]\r\nserial_number=12\r\nforce_upgrade=1\r\n"
                         "[other]\r\nserial_number=99\r\nblock_launch=1\r\nKey=upper\r\n"));
  UpgradeIni ini;
  ini.Load(path);
  EXPECT_EQ(ini.Get(L"serial_number"), L"12");
  EXPECT_EQ(ini.Get(L"force_upgrade"), L"1");
  EXPECT_EQ(ini.Get(L"block_launch"), L"1");
  EXPECT_EQ(ini.Get(L"key"), L"");  // keys are compared exactly
  EXPECT_EQ(ini.Get(L"missing"), L"");
}

TEST(UpgradeIni, AServerCannotMakeItLarge) {
  TestTempFolder folder;
  const CString path = folder.Path() + L"\\new.ini";
  ASSERT_TRUE(WriteBytes(path, "[a]\r\nserial_number=" + std::string(5000, '7') + "\r\n"));
  UpgradeIni ini;
  ini.Load(path);
  EXPECT_LE(ini.Get(L"serial_number").GetLength(), int(UpgradeIni::kMaxListChars));

  // The run of blanks alone is as long as the limit, so the file exceeds it. The serial stands at
  // its very start and still reads as empty: such a file is dropped as a whole, not cut off, and
  // nothing from the previous Load remains.
  ASSERT_TRUE(WriteBytes(path, "[a]\r\nserial_number=5\r\n;" + std::string(UpgradeIni::kMaxFileBytes, ' ') + "\r\n"));
  ini.Load(path);
  EXPECT_EQ(ini.Get(L"serial_number"), L"");
  ini.Load(folder.Path() + L"\\missing.ini");
  EXPECT_EQ(ini.Get(L"serial_number"), L"");
}

// At most nine digits are taken: 1234567890 would fit an unsigned long but has ten. Leading zeros
// are allowed, while signs, blanks, prefixes and trailing letters are not.
TEST(UpgradeIni, ASerialIsADecimalNumberAboveZero) {
  const struct {
    const wchar_t* text;
    bool parses;
    unsigned long value;
  } cases[] = {
      {L"12", true, 12}, {L"000000007", true, 7}, {L"999999999", true, 999999999}, {L"0", false, 0},
      {L"", false, 0},   {L"1234567890", false, 0}, {L"12a", false, 0},   {L"-3", false, 0},
      {L" 12", false, 0}, {L"0x10", false, 0},
  };
  for (const auto& c : cases) {
    unsigned long value = 0;
    EXPECT_EQ(ParseSerial(c.text, value), c.parses) << CString(c.text).ToUtf8().GetString();
    if (c.parses) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// The root names are matched exactly, case included; anything else gives a null root and an empty
// sub-key.
TEST(UpgradeRegistryKey, OnlyTheTwoRootsNameAKey) {
  const struct {
    const wchar_t* path;
    HKEY root;
    const wchar_t* subKey;
  } cases[] = {
      {L"HKEY_CURRENT_USER\\Software\\Maravin\\OrvalonPlayer\\Upgrade", HKEY_CURRENT_USER,
       L"Software\\Maravin\\OrvalonPlayer\\Upgrade"},
      {L"HKEY_LOCAL_MACHINE\\Software\\X", HKEY_LOCAL_MACHINE, L"Software\\X"},
      {L"HKEY_CLASSES_ROOT\\Software\\X", nullptr, L""},
      {L"hkey_current_user\\Software\\X", nullptr, L""},
      {L"", nullptr, L""},
  };
  for (const auto& c : cases) {
    const UpgradeRegistryKey key(c.path);
    EXPECT_EQ(key.Root(), c.root) << CString(c.path).ToUtf8().GetString();
    EXPECT_EQ(key.SubKey(), CString(c.subKey));
  }
}

TEST(UpgradeRegistryKey, WritesAndReadsStrings) {
  const wchar_t kPath[] = L"HKEY_CURRENT_USER\\Software\\Maravin\\UpgraderTest";
  // A run that was broken off may have left the key behind, and the first Read below expects it to
  // be missing.
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Maravin\\UpgraderTest");
  const UpgradeRegistryKey key(kPath);
  EXPECT_EQ(key.Read(L"description"), L"");
  key.Write(L"description", L"0");
  EXPECT_EQ(key.Read(L"description"), L"0");
  // A value stored as empty and a value that does not exist both read as an empty string.
  key.Write(L"serial_number", L"");
  EXPECT_EQ(key.Read(L"serial_number"), L"");
  UpgradeRegistryKey(L"HKEY_USERS\\x").Write(L"description", L"1");  // ignored
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Maravin\\UpgraderTest");
}

}  // namespace
