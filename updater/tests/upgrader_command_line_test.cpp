/*
 * Checks the text rules of the upgrader's command line with tables of inputs and expected results.
 * They cover splitting the line into its fields, telling the package kind from its address, and
 * deriving a local file name from a download address. These are pure functions of their text, so
 * no files, registry or network are involved.
 */
#include <afx_gtest.h>
#include <gtest/gtest.h>
#include <updater/upgrader_command_line.h>

namespace {

struct LineCase {
  const wchar_t* text;
  UpgraderCommandLine expected;
};

// Six bars separate seven fields, the last being the arguments, so further bars stay in it:
// "prog|-x|y|z" gives "prog" and "-x|y|z". Fields the line does not reach stay empty, and a flag
// other than "1" counts as 0.
TEST(UpgraderCommandLine, SplitsTheFieldsAtBars) {
  const LineCase cases[] = {
      {L"", {}},
      {L"C:\\up\\new.ini|1|http://h/p.zip|C:\\Orvalon|HKEY_CURRENT_USER\\Software\\Maravin\\OrvalonPlayer\\Upgrade|"
       L"C:\\Orvalon\\OrvalonPlayer.exe",
       {L"C:\\up\\new.ini", 1, L"http://h/p.zip", L"C:\\Orvalon",
        L"HKEY_CURRENT_USER\\Software\\Maravin\\OrvalonPlayer\\Upgrade", L"C:\\Orvalon\\OrvalonPlayer.exe", L""}},
      // Wrapped in quotes, as ShellExecute may hand it over.
      {L"\"\"a.ini|0|p.exe|d|r|prog\"\"", {L"a.ini", 0, L"p.exe", L"d", L"r", L"prog", L""}},
      // The arguments keep every further bar.
      {L"a.ini|1|p.zip|d|r|prog|-x|y|z", {L"a.ini", 1, L"p.zip", L"d", L"r", L"prog", L"-x|y|z"}},
      // Only exactly "1" is the default flag.
      {L"a.ini| 1|p.zip", {L"a.ini", 0, L"p.zip", L"", L"", L"", L""}},
      {L"a.ini|11|p.zip|d", {L"a.ini", 0, L"p.zip", L"d", L"", L"", L""}},
      {L"||||||", {L"", 0, L"", L"", L"", L"", L""}},
  };
  for (const LineCase& c : cases) {
    const UpgraderCommandLine line = ParseUpgraderCommandLine(c.text);
    // The failure message names the input, since the same seven checks run for each case.
    SCOPED_TRACE(CString(c.text).ToUtf8().GetString());
    EXPECT_EQ(line.iniPath, c.expected.iniPath);
    EXPECT_EQ(line.defaultFlag, c.expected.defaultFlag);
    EXPECT_EQ(line.packageAddress, c.expected.packageAddress);
    EXPECT_EQ(line.installFolder, c.expected.installFolder);
    EXPECT_EQ(line.registryPath, c.expected.registryPath);
    EXPECT_EQ(line.relaunchProgram, c.expected.relaunchProgram);
    EXPECT_EQ(line.relaunchArguments, c.expected.relaunchArguments);
  }
}

// Case and trailing blanks are ignored, so "P.ZIP" followed by two blanks is still a ZIP package.
// An address shorter than three letters is of the other kind.
TEST(UpgraderCommandLine, PackageKindIsTheLastThreeLetters) {
  const struct {
    const wchar_t* address;
    PackageKind kind;
  } cases[] = {
      {L"http://h/p.zip", PackageKind::kZip}, {L"http://h/P.ZIP  ", PackageKind::kZip},
      {L"http://h/setup.Exe", PackageKind::kExe}, {L"http://h/p.rar", PackageKind::kOther},
      {L"zi", PackageKind::kOther}, {L"", PackageKind::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(PackageKindOf(c.address), c.kind) << CString(c.address).ToUtf8().GetString();
}

// The name is what follows the last slash, without query and fragment: "package.zip?serial=3#top"
// gives "package.zip". An empty result means there is no usable name. That covers nothing after
// the slash, "..", backslashes, a drive colon, a wildcard, and a device name such as CON, which
// Windows would not treat as an ordinary file.
TEST(UpgraderCommandLine, DownloadNamesStayInTheWorkFolder) {
  const struct {
    const wchar_t* address;
    const wchar_t* name;
  } cases[] = {
      {L"http://h/a/b/package.zip", L"package.zip"},
      {L"http://h/package.zip?serial=3#top", L"package.zip"},
      {L"http://h/notes.txt", L"notes.txt"},
      {L"http://h/", L""},
      {L"http://h/..", L""},
      {L"http://h/..\\..\\evil.dll", L""},
      {L"http://h/C:evil.dll", L""},
      {L"http://h/CON", L""},
      {L"http://h/a*b", L""},
      {L"", L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DownloadFileName(c.address), CString(c.name)) << CString(c.address).ToUtf8().GetString();
}

}  // namespace
