// The whole upgrade: Upgrader.exe fetches a signed package and its notes from a loopback server,
// replaces the files of an install folder (ending the old player that holds one when the description
// forces it), records the serial and starts the player (a recording program) again; a package that is
// not the publisher's, one that would write outside its folder and a cut download each leave the
// install folder as it was. The test acts as the user on the updater's windows.
#include <winsock2.h>

#include <afx_gtest.h>
#include <gtest/gtest.h>
#include <updater/package_signature.h>
#include <updater/upgrade_registry_key.h>

#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "loopback_http_server.h"
#include "test_package_signer.h"
#include "test_temp_folder.h"
#include "test_zip_writer.h"

namespace {

const wchar_t kKeyPath[] = L"HKEY_CURRENT_USER\\Software\\Maravin\\UpgraderEndToEndTest";
const wchar_t kSubKey[] = L"Software\\Maravin\\UpgraderEndToEndTest";
const char kFailedText[] = "오르발론 플레이어 업그레이드에 실패하였습니다.";
const char kCancelledText[] = "오르발론 플레이어 업그레이드가 취소되었습니다.";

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

// What the user saw while the updater ran.
struct UpgradeRun {
  DWORD exitCode = STILL_ACTIVE;
  bool showedFailure = false;
  bool showedCancel = false;
  CString description;   // the text of the done view
  CString lockingList;   // the list of the locking-list window
  bool lockingFiles = false;  // the list named files, not processes
};

struct WindowSearch {
  DWORD processId;
  int control;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<WindowSearch*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || !IsWindowVisible(window) || !GetDlgItem(window, search->control)) return TRUE;
  search->found = window;
  return FALSE;
}

// The shown top-level window of the process that has the control: the main dialog has the status text
// 1007, the locking list its edit 1017.
HWND FindWindowOf(DWORD processId, int control) {
  WindowSearch search{processId, control, nullptr};
  EnumWindows(MatchWindow, LPARAM(&search));
  return search.found;
}

CString ControlText(HWND dialog, int id) {
  wchar_t text[1024] = {};
  GetDlgItemTextW(dialog, id, text, 1024);
  return text;
}

void Click(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dialog, id)));
}

class UpgraderEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The upgrader keeps its work folder (download, extracted files, backup) in the temporary folder;
    // the runs of a test keep theirs below the test's own folder, which goes with everything in it.
    const CString temp = m_folder.Path() + L"\\temp";
    CreateDirectoryW(temp, nullptr);
    for (const wchar_t* name : kTempVariables) {
      wchar_t old[MAX_PATH] = {};
      m_oldTemp.push_back(GetEnvironmentVariableW(name, old, MAX_PATH) ? CString(old) : CString());
      SetEnvironmentVariableW(name, temp);
    }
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

    m_record = m_folder.Path() + L"\\record.txt";
    SetEnvironmentVariableW(L"UPGRADER_TEST_RECORD", m_record);
    m_ini = m_folder.Path() + L"\\new.ini";
    WriteIni("");
  }
  void WriteIni(const std::string& more) {
    ASSERT_TRUE(WriteBytes(m_ini, "[upgrade]\r\nserial_number=15\r\nini_url=http://127.0.0.1/new.ini\r\n"
                                  "15_description=" + Narrow(m_server.Address("/notes.txt")) + "\r\n" + more));
  }
  void TearDown() override {
    for (size_t i = 0; i < m_oldTemp.size(); ++i)
      SetEnvironmentVariableW(kTempVariables[i], m_oldTemp[i].IsEmpty() ? nullptr : m_oldTemp[i].GetString());
    SetEnvironmentVariableW(L"UPGRADER_TEST_RECORD", nullptr);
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
    if (path == "/pkg/package.zip") {
      if (m_slow) Sleep(3000);
      return m_cut ? Reply(m_package).substr(0, 200) : Reply(m_package);
    }
    if (path == "/pkg/package.zip.sig") return Reply(m_signature);
    if (path == "/notes.txt") return Reply("What is new");
    if (path == "/pkg/setup.exe") return Reply(m_player);
    if (path == "/pkg/setup.exe.sig") return Reply(Signature(m_player));
    return "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  }

  // Runs Upgrader.exe to its end, answering its windows: a failure view is closed, the done view
  // confirmed, the locking list retried.
  UpgradeRun Run(const CString& packageAddress) {
    CString command;
    command.Format(L"\"%s\\Upgrader.exe\" %s|0|%s|%s|%s|%s\\OrvalonPlayer.exe|--after-upgrade", UPGRADER_BIN,
                   m_ini.GetString(), packageAddress.GetString(), m_install.GetString(), kKeyPath,
                   m_install.GetString());
    UpgradeRun run;
    HANDLE process = Start(command);
    if (!process) return run;
    const DWORD id = GetProcessId(process);
    for (int waited = 0; waited < 60000; waited += 100) {
      if (WaitForSingleObject(process, 100) == WAIT_OBJECT_0) break;
      if (HWND list = FindWindowOf(id, 1017)) {
        run.lockingList = ControlText(list, 1017);
        run.lockingFiles = IsWindowVisible(GetDlgItem(list, 1019)) != FALSE;
        Click(list, m_retryLocked ? IDOK : IDCANCEL);
        continue;
      }
      HWND dialog = FindWindowOf(id, 1007);
      if (!dialog) continue;
      if (m_close && IsWindowVisible(GetDlgItem(dialog, 1006))) {
        PostMessageW(dialog, WM_CLOSE, 0, 0);
        m_close = false;
        continue;
      }
      if (ControlText(dialog, 1007) == CString::FromUtf8(kFailedText)) {
        run.showedFailure = true;
        if (m_forge) {
          // Another program posts the stage messages, as if the package had passed.
          for (UINT stage : {WM_USER + 10006, WM_USER + 10008, WM_USER + 10007}) PostMessageW(dialog, stage, 0, 0);
          m_forge = false;
          Sleep(2000);
          continue;
        }
        Click(dialog, 1009);
      } else if (ControlText(dialog, 1007) == CString::FromUtf8(kCancelledText)) {
        run.showedCancel = true;
        Click(dialog, 1009);
      } else if (IsWindowVisible(GetDlgItem(dialog, 1022))) {
        run.description = ControlText(dialog, 1022);
        Click(dialog, IDOK);
      }
    }
    if (WaitForSingleObject(process, 5000) != WAIT_OBJECT_0) TerminateProcess(process, 99);
    GetExitCodeProcess(process, &run.exitCode);
    CloseHandle(process);
    return run;
  }
  UpgradeRun Run() { return Run(m_server.Address("/pkg/package.zip")); }

  static HANDLE Start(const CString& command) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    std::vector<wchar_t> text(command.GetString(), command.GetString() + command.GetLength() + 1);
    if (!CreateProcessW(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
      return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
  }

  // The lines the recording programs wrote ("<program> <arguments>"), waited for a while since the
  // player is started detached.
  std::vector<CString> Recorded(size_t atLeast) {
    std::vector<CString> lines;
    for (int waited = 0; waited < 10000; waited += 100) {
      const std::string bytes = ReadBytes(m_record);
      CString text(reinterpret_cast<const wchar_t*>(bytes.data()), int(bytes.size() / 2));
      lines.clear();
      for (int start = 0, end; (end = text.Find(L'\n', start)) >= 0; start = end + 1)
        lines.push_back(text.Mid(start, end - start));
      if (lines.size() >= atLeast) break;
      Sleep(100);
    }
    return lines;
  }

  void ExpectUntouched(const UpgradeRun& run) {
    EXPECT_TRUE(run.showedFailure);
    EXPECT_EQ(ReadTree(m_install), m_before);
    EXPECT_EQ(UpgradeRegistryKey(kKeyPath).Read(L"serial_number"), CString());
    Sleep(500);
    EXPECT_TRUE(Recorded(0).empty());
  }

  TestPackageSigner m_signer;
  static constexpr const wchar_t* kTempVariables[] = {L"TMP", L"TEMP"};
  TestTempFolder m_folder;
  std::vector<CString> m_oldTemp;
  LoopbackHttpServer m_server{[this](const std::string& request) { return Serve(request); }};
  CString m_install, m_ini, m_record;
  std::map<CString, std::string> m_before;
  std::string m_player, m_newPlayer, m_package, m_signature;
  bool m_cut = false;
  bool m_slow = false;    // the package is answered after 3 s
  bool m_close = false;   // the user closes the window while the package downloads
  bool m_retryLocked = true;
  bool m_forge = false;   // stage messages are posted to the failure view  // what the user answers in the locking list
};

TEST_F(UpgraderEndToEnd, ReplacesTheFilesRecordsTheSerialAndStartsTheNewPlayer) {
  const UpgradeRun run = Run();
  EXPECT_FALSE(run.showedFailure);
  EXPECT_EQ(run.exitCode, 0u);
  const std::vector<CString> started = Recorded(1);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], m_install + L"\\OrvalonPlayer.exe --after-upgrade");
  const std::map<CString, std::string> expected = {
      {L"OrvalonPlayer.exe", Summary(m_newPlayer)}, {L"SKIN\\", "<folder>"}, {L"SKIN\\main.bmp", "new skin"},
      {L"codecs\\", "<folder>"}, {L"codecs\\new.dll", "new codec"}, {L"readme.txt", "kept"}};
  EXPECT_EQ(ReadTree(m_install), expected);
  const UpgradeRegistryKey key(kKeyPath);
  EXPECT_EQ(key.Read(L"serial_number"), CString(L"15"));
  EXPECT_EQ(key.Read(L"ini_url"), CString(L"http://127.0.0.1/new.ini"));
  EXPECT_EQ(key.Read(L"description"), CString(L"0"));
}

TEST_F(UpgraderEndToEnd, ShowsWhatIsNewWhenTheBoxIsTicked) {
  RegDeleteTreeW(HKEY_CURRENT_USER, kSubKey);  // no setting: the box is ticked
  const UpgradeRun run = Run();
  EXPECT_EQ(run.description, L"What is new");
  EXPECT_EQ(UpgradeRegistryKey(kKeyPath).Read(L"description"), CString(L"1"));
  EXPECT_EQ(UpgradeRegistryKey(kKeyPath).Read(L"serial_number"), CString(L"15"));
  EXPECT_EQ(Recorded(1).size(), 1u);
}

TEST_F(UpgraderEndToEnd, WithoutADescriptionOnlyThePackageIsFetched) {
  RegDeleteTreeW(HKEY_CURRENT_USER, kSubKey);
  ASSERT_TRUE(WriteBytes(m_ini, "[upgrade]\r\nserial_number=15\r\n"));
  const UpgradeRun run = Run();
  EXPECT_TRUE(run.description.IsEmpty());
  for (const std::string& request : m_server.Requests())
    EXPECT_EQ(RequestedPath(request).rfind("/pkg/package.zip", 0), 0u) << request;
  EXPECT_EQ(UpgradeRegistryKey(kKeyPath).Read(L"serial_number"), CString(L"15"));
}

TEST_F(UpgraderEndToEnd, AForcedUpgradeEndsTheOldPlayerThatHoldsItsProgram) {
  WriteIni("force_upgrade=1\r\n");
  HANDLE oldPlayer = Start(L"\"" + m_install + L"\\OrvalonPlayer.exe\" --stay");
  ASSERT_TRUE(oldPlayer);
  ASSERT_EQ(Recorded(1).size(), 1u);  // it runs

  const UpgradeRun run = Run();
  EXPECT_FALSE(run.showedFailure);
  EXPECT_EQ(WaitForSingleObject(oldPlayer, 0), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(oldPlayer, &code);
  EXPECT_EQ(code, 1u);
  TerminateProcess(oldPlayer, 0);
  CloseHandle(oldPlayer);
  // Once the holder is ended, the list names the file; retrying finds it free.
  EXPECT_TRUE(run.lockingFiles);
  EXPECT_EQ(run.lockingList, m_install + L"\\OrvalonPlayer.exe");
  EXPECT_EQ(ReadTree(m_install)[L"OrvalonPlayer.exe"], Summary(m_newPlayer));
  EXPECT_EQ(Recorded(2).size(), 2u);
}

TEST_F(UpgraderEndToEnd, WithoutForceTheUserSeesTheHolderAndMayCancel) {
  HANDLE oldPlayer = Start(L"\"" + m_install + L"\\OrvalonPlayer.exe\" --stay");
  ASSERT_TRUE(oldPlayer);
  ASSERT_EQ(Recorded(1).size(), 1u);
  m_retryLocked = false;

  const UpgradeRun run = Run();
  EXPECT_TRUE(run.showedCancel);
  EXPECT_FALSE(run.lockingFiles);
  EXPECT_EQ(CString(run.lockingList).MakeLower(), (m_install + L"\\OrvalonPlayer.exe").MakeLower());
  EXPECT_EQ(WaitForSingleObject(oldPlayer, 0), WAIT_TIMEOUT);  // nobody ended it
  TerminateProcess(oldPlayer, 0);
  WaitForSingleObject(oldPlayer, 5000);
  CloseHandle(oldPlayer);
  EXPECT_EQ(ReadTree(m_install), m_before);
  EXPECT_EQ(UpgradeRegistryKey(kKeyPath).Read(L"serial_number"), CString());
  EXPECT_EQ(Recorded(1).size(), 1u);
}

TEST_F(UpgraderEndToEnd, ClosingTheWindowDuringTheDownloadCancels) {
  m_slow = true;
  m_close = true;
  const UpgradeRun run = Run();
  EXPECT_TRUE(run.showedCancel);
  EXPECT_FALSE(run.showedFailure);
  EXPECT_EQ(ReadTree(m_install), m_before);
  EXPECT_EQ(UpgradeRegistryKey(kKeyPath).Read(L"serial_number"), CString());
  Sleep(500);
  EXPECT_TRUE(Recorded(0).empty());
}

TEST_F(UpgraderEndToEnd, AnExePackageIsRunAndThePlayerStartedOnlyWithArguments) {
  const UpgradeRun run = Run(m_server.Address("/pkg/setup.exe"));
  EXPECT_FALSE(run.showedFailure);
  EXPECT_EQ(run.exitCode, 0u);
  const std::vector<CString> started = Recorded(2);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].Right(10), L"setup.exe ");
  EXPECT_EQ(started[1], m_install + L"\\OrvalonPlayer.exe --after-upgrade");
  EXPECT_EQ(ReadTree(m_install), m_before);
  EXPECT_EQ(UpgradeRegistryKey(kKeyPath).Read(L"serial_number"), CString());
}

TEST_F(UpgraderEndToEnd, APackageThatIsNotThePublishersIsRefused) {
  m_signature = Signature(m_package + "tampered");
  ExpectUntouched(Run());
}

TEST_F(UpgraderEndToEnd, StageMessagesFromElsewhereDoNotSkipTheCheck) {
  m_signature = Signature(m_package + "tampered");
  m_forge = true;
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

namespace {

// The upgrade of a copy of the real program folder, its package, signature and notes served by a real
// web server (nginx, started around these tests by player/http/tests/nginx_peer.sh).
class UpgraderFromWebServer : public UpgraderEndToEnd {
 protected:
  void SetUp() override {
    UpgraderEndToEnd::SetUp();
    if (HasFatalFailure()) return;
    std::ifstream env(CStringA(CString(ORVALON_HTTP_PEER_DIR) + L"\\peer.env").GetString());
    std::string line;
    while (std::getline(env, line))
      if (line.rfind("port=", 0) == 0) m_port = std::stoi(line.substr(5));
    ASSERT_GT(m_port, 0) << "no web server: nginx_peer.sh did not start";
    m_www = CString(ORVALON_HTTP_PEER_DIR) + L"\\www";
    CreateDirectoryW(m_www + L"\\upgrade", nullptr);

    // The install folder: the program folder as built, and a tool of the player's that runs from it.
    RemoveTree(m_install);
    CopyTree(UPGRADER_BIN, m_install);
    WriteTree(m_install, {{L"OrvalonTool.exe", m_player}});
    m_before = ReadTree(m_install);
    // A small stand-in for the new build: the player program is some hundred megabytes, and holding it, its
    // copy and the package at once is more than this process has; the test that starts it makes its own.
    MakePackage(m_player + "new build");
    ASSERT_TRUE(WriteBytes(m_ini, "[upgrade]\r\nserial_number=15\r\nforce_upgrade=1\r\nini_url=" +
                                      Narrow(Address(L"/upgrade/new.ini")) + "\r\n15_description=" +
                                      Narrow(Address(L"/upgrade/notes.txt")) + "\r\n"));
    ASSERT_TRUE(WriteBytes(m_www + L"\\upgrade\\notes.txt", "What is new"));
  }
  void TearDown() override {
    for (const wchar_t* name : {L"upgrade\\package.zip", L"upgrade\\package.zip.sig", L"cut\\package.zip",
                                L"cut\\package.zip.sig"})
      DeleteFileW(m_www + L"\\" + name);
    UpgraderEndToEnd::TearDown();
  }
  void MakePackage(std::string newPlayer) {
    m_newPlayer = std::move(newPlayer);
    m_package.clear();
    m_package = BuildStoredZip({{"OrvalonPlayer.exe", m_newPlayer}, {"OrvalonTool.exe", m_player + "new tool"},
                                {"SKIN/upgrade_new.bmp", "new skin"}});
    m_signature = Signature(m_package);
  }
  CString Address(const wchar_t* path) const {
    CString a;
    a.Format(L"http://127.0.0.1:%d%s", m_port, path);
    return a;
  }
  // Puts the package and its signature where the server serves them.
  void Publish(const wchar_t* folder) {
    ASSERT_TRUE(WriteBytes(m_www + L"\\" + folder + L"\\package.zip", m_package));
    ASSERT_TRUE(WriteBytes(m_www + L"\\" + folder + L"\\package.zip.sig", m_signature));
  }
  static void CopyTree(const CString& from, const CString& to) {
    CreateDirectoryW(to, nullptr);
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(from + L"\\*", &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
      const CString name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        CopyTree(from + L"\\" + name, to + L"\\" + name);
      else
        CopyFileW(from + L"\\" + name, to + L"\\" + name, FALSE);
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  // The player the upgrade started: its window, once it recorded it, as the process that runs `program`.
  static bool EndStartedPlayer(const CString& program) {
    const wchar_t kPlayer[] = L"Software\\Maravin\\OrvalonPlayer\\OrvalonPlayer.Definition";
    for (int waited = 0; waited < 60000; waited += 100, Sleep(100)) {
      DWORD handle = 0, size = sizeof(handle);
      if (RegGetValueW(HKEY_CURRENT_USER, kPlayer, L"OrvalonPlayer.WindowHandle", RRF_RT_REG_DWORD, nullptr, &handle,
                       &size) != ERROR_SUCCESS)
        continue;
      HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(handle));
      DWORD pid = 0;
      if (!window || !IsWindow(window) || !GetWindowThreadProcessId(window, &pid)) continue;
      HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
      if (!process) continue;
      wchar_t image[MAX_PATH] = {};
      DWORD length = MAX_PATH;
      const bool ours = QueryFullProcessImageNameW(process, 0, image, &length) && program.CompareNoCase(image) == 0;
      PostMessageW(window, WM_CLOSE, 0, 0);
      if (WaitForSingleObject(process, 8000) != WAIT_OBJECT_0) TerminateProcess(process, 99);
      CloseHandle(process);
      return ours;
    }
    return false;
  }

  int m_port = 0;
  CString m_www;
};

TEST_F(UpgraderFromWebServer, ReplacesTheProgramFolderWhileAToolHoldsAFileAndStartsTheNewPlayer) {
  // The new build is the real player, so that the player the upgrade starts is one.
  MakePackage(ReadBytes(m_install + L"\\OrvalonPlayer.exe") + "new build");
  Publish(L"upgrade");
  HANDLE tool = Start(L"\"" + m_install + L"\\OrvalonTool.exe\" --stay");
  ASSERT_TRUE(tool);
  ASSERT_EQ(Recorded(1).size(), 1u);  // it runs, holding its program file
  RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Maravin\\OrvalonPlayer\\OrvalonPlayer.Definition",
                     L"OrvalonPlayer.WindowHandle");

  const UpgradeRun run = Run(Address(L"/upgrade/package.zip"));
  EXPECT_FALSE(run.showedFailure);
  EXPECT_EQ(run.exitCode, 0u);
  // The forced upgrade ended the tool that held its file.
  EXPECT_EQ(WaitForSingleObject(tool, 0), WAIT_OBJECT_0);
  TerminateProcess(tool, 0);
  CloseHandle(tool);
  std::map<CString, std::string> expected = m_before;
  expected[L"OrvalonPlayer.exe"] = Summary(m_newPlayer);
  expected[L"OrvalonTool.exe"] = Summary(m_player + "new tool");
  expected[L"SKIN\\upgrade_new.bmp"] = "new skin";
  EXPECT_TRUE(ReadTree(m_install) == expected) << "the install folder is not the old one with the package's files";
  EXPECT_EQ(UpgradeRegistryKey(kKeyPath).Read(L"serial_number"), CString(L"15"));
  EXPECT_TRUE(EndStartedPlayer(m_install + L"\\OrvalonPlayer.exe")) << "the new player did not start";
}

TEST_F(UpgraderFromWebServer, ABadSignatureAPathOutsideTheFolderAndACutDownloadChangeNothing) {
  {
    SCOPED_TRACE("bad signature");
    m_signature = Signature("another package");
    Publish(L"upgrade");
    ExpectUntouched(Run(Address(L"/upgrade/package.zip")));
  }
  {
    SCOPED_TRACE("..\\..\\evil.dll");
    const std::string evil = BuildStoredZip({{"OrvalonTool.exe", "new tool"}, {"..\\..\\evil.dll", "evil"}});
    ASSERT_TRUE(WriteBytes(m_www + L"\\upgrade\\package.zip", evil));
    ASSERT_TRUE(WriteBytes(m_www + L"\\upgrade\\package.zip.sig", Signature(evil)));
    ExpectUntouched(Run(Address(L"/upgrade/package.zip")));
  }
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  EXPECT_EQ(GetFileAttributesW(CString(temp) + L"evil.dll"), INVALID_FILE_ATTRIBUTES);

  // The server cuts the package while it is on its way (it is sent slowly and truncated meanwhile).
  SCOPED_TRACE("cut");
  Publish(L"cut");
  const CString served = m_www + L"\\cut\\package.zip";
  std::thread cutter([served] {
    Sleep(1500);
    HANDLE f = CreateFileW(served, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    SetEndOfFile(f);
    CloseHandle(f);
  });
  const UpgradeRun run = Run(Address(L"/cut/package.zip"));
  cutter.join();
  ExpectUntouched(run);
}

}  // namespace
