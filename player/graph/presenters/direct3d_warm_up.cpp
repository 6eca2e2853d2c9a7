#include <graph/presenters/direct3d_warm_up.h>

#include "system_vmr7_allocator.h"

#include <d3d9.h>
#include <ddraw.h>
#include <windows.h>

#include <initializer_list>

namespace DSObjects {
namespace {

// One object of the warm-up: its event is set once the thread has written the object (null when it could
// not be made); no event, no warm object (none asked for, or already taken).
struct WarmObject {
  IUnknown* object = nullptr;
  HANDLE ready = nullptr;
};
WarmObject g_direct3d, g_direct_draw;
HANDLE g_thread = nullptr, g_direct_draw_thread = nullptr;

CRITICAL_SECTION* Lock() {
  static CRITICAL_SECTION section;
  static const bool ready = (::InitializeCriticalSection(&section), true);
  (void)ready;
  return &section;
}

// The events were made before the threads started.
DWORD WINAPI WarmUp(void*) {
  g_direct3d.object = Direct3DCreate9(D3D_SDK_VERSION);
  ::SetEvent(g_direct3d.ready);
  return 0;
}

// On a thread of its own: after the Direct3D 9 object it was ready only long after the first open had
// begun to wait for it in the VMR-7 presenter. The presenter's work on the device still starts after both.
// The VMR-7 presenter it is made for is not tried where the system lacks its allocator.
DWORD WINAPI WarmUpDirectDraw(void*) {
  IDirectDraw7* draw = nullptr;
  if (SystemHasVmr7Allocator() &&
      FAILED(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&draw), IID_IDirectDraw7, nullptr)))
    draw = nullptr;
  g_direct_draw.object = draw;
  ::SetEvent(g_direct_draw.ready);
  return 0;
}

// The object, once made; null when there was none.
IUnknown* Take(WarmObject& warm) {
  ::EnterCriticalSection(Lock());
  IUnknown* object = nullptr;
  if (warm.ready) {
    ::WaitForSingleObject(warm.ready, INFINITE);
    ::CloseHandle(warm.ready);
    warm.ready = nullptr;
    object = warm.object;
    warm.object = nullptr;
  }
  ::LeaveCriticalSection(Lock());
  return object;
}

}  // namespace

void StartDirect3DWarmUp(bool withDirectDraw) {
  ::EnterCriticalSection(Lock());
  if (!g_thread) {
    g_direct3d.ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_direct_draw.ready = withDirectDraw ? ::CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
    if (g_direct3d.ready && (g_direct_draw.ready || !withDirectDraw)) {
      g_thread = ::CreateThread(nullptr, 0, &WarmUp, nullptr, 0, nullptr);
      if (g_thread && g_direct_draw.ready)
        g_direct_draw_thread = ::CreateThread(nullptr, 0, &WarmUpDirectDraw, nullptr, 0, nullptr);
      if (!g_direct_draw_thread && g_direct_draw.ready) {
        ::CloseHandle(g_direct_draw.ready);
        g_direct_draw.ready = nullptr;
      }
    }
    if (!g_thread) {
      for (WarmObject* warm : {&g_direct3d, &g_direct_draw}) {
        if (warm->ready) ::CloseHandle(warm->ready);
        warm->ready = nullptr;
      }
    }
  }
  ::LeaveCriticalSection(Lock());
}

IDirect3D9* CreateDirect3D9() {
  if (IUnknown* warm = Take(g_direct3d)) return static_cast<IDirect3D9*>(warm);
  return Direct3DCreate9(D3D_SDK_VERSION);
}

IDirectDraw7* CreateDirectDraw7() {
  if (IUnknown* warm = Take(g_direct_draw)) return static_cast<IDirectDraw7*>(warm);
  IDirectDraw7* draw = nullptr;
  if (FAILED(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&draw), IID_IDirectDraw7, nullptr))) return nullptr;
  return draw;
}

void EndDirect3DWarmUp() {
  for (WarmObject* warm : {&g_direct3d, &g_direct_draw}) {
    if (IUnknown* unused = Take(*warm)) unused->Release();
  }
  ::EnterCriticalSection(Lock());
  for (HANDLE* thread : {&g_thread, &g_direct_draw_thread}) {
    if (!*thread) continue;
    ::WaitForSingleObject(*thread, INFINITE);
    ::CloseHandle(*thread);
    *thread = nullptr;
  }
  ::LeaveCriticalSection(Lock());
}

}  // namespace DSObjects
