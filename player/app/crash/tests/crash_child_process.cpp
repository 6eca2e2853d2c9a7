/*
 * Runs a copy of the crash program as a separate process and follows it through its windows and
 * its exit code. The constructor copies the program and its library, Start launches the copy with
 * the folder as its current directory, and the two waits use the process handle that Start filled
 * in, so they need a successful Start. The destructor terminates a child that still runs, so a
 * test that gave up early leaves no process behind.
 */
#include "crash_child_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

constexpr wchar_t kAlertCaption[] = L"OrvalonPlayer Alert";
constexpr DWORD kAlertWaitMs = 60000;
constexpr DWORD kExitWaitMs = 30000;

std::wstring TestFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.rfind(L'\\'));
}

struct FindAlert {
  DWORD process_id;
  HWND found;
};

BOOL CALLBACK FindAlertWindow(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<FindAlert*>(parameter);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  wchar_t caption[64] = {};
  ::GetWindowTextW(window, caption, 64);
  // The process id is compared as well as the caption, so the alert of another child on the same
  // desktop is not taken for this one.
  if (owner == search->process_id && ::IsWindowVisible(window) && wcscmp(caption, kAlertCaption) == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

CrashChild::CrashChild(const ScratchFolder& folder, const std::wstring& program_name) : folder_(folder) {
  program_ = folder.File(program_name);
  copied_ =
      ::CopyFileW((TestFolder() + L"\\player_app_crash_child.exe").c_str(), program_.c_str(), FALSE) &&
      ::CopyFileW((TestFolder() + L"\\OrvalonReport.dll").c_str(), folder.File(L"OrvalonReport.dll").c_str(), FALSE);
}

CrashChild::~CrashChild() {
  if (process_.hProcess) {
    if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(process_.hProcess, 99);
    ::CloseHandle(process_.hProcess);
    ::CloseHandle(process_.hThread);
  }
}

bool CrashChild::Start(const wchar_t* mode) {
  if (!copied_) return false;
  // Quotes keep a program path with spaces in one piece as the child's first argument, so the mode
  // stays argv[1].
  std::wstring command = L"\"" + program_ + L"\" " + mode;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  return ::CreateProcessW(program_.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder_.path().c_str(),
                          &startup, &process_) != FALSE;
}

HWND CrashChild::WaitForAlert() {
  for (DWORD waited = 0; waited < kAlertWaitMs; waited += 100) {
    FindAlert search{process_.dwProcessId, nullptr};
    ::EnumWindows(&FindAlertWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    // This wait is also the pause between two looks, and it returns at once when the child ends.
    if (::WaitForSingleObject(process_.hProcess, 100) == WAIT_OBJECT_0) return nullptr;
  }
  return nullptr;
}

// The wide return type keeps -1 apart from exit codes: 0xC0000005 comes back as 3221225477, not as
// a negative number.
long long CrashChild::WaitForExit() {
  if (::WaitForSingleObject(process_.hProcess, kExitWaitMs) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  ::GetExitCodeProcess(process_.hProcess, &code);
  return code;
}

void PressClose(HWND alert) {
  HWND button = ::GetDlgItem(alert, IDOK);
  ASSERT_NE(button, nullptr);
  wchar_t text[16] = {};
  ::GetWindowTextW(button, text, 16);
  EXPECT_STREQ(text, L"닫기");
  ::PostMessageW(alert, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

std::string ReadWholeFile(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
