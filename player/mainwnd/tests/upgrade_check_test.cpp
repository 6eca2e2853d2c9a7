// The upgrade check's decisions from a description, as plain values.
#include <afx.h>

#include <gtest/gtest.h>

#include <mainwnd/upgrade_check.h>

namespace {

// The file lands in the user's temp folder under a fixed name, and CREATE_ALWAYS empties a
// leftover from an earlier run. The bytes go out as given, with no byte order mark or terminator,
// so the text literal is exactly what the parser reads. The caller gets the path back and deletes
// the file.
CString WriteIni(const char* name, const std::string& text) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const CString path = CString(temp) + CString(name);
  HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(f, text.data(), DWORD(text.size()), &written, nullptr);
  CloseHandle(f);
  return path;
}

}  // namespace

TEST(UpgradeCheck, TheDescriptionIsOneTableAndTheFirstSectionWins) {
  const CString path = WriteIni("orvalon_upgrade_table.ini",
                                "[info]\r\nserial_number=20\r\ndefault=http://x/full.zip\r\n[other]\r\nserial_number=99\r\n"
                                "12=http://x/from12.zip\r\n");
  UpgradeIni ini;
  ASSERT_TRUE(ini.Load(path));
  // serial_number occurs in both sections, as 20 and then 99, and the first one read is kept. Key
  // 12 stands only in the second section and is still found, since Get takes no section name.
  EXPECT_EQ(ini.Get(L"serial_number"), L"20");
  EXPECT_EQ(ini.Get(L"12"), L"http://x/from12.zip");
  EXPECT_EQ(ini.Get(L"missing"), L"");
  UpgradeIni huge;
  // 300 * 1024 is 307200 bytes, which Load refuses because of its size.
  EXPECT_FALSE(huge.Load(WriteIni("orvalon_upgrade_huge.ini", std::string(300 * 1024, 'x'))));
  DeleteFileW(path);
}

TEST(UpgradeCheck, SerialsPackagesAndTheQuestion) {
  const CString path = WriteIni("orvalon_upgrade_choice.ini",
                                "[a]\r\nserial_number=20\r\nforce_upgrade=\"1 \"\r\ndefault=http://x/full.zip\r\n"
                                "12=http://x/from12.zip\r\n");
  UpgradeIni ini;
  ASSERT_TRUE(ini.Load(path));
  struct Case {
    const wchar_t* stored;
    bool upgrade, defaultPackage;
    const wchar_t* package;
  } cases[] = {
      {L"12", true, false, L"http://x/from12.zip"},
      {L"", true, true, L"http://x/full.zip"},
      {L"15", true, true, L"http://x/full.zip"},  // no entry for 15: the default package
      {L"20", false, false, L""},
      {L"25", false, false, L""},
  };
  // The description offers serial 20. A stored 12 is lower and has its own entry, so that package
  // is taken; 15 is lower without an entry and falls back to default; an equal 20 or a higher 25
  // gives no upgrade.
  for (const Case& c : cases) {
    const UpgradeChoice choice = ChooseUpgrade(ini, c.stored);
    EXPECT_EQ(choice.upgrade, c.upgrade) << CStringA(c.stored).GetString();
    // Without an upgrade the remaining fields carry no decision, so they are not checked.
    if (!c.upgrade) continue;
    EXPECT_EQ(choice.defaultPackage, c.defaultPackage) << CStringA(c.stored).GetString();
    EXPECT_EQ(choice.package, c.package);
    EXPECT_TRUE(choice.ask) << "the value ends in a blank, so it asks";
  }
  EXPECT_EQ(SerialValue(L"9"), 9);
  EXPECT_EQ(SerialValue(L"abc"), 0);
  EXPECT_EQ(SerialValue(L"99999999999999999999"), 0) << "a serial that does not fit is no upgrade";
  DeleteFileW(path);
}

TEST(UpgradeCheck, TheUpdatersParameterString) {
  // Five fields are joined by a bar. The flag true becomes 1, the program folder loses its
  // trailing backslash, and the last field loses its quotes and outer blanks while the blank
  // inside a path stays.
  EXPECT_EQ(BuildUpgraderCommandLine(L"C:\\U\\OrvalonPlayerUpgrade.ini", true, L"http://x/p.zip", L"C:\\Program Files\\OP\\",
                                     L"  \"C:\\Program Files\\OP\\OrvalonPlayer.exe\" \"D:\\a b.avi\"  "),
            L"C:\\U\\OrvalonPlayerUpgrade.ini|1|http://x/p.zip|C:\\Program Files\\OP|"
            L"HKEY_CURRENT_USER\\Software\\Maravin\\OrvalonPlayer\\Upgrade|C:\\Program Files\\OP\\OrvalonPlayer.exe D:\\a b.avi");
}

TEST(UpgradeCheck, ListedFilesStayInsideTheProgramFolder) {
  struct Case {
    const wchar_t* entry;
    bool contained;
  } cases[] = {
      {L"Upgrader.exe", true},   {L"SKIN\\bg_main.bmp", true}, {L"Upgrade/Upgrader.exe", true},
      {L"..\\..\\Windows\\x", false}, {L"a/../../b", false},      {L"C:\\Windows\\x", false},
      {L"\\Windows\\x", false},  {L"", false},                 {L"a\\\\b", false},
  };
  // An entry has to stay below the folder at its end: a/../../b goes down one level and up two,
  // which leaves it. Rooted paths, drive paths, an empty entry and a doubled separator are refused
  // as well.
  for (const Case& c : cases) EXPECT_EQ(IsContainedEntry(c.entry), c.contained) << CStringA(c.entry).GetString();
  // The list ends at the first empty entry, so c.dll after the double comma is dropped.
  const std::vector<CString> entries = ListEntries(L"a.dll,b.dll,,c.dll");
  EXPECT_EQ(entries, (std::vector<CString>{L"a.dll", L"b.dll"}));
}
