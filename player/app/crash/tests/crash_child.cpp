// A small program that installs the player's crash handling and then crashes in the way its argument
// names, for the crash tests to watch from outside:
//   call-bad-address   calls address 0x0BADC0DE (an access violation at a known address)
//   stack-overflow     endless recursion on the thread that owns the application's main window
//   no-handler         the filter is installed but no handler is registered
// The handler writes the text it receives to "handler_text.txt" (UTF-8) and the id of the thread it runs
// on to "handler_thread.txt" before the reports and alert.
#include <app/crash/crash_alert_sequence.h>
#include <app/crash/exception_handler.h>
#include <kor_resource_ids.h>

#include <afx.h>

#include <cstdio>
#include <cstring>

namespace {

class RecordingHandler : public IExceptionHandler {
 public:
  void HandleException(CString text, EXCEPTION_POINTERS* pointers) override {
    CStringA utf8 = text.ToUtf8();
    if (FILE* out = _wfopen(L"handler_text.txt", L"wb")) {
      fwrite(utf8.GetString(), 1, utf8.GetLength(), out);
      fclose(out);
    }
    if (FILE* out = _wfopen(L"handler_thread.txt", L"wb")) {
      fprintf(out, "%lu", ::GetCurrentThreadId());
      fclose(out);
    }
    WriteCrashReportsAndShowAlert(pointers);
  }
};

// Noinline and with a live buffer, so that the compiler cannot turn the recursion into a loop.
__attribute__((noinline)) int Recurse(volatile int depth) {
  if (depth < 0) return 0;
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return Recurse(depth + 1) + frame[0];
}

CWinApp g_app(L"crash_child");
RecordingHandler g_handler;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  HMODULE resources = ::LoadLibraryW(ORVALON_RESOURCE_DLL);
  if (!resources) return 3;
  AfxSetResourceHandle(resources);

  static CExceptionHandler installer;
  const char* mode = argv[1];
  if (std::strcmp(mode, "no-handler") != 0) CExceptionHandler::RegisterHandler(&g_handler);

  if (std::strcmp(mode, "stack-overflow") == 0) {
    // The alert must come up although the main window's thread is the one that cannot go on.
    static CDialog main_window(IDD_PLAYER_MAIN);
    if (!main_window.Create(IDD_PLAYER_MAIN, nullptr)) return 4;
    g_app.m_pMainWnd = &main_window;
    return Recurse(0);
  }
  auto bad_call = reinterpret_cast<void (*)()>(static_cast<UINT_PTR>(0x0BADC0DE));
  bad_call();
  return 0;
}
