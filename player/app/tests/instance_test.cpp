// The player program as a second instance and as a first run, started as separate processes under Wine.
// This test stands in for the running player: it owns the start-up event and a window whose handle it
// records where the player looks for the running main window.
#include <afx.h>
#include <gtest/gtest.h>
#include <app/core/jregistry.h>
#include <kor_resource_ids.h>
#include <app/single_instance.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const CString kPlayer = ORVALON_BIN L"\\OrvalonPlayer.exe";
const wchar_t kPlayerKey[] = L"Software\\Maravin\\OrvalonPlayer";
const wchar_t kSection[] = L"OrvalonPlayer.Definition";

struct Received {
  ULONG_PTR code;
  std::vector<BYTE> data;
};
std::vector<Received> g_received;

LRESULT CALLBACK ReceiverProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    const BYTE* bytes = static_cast<const BYTE*>(copy->lpData);
    g_received.push_back({copy->dwData, std::vector<BYTE>(bytes, bytes + copy->cbData)});
    return TRUE;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

DWORD PlayerSetting(const wchar_t* name, DWORD fallback) {
  return CJRegistry(kPlayerKey, HKEY_CURRENT_USER).ReadDWORD(kSection, name, fallback);
}

void SetPlayerSetting(const wchar_t* name, DWORD value) {
  CJRegistry(kPlayerKey, HKEY_CURRENT_USER).WriteDWORD(kSection, name, value);
}

struct Process {
  PROCESS_INFORMATION info{};
  bool started = false;

  explicit Process(const CString& arguments, const CString& program = kPlayer) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    CString command = L"\"" + program + L"\" " + arguments;
    started = CreateProcessW(program, command.GetBuffer(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &info);
  }
  ~Process() {
    if (!started) return;
    if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info.hProcess, 99);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  // Pumps this thread's messages while waiting; the exit code, or -1 when it still runs after `ms`.
  long WaitForExit(DWORD ms) const {
    const DWORD start = GetTickCount();
    for (;;) {
      DWORD elapsed = GetTickCount() - start;
      if (elapsed >= ms) return -1;
      DWORD r = MsgWaitForMultipleObjects(1, &info.hProcess, FALSE, ms - elapsed, QS_ALLINPUT);
      if (r == WAIT_OBJECT_0) break;
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    return static_cast<long>(code);
  }
  // The player's main window: the one it records as its window handle, once it is this process's and
  // shown. Any box the start raises beside it (a notice of the graph manager) is not it.
  HWND WaitForMainWindow(DWORD ms) const {
    for (DWORD waited = 0; waited < ms; waited += 50) {
      HWND recorded = reinterpret_cast<HWND>(static_cast<UINT_PTR>(PlayerSetting(L"OrvalonPlayer.WindowHandle", 0)));
      DWORD pid = 0;
      if (recorded && GetWindowThreadProcessId(recorded, &pid) && pid == info.dwProcessId && IsWindowVisible(recorded))
        return recorded;
      if (WaitForSingleObject(info.hProcess, 50) == WAIT_OBJECT_0) return nullptr;
    }
    return nullptr;
  }
  HWND WaitForWindow(DWORD ms) const {
    for (DWORD waited = 0; waited < ms; waited += 50) {
      HWND found = nullptr;
      for (HWND w = GetTopWindow(nullptr); w && !found; w = GetWindow(w, GW_HWNDNEXT)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == info.dwProcessId && IsWindowVisible(w)) found = w;
      }
      if (found || WaitForSingleObject(info.hProcess, 50) == WAIT_OBJECT_0) return found;
    }
    return nullptr;
  }
};

class SecondInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_received.clear();
    WNDCLASSW wc{};
    wc.lpfnWndProc = ReceiverProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OrvalonInstanceTestReceiver";
    RegisterClassW(&wc);
    receiver_ = CreateWindowW(wc.lpszClassName, L"receiver", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                              wc.hInstance, nullptr);
    ASSERT_NE(receiver_, nullptr);
    SetPlayerSetting(L"OrvalonPlayer.UseMutiInstance", 0);
    SetPlayerSetting(L"OrvalonPlayer.iExpDblClickAction", 0);
    SetPlayerSetting(L"OrvalonPlayer.WindowHandle", static_cast<DWORD>(reinterpret_cast<UINT_PTR>(receiver_)));
    event_ = CreateEventW(nullptr, TRUE, FALSE, kStartupEventName);
    ASSERT_NE(event_, nullptr);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "a player is running";
  }
  void TearDown() override {
    SetPlayerSetting(L"OrvalonPlayer.WindowHandle", 0);
    if (event_) CloseHandle(event_);
    if (receiver_) DestroyWindow(receiver_);
  }

  HWND receiver_ = nullptr;
  HANDLE event_ = nullptr;
};

std::vector<BYTE> Record(const std::vector<std::wstring>& paths) {
  std::vector<BYTE> data(4, 0);
  data[0] = static_cast<BYTE>(paths.size());
  for (const std::wstring& p : paths) {
    const BYTE* bytes = reinterpret_cast<const BYTE*>(p.c_str());
    data.insert(data.end(), bytes, bytes + (p.size() + 1) * 2);
  }
  return data;
}

TEST_F(SecondInstanceTest, HandsItsFilesToTheRunningWindowAndEnds) {
  SetEvent(event_);
  const struct {
    const wchar_t* arguments;
    ULONG_PTR code;
    std::vector<std::wstring> paths;
  } cases[] = {
      {L"\"C:\\My Videos\\첫 번째.avi\" \"\" x", 0x6ABE51, {L"C:\\My Videos\\첫 번째.avi", L"", L"x"}},
      {L"|-addtolist|C:\\a.avi||C:\\b c.mkv", 0x6ABE52, {L"C:\\a.avi", L"C:\\b c.mkv"}},
      {L"E: -dvdPlay", 0x6ABE53, {L"E:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::wstring(c.arguments));
    g_received.clear();
    Process player(c.arguments);
    ASSERT_TRUE(player.started);
    EXPECT_EQ(player.WaitForExit(20000), 0);
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].code, c.code);
    EXPECT_EQ(g_received[0].data, Record(c.paths));
  }
}

TEST_F(SecondInstanceTest, WithoutFilesItRestoresTheWindowAndSendsNothing) {
  SetEvent(event_);
  ShowWindow(receiver_, SW_SHOWMINIMIZED);
  ASSERT_TRUE(IsIconic(receiver_));
  Process player(L"");
  ASSERT_TRUE(player.started);
  EXPECT_EQ(player.WaitForExit(20000), 0);
  EXPECT_TRUE(g_received.empty());
  EXPECT_FALSE(IsIconic(receiver_));
}

BOOL CALLBACK AppendWindowText(HWND window, LPARAM texts) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  reinterpret_cast<std::wstring*>(texts)->append(text).append(L"\n");
  return TRUE;
}

// The texts of a window and its children, joined.
std::wstring WindowTexts(HWND window) {
  std::wstring texts;
  AppendWindowText(window, reinterpret_cast<LPARAM>(&texts));
  EnumChildWindows(window, AppendWindowText, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

// Stands in for a first player that is still starting: holds the starting lock on a thread of its own
// until Die() ends that thread without releasing it, as a process that ends in its start.
class StartingFirstPlayer {
 public:
  StartingFirstPlayer() {
    ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    die_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &StartingFirstPlayer::Hold, this, 0, nullptr);
    WaitForSingleObject(ready_, 10000);
  }
  ~StartingFirstPlayer() {
    Die();
    CloseHandle(die_);
    CloseHandle(ready_);
  }
  bool holds() const { return holds_; }
  void Die() {
    SetEvent(die_);
    if (thread_) WaitForSingleObject(thread_, 10000), CloseHandle(thread_);
    thread_ = nullptr;
  }

 private:
  static DWORD WINAPI Hold(void* self_pointer) {
    auto* self = static_cast<StartingFirstPlayer*>(self_pointer);
    HANDLE lock = CreateMutexW(nullptr, TRUE, kStartingLockName);
    self->holds_ = lock && GetLastError() != ERROR_ALREADY_EXISTS;
    SetEvent(self->ready_);
    WaitForSingleObject(self->die_, INFINITE);
    if (lock) CloseHandle(lock);
    return 0;
  }

  HANDLE ready_ = nullptr;
  HANDLE die_ = nullptr;
  HANDLE thread_ = nullptr;
  bool holds_ = false;
};

TEST_F(SecondInstanceTest, ASlowFirstStartIsWaitedForAndGetsTheFiles) {
  HANDLE lock = CreateMutexW(nullptr, TRUE, kStartingLockName);
  ASSERT_NE(lock, nullptr);
  ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  Process player(L"C:\\slow.avi");
  ASSERT_TRUE(player.started);
  // Well past a few seconds the first one is still starting: the second start keeps waiting.
  EXPECT_EQ(player.WaitForExit(8000), -1);
  SetEvent(event_);
  ReleaseMutex(lock);
  EXPECT_EQ(player.WaitForExit(20000), 0);
  CloseHandle(lock);
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].data, Record({L"C:\\slow.avi"}));
}

TEST_F(SecondInstanceTest, AFirstStartThatDiesWhileStartingLeavesTheWindowToTheNextStart) {
  StartingFirstPlayer first;
  ASSERT_TRUE(first.holds());
  Process player(L"C:\\a.avi");
  ASSERT_TRUE(player.started);
  EXPECT_EQ(player.WaitForExit(2000), -1);
  // The first player's end takes its event with it.
  CloseHandle(event_);
  event_ = nullptr;
  first.Die();
  HWND window = player.WaitForMainWindow(20000);
  ASSERT_NE(window, nullptr) << "the start ended without a window";
  EXPECT_EQ(PlayerSetting(L"OrvalonPlayer.WindowHandle", 0), static_cast<DWORD>(reinterpret_cast<UINT_PTR>(window)));
  EXPECT_TRUE(g_received.empty());
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(player.WaitForExit(10000), 0);
}

TEST_F(SecondInstanceTest, ARunningInstanceThatNeverShowsItsWindowIsReportedNotLostQuietly) {
  // The event exists, unsignalled, and nobody is starting any more: the files cannot be handed over.
  Process player(L"C:\\a.avi");
  ASSERT_TRUE(player.started);
  HWND box = player.WaitForWindow(20000);
  ASSERT_NE(box, nullptr) << "the start ended without a word";
  EXPECT_NE(WindowTexts(box).find(kHandOverFailedText), std::wstring::npos);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(player.WaitForExit(10000), 0);
  EXPECT_TRUE(g_received.empty());
  // Without files nothing is lost: that start ends quietly.
  Process no_files(L"");
  ASSERT_TRUE(no_files.started);
  EXPECT_EQ(no_files.WaitForExit(20000), 0);
}

TEST_F(SecondInstanceTest, AStaleWindowHandleEndsTheStartQuietly) {
  SetEvent(event_);
  SetPlayerSetting(L"OrvalonPlayer.WindowHandle", 0);
  Process player(L"C:\\a.avi");
  ASSERT_TRUE(player.started);
  EXPECT_EQ(player.WaitForExit(20000), 0);
  EXPECT_TRUE(g_received.empty());
}

TEST_F(SecondInstanceTest, WithSeveralInstancesAllowedItOpensItsOwnWindow) {
  SetEvent(event_);
  SetPlayerSetting(L"OrvalonPlayer.UseMutiInstance", 1);
  Process player(L"C:\\a.avi");
  ASSERT_TRUE(player.started);
  HWND window = player.WaitForMainWindow(20000);
  SetPlayerSetting(L"OrvalonPlayer.UseMutiInstance", 0);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(PlayerSetting(L"OrvalonPlayer.WindowHandle", 0), static_cast<DWORD>(reinterpret_cast<UINT_PTR>(window)));
  EXPECT_TRUE(g_received.empty());
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(player.WaitForExit(10000), 0);
}

// Two real players: the second hands over and ends, the first keeps running with its window.
TEST(PlayerInstances, ASecondStartLeavesOneRunningPlayer) {
  SetPlayerSetting(L"OrvalonPlayer.UseMutiInstance", 0);
  Process first(L"");
  ASSERT_TRUE(first.started);
  HWND window = first.WaitForWindow(20000);
  ASSERT_NE(window, nullptr);
  {
    Process second(L"C:\\clip.avi");
    ASSERT_TRUE(second.started);
    EXPECT_EQ(second.WaitForExit(20000), 0);
    EXPECT_EQ(second.WaitForWindow(0), nullptr);
  }
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(WaitForSingleObject(first.info.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.WaitForExit(10000), 0);
}

// A first run leaves every default in the registry; a value changed there survives the next run.
TEST(PlayerInstances, FirstRunWritesTheDefaultsAndKeepsChangedValues) {
  RegDeleteTreeW(HKEY_CURRENT_USER, CString(kPlayerKey) + L"\\" + kSection);
  {
    Process player(L"");
    ASSERT_TRUE(player.started);
    HWND window = player.WaitForWindow(20000);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(PlayerSetting(L"OrvalonPlayer.VolumnVal", 0), 25u);
    EXPECT_EQ(PlayerSetting(L"OrvalonPlayer.SmallWin", 0), 1u);
    EXPECT_EQ(PlayerSetting(L"nEQTotalPresetW", 0), 18u);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, CString(kPlayerKey) + L"\\" + kSection, 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD values = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    // 130 settings (the write-only small-window flag among them), the window handle, two preset numbers
    // and 18 presets.
    EXPECT_EQ(values, 130u + 1 + 2 + 18);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(player.WaitForExit(10000), 0);
  }
  SetPlayerSetting(L"OrvalonPlayer.VolumnVal", 61);
  {
    Process player(L"");
    ASSERT_TRUE(player.started);
    HWND window = player.WaitForWindow(20000);
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(player.WaitForExit(10000), 0);
  }
  EXPECT_EQ(PlayerSetting(L"OrvalonPlayer.VolumnVal", 0), 61u);
}

// With a non-empty profile file beside the program the start skips its early save; the exit still saves.
TEST(PlayerInstances, AProfileFileBesideTheProgramSkipsTheEarlySave) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  CString folder;
  folder.Format(L"%sorvalon_profile_%lu", temp, GetCurrentProcessId());
  CreateDirectoryW(folder, nullptr);
  const CString exe = folder + L"\\OrvalonPlayer.exe", library = folder + L"\\OrvalonPlayerResDLL_KOR.dll";
  const CString report = folder + L"\\OrvalonReport.dll", ini = folder + L"\\OrvalonPlayer.ini";
  ASSERT_TRUE(CopyFileW(kPlayer, exe, FALSE));
  ASSERT_TRUE(CopyFileW(ORVALON_BIN L"\\OrvalonPlayerResDLL_KOR.dll", library, FALSE));
  ASSERT_TRUE(CopyFileW(ORVALON_BIN L"\\OrvalonReport.dll", report, FALSE));
  ASSERT_TRUE(WritePrivateProfileStringW(L"Profile", L"Kept", L"1", ini));
  RegDeleteTreeW(HKEY_CURRENT_USER, CString(kPlayerKey) + L"\\" + kSection);
  {
    Process player(L"", exe);
    ASSERT_TRUE(player.started);
    HWND window = player.WaitForWindow(20000);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(PlayerSetting(L"OrvalonPlayer.VolumnVal", 0xDEAD), 0xDEADu);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(player.WaitForExit(10000), 0);
  }
  EXPECT_EQ(PlayerSetting(L"OrvalonPlayer.VolumnVal", 0xDEAD), 25u);
  // The program path for the shell extension names the player beside the tests again.
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPlayerKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) ==
      ERROR_SUCCESS) {
    RegSetValueExW(key, L"OrvalonPlayerPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(kPlayer.GetString()),
                   (kPlayer.GetLength() + 1) * 2);
    RegCloseKey(key);
  }
  DeleteFileW(ini);
  DeleteFileW(report);
  DeleteFileW(library);
  DeleteFileW(exe);
  RemoveDirectoryW(folder);
}

}  // namespace
