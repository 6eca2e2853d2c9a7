// Failed assertions: one report text sent by option bits to a message box, the
// debugger, the event log and a file of the caller; the box decides whether
// the caller goes on, breaks in or the process ends.
#include <windows.h>
// windows.h first.
#include <dbghelp.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "assert_symbol_engine.h"
#include "diag_state.h"
#include <crashreport/orvalon_report.h>

using namespace orvalon::report;

namespace {

constexpr int kReportSize = 4096;
constexpr int kHeadSize = 512;
constexpr int kStackLineSize = 520;
constexpr int kMaxFrames = 512;
// The source file of this service: frames up to and inside it are not reported.
constexpr const char kAssertSourceFile[] = "diag_assert.cpp";

// Static buffers reused by each assertion: the entry points build the head, and DiagAssertCore
// copies it into the report.
char report[kReportSize];
char head[kHeadSize];
std::vector<HMODULE> messageModules;
// Cleared by the first failed event-log write, after which the log is not tried again.
bool eventLogUsable = true;

// Bounded formatting that always terminates.
void FormatInto(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// _vsnprintf writes no terminator when the text fills or exceeds its limit, so the last byte is
// held back for one. With size 512, at most 511 characters are kept and byte 511 gets the zero.
void FormatInto(char* buffer, int size, const char* format, ...) {
  if (size <= 0) return;
  va_list args;
  va_start(args, format);
  int written = _vsnprintf(buffer, size - 1, format, args);
  va_end(args);
  if (written < 0 || written >= size - 1) buffer[size - 1] = '\0';
}

void AppendFormat(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The buffer must already hold a terminated string, whose length sets where to go on. With 500 of
// 520 bytes used, 19 more characters fit; a full buffer is left as it is.
void AppendFormat(char* buffer, int size, const char* format, ...) {
  int used = lstrlenA(buffer);
  if (used >= size - 1) return;
  va_list args;
  va_start(args, format);
  int written = _vsnprintf(buffer + used, size - 1 - used, format, args);
  va_end(args);
  if (written < 0 || written >= size - 1 - used) buffer[size - 1] = '\0';
}

// StackWalk's callback for the base of the module around an address. The engine starts without
// loading any modules, so this loads a module's symbols when the walk first needs them, and
// BuildStackLine can then find them.
DWORD CALLBACK AssertModuleBase(HANDLE process, DWORD address) {
  IMAGEHLP_MODULE module;
  ZeroMemory(&module, sizeof module);
  module.SizeOfStruct = sizeof module;
  if (SymGetModuleInfo(process, address, &module)) return module.BaseOfImage;
  MEMORY_BASIC_INFORMATION region;
  if (!VirtualQueryEx(process, reinterpret_cast<LPCVOID>(address), &region, sizeof region)) return 0;
  // For code in a loaded image, the allocation base is the module's load address and also its
  // module handle.
  DWORD base = reinterpret_cast<DWORD>(region.AllocationBase);
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(static_cast<HMODULE>(region.AllocationBase), path, MAX_PATH);
  HANDLE file = INVALID_HANDLE_VALUE;
  if (length) file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  SymLoadModule(process, file == INVALID_HANDLE_VALUE ? nullptr : file, length ? path : nullptr, nullptr, base, 0);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  // The base is returned whether or not symbols could be loaded, so the walk can still use it.
  return base;
}

// Compares only the part after the last slash of either kind, without regard to case, because the
// directory in the symbols depends on where the file was built. A null name does not match.
bool IsAssertSourceFile(const char* file) {
  if (!file) return false;
  const char* name = file;
  for (const char* p = file; *p; ++p) {
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  return lstrcmpiA(name, kAssertSourceFile) == 0;
}

// One stack line; true when the address lies in this service's source file.
bool BuildStackLine(HANDLE process, DWORD address, char* line) {
  FormatInto(line, kStackLineSize, "0x%08X ", static_cast<unsigned>(address));
  IMAGEHLP_MODULE module;
  ZeroMemory(&module, sizeof module);
  module.SizeOfStruct = sizeof module;
  if (SymGetModuleInfo(process, address, &module)) {
    const char* name = module.ImageName;
    for (const char* p = module.ImageName; *p; ++p) {
      if (*p == '\\') name = p + 1;
    }
    AppendFormat(line, kStackLineSize, "%s: ", name);
  } else {
    AppendFormat(line, kStackLineSize, "<unknown module>: ");
  }
  // The symbol's name runs on past the end of its structure, so the union reserves the room: 24
  // bytes of structure and 260 of name make 284.
  union {
    IMAGEHLP_SYMBOL symbol;
    BYTE bytes[284];
  } record;
  ZeroMemory(&record, sizeof record);
  record.symbol.SizeOfStruct = sizeof(IMAGEHLP_SYMBOL);
  record.symbol.MaxNameLength = 260;
  DWORD displacement = 0;
  bool inAssertSource = false;
  if (SymGetSymFromAddr(process, address, &displacement, &record.symbol)) {
    if (displacement > 0) {
      AppendFormat(line, kStackLineSize, "%s + %d bytes", record.symbol.Name, static_cast<int>(displacement));
    } else {
      AppendFormat(line, kStackLineSize, "%s", record.symbol.Name);
    }
    IMAGEHLP_LINE source;
    DWORD lineDisplacement = 0;
    // Every frame here is a return address, which belongs to the statement after the call.
    if (AssertSymbolEngine().LineWithBackoff(address - 1, &source, &lineDisplacement)) {
      inAssertSource = IsAssertSourceFile(source.FileName);
      AppendFormat(line, kStackLineSize, "\n\t\t%s, Line %d", source.FileName ? source.FileName : "",
                   static_cast<int>(source.LineNumber));
      if (lineDisplacement > 0) AppendFormat(line, kStackLineSize, " + %d bytes", static_cast<int>(lineDisplacement));
    }
  } else {
    // Without a symbol no source line is looked up, so such a frame never counts as part of this
    // file.
    AppendFormat(line, kStackLineSize, "<unknown symbol>");
  }
  AppendFormat(line, kStackLineSize, "\n");
  return inAssertSource;
}

// Works in two passes: the walk first gathers bare addresses, then each is turned into text,
// starting after the frames of the assertion service itself.
void AppendStackTrace(char* buffer, int size) {
  CSymbolEngine& engine = AssertSymbolEngine();
  engine.Start();
  // If the engine did not start, the walk still runs on the process handle, and lines fall back to
  // their unknown texts.
  HANDLE process = engine.process() ? engine.process() : GetCurrentProcess();
  // A running thread cannot read its own context with GetThreadContext; capture it instead.
  CONTEXT context;
  ZeroMemory(&context, sizeof context);
  context.ContextFlags = CONTEXT_FULL;
  RtlCaptureContext(&context);
  if (context.Eip == 0) return;
  STACKFRAME frame;
  ZeroMemory(&frame, sizeof frame);
  // On x86 StackWalk needs the first program counter, stack and frame pointers from the caller;
  // after that it updates the frame itself.
  frame.AddrPC.Offset = context.Eip;
  frame.AddrPC.Mode = AddrModeFlat;
  frame.AddrStack.Offset = context.Esp;
  frame.AddrStack.Mode = AddrModeFlat;
  frame.AddrFrame.Offset = context.Ebp;
  frame.AddrFrame.Mode = AddrModeFlat;
  DWORD addresses[kMaxFrames];
  int count = 0;
  for (int i = 0; i < kMaxFrames; ++i) {
    if (!StackWalk(IMAGE_FILE_MACHINE_I386, process, process, &frame, &context, nullptr, SymFunctionTableAccess,
                   AssertModuleBase, nullptr)) {
      break;
    }
    if (frame.AddrPC.Offset != 0) addresses[count++] = frame.AddrPC.Offset;
  }
  bool passedAssertFrames = false;
  char line[kStackLineSize];
  for (int i = 0; i < count; ++i) {
    if (BuildStackLine(process, addresses[i], line)) {
      passedAssertFrames = true;
      continue;
    }
    // Frames ahead of the first one in this file belong to the capture. If no frame resolves to
    // this file, no stack lines are added.
    if (!passedAssertFrames) continue;
    int used = lstrlenA(buffer);
    // A line that does not fit is left out whole and ends the trace. With 4000 of 4096 bytes used,
    // 95 characters still fit and 96 do not.
    if (used + lstrlenA(line) >= size) break;
    lstrcpyA(buffer + used, line);
  }
}

// Asks the added modules in the order they were added, then the system; the first text found wins.
// FormatMessage allocates it, so the caller must release it with LocalFree. Null means nobody
// knows the code.
LPSTR LastErrorMessage(DWORD error) {
  LPSTR message = nullptr;
  // No arguments are passed, so placeholders such as %1 must stay as text.
  constexpr DWORD kFlags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
  for (HMODULE module : messageModules) {
    if (FormatMessageA(kFlags | FORMAT_MESSAGE_FROM_HMODULE, module, error, 0, reinterpret_cast<LPSTR>(&message), 0,
                       nullptr)) {
      return message;
    }
    message = nullptr;
  }
  if (!FormatMessageA(kFlags | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error, 0, reinterpret_cast<LPSTR>(&message), 0,
                      nullptr)) {
    message = nullptr;
  }
  return message;
}

// Builds the report, sends it to each place the options name, and turns the answer of the box into
// the result. The last error is read before anything else, because the calls below may change it,
// and is put back before returning. Options of 0 stand for the stored defaults.
BOOL DiagAssertCore(DWORD options, const char* headText, BOOL retryBox) {
  DWORD error = GetLastError();
  if (options == 0) options = AssertOptions();

  LPSTR message = LastErrorMessage(error);
  char program[MAX_PATH];
  if (!GetModuleFileNameA(nullptr, program, MAX_PATH)) lstrcpyA(program, "<unknown application>");
  // This starts the report afresh, so the stack trace can only be appended after it.
  FormatInto(report, kReportSize, "Debug Assertion Failed!\n\nProgram : %s\n%s\nLast Error (0x%08X) : %s\n", program,
             headText, static_cast<unsigned>(error), message ? message : "(null)");
  if (message) LocalFree(message);

  if (options & DIAG_ASSERT_STACK_TRACE) AppendStackTrace(report, kReportSize);
  if (options & DIAG_ASSERT_DEBUG_OUTPUT) OutputDebugStringA(report);
  if ((options & DIAG_ASSERT_EVENT_LOG) && eventLogUsable) {
    if (!ReportAssertToEventLog(report)) eventLogUsable = false;
  }
  // The file does not depend on the option bits: a set handle gets every report, without the
  // terminating zero, and stays open for its owner.
  if (AssertFile() != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(AssertFile(), report, static_cast<DWORD>(lstrlenA(report)), &written, nullptr);
  }

  constexpr UINT kBoxFlags = MB_ICONHAND | MB_TASKMODAL | MB_SETFOREGROUND;
  UINT style = retryBox == 1 ? (MB_ABORTRETRYIGNORE | kBoxFlags) : (MB_OK | kBoxFlags);
  // With no box shown, the assertion counts as ignored and the caller goes on.
  int answer = IDIGNORE;
  if (options & DIAG_ASSERT_SHOW_BOX) {
    HWND active = GetActiveWindow();
    // Owned by the most recently active popup, the box comes up over an open dialog rather than
    // behind it.
    HWND owner = active ? GetLastActivePopup(active) : nullptr;
    answer = MessageBoxA(owner, report, "ASSERTION FAILURE...", style);
  }
  SetLastError(error);
  // TRUE asks the caller to break in, FALSE to go on. Abort ends the process, and so does the 0
  // that MessageBox returns when it fails.
  switch (answer) {
    case IDOK:
    case IDIGNORE:
      return FALSE;
    case IDRETRY:
      return TRUE;
    default:
      ExitProcess(0xFFFFFFFF);
  }
}

}  // namespace

extern "C" BOOL WINAPI AddDiagAssertModule(HMODULE module) {
  // A module added twice is simply asked twice.
  messageModules.push_back(module);
  return TRUE;
}

extern "C" BOOL WINAPI DiagAssertA(DWORD options, LPCSTR expression, LPCSTR file, UINT line) {
  // Formatting may change the last error, which DiagAssertCore reads for the report, so it is kept
  // across the call.
  DWORD error = GetLastError();
  FormatInto(head, kHeadSize, "File : %s\nLine : %d\nExpression : %s", file ? file : "(null)", static_cast<int>(line),
             expression ? expression : "(null)");
  SetLastError(error);
  return DiagAssertCore(options, head, 1);
}

extern "C" BOOL WINAPI DiagAssertW(DWORD options, LPCWSTR expression, LPCSTR file, UINT line) {
  DWORD error = GetLastError();
  // The expression in the ANSI code page, as the rest of the report.
  char narrow[kHeadSize];
  narrow[0] = '\0';
  if (!expression || !WideCharToMultiByte(CP_ACP, 0, expression, -1, narrow, sizeof narrow, nullptr, nullptr)) {
    // A null expression shows as (null). One that cannot be converted, for example because it
    // needs more than 512 bytes, shows as empty.
    lstrcpyA(narrow, expression ? "" : "(null)");
  }
  narrow[sizeof narrow - 1] = '\0';
  FormatInto(head, kHeadSize, "File : %s\nLine : %d\nExpression : %s", file ? file : "(null)", static_cast<int>(line),
             narrow);
  SetLastError(error);
  return DiagAssertCore(options, head, 1);
}

extern "C" BOOL WINAPI DiagAssertVB(DWORD options, BOOL retryBox, LPCSTR text) {
  // The text takes the place of the whole head, so file and line appear only if the caller put
  // them there.
  return DiagAssertCore(options, text ? text : "", retryBox);
}
