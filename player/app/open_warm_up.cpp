/*
 * Loads libraries on a background thread and keeps references to them until the end.
 * StartOpenWarmUp hands a work record to the thread, WarmUp stores the library handles in it, and
 * EndOpenWarmUp waits before it reads and frees them.
 */
#include <app/open_warm_up.h>

#include <mmsystem.h>

namespace {

struct WarmUpWork {
  bool with_media = false;
  CString codec_library;
  HMODULE graph = nullptr;
  HMODULE codecs = nullptr;
};

// Neither pointer is guarded by a lock, so start and end must not run at the same time. A non-null
// g_work marks a warm-up as begun.
HANDLE g_thread = nullptr;
WarmUpWork* g_work = nullptr;

// A system library: by its full path in the system folder, never through the search path.
HMODULE LoadSystemLibrary(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  // A result of MAX_PATH or more means that the buffer was too small and holds no usable path.
  if (length == 0 || length >= MAX_PATH) return nullptr;
  return ::LoadLibraryW(CString(folder) + L"\\" + name);
}

DWORD WINAPI WarmUp(void* argument) {
  auto* work = static_cast<WarmUpWork*>(argument);
  ::mixerGetNumDevs();
  if (work->with_media) {
    work->graph = LoadSystemLibrary(L"quartz.dll");
    if (!work->codec_library.IsEmpty()) work->codecs = ::LoadLibraryW(work->codec_library);
  }
  return 0;
}

}  // namespace

void StartOpenWarmUp(bool with_media, const CString& codec_library) {
  if (g_work) return;
  g_work = new WarmUpWork;
  g_work->with_media = with_media;
  g_work->codec_library = codec_library;
  // If no thread can be made, the record stays with null handles and EndOpenWarmUp merely deletes
  // it.
  g_thread = ::CreateThread(nullptr, 0, &WarmUp, g_work, 0, nullptr);
}

void EndOpenWarmUp() {
  if (!g_work) return;
  if (g_thread) {
    ::WaitForSingleObject(g_thread, INFINITE);
    ::CloseHandle(g_thread);
    g_thread = nullptr;
  }
  // A library that failed to load or was not asked for is null here and is skipped.
  for (HMODULE module : {g_work->codecs, g_work->graph})
    if (module) ::FreeLibrary(module);
  delete g_work;
  g_work = nullptr;
}
