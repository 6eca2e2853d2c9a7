// Entry point of OrvalonReport.dll.
#include <windows.h>

#include "conventions.h"
#include "crash_filter_chain.h"

namespace orvalon::report {
namespace {
// Keeps the library's instance handle from process attach for LibraryInstance, and shuts down the
// crash-filter chain at process detach.
HINSTANCE libraryInstance = nullptr;
}
HINSTANCE LibraryInstance() {
  return libraryInstance;
}
void SetLibraryInstance(HINSTANCE instance) {
  libraryInstance = instance;
}
}  // namespace orvalon::report

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  using namespace orvalon::report;
  if (reason == DLL_PROCESS_ATTACH) {
    SetLibraryInstance(instance);
    // DllMain does nothing for thread attach and detach, so those calls are switched off.
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    ShutdownCrashFilterChain();
  }
  return TRUE;
}
