/*
 * Keeps a mutex-guarded set of addresses in which a registered pointer can be taken once; the
 * pointers are compared but not dereferenced here.
 */
#include <mainwnd/live_requests.h>

#include <mutex>
#include <set>

namespace {
std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}
std::set<const void*>& Live() {
  static std::set<const void*> live;
  return live;
}
}  // namespace

void RegisterLiveRequest(const void* p) {
  if (!p) return;
  std::lock_guard<std::mutex> hold(Lock());
  Live().insert(p);
}

bool TakeLiveRequest(const void* p) {
  if (!p) return false;
  std::lock_guard<std::mutex> hold(Lock());
  return Live().erase(p) == 1;
}
