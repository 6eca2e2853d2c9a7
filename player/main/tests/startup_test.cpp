// The player's start-up and shutdown under Wine with the virtual display, run as a separate process.
#include <afx.h>
#include <afx_gtest.h>
#include <gtest/gtest.h>

#include <kor_resource_ids.h>

#include <app/core/jregistry.h>

namespace {

const CString kBin = ORVALON_PLAYER_BIN;

struct Player {
  PROCESS_INFORMATION process{};
  bool started = false;

  explicit Player(const CString& exe) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    CString command = L"\"" + exe + L"\"";
    started = CreateProcessW(exe, command.GetBuffer(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &process);
  }
  ~Player() {
    if (!started) return;
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // The visible top-level window of the process, waited for up to `ms`.
  HWND WaitForWindow(DWORD ms) const {
    Search search{process.dwProcessId, nullptr};
    for (DWORD waited = 0;; waited += 50) {
      EnumWindows(&Player::Visit, reinterpret_cast<LPARAM>(&search));
      if (search.found || waited >= ms || WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) break;
    }
    return search.found;
  }
  struct Search {
    DWORD pid;
    HWND found;
  };
  static BOOL CALLBACK Visit(HWND hwnd, LPARAM p) {
    auto* s = reinterpret_cast<Search*>(p);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == s->pid && IsWindowVisible(hwnd)) {
      s->found = hwnd;
      return FALSE;
    }
    return TRUE;
  }
  // The exit code, or -1 when the process still runs after `ms`.
  long WaitForExit(DWORD ms) const {
    if (WaitForSingleObject(process.hProcess, ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    return static_cast<long>(code);
  }
};

void ExpectSilentEndWithoutResourceLibrary() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  CString folder;
  folder.Format(L"%sorvalon_startup_%lu", temp, GetCurrentProcessId());
  CreateDirectoryW(folder, nullptr);
  const CString exe = folder + L"\\OrvalonPlayer.exe";
  ASSERT_TRUE(CopyFileW(kBin + L"\\OrvalonPlayer.exe", exe, FALSE));
  // The program imports the crash-report library; only the resource library is to be missing.
  const CString report = folder + L"\\OrvalonReport.dll";
  ASSERT_TRUE(CopyFileW(kBin + L"\\OrvalonReport.dll", report, FALSE));
  {
    Player player(exe);
    ASSERT_TRUE(player.started);
    // A message box would keep the process alive; a silent failure ends it.
    long code = player.WaitForExit(15000);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(player.WaitForWindow(0), nullptr);
  }
  DeleteFileW(exe);
  DeleteFileW(report);
  RemoveDirectoryW(folder);
}

CString ReadMachinePlayerPath() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Maravin\\OrvalonPlayer", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return CString();
  wchar_t value[MAX_PATH + 1] = {};
  DWORD size = MAX_PATH * sizeof(wchar_t);
  RegQueryValueExW(key, L"OrvalonPlayerPath", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  return CString(value);
}

// One test runs every start, so that parallel test processes do not race on the player's registry values.
TEST(Startup, MainWindowComesUpAndClosesCleanlyAndWithoutResourcesTheRunEndsSilently) {
  const CString exe = kBin + L"\\OrvalonPlayer.exe";
  CJRegistry registry(L"Software\\Maravin\\OrvalonPlayer", HKEY_CURRENT_USER);
  ASSERT_TRUE(registry.WriteDWORD(L"OrvalonPlayer.Definition", L"OrvalonPlayer.WindowHandle", 0));
  // An earlier run's value would pass the check below without this run writing it.
  LSTATUS deleted = RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\Maravin\\OrvalonPlayer", L"OrvalonPlayerPath");
  ASSERT_TRUE(deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND) << deleted;
  ASSERT_TRUE(ReadMachinePlayerPath().IsEmpty());
  {
    Player player(exe);
    ASSERT_TRUE(player.started);
    HWND window = player.WaitForWindow(20000);
    ASSERT_NE(window, nullptr) << "no main window";
    wchar_t class_name[32] = {};
    GetClassNameW(window, class_name, 32);
    EXPECT_STREQ(class_name, L"#32770");  // a dialog from the resource library's template
    EXPECT_EQ(registry.ReadDWORD(L"OrvalonPlayer.Definition", L"OrvalonPlayer.WindowHandle", 0),
              static_cast<DWORD>(reinterpret_cast<UINT_PTR>(window)));
    EXPECT_EQ(ReadMachinePlayerPath().CompareNoCase(exe), 0);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(player.WaitForExit(5000), 0) << "WM_CLOSE did not end the player cleanly";
  }
  {
    Player player(exe);
    ASSERT_TRUE(player.started);
    HWND window = player.WaitForWindow(20000);
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_COMMAND, 816, 0);  // the application's exit command
    EXPECT_EQ(player.WaitForExit(5000), 0) << "command 816 did not end the player";
  }
  ExpectSilentEndWithoutResourceLibrary();
}

// A 4K film's decoder pictures, renderer surfaces and the software renderer's copies overrun the 2 GB
// a 32-bit program has by default: the program asks for the whole address space.
TEST(Startup, TheProgramTakesTheWholeAddressSpace) {
  HANDLE file = CreateFileW(kBin + L"\\OrvalonPlayer.exe", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  BYTE head[4096] = {};
  DWORD read = 0;
  const BOOL ok = ReadFile(file, head, sizeof head, &read, nullptr);
  CloseHandle(file);
  ASSERT_TRUE(ok);
  IMAGE_DOS_HEADER dos;
  ASSERT_GE(read, sizeof dos);
  memcpy(&dos, head, sizeof dos);
  ASSERT_GT(LONG(read) - LONG(sizeof(IMAGE_NT_HEADERS32)), dos.e_lfanew);
  IMAGE_NT_HEADERS32 nt;
  memcpy(&nt, head + dos.e_lfanew, sizeof nt);
  ASSERT_EQ(DWORD(IMAGE_NT_SIGNATURE), nt.Signature);
  EXPECT_TRUE(nt.FileHeader.Characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE);
}

}  // namespace
