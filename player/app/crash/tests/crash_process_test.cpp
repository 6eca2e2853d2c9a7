// The whole crash path in a child process: the filter, the handler, the reports and the alert, which
// the test closes from outside as a user would.
#include "report_checks.h"
#include "scratch_folder.h"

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
  if (owner == search->process_id && ::IsWindowVisible(window) && wcscmp(caption, kAlertCaption) == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// The crash child copied into a scratch folder (with the report library it imports) and run there, so
// that its reports land in that folder and are named after the copy.
class CrashChild {
 public:
  CrashChild(const ScratchFolder& folder, const std::wstring& program_name) : folder_(folder) {
    program_ = folder.File(program_name);
    copied_ =
        ::CopyFileW((TestFolder() + L"\\player_app_crash_child.exe").c_str(), program_.c_str(), FALSE) &&
        ::CopyFileW((TestFolder() + L"\\OrvalonReport.dll").c_str(), folder.File(L"OrvalonReport.dll").c_str(), FALSE);
  }
  ~CrashChild() {
    if (process_.hProcess) {
      if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(process_.hProcess, 99);
      ::CloseHandle(process_.hProcess);
      ::CloseHandle(process_.hThread);
    }
  }

  bool Start(const wchar_t* mode) {
    if (!copied_) return false;
    std::wstring command = L"\"" + program_ + L"\" " + mode;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    return ::CreateProcessW(program_.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder_.path().c_str(),
                            &startup, &process_) != FALSE;
  }

  // The alert's window, or null when the child ended or nothing came up in time.
  HWND WaitForAlert() {
    for (DWORD waited = 0; waited < kAlertWaitMs; waited += 100) {
      FindAlert search{process_.dwProcessId, nullptr};
      ::EnumWindows(&FindAlertWindow, reinterpret_cast<LPARAM>(&search));
      if (search.found) return search.found;
      if (::WaitForSingleObject(process_.hProcess, 100) == WAIT_OBJECT_0) return nullptr;
    }
    return nullptr;
  }

  // The exit code as Wine reports it (8 bits), or -1 when the child did not end.
  int WaitForExit() {
    if (::WaitForSingleObject(process_.hProcess, kExitWaitMs) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<int>(code & 0xFF);
  }

  const std::wstring& program() const { return program_; }

 private:
  const ScratchFolder& folder_;
  std::wstring program_;
  bool copied_ = false;
  PROCESS_INFORMATION process_{};
};

// Presses the alert's only button, as a user would.
void PressClose(HWND alert) {
  HWND button = ::GetDlgItem(alert, IDOK);
  ASSERT_NE(button, nullptr);
  wchar_t text[16] = {};
  ::GetWindowTextW(button, text, 16);
  EXPECT_STREQ(text, L"닫기");
  ::PostMessageW(alert, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

std::string ReadFile(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::wstring& path, const char* text) {
  std::ofstream(path.c_str(), std::ios::binary) << text;
}

}  // namespace

TEST(CrashProcess, AccessViolationWritesBothReportsAndEndsAfterTheAlert) {
  ScratchFolder folder;
  // Reports of an earlier crash are replaced.
  WriteFile(folder.File(L"OrvalonPlayerDMP.dmp"), "old dump");
  WriteFile(folder.File(L"crash_child.xml"), "old report");
  CrashChild child(folder, L"crash_child.exe");
  ASSERT_TRUE(child.Start(L"call-bad-address"));

  HWND alert = child.WaitForAlert();
  ASSERT_NE(alert, nullptr) << "no alert";
  // Both reports are complete before the alert comes up.
  EXPECT_GT(folder.Size(L"OrvalonPlayerDMP.dmp"), 1000u);
  XmlElement root;
  ASSERT_TRUE(ReadXmlReport(folder.File(L"crash_child.xml"), root));
  ExpectCrashReportShape(root, true);
  const XmlElement& record = *root.Child(L"ExceptionRecord");
  EXPECT_EQ(record.Attribute(L"ModuleName"), child.program());
  EXPECT_EQ(record.Attribute(L"ExceptionCode"), L"0xc0000005");
  EXPECT_EQ(record.Attribute(L"ExceptionDescription"), L"EXCEPTION_ACCESS_VIOLATION");
  EXPECT_EQ(record.Attribute(L"ExceptionAddress"), L"0xbadc0de");
  bool program_listed = false;
  for (const XmlElement& module : root.Child(L"Modules")->children)
    program_listed |= _wcsicmp(module.Attribute(L"FullPath").c_str(), child.program().c_str()) == 0;
  EXPECT_TRUE(program_listed);

  // The handler got the fault reason first, then the register dump under its heading.
  std::string text = ReadFile(folder.File(L"handler_text.txt"));
  size_t heading = text.find("\n\n - Registers\n\n");
  ASSERT_NE(heading, std::string::npos) << text;
  EXPECT_GT(heading, 0u);
  EXPECT_NE(text.find("EAX=", heading), std::string::npos) << text;
  EXPECT_NE(text.find("EIP=0BADC0DE", heading), std::string::npos) << text;

  PressClose(alert);
  EXPECT_EQ(child.WaitForExit(), 0x05);
}

TEST(CrashProcess, StackOverflowOnTheMainWindowThreadStillShowsTheAlert) {
  ScratchFolder folder;
  // A report name is cut at the program name's first dot.
  CrashChild child(folder, L"crash.child.exe");
  ASSERT_TRUE(child.Start(L"stack-overflow"));

  HWND alert = child.WaitForAlert();
  ASSERT_NE(alert, nullptr) << "no alert";
  EXPECT_GT(folder.Size(L"OrvalonPlayerDMP.dmp"), 1000u);
  XmlElement root;
  ASSERT_TRUE(ReadXmlReport(folder.File(L"crash.xml"), root));
  ExpectCrashReportShape(root, true);
  EXPECT_EQ(root.Child(L"ExceptionRecord")->Attribute(L"ExceptionCode"), L"0xc00000fd");
  EXPECT_EQ(root.Child(L"ExceptionRecord")->Attribute(L"ExceptionDescription"), L"EXCEPTION_STACK_OVERFLOW");

  PressClose(alert);
  EXPECT_EQ(child.WaitForExit(), 0xFD);
}

TEST(CrashProcess, WithoutARegisteredHandlerTheSystemDefaultEndsTheProcess) {
  ScratchFolder folder;
  CrashChild child(folder, L"crash_child.exe");
  ASSERT_TRUE(child.Start(L"no-handler"));
  EXPECT_EQ(child.WaitForAlert(), nullptr);
  EXPECT_EQ(child.WaitForExit(), 0x05);
  EXPECT_FALSE(folder.Exists(L"OrvalonPlayerDMP.dmp"));
  EXPECT_FALSE(folder.Exists(L"crash_child.xml"));
  EXPECT_FALSE(folder.Exists(L"handler_text.txt"));
}
