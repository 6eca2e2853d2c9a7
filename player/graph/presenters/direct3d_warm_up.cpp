#include <graph/presenters/direct3d_warm_up.h>

#include <windows.h>

namespace DSObjects {
namespace {

// Written by the warm-up thread before it ends; read only after waiting for it.
IDirect3D9* g_warm = nullptr;
HANDLE g_thread = nullptr;
CRITICAL_SECTION* Lock() {
  static CRITICAL_SECTION section;
  static const bool ready = (::InitializeCriticalSection(&section), true);
  (void)ready;
  return &section;
}

DWORD WINAPI WarmUp(void*) {
  g_warm = Direct3DCreate9(D3D_SDK_VERSION);
  return 0;
}

// The object the warm-up made, with its thread ended; null when there was none.
IDirect3D9* TakeWarmObject() {
  ::EnterCriticalSection(Lock());
  IDirect3D9* object = nullptr;
  if (g_thread) {
    ::WaitForSingleObject(g_thread, INFINITE);
    ::CloseHandle(g_thread);
    g_thread = nullptr;
    object = g_warm;
    g_warm = nullptr;
  }
  ::LeaveCriticalSection(Lock());
  return object;
}

}  // namespace

void StartDirect3DWarmUp() {
  ::EnterCriticalSection(Lock());
  if (!g_thread) g_thread = ::CreateThread(nullptr, 0, &WarmUp, nullptr, 0, nullptr);
  ::LeaveCriticalSection(Lock());
}

IDirect3D9* CreateDirect3D9() {
  if (IDirect3D9* warm = TakeWarmObject()) return warm;
  return Direct3DCreate9(D3D_SDK_VERSION);
}

void EndDirect3DWarmUp() {
  if (IDirect3D9* unused = TakeWarmObject()) unused->Release();
}

}  // namespace DSObjects
