// Diagnostic output, assertions and event-log reports. The message box and the
// event-log functions are replaced through the library's own import table.
#include <gtest/gtest.h>

#include <string>

#include <crashreport/hook/import_table.h>
#include <crashreport/orvalon_report.h>
#include "test_support.h"

using namespace reporttest;
using orvalon::importhook::HookImportsByName;
using orvalon::importhook::NamedImportHook;

namespace {

// Gives the handle of the copy already loaded in this process. GetModuleHandleA adds no reference,
// so nothing has to be freed.
HMODULE Library() {
  return GetModuleHandleA("OrvalonReport.dll");
}

// Replaces one import of the library for the life of the object.
class LibraryImportHook {
 public:
  // The original function's address is written into hook_.replacement, which starts as null. From
  // then on hook_ describes the reverse hook, and the destructor passes it back to restore the
  // import.
  LibraryImportHook(const char* library, const char* name, PROC replacement) : library_(library), hook_{name, nullptr} {
    NamedImportHook hook{name, replacement};
    DWORD hooked = 0;
    HookImportsByName(Library(), library, &hook, 1, &hook_.replacement, &hooked);
    EXPECT_EQ(hooked, 1u) << name;
  }
  ~LibraryImportHook() { HookImportsByName(Library(), library_, &hook_, 1, nullptr, nullptr); }

 private:
  // Only the pointer is kept and the destructor uses it again, so the string must outlive the
  // object. The callers here pass literals.
  const char* library_;
  NamedImportHook hook_;
};

// The fake is a plain function with no object behind it, so its answer and its record live in this
// global. The fixture's SetUp puts the defaults back before each of its tests.
struct BoxCall {
  int count = 0;
  std::string text, caption;
  UINT style = 0;
  int answer = IDIGNORE;
} box;

// Returns at once with the prepared answer, so no test waits for a user. The texts are copied
// because the library's buffers need not outlive the call.
int WINAPI FakeMessageBox(HWND, LPCSTR text, LPCSTR caption, UINT style) {
  ++box.count;
  box.text = text;
  box.caption = caption;
  box.style = style;
  return box.answer;
}

std::string debugOutput;
// Appends rather than replaces, so two reports in one test leave both texts, one after the other.
void WINAPI RecordDebugOutput(LPCSTR text) {
  debugOutput += text;
}

// A file handle for the library to write to, read back afterwards.
class OutputFile {
 public:
  OutputFile() : path_(dir_.File(L"out.txt")) {
    // FILE_SHARE_READ lets Text() open the file while this handle is still open for writing.
    handle_ = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  }
  // The body runs before the members are destroyed, so the file is closed before dir_ goes.
  ~OutputFile() { CloseHandle(handle_); }
  HANDLE handle() const { return handle_; }
  std::string Text() const { return ReadTextFile(path_); }

 private:
  // Must stay declared before path_, whose initializer calls dir_.File().
  TempDir dir_;
  std::wstring path_;
  HANDLE handle_;
};

std::string ProgramPath() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

// The hooks are members, so they are in place before SetUp and stay until after TearDown. No test
// of this fixture can open a real message box.
class Assertions : public testing::Test {
 protected:
  void SetUp() override {
    box = BoxCall();
    debugOutput.clear();
  }
  void TearDown() override {
    // The file and the options are state inside the library and would carry over to the next test.
    // By now the test's own OutputFile has closed its handle, so the library must let go of it.
    SetDiagAssertFile(INVALID_HANDLE_VALUE);
    SetDiagAssertOptions(DIAG_ASSERT_SHOW_BOX | DIAG_ASSERT_DEBUG_OUTPUT);
  }
  LibraryImportHook boxHook_{"USER32.dll", "MessageBoxA", AsProc(FakeMessageBox)};
  LibraryImportHook debugHook_{"KERNEL32.dll", "OutputDebugStringA", AsProc(RecordDebugOutput)};
};

}  // namespace

TEST(DiagOutput, WritesFormattedTextToTheFileAndKeepsTheLastError) {
  OutputFile file;
  // The setter returns the previous handle, and INVALID_HANDLE_VALUE stands for no file.
  EXPECT_EQ(SetDiagOutputFile(file.handle()), INVALID_HANDLE_VALUE);
  SetLastError(1234);
  DiagOutputA("%d-%s|", 5, "\xB0\xA1");
  EXPECT_EQ(GetLastError(), 1234u);
  DiagOutputW(L"%d-%s|", 6, L"w");
  // The VB variant takes no arguments, so its percent sign must come out unchanged.
  DiagOutputVB("%d as it is|");
  EXPECT_EQ(SetDiagOutputFile(INVALID_HANDLE_VALUE), file.handle());
  DiagOutputA("not written");
  // The explicit length is needed because the text holds zero bytes. DiagOutputW writes UTF-16
  // without a terminator: four characters, eight bytes.
  const std::string wide("6\0-\0w\0|\0", 8);
  EXPECT_EQ(file.Text(), "5-\xB0\xA1|" + wide + "%d as it is|");
}

// Zero changes nothing and returns 0. Starting from the default 3, setting 2 returns 3, the next
// zero returns 0 and keeps 2, and setting 3 returns that 2.
TEST_F(Assertions, OptionsSetterKeepsOptionsForZero) {
  EXPECT_EQ(SetDiagAssertOptions(0), 0u);
  EXPECT_EQ(SetDiagAssertOptions(DIAG_ASSERT_DEBUG_OUTPUT), 3u);
  EXPECT_EQ(SetDiagAssertOptions(0), 0u);
  EXPECT_EQ(SetDiagAssertOptions(3), 2u);
}

TEST_F(Assertions, ReportGoesToFileAndDebuggerWithTheLastError) {
  OutputFile file;
  SetDiagAssertFile(file.handle());
  SetLastError(ERROR_FILE_NOT_FOUND);
  // Non-zero options replace the defaults for this one call, which is why no box is counted below.
  EXPECT_FALSE(DiagAssertA(DIAG_ASSERT_DEBUG_OUTPUT, "count > 0", "player.cpp", 42));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  const std::string head = "Debug Assertion Failed!\n\nProgram : " + ProgramPath() +
                           "\nFile : player.cpp\nLine : 42\nExpression : count > 0\nLast Error (0x00000002) : ";
  std::string report = file.Text();
  EXPECT_EQ(report.rfind(head, 0), 0u) << report;
  // The message text comes from the system and depends on its language, so only its presence and
  // the closing newline are checked.
  EXPECT_GT(report.size(), head.size() + 2);
  EXPECT_EQ(report.back(), '\n');
  EXPECT_EQ(debugOutput, report);
  EXPECT_EQ(box.count, 0);
}

TEST_F(Assertions, WideExpressionAndAnErrorWithoutMessage) {
  OutputFile file;
  SetDiagAssertFile(file.handle());
  // Bit 29 marks application-defined codes, for which the system has no message. The report then
  // shows (null).
  SetLastError(0x20001234);
  EXPECT_FALSE(DiagAssertW(DIAG_ASSERT_DEBUG_OUTPUT, L"재생 != 0", "a.cpp", 7));
  // The wide expression arrives in the ANSI code page. The four escaped bytes are its two Hangul
  // syllables in code page 949, so the test needs that code page.
  EXPECT_EQ(file.Text(), "Debug Assertion Failed!\n\nProgram : " + ProgramPath() +
                             "\nFile : a.cpp\nLine : 7\nExpression : \xC0\xE7\xBB\xFD != 0\n"
                             "Last Error (0x20001234) : (null)\n");
}

TEST_F(Assertions, TheBoxDecidesWhetherTheCallerGoesOn) {
  struct Case {
    int answer;
    BOOL result;
  } cases[] = {{IDRETRY, TRUE}, {IDIGNORE, FALSE}};
  for (const Case& c : cases) {
    box.answer = c.answer;
    // Options of 0 select the defaults, which include the box.
    EXPECT_EQ(DiagAssertA(0, "x", "f.cpp", 1), c.result);
  }
  ASSERT_EQ(box.count, 2);
  EXPECT_EQ(box.caption, "ASSERTION FAILURE...");
  // 0x12012 is MB_SETFOREGROUND 0x10000, MB_TASKMODAL 0x2000, MB_ICONHAND 0x10 and
  // MB_ABORTRETRYIGNORE 2.
  EXPECT_EQ(box.style, 0x12012u);
  EXPECT_EQ(box.text.rfind("Debug Assertion Failed!\n\nProgram : ", 0), 0u);
  // The default options also send the text to the debugger, without a stack trace.
  EXPECT_EQ(debugOutput, box.text + box.text);
  // A stack trace line starts with 0x right after a newline. The 0x of the last-error line follows
  // a bracket and does not match.
  EXPECT_EQ(box.text.find("\n0x"), std::string::npos) << box.text;
}

// The second argument chooses the buttons: 0 gives style 0x12010, whose low digit is MB_OK, and 1
// gives the three-button style ending in 2.
TEST_F(Assertions, VbAssertionWithoutRetryShowsOnlyOk) {
  box.answer = IDOK;
  EXPECT_FALSE(DiagAssertVB(DIAG_ASSERT_SHOW_BOX, 0, "VB says no"));
  EXPECT_EQ(box.style, 0x12010u);
  EXPECT_NE(box.text.find("\nVB says no\nLast Error"), std::string::npos) << box.text;
  box.answer = IDRETRY;
  EXPECT_TRUE(DiagAssertVB(DIAG_ASSERT_SHOW_BOX, 1, "again"));
  EXPECT_EQ(box.style, 0x12012u);
}

namespace {
// Without noinline the function could merge into the test body, and the trace would have no frame
// of this name to start with.
__attribute__((noinline)) BOOL AssertFromHere() {
  return DiagAssertA(DIAG_ASSERT_STACK_TRACE, "deep", "s.cpp", 3);
}
}  // namespace

TEST_F(Assertions, StackTraceStartsAtTheCaller) {
  OutputFile file;
  SetDiagAssertFile(file.handle());
  EXPECT_FALSE(AssertFromHere());
  std::string report = file.Text();
  size_t stack = report.find("\n0x");
  ASSERT_NE(stack, std::string::npos) << report;
  std::string trace = report.substr(stack + 1);
  // The assertion's own frames are left out: the first line is our caller.
  EXPECT_EQ(trace.find(" crashreport_test.exe: AssertFromHere + "), 10u) << trace;
  // The check above expects index 10 because a trace line opens with 0x and eight hex digits, ten
  // characters, before the blank and the module name.
  EXPECT_NE(trace.find("diagnostics_test.cpp, Line "), std::string::npos) << trace;
  EXPECT_NE(trace.find("TestBody"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("diag_assert.cpp"), std::string::npos) << trace;
  EXPECT_LT(report.size(), 4096u);
}

namespace {
// Abort ends the process, so this runs in a child. The fixture is not used here, so the function
// installs its own box hook. The final output is reached only if the assertion returns, and the
// parent expects it to be empty.
void AbortAnswerChild() {
  box.answer = IDABORT;
  LibraryImportHook hook("USER32.dll", "MessageBoxA", AsProc(FakeMessageBox));
  DiagAssertA(DIAG_ASSERT_SHOW_BOX, "x", "f.cpp", 1);
  WriteChildOutput("returned");
}
// Registers the function under the name that RunChild passes to the child process.
const ChildModeRegistration abortAnswerChild("abort", AbortAnswerChild);
}  // namespace

TEST(AssertionProcess, AbortAnswerExitsWithMinusOne) {
  std::string output;
  EXPECT_EQ(RunChild("abort", &output), 0xFFFFFFFFu);
  EXPECT_EQ(output, "");
}

namespace {

// SetUp does not clear this record, and the test below expects absolute counts. Another test that
// uses it must reset it first.
struct EventCall {
  int registered = 0, reported = 0, deregistered = 0;
  std::string source, text;
  WORD type = 0;
  DWORD id = 0;
} events;

HANDLE WINAPI FakeRegisterEventSource(LPCSTR, LPCSTR source) {
  ++events.registered;
  events.source = source;
  // An arbitrary non-null value that signals success. It only comes back to the other two fakes,
  // which ignore it.
  return reinterpret_cast<HANDLE>(0x1234);
}
BOOL WINAPI FakeReportEvent(HANDLE, WORD type, WORD, DWORD id, PSID, WORD count, DWORD, LPCSTR* strings, LPVOID) {
  ++events.reported;
  events.type = type;
  events.id = id;
  if (count == 1) events.text = strings[0];
  return TRUE;
}
BOOL WINAPI FakeDeregisterEventSource(HANDLE) {
  ++events.deregistered;
  return TRUE;
}

// The library looks these functions up at run time, so the hook sits on its GetProcAddress import.
// All other requests go on to the real function.
FARPROC WINAPI EventLogGetProcAddress(HMODULE module, LPCSTR name) {
  // A zero high word means the name is really an ordinal, and strcmp would read from a bad
  // address.
  if (HIWORD(name)) {
    if (!strcmp(name, "RegisterEventSourceA")) return reinterpret_cast<FARPROC>(AsProc(FakeRegisterEventSource));
    if (!strcmp(name, "ReportEventA")) return reinterpret_cast<FARPROC>(AsProc(FakeReportEvent));
    if (!strcmp(name, "DeregisterEventSource")) return reinterpret_cast<FARPROC>(AsProc(FakeDeregisterEventSource));
  }
  return GetProcAddress(module, name);
}

}  // namespace

TEST_F(Assertions, EventLogReportRegistersTheSourceAndReportsTheText) {
  LibraryImportHook hook("KERNEL32.dll", "GetProcAddress", AsProc(EventLogGetProcAddress));
  OutputFile file;
  SetDiagAssertFile(file.handle());
  EXPECT_FALSE(DiagAssertA(DIAG_ASSERT_EVENT_LOG, "logged", "e.cpp", 9));
  EXPECT_FALSE(DiagAssertA(DIAG_ASSERT_EVENT_LOG, "again", "e.cpp", 10));
  // Each report opens and closes its own event source, so two assertions give two of each call.
  EXPECT_EQ(events.registered, 2);
  EXPECT_EQ(events.reported, 2);
  EXPECT_EQ(events.deregistered, 2);
  EXPECT_EQ(events.source, "OrvalonReport");
  EXPECT_EQ(events.type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(events.id, 0xE0020040u);
  EXPECT_NE(events.text.find("Expression : again\n"), std::string::npos) << events.text;
  EXPECT_EQ(box.count, 0);

  HKEY key = nullptr;
  // The registry calls are not replaced, so this reads the machine's real registry. ASSERT stops
  // here because the queries below need the open key.
  ASSERT_EQ(
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\OrvalonReport", 0,
                    KEY_READ, &key),
      ERROR_SUCCESS);
  char path[MAX_PATH] = {};
  DWORD type = 0, size = sizeof path;
  EXPECT_EQ(RegQueryValueExA(key, "EventMessageFile", nullptr, &type, reinterpret_cast<BYTE*>(path), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
  char expected[MAX_PATH];
  GetModuleFileNameA(Library(), expected, MAX_PATH);
  EXPECT_STREQ(path, expected);
  DWORD types = 0;
  // The query overwrites size with the bytes it returned, so it has to be set again for the DWORD.
  size = sizeof types;
  EXPECT_EQ(RegQueryValueExA(key, "TypesSupported", nullptr, &type, reinterpret_cast<BYTE*>(&types), &size),
            ERROR_SUCCESS);
  // 7 is the error, warning and information types together: 1 + 2 + 4.
  EXPECT_EQ(types, 7u);
  RegCloseKey(key);
}
