#include <app/crash/exception_handler.h>

#include <crashreport/orvalon_report.h>

#include <atomic>

namespace {

std::atomic<IExceptionHandler*> g_handler{nullptr};
// Set while a crash is handled: the thread that faulted, and the helper that handles a stack overflow.
std::atomic<DWORD> g_faulting_thread{0};
std::atomic<DWORD> g_helper_thread{0};

// Enough for the fault texts, the dump engine, the XML writer and a modal dialog.
constexpr SIZE_T kHelperStackSize = 1024 * 1024;

CString WidenAnsi(const char* text) {
  if (!text) return CString();
  return CString::FromCodePage(text, CP_ACP);
}

void CallHandler(IExceptionHandler* handler, EXCEPTION_POINTERS* pointers) {
  // The library's texts share one buffer: the reason is copied before the registers are asked for.
  CString reason = WidenAnsi(GetFaultReason(pointers));
  CString registers = WidenAnsi(GetRegisterString(pointers));
  CString text = reason;
  text.AppendFormat(L"\n\n - Registers\n\n%s", registers.GetString());
  handler->HandleException(text, pointers);
}

struct HelperCall {
  IExceptionHandler* handler;
  EXCEPTION_POINTERS* pointers;
};

DWORD WINAPI HelperThread(LPVOID parameter) {
  auto* call = static_cast<HelperCall*>(parameter);
  g_helper_thread.store(GetCurrentThreadId());
  CallHandler(call->handler, call->pointers);
  return 0;
}

}  // namespace

CExceptionHandler::CExceptionHandler() {
  ::SetErrorMode(SEM_NOGPFAULTERRORBOX);
  ::SetUnhandledExceptionFilter(&CExceptionHandler::ExceptionFilter);
}

CExceptionHandler::~CExceptionHandler() = default;

void CExceptionHandler::RegisterHandler(IExceptionHandler* handler) {
  g_handler.store(handler);
}

IExceptionHandler* CExceptionHandler::GetRegisteredHandler() {
  return g_handler.load();
}

DWORD CExceptionHandler::GetFaultingThreadId() {
  DWORD faulting = g_faulting_thread.load();
  return faulting ? faulting : ::GetCurrentThreadId();
}

LONG WINAPI CExceptionHandler::ExceptionFilter(EXCEPTION_POINTERS* pointers) {
  IExceptionHandler* handler = g_handler.load();
  if (!handler) return EXCEPTION_CONTINUE_SEARCH;

  const DWORD self = ::GetCurrentThreadId();
  DWORD idle = 0;
  if (!g_faulting_thread.compare_exchange_strong(idle, self)) {
    // A fault inside the crash path itself: end the process now instead of reporting again.
    if (idle == self || g_helper_thread.load() == self) return EXCEPTION_EXECUTE_HANDLER;
    // Another thread is already reporting and will end the process.
    for (;;) ::Sleep(INFINITE);
  }

  if (pointers && pointers->ExceptionRecord && pointers->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
    // Only a few pages of stack are left: the whole report runs on a thread with a stack of its own.
    HelperCall call{handler, pointers};
    HANDLE helper =
        ::CreateThread(nullptr, kHelperStackSize, &HelperThread, &call, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (helper) {
      ::WaitForSingleObject(helper, INFINITE);
      ::CloseHandle(helper);
    }
  } else {
    CallHandler(handler, pointers);
  }
  return EXCEPTION_EXECUTE_HANDLER;
}
