/*
 * Finds the highest merit among registered video and audio renderers, never below the caller's
 * start value. ReadRendererMerits walks on the calling thread; StartRendererMeritsAhead runs the
 * same walk on a worker, and TakeRendererMeritsAhead waits for it and hands its answer over once.
 * The worker writes its merits into the shared g_ahead without the lock, so they are read only
 * after joining it.
 */
#include <graph/renderer_merits.h>

#include <graph/fg_filter.h>
#include <graph/filter_registry_lock.h>

#include <algorithm>

namespace {

FilterMerit64 BestRegisteredRenderer(IFilterMapper2* mapper, const GUID& major, FilterMerit64 best) {
  if (!mapper) return best;
  CFilterRegistryReadLock turn;
  // The null subtype is a wildcard: one pair covers the whole major type.
  GUID types[2] = {major, GUID_NULL};
  CComPtr<IEnumMoniker> monikers;
  if (SUCCEEDED(mapper->EnumMatchingFilters(&monikers, 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE, 1, types, nullptr,
                                            nullptr, TRUE, FALSE, 0, nullptr, nullptr, nullptr)) &&
      monikers) {
    for (CComPtr<IMoniker> m; monikers->Next(1, &m, nullptr) == S_OK; m.Release()) {
      best = std::max(best, CFGFilterRegistry(m, MERIT64_USABLE).m_merit);
    }
  }
  if (major == MEDIATYPE_Audio) {
    CComPtr<ICreateDevEnum> devices;
    CComPtr<IEnumMoniker> category;
    // An empty category gives S_FALSE and no enumerator, which SUCCEEDED would let through.
    if (SUCCEEDED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_ICreateDevEnum,
                                   reinterpret_cast<void**>(&devices))) &&
        devices->CreateClassEnumerator(CLSID_AudioRendererCategory, &category, 0) == S_OK && category) {
      for (CComPtr<IMoniker> m; category->Next(1, &m, nullptr) == S_OK; m.Release()) {
        best = std::max(best, CFGFilterRegistry(m, MERIT64_USABLE).m_merit);
      }
    }
  }
  return best;
}

// The walk ahead: begun once, its answer written by its thread, read after joining it and taken at most once.
struct Ahead {
  FilterMerit64 start = 0;
  RendererMerits merits;
  HANDLE thread = nullptr;
  bool begun = false, taken = false;
};
Ahead g_ahead;

CRITICAL_SECTION* Lock() {
  static CRITICAL_SECTION section;
  // Static initialization runs once even when threads arrive together, so nobody enters an
  // uninitialized section.
  static const bool ready = (::InitializeCriticalSection(&section), true);
  (void)ready;
  return &section;
}

DWORD WINAPI WalkAhead(void*) {
  const bool com = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  CComPtr<IFilterMapper2> mapper;
  ::CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_ALL, IID_IFilterMapper2, reinterpret_cast<void**>(&mapper));
  g_ahead.merits = ReadRendererMerits(mapper, g_ahead.start);
  // The mapper must go while COM is still up on this thread.
  mapper.Release();
  if (com) ::CoUninitialize();
  return 0;
}

// Called with the lock held; WalkAhead does not take that lock, so the wait cannot deadlock on it.
// Clearing the handle makes a second call do nothing.
void JoinWalk() {
  if (!g_ahead.thread) return;
  ::WaitForSingleObject(g_ahead.thread, INFINITE);
  ::CloseHandle(g_ahead.thread);
  g_ahead.thread = nullptr;
}

}  // namespace

RendererMerits ReadRendererMerits(IFilterMapper2* mapper, FilterMerit64 start) {
  RendererMerits merits;
  merits.video = BestRegisteredRenderer(mapper, MEDIATYPE_Video, start);
  merits.audio = BestRegisteredRenderer(mapper, MEDIATYPE_Audio, start);
  return merits;
}

void StartRendererMeritsAhead(FilterMerit64 start) {
  ::EnterCriticalSection(Lock());
  if (!g_ahead.begun) {
    g_ahead.begun = true;
    // Set before CreateThread, because the worker reads it without the lock.
    g_ahead.start = start;
    g_ahead.thread = ::CreateThread(nullptr, 0, &WalkAhead, nullptr, 0, nullptr);
    // Without the thread the graph walks itself.
    g_ahead.taken = g_ahead.thread == nullptr;
  }
  ::LeaveCriticalSection(Lock());
}

bool TakeRendererMeritsAhead(RendererMerits& merits) {
  ::EnterCriticalSection(Lock());
  const bool take = g_ahead.begun && !g_ahead.taken;
  if (take) {
    JoinWalk();
    g_ahead.taken = true;
    merits = g_ahead.merits;
  }
  ::LeaveCriticalSection(Lock());
  return take;
}

// Blocks until a walk still running has finished; marking it taken makes a later take of that walk
// return false.
void EndRendererMeritsAhead() {
  ::EnterCriticalSection(Lock());
  JoinWalk();
  g_ahead.taken = true;
  ::LeaveCriticalSection(Lock());
}
