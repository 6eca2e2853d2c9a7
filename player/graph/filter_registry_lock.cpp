#include <graph/filter_registry_lock.h>

namespace {

const wchar_t kMutexName[] = L"Local\\OrvalonPlayer.FilterRegistryRead";
// A listing takes tens of milliseconds; a holder that hangs must not stop every other render.
const DWORD kLongestWaitMs = 10000;

}  // namespace

CFilterRegistryReadLock::CFilterRegistryReadLock() {
  m_mutex = ::CreateMutexW(nullptr, FALSE, kMutexName);
  if (!m_mutex) return;
  const DWORD waited = ::WaitForSingleObject(m_mutex, kLongestWaitMs);
  // An abandoned mutex is ours all the same: its holder ended while listing.
  m_owned = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

CFilterRegistryReadLock::~CFilterRegistryReadLock() {
  if (m_owned) ::ReleaseMutex(m_mutex);
  if (m_mutex) ::CloseHandle(m_mutex);
}
