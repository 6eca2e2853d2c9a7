/*
 * Provokes access violations on a separate thread and hands them to a callback, and reruns the
 * test program as a child process for crashes that must end one. A capture passes through a
 * process-wide pointer to a vectored handler, so only one can run at a time. Child runs
 * communicate through two environment variables and an output file in a temporary folder: the
 * parent sets them, and the child reads its mode, runs the registered bodies and writes its text.
 */
#include "test_support.h"

#include <vector>

namespace reporttest {

// Assembly fixes the register contents and puts a label on the exact faulting instruction. In this
// syntax a bare 0 is a memory address, so the store goes to address 0. The leading underscores are
// the 32-bit Windows form of C names.
__asm__(
    ".text\n"
    ".globl _FaultWithSentinels\n"
    "_FaultWithSentinels:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl $0xCAFEBABE, %eax\n"
    "  movl $0x11111111, %ebx\n"
    "  movl $0x22222222, %ecx\n"
    "  movl $0x33333333, %edx\n"
    "  movl $0x44444444, %esi\n"
    "  movl $0x55555555, %edi\n"
    ".globl _orvalon_sentinel_fault\n"
    "_orvalon_sentinel_fault:\n"
    "  movl %eax, 0\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");

// Not inlined, so the store keeps a stack frame of its own; volatile keeps the compiler from
// dropping it.
extern "C" __attribute__((noinline)) void WriteThroughPointer(volatile int* target) {
  *target = 0x1234;
}
// Counts back two lines to the store, so inserting a line between them breaks the tests that
// compare it.
const int kNullWriteLine = __LINE__ - 2;

namespace {

struct FaultCapture {
  DWORD threadId = 0;
  // Set before inspect runs, so a fault inside inspect itself is passed on instead of re-entering
  // it.
  bool inside = false;
  bool faulted = false;
  const std::function<void(EXCEPTION_POINTERS*)>* inspect = nullptr;
  void (*body)() = nullptr;
};

FaultCapture* activeCapture = nullptr;

// Vectored handlers see the exceptions of every thread, so all but the first access violation on
// the capture thread are passed on.
LONG CALLBACK CaptureHandler(EXCEPTION_POINTERS* pointers) {
  FaultCapture* capture = activeCapture;
  if (!capture || GetCurrentThreadId() != capture->threadId || capture->inside ||
      pointers->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  capture->inside = true;
  capture->faulted = true;
  (*capture->inspect)(pointers);
  // Does not return, so the faulting instruction is never retried and the code after it never
  // runs.
  ExitThread(0);
}

DWORD WINAPI FaultThread(void* parameter) {
  auto* capture = static_cast<FaultCapture*>(parameter);
  capture->body();
  return 0;
}

}  // namespace

bool CaptureFault(void (*body)(), const std::function<void(EXCEPTION_POINTERS*)>& inspect) {
  FaultCapture capture;
  capture.inspect = &inspect;
  capture.body = body;
  activeCapture = &capture;
  void* handler = AddVectoredExceptionHandler(1, CaptureHandler);
  // Created suspended so that threadId is stored before the body can fault; the handler compares
  // against it.
  HANDLE thread = CreateThread(nullptr, 0, FaultThread, &capture, CREATE_SUSPENDED, &capture.threadId);
  ResumeThread(thread);
  // The capture lives on this stack frame, so the thread has to be finished before the function
  // returns.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  RemoveVectoredExceptionHandler(handler);
  activeCapture = nullptr;
  return capture.faulted;
}

namespace {

struct ChildModeEntry {
  const char* mode;
  void (*body)();
};

// A function-local static exists from its first use, so registrations from static constructors in
// other source files work in whatever order those run.
std::vector<ChildModeEntry>& ChildModes() {
  static std::vector<ChildModeEntry> modes;
  return modes;
}

std::string ChildMode() {
  char mode[64];
  DWORD n = GetEnvironmentVariableA("ORVALON_REPORT_CHILD", mode, sizeof mode);
  // For a value that does not fit, the call returns the size needed, so a mode of 64 characters or
  // more counts as none.
  return n > 0 && n < sizeof mode ? std::string(mode, n) : std::string();
}

}  // namespace

ChildModeRegistration::ChildModeRegistration(const char* mode, void (*body)()) {
  // Keeps the pointer, not a copy, so the mode string must outlive the registration; a literal
  // does.
  ChildModes().push_back({mode, body});
}

bool RunChildMode() {
  std::string mode = ChildMode();
  if (mode.empty()) return false;
  for (const ChildModeEntry& entry : ChildModes()) {
    if (mode == entry.mode) entry.body();
  }
  // An unknown mode also returns true, so a child never falls through to running the tests.
  return true;
}

void WriteChildOutput(const std::string& text) {
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("ORVALON_REPORT_CHILD_OUT", path, sizeof path);
  // Without a usable output path the text is silently dropped.
  if (n == 0 || n >= sizeof path) return;
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

std::string ReadTextFile(const std::wstring& path) {
  std::string text;
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
  CloseHandle(file);
  return text;
}

DWORD RunChild(const char* mode, std::string* output) {
  TempDir dir;
  std::string outPath = dir.FileA("child.txt");
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string command = std::string("\"") + self + "\"";
  // The child inherits this environment at creation, so both variables are set just before it and
  // removed right after, even when the start fails.
  SetEnvironmentVariableA("ORVALON_REPORT_CHILD", mode);
  SetEnvironmentVariableA("ORVALON_REPORT_CHILD_OUT", outPath.c_str());
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  (void)inherit;
  // Handles are passed on only if they are inheritable themselves, besides the TRUE given to
  // CreateProcessA.
  SetHandleInformation(nul, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
  PROCESS_INFORMATION process{};
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  SetEnvironmentVariableA("ORVALON_REPORT_CHILD", nullptr);
  SetEnvironmentVariableA("ORVALON_REPORT_CHILD_OUT", nullptr);
  CloseHandle(nul);
  if (!started) return 0xDEAD;
  WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 0xDEAD;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (output) {
    std::wstring wide(outPath.begin(), outPath.end());
    *output = ReadTextFile(wide);
  }
  return code;
}

// The process id separates parallel runs and the atomic counter separates folders within one run.
TempDir::TempDir() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  static LONG serial = 0;
  path_ = std::wstring(base) + L"orvalon-report-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(InterlockedIncrement(&serial));
  CreateDirectoryW(path_.c_str(), nullptr);
}

// Deletes only files directly in the folder. RemoveDirectoryW needs it empty, so a test that adds
// subfolders must remove them itself.
TempDir::~TempDir() {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((path_ + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((path_ + L"\\" + found.cFileName).c_str());
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  RemoveDirectoryW(path_.c_str());
}

std::string TempDir::FileA(const std::string& name) const {
  // Temp paths are ASCII under the test prefix.
  std::string narrow(path_.begin(), path_.end());
  return narrow + "\\" + name;
}

}  // namespace reporttest
