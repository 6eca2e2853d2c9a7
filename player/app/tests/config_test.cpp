// The configuration object, program paths and the start-up helpers that are pure functions.
#include <afx.h>
#include <afx_gtest.h>
#include <gtest/gtest.h>
#include <app/core/orvalon_config.h>
#include <app/orvalon_player_app.h>
#include <app/core/program_paths.h>
#include <app/core/text_helpers.h>

namespace {

// Fills the record by hand so the detection can be tested for systems other than the one running.
// The zeroed struct matters: wcsncpy copies at most 127 characters into the 128-character
// szCSDVersion, so the last one stays a terminator.
OSVERSIONINFOW Version(DWORD major, DWORD minor, DWORD build, DWORD platform, const wchar_t* csd) {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  info.dwMajorVersion = major;
  info.dwMinorVersion = minor;
  info.dwBuildNumber = build;
  info.dwPlatformId = platform;
  wcsncpy(info.szCSDVersion, csd, 127);
  return info;
}

// Each row is one record and the values expected from it. For the Windows 9x rows only the low
// word of the build number counts: 0x040A08AE has the low word 0x08AE, which is 2222, so the
// version reads 4.10.2222; likewise 0x0457 gives 1111 and 0x0BB8 gives 3000. The 9x service-pack
// letter is matched without its surrounding blanks, so " a " becomes SE.
TEST(Config, OperatingSystemKindFromTheVersionRecord) {
  const DWORD nt = VER_PLATFORM_WIN32_NT, win9x = VER_PLATFORM_WIN32_WINDOWS;
  struct Case {
    OSVERSIONINFOW info;
    const wchar_t* name;
    int kind;
    // Expected 1 for the NT rows of major version 5 and 6, even for 5.7 whose kind is unknown, and
    // 0 for 4.x, 3.51 and 10.0.
    int nt5;
    // Empty for NT 3.51 and for the systems that are not recognised, although their records carry
    // numbers.
    const wchar_t* version;
    // Differs from the record's text where the detection drops it: NT 4 and 6.1 are given a
    // service pack but report none.
    const wchar_t* service_pack;
  } cases[] = {
      {Version(5, 1, 2600, nt, L"Service Pack 2"), L"WINXP", kOsWinXP, 1, L"5.1.2600", L"Service Pack 2"},
      {Version(4, 10, 0x040A08AE, win9x, L" a "), L"WIN98", kOsWin98, 0, L"4.10.2222", L"SE"},
      {Version(4, 10, 1998, win9x, L" b "), L"WIN98", kOsWin98, 0, L"4.10.1998", L"B"},
      {Version(4, 0, 0x04000457, win9x, L"C"), L"WIN95", kOsWin95, 0, L"4.0.1111", L"OSR2"},
      {Version(4, 0, 1381, nt, L"Service Pack 6"), L"WINNT4", kOsWinNT4, 0, L"4.0.1381", L""},
      {Version(4, 90, 0x045A0BB8, win9x, L" "), L"WINME", kOsWinMe, 0, L"4.90.3000", L""},
      {Version(3, 51, 1057, nt, L"x"), L"WINNT351", kOsWinNT351, 0, L"", L""},
      {Version(5, 0, 2195, nt, L"Service Pack 4"), L"WIN2000", kOsWin2000, 1, L"5.0.2195", L"Service Pack 4"},
      {Version(5, 2, 3790, nt, L""), L"WIN2003", kOsWin2003, 1, L"5.2.3790", L""},
      {Version(6, 1, 7601, nt, L"Service Pack 1"), L"WINVISTA", kOsWinVista, 1, L"6.1.7601", L""},
      {Version(5, 7, 1, nt, L"x"), L"", kOsUnknown, 1, L"", L""},  // undetected minor version
      {Version(4, 3, 1, nt, L"x"), L"", kOsUnknown, 0, L"", L""},
      {Version(10, 0, 19041, nt, L""), L"UNKNOWNOS", kOsUnknown, 0, L"", L""},
  };
  for (const Case& c : cases) {
    OsDetection d = DetectOsFromVersion(c.info);
    SCOPED_TRACE(::testing::Message() << c.info.dwMajorVersion << "." << c.info.dwMinorVersion);
    EXPECT_EQ(d.name, c.name);
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.nt5, c.nt5);
    EXPECT_EQ(d.version, c.version);
    EXPECT_EQ(d.service_pack, c.service_pack);
    // The separators stay even when a part is empty, so NT 3.51 gives "WINNT351  ()" with two
    // blanks and empty brackets.
    EXPECT_EQ(d.description, CString(c.name) + L" " + c.service_pack + L" (" + c.version + L")");
  }
  EXPECT_EQ(DetectOsFromVersion(Version(5, 2, 3790, nt, L"")).description, L"WIN2003  (5.2.3790)");
}

// The object is one shared instance, and Init runs before any path is asked for. Expected paths
// are built from the running test program, so the test does not depend on where it is installed.
TEST(Config, PathsByKind) {
  COrvalonConfig* config = COrvalonConfig::GetInstance();
  EXPECT_EQ(config, COrvalonConfig::GetInstance());
  config->Init();
  EXPECT_GT(config->GetOsKind(), 0);  // Wine reports a known Windows
  CString program = GetProgramFilePath();
  CString folder = GetFolderOfPath(program);
  EXPECT_EQ(config->GetPath(kConfigPathSkin), folder + L"\\SKIN");
  EXPECT_EQ(config->GetPath(kConfigPathProgramUpgrader), folder + L"\\Upgrade\\Upgrader.exe");
  EXPECT_EQ(config->GetPath(kConfigPathProgramFile), program);
  // Kinds 0 and 6 both yield the plain program folder.
  EXPECT_EQ(config->GetPath(0), folder);
  EXPECT_EQ(config->GetPath(6), folder);
  CString user_upgrade = config->GetUserUpgradeFolder();
  ASSERT_FALSE(user_upgrade.IsEmpty());
  // The tail is 30 characters: 8 for \Maravin, 14 for \OrvalonPlayer and 8 for \Upgrade. The part
  // before it depends on the user account and is not compared.
  EXPECT_EQ(user_upgrade.Right(30), L"\\Maravin\\OrvalonPlayer\\Upgrade");
  // A folder satisfies FileExists here, and it has to be present once its path has been returned;
  // the same holds for the temp folder below.
  EXPECT_TRUE(FileExists(user_upgrade));
  EXPECT_EQ(config->GetPath(kConfigPathUserUpgrader), user_upgrade + L"\\Upgrader.exe");
  CString temp = config->GetPath(kConfigPathTemp);
  EXPECT_EQ(temp.Right(14), L"\\OrvalonPlayer");
  EXPECT_TRUE(FileExists(temp));
  CString module_folder;
  ASSERT_TRUE(GetModuleFolder(module_folder));
  // This helper keeps the trailing backslash, unlike GetFolderOfPath.
  EXPECT_EQ(module_folder, folder + L"\\");
}

TEST(Config, ClassesRootProbeLeavesNoKey) {
  // The result is ignored because it depends on the rights of the account; only the absence of a
  // leftover key is checked.
  COrvalonConfig::GetInstance()->CanWriteClassesRoot();
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"{1DB723E8-C718-4f3d-B1B5-C74ABE537050}", 0, KEY_READ, &key),
            ERROR_SUCCESS);
}

TEST(Config, QueryRegistryStringKeepsTheWholeValueThatFits) {
  CString path;
  // The process id in the key name keeps test runs that overlap from sharing a key.
  path.Format(L"Software\\OrvalonTest\\query_%lu", GetCurrentProcessId());
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
  // 259 characters plus the terminator make 260, exactly the limit passed in the first query. With
  // a limit of 100 the answer is empty, not a shortened value.
  CString value(L'v', 259);
  RegSetValueExW(key, L"V", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.GetString()), 260 * sizeof(wchar_t));
  RegCloseKey(key);
  EXPECT_EQ(QueryRegistryString(HKEY_CURRENT_USER, path, L"V", 260), value);
  EXPECT_EQ(QueryRegistryString(HKEY_CURRENT_USER, path, L"V", 100), L"");  // does not fit
  EXPECT_EQ(QueryRegistryString(HKEY_CURRENT_USER, path, L"Missing", 260), L"");
  RegDeleteTreeW(HKEY_CURRENT_USER, path);
  EXPECT_EQ(QueryRegistryString(HKEY_CURRENT_USER, path, L"V", 260), L"");
}

TEST(StartupHelpers, IniProfileReplacesTheRegistryKeyWhenItHoldsData) {
  COrvalonPlayerApp app;
  // Both strings come from _wcsdup because MFC releases these two members with free; a literal
  // would break that.
  app.m_pszRegistryKey = _wcsdup(L"Maravin");
  app.m_pszProfileName = _wcsdup(L"OrvalonPlayer");
  const CString ini = GetIniPath();
  EXPECT_FALSE(COrvalonPlayerApp::HasIniProfile());
  HANDLE file = CreateFileW(ini, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(COrvalonPlayerApp::HasIniProfile());  // empty
  DWORD written = 0;
  WriteFile(file, "[x]\r\n", 5, &written, nullptr);
  // The handle was opened with share mode 0, so nobody else can open the file until it is closed.
  CloseHandle(file);
  EXPECT_TRUE(COrvalonPlayerApp::HasIniProfile());
  EXPECT_TRUE(app.UseIniProfile());
  // With a null registry key, MFC's profile functions use the file named by m_pszProfileName.
  EXPECT_EQ(app.m_pszRegistryKey, nullptr);
  EXPECT_STREQ(app.m_pszProfileName, ini);
  // A leftover file would make the first expectation of this test fail on the next run.
  DeleteFileW(ini);
}

TEST(StartupHelpers, ViewModeIniPathAndAppDataFolder) {
  EXPECT_NE(UM_PLAYLIST_UPDATE, 0u);
  // Windows returns the same number for the same string throughout a session, so equality proves
  // the exact text that was registered.
  EXPECT_EQ(UM_PLAYLIST_UPDATE, RegisterWindowMessageW(L"UM_PLAYLIST_UPDATE-{A20F831D-A0B7-47a7-BD4D-82DF45DB3507}"));
  EXPECT_EQ(PlayerViewModeFromRunMode(3), 3);
  EXPECT_EQ(PlayerViewModeFromRunMode(2), 2);
  for (int other : {0, 1, 4, -1}) EXPECT_EQ(PlayerViewModeFromRunMode(other), 1);
  CString program = GetProgramFilePath();
  // Left keeps everything up to and including the last dot, so "C:\bin\tests.exe" becomes
  // "C:\bin\tests.ini".
  EXPECT_EQ(GetIniPath(), program.Left(program.ReverseFind(L'.') + 1) + L"ini");
  CString folder;
  ASSERT_TRUE(COrvalonPlayerApp::GetAppDataFolder(folder));
  EXPECT_EQ(folder.Right(14), L"\\OrvalonPlayer");
}

}  // namespace
