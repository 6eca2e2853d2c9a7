// The whole upgrade: Upgrader.exe fetches a signed package and its notes from a loopback server,
// replaces the files of an install folder, records the serial and starts the player (a recording
// program) again; a package that is not the publisher's, one that would write outside its folder and
// a cut download each leave the install folder as it was.
#include <winsock2.h>

#include <afx_gtest.h>
#include <gtest/gtest.h>
#include <updater/package_signature.h>
#include <updater/upgrade_registry_key.h>

#include <map>

#include "loopback_http_server.h"
#include "test_package_signer.h"
#include "test_temp_folder.h"
#include "test_zip_writer.h"

namespace {

const wchar_t kKeyPath[] = L"HKEY_CURRENT_USER\\Software\\Maravin\\UpgraderEndToEndTest";
const wchar_t kSubKey[] = L"Software\\Maravin\\UpgraderEndToEndTest";
const char kFailedText[] = "오르발론 플레이어 업그레이드에 실패하였습니다.";

CString TestFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  CString folder = path;
  return folder.Left(folder.ReverseFind(L'\\'));
}

std::string Reply(const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The path of the request line without its query.
std::string RequestedPath(const std::string& request) {
  const size_t start = request.find(' ') + 1;
  const size_t end = request.find_first_of("? ", start);
  return request.substr(start, end - start);
}

struct UpgradeRun {
  DWORD exitCode = STILL_ACTIVE;
  bool showedFailure = false;
};

struct DialogSearch {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<DialogSearch*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || !GetDlgItem(window, 1007)) return TRUE;
  search->found = window;
  return FALSE;
}

// The main dialog of the updater process (the window with the status text).
HWND FindDialogOf(DWORD processId) {
  DialogSearch search{processId, nullptr};
  EnumWindows(MatchDialog, LPARAM(&search));
  return search.found;
}

class UpgraderEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_signer.Ready());
    const std::vector<BYTE> key = m_signer.PublicBlob();
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kPackageKeySettingKey, kPackageKeySettingValue, REG_BINARY,
                              key.data(), DWORD(key.size())),
              ERROR_SUCCESS);
    RegDeleteTreeW(HKEY_CURRENT_USER, kSubKey);
    UpgradeRegistryKey(kKeyPath).Write(L"description", L"0");

    m_player = ReadBytes(TestFolder() + L"\\updater_recording_player.exe");
    ASSERT_FALSE(m_player.empty());
    m_install = m_folder.Path() + L"\\Orvalon";
    WriteTree(m_install, {{L"OrvalonPlayer.exe", m_player}, {L"SKIN\\main.bmp", "old skin"}, {L"readme.txt", "kept"}});
    m_before = ReadTree(m_install);
    m_newPlayer = m_player + "new build";  // bytes after the image do not keep it from running
    m_package = BuildStoredZip({{"OrvalonPlayer.exe", m_newPlayer}, {"SKIN/main.bmp", "new skin"},
                                {"codecs/new.dll", "new codec"}});
    m_signature = Signature(m_package);

    m_ini = m_folder.Path() + L"\\new.ini";
    ASSERT_TRUE(WriteBytes(m_ini, "[upgrade]\r\nserial_number=15\r\nini_url=http://127.0.0.1/new.ini\r\n"
                                  "15_description=" + Narrow(m_server.Address("/notes.txt")) + "\r\n"));
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, kSubKey);
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kPackageKeySettingKey, kPackageKeySettingValue);
  }

  static std::string Narrow(const CString& text) { return text.ToUtf8().GetString(); }
  std::string Signature(const std::string& bytes) const {
    const std::vector<BYTE> signature = m_signer.Sign(bytes);
    return std::string(signature.begin(), signature.end());
  }

  std::string Serve(const std::string& request) {
    const std::string path = RequestedPath(request);
    if (path == "/pkg/package.zip") return m_cut ? Reply(m_package).substr(0, 200) : Reply(m_package);
    if (path == "/pkg/package.zip.sig") return Reply(m_signature);
    if (path == "/notes.txt") return Reply("What is new");
    return "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  }

  // Runs Upgrader.exe to its end; a failure view is closed as the user would.
  UpgradeRun Run() {
    CString command;
    command.Format(L"\"%s\\Upgrader.exe\" %s|0|%s|%s|%s|%s\\OrvalonPlayer.exe|--after-upgrade", UPGRADER_BIN,
                   m_ini.GetString(), m_server.Address("/pkg/package.zip").GetString(), m_install.GetString(),
                   kKeyPath, m_install.GetString());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    std::vector<wchar_t> text(command.GetString(), command.GetString() + command.GetLength() + 1);
    UpgradeRun run;
    if (!CreateProcessW(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
      return run;
    for (int waited = 0; waited < 60000; waited += 100) {
      if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) break;
      HWND dialog = FindDialogOf(process.dwProcessId);
      wchar_t status[256] = {};
      if (dialog) GetDlgItemTextW(dialog, 1007, status, 256);
      if (dialog && CString(status) == CString::FromUtf8(kFailedText)) {
        run.showedFailure = true;
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1009, BN_CLICKED), LPARAM(GetDlgItem(dialog, 1009)));
      }
    }
    if (WaitForSingleObject(process.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
  }

  // The recording player's note, waited for a while since it is started detached.
  std::string WaitForRelaunch() {
    const CString note = m_install + L"\\OrvalonPlayer.exe.ran";
    for (int waited = 0; waited < 10000 && GetFileAttributesW(note) == INVALID_FILE_ATTRIBUTES; waited += 100)
      Sleep(100);
    Sleep(200);
    const std::string bytes = ReadBytes(note);
    return Narrow(CString(reinterpret_cast<const wchar_t*>(bytes.data()), int(bytes.size() / 2)));
  }

  void ExpectUntouched(const UpgradeRun& run) {
    EXPECT_TRUE(run.showedFailure);
    EXPECT_EQ(ReadTree(m_install), m_before);
    EXPECT_EQ(UpgradeRegistryKey(kKeyPath).Read(L"serial_number"), CString());
    Sleep(500);
    EXPECT_EQ(GetFileAttributesW(m_install + L"\\OrvalonPlayer.exe.ran"), INVALID_FILE_ATTRIBUTES);
  }

  TestPackageSigner m_signer;
  TestTempFolder m_folder;
  LoopbackHttpServer m_server{[this](const std::string& request) { return Serve(request); }};
  CString m_install, m_ini;
  std::map<CString, std::string> m_before;
  std::string m_player, m_newPlayer, m_package, m_signature;
  bool m_cut = false;
};

TEST_F(UpgraderEndToEnd, ReplacesTheFilesRecordsTheSerialAndStartsTheNewPlayer) {
  const UpgradeRun run = Run();
  EXPECT_FALSE(run.showedFailure);
  const std::map<CString, std::string> expected = {
      {L"OrvalonPlayer.exe", Summary(m_newPlayer)}, {L"SKIN\\", "<folder>"}, {L"SKIN\\main.bmp", "new skin"},
      {L"codecs\\", "<folder>"},           {L"codecs\\new.dll", "new codec"}, {L"readme.txt", "kept"}};
  const std::string note = WaitForRelaunch();
  EXPECT_NE(note.find("--after-upgrade"), std::string::npos) << note;
  std::map<CString, std::string> after = ReadTree(m_install);
  after.erase(L"OrvalonPlayer.exe.ran");
  EXPECT_EQ(after, expected);
  const UpgradeRegistryKey key(kKeyPath);
  EXPECT_EQ(key.Read(L"serial_number"), CString(L"15"));
  EXPECT_EQ(key.Read(L"ini_url"), CString(L"http://127.0.0.1/new.ini"));
  EXPECT_EQ(key.Read(L"description"), CString(L"0"));
}

TEST_F(UpgraderEndToEnd, APackageThatIsNotThePublishersIsRefused) {
  m_signature = Signature(m_package + "tampered");
  ExpectUntouched(Run());
}

TEST_F(UpgraderEndToEnd, APackageThatWouldWriteOutsideItsFolderIsRefused) {
  m_package = BuildStoredZip({{"OrvalonPlayer.exe", m_newPlayer}, {"..\\..\\evil.dll", "evil"}});
  m_signature = Signature(m_package);
  ExpectUntouched(Run());
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  EXPECT_EQ(GetFileAttributesW(CString(temp) + L"evil.dll"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(UpgraderEndToEnd, ACutDownloadLeavesThePlayerAsItWas) {
  m_cut = true;
  ExpectUntouched(Run());
}

}  // namespace
