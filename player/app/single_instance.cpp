// Single-instance hand-over: the named start-up event and the file list sent to the running main window.
#include <app/single_instance.h>

#include <kor_resource_ids.h>

#include <cstring>
#include <new>

#include <app/core/jregistry.h>
#include <app/orvalon_player_app.h>

const wchar_t kStartupEventName[] = L"{C905254E-773C-4f23-B0BE-7FC1D0992582}";
const wchar_t kStartingLockName[] = L"{C905254E-773C-4f23-B0BE-7FC1D0992582}.Starting";
const wchar_t kHandOverFailedText[] = L"실행 중인 오르발론 플레이어에 파일을 넘기지 못했습니다. 잠시 후 다시 열어 주세요.";

namespace {

// A hung receiver would otherwise keep the second start alive unseen.
constexpr UINT kSendTimeoutMs = 30000;

}  // namespace

ULONG_PTR InstanceCopyDataCode(int open_mode) {
  switch (open_mode) {
    case kOpenModePlay:
      return kInstanceCopyDataBase;
    case kOpenModeAddToList:
      return kInstanceCopyDataBase + 1;
    case kOpenModeDisc:
      return kInstanceCopyDataBase + 2;
    case kOpenModeExplorerChoice2:
      return kInstanceCopyDataBase + 4;
    default:
      return kInstanceCopyDataBase + 3;
  }
}

std::vector<BYTE> BuildInstanceCopyData(const CStringList& files) {
  size_t bytes = sizeof(INT32);
  for (POSITION pos = files.GetHeadPosition(); pos;)
    bytes += (static_cast<size_t>(files.GetNext(pos).GetLength()) + 1) * sizeof(wchar_t);
  std::vector<BYTE> data(bytes, 0);
  const INT32 count = static_cast<INT32>(files.GetCount());
  for (int i = 0; i < 4; ++i) data[i] = static_cast<BYTE>(static_cast<UINT32>(count) >> (8 * i));
  size_t at = sizeof(INT32);
  for (POSITION pos = files.GetHeadPosition(); pos;) {
    const CString& path = files.GetNext(pos);
    const size_t path_bytes = (static_cast<size_t>(path.GetLength()) + 1) * sizeof(wchar_t);
    std::memcpy(data.data() + at, path.GetString(), path_bytes);
    at += path_bytes;
  }
  return data;
}

// Another start may still hold the lock after the whole wait; a lock left behind by a start that died
// counts as free.
void COrvalonPlayerApp::TakeStartingLock() {
  starting_lock_ = ::CreateMutexW(nullptr, FALSE, kStartingLockName);
  if (!starting_lock_ && ::GetLastError() == ERROR_ACCESS_DENIED)
    starting_lock_ = ::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kStartingLockName);
  // Without the lock the starts cannot take turns; the event alone still orders them.
  if (!starting_lock_) return;
  DWORD waited = ::WaitForSingleObject(starting_lock_, kStartupWaitMs);
  starting_lock_owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

void COrvalonPlayerApp::ReleaseStartingLock() {
  if (starting_lock_owned_) ::ReleaseMutex(starting_lock_);
  starting_lock_owned_ = false;
  if (starting_lock_) ::CloseHandle(starting_lock_);
  starting_lock_ = nullptr;
}

// Taken in turn with every other start: when the event existed, its first instance has either shown its
// window (the event is signalled) or is still starting after the whole wait, or it failed and lives on.
COrvalonPlayerApp::StartupEventResult COrvalonPlayerApp::CreateStartupEvent() {
  TakeStartingLock();
  m_hStartupEvent = ::CreateEventW(nullptr, TRUE, FALSE, kStartupEventName);
  DWORD error = ::GetLastError();
  if (!m_hStartupEvent && error == ERROR_ACCESS_DENIED) {
    // Another user's player holds it: wait on it as on ours.
    m_hStartupEvent = ::OpenEventW(SYNCHRONIZE, FALSE, kStartupEventName);
    return m_hStartupEvent ? kStartupEventExisted : kStartupEventFailed;
  }
  if (!m_hStartupEvent) return kStartupEventFailed;
  return error == ERROR_ALREADY_EXISTS ? kStartupEventExisted : kStartupEventCreated;
}

// A running instance that has not shown its window by now cannot be reached: the user is told that the
// files of this start were not opened. One that shows no window at all (a stale handle) is left quietly.
void COrvalonPlayerApp::HandOverToRunningInstance() {
  const DWORD wait = starting_lock_ ? 0 : kStartupWaitMs;
  if (::WaitForSingleObject(m_hStartupEvent, wait) != WAIT_OBJECT_0) {
    if (!m_cmdLnFiles.IsEmpty()) AfxMessageBox(kHandOverFailedText, MB_OK | MB_ICONWARNING);
    return;
  }
  CString section, name;
  section.LoadString(IDS_CFG_SECTION);
  name.LoadString(IDS_CFG_WINDOW_HANDLE);
  CJRegistry registry(m_settings.RegistryBasePath, HKEY_CURRENT_USER);
  HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(registry.ReadDWORD(section, name, 0)));
  if (!window || !::IsWindow(window)) return;
  ::SetForegroundWindow(window);
  if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
  SendFileList(window);
}

void COrvalonPlayerApp::SendFileList(HWND window) {
  if (m_cmdLnFiles.IsEmpty()) return;
  std::vector<BYTE> data;
  try {
    data = BuildInstanceCopyData(m_cmdLnFiles);
  } catch (const std::bad_alloc&) {
    return;
  }
  COPYDATASTRUCT copy{};
  copy.dwData = InstanceCopyDataCode(m_settings.OpenMode);
  copy.cbData = static_cast<DWORD>(data.size());
  copy.lpData = data.data();
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL | SMTO_ABORTIFHUNG,
                        kSendTimeoutMs, &result);
}
