/*
 * Checks what the upgrader application does with its command line: which program it starts again,
 * which serial and address it records, and when it sees no upgrade. The fixture replaces the
 * system interface with one that only records, writes a description file, and feeds command lines
 * through Parse. That line holds the description path, the default flag, the package address, the
 * install folder, the registry path, the program and its arguments, separated by bars. Results are
 * read from the recorded commands, the application's getters and the registry.
 */
#include <afx_gtest.h>
#include <gtest/gtest.h>
#include <updater/upgrade_registry_key.h>
#include <updater/upgrader_app.h>
#include <updater/upgrader_system.h>

#include "test_package_signer.h"
#include "test_temp_folder.h"

namespace {

const wchar_t kKeyPath[] = L"HKEY_CURRENT_USER\\Software\\Maravin\\UpgraderAppTest";

// Starting a program only notes the command line. The other calls touch nothing: waiting for a
// program reports success, while retrying on locked files and ending a process are declined.
class RecordingSystem : public IUpgraderSystem {
 public:
  bool StartDetached(const CString& commandLine) override {
    started.push_back(commandLine);
    return true;
  }
  bool RunAndWait(const CString&) override { return true; }
  bool AskRetryLocked(CWnd*, LockingListMode, const std::vector<CString>&) override { return false; }
  bool EndProcess(DWORD) override { return false; }
  std::vector<CString> started;
};

class UpgraderApp : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpgraderSystem(&m_system);
    m_ini = m_folder.Path() + L"\\new.ini";
    ASSERT_TRUE(WriteBytes(m_ini,
                           "[a]\r\nserial_number=14\r\nini_url=http://h/new.ini\r\n14_description=http://h/14.txt\r\n"
                           "default_serial_number=3\r\ndefault_ini_url=http://h/default.ini\r\n"
                           "default_description=http://h/default.txt\r\n"));
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Maravin\\UpgraderAppTest");
  }
  void TearDown() override {
    // The replacement is a member of this fixture, so it is unhooked before the fixture goes away.
    SetUpgraderSystem(nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Maravin\\UpgraderAppTest");
  }
  void Parse(const CString& line) {
    // m_lpCmdLine points into this string's buffer, so the text is kept in a member instead of the
    // caller's temporary.
    m_line = line;
    m_app.m_lpCmdLine = const_cast<LPWSTR>(m_line.GetString());
    m_app.ParseCommandLine();
  }
  RecordingSystem m_system;
  TestTempFolder m_folder;
  CString m_ini, m_line;
  CUpgraderApp m_app;
};

// With no arguments the player is started only after a ZIP package; with arguments it is started
// either way. A program path with blanks gets quotes, and bars after the first one belong to the
// arguments.
TEST_F(UpgraderApp, RelaunchesThePlayerAsTheFieldsSay) {
  const struct {
    const wchar_t* program_and_arguments;
    bool zip;
    const wchar_t* started;  // null: nothing is started
  } cases[] = {
      {L"C:\\Orvalon\\OrvalonPlayer.exe", true, L"C:\\Orvalon\\OrvalonPlayer.exe"},
      {L"C:\\Orvalon\\OrvalonPlayer.exe", false, nullptr},
      {L"C:\\Orvalon\\OrvalonPlayer.exe|/play|x", false, L"C:\\Orvalon\\OrvalonPlayer.exe /play|x"},
      {L"C:\\Program Files\\Orvalon\\OrvalonPlayer.exe|a.avi", true,
       L"\"C:\\Program Files\\Orvalon\\OrvalonPlayer.exe\" a.avi"},
      {L"", true, nullptr},
  };
  for (const auto& c : cases) {
    m_system.started.clear();
    Parse(m_ini + L"|0|http://h/p.zip|C:\\Orvalon|" + kKeyPath + L"|" + c.program_and_arguments);
    m_app.Relaunch(c.zip);
    SCOPED_TRACE(CString(c.program_and_arguments).ToUtf8().GetString());
    if (!c.started) {
      EXPECT_TRUE(m_system.started.empty());
    } else {
      // This has to stop the test on a wrong count, since the next line reads the first element.
      ASSERT_EQ(m_system.started.size(), 1u);
      EXPECT_EQ(m_system.started[0], c.started);
    }
  }
}

// The flag picks the set of keys. With 0 the serial is 14, and that number also names the
// description key, "14_description"; with 1 the three keys starting with "default_" are used. The
// second write must replace the values of the first.
TEST_F(UpgraderApp, RecordsTheSerialOfTheChosenPackage) {
  const UpgradeRegistryKey key(kKeyPath);
  Parse(m_ini + L"|0|http://h/p.zip|C:\\Orvalon|" + kKeyPath + L"|prog");
  EXPECT_TRUE(m_app.HasValidSerial());
  EXPECT_EQ(m_app.GetDescriptionAddress(), L"http://h/14.txt");
  m_app.WriteInstalledPackage();
  EXPECT_EQ(key.Read(L"serial_number"), L"14");
  EXPECT_EQ(key.Read(L"ini_url"), L"http://h/new.ini");

  Parse(m_ini + L"|1|http://h/p.zip|C:\\Orvalon|" + kKeyPath + L"|prog");
  EXPECT_EQ(m_app.GetDescriptionAddress(), L"http://h/default.txt");
  m_app.WriteInstalledPackage();
  EXPECT_EQ(key.Read(L"serial_number"), L"3");
  EXPECT_EQ(key.Read(L"ini_url"), L"http://h/default.ini");
}

// The same application object parses each line, so a serial accepted or read earlier must not
// carry over. "12345678901" is refused because it has more than nine digits.
TEST_F(UpgraderApp, ADescriptionWithoutAUsableSerialIsNoUpgrade) {
  for (const char* serial : {"", "abc", "0", "12345678901"}) {
    ASSERT_TRUE(WriteBytes(m_ini, std::string("[a]\r\nserial_number=") + serial + "\r\n"));
    Parse(m_ini + L"|0|http://h/p.zip|C:\\Orvalon|" + kKeyPath + L"|prog");
    EXPECT_FALSE(m_app.HasValidSerial()) << serial;
  }
  // Without a description path there are no values at all, not even those of the file parsed just
  // before. The CString is needed because two plain wide strings cannot be added.
  Parse(CString(L"|0|http://h/p.zip|C:\\Orvalon|") + kKeyPath + L"|prog");
  EXPECT_FALSE(m_app.HasValidSerial());
  EXPECT_EQ(m_app.GetIniValue(L"serial_number"), L"");
}

}  // namespace
