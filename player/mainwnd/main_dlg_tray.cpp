// The notification-area icon: its menu, the restore on a click and minimise to the tray.
#include <app/settings/player_settings.h>
#include <kor_resource_ids.h>
#include <mainwnd/player_main_dlg.h>

#include <shellapi.h>
#include <shobjidl.h>

namespace {
// Keeps the notification-area icon in step with m_fTrayIcon, which ShowTrayIcon sets only once the
// shell has accepted the icon and which prevents a second add or delete. The shell reports mouse
// events through a registered message: wParam is the icon's id, lParam the mouse message. A left
// press restores the window and a right release opens the menu, whose choice reaches the main
// window as WM_COMMAND. When the taskbar is created anew, its broadcast leads to the icon being
// added again.
constexpr UINT kTrayIconId = 128;
constexpr UINT kContextMenu = 138;
// The version-3 layout with the item identifier: what every shell since 2000 reads.
constexpr DWORD kNotifyIconDataSize = 952;
const wchar_t kTrayTip[] = L"오르발론 플레이어";
const wchar_t kMenuOwnerClass[] = L"OrvalonTrayMenuOwner";

// Window and uID together identify the icon, so add, modify and delete all start from this record.
// Its flags are zero: the caller sets one for each field it fills.
NOTIFYICONDATAW TrayIconData(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = kNotifyIconDataSize;
  data.hWnd = window;
  data.uID = kTrayIconId;
  return data;
}

void SetTip(NOTIFYICONDATAW& data) {
  // Added to the flags already there, so NIF_MESSAGE and NIF_ICON set by ShowTrayIcon survive.
  data.uFlags |= NIF_TIP;
  ::lstrcpynW(data.szTip, kTrayTip, ARRAYSIZE(data.szTip));
}
}  // namespace

static_assert(sizeof(NOTIFYICONDATAW) >= kNotifyIconDataSize, "the icon record holds the version-3 layout");

UINT CPlayerMainDlg::s_trayNotifyMessage = ::RegisterWindowMessageW(L"MYWM_NOTIFYICON");
UINT CPlayerMainDlg::s_taskbarCreatedMessage = ::RegisterWindowMessageW(L"TaskbarCreated");

void CPlayerMainDlg::ShowTrayIcon(bool show) {
  if (show && !m_fTrayIcon) {
    NOTIFYICONDATAW data = TrayIconData(m_hWnd);
    data.uFlags = NIF_MESSAGE | NIF_ICON;
    data.uCallbackMessage = s_trayNotifyMessage;
    data.hIcon = static_cast<HICON>(
        ::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_MAIN_ICON), IMAGE_ICON, 16, 16, LR_SHARED));
    SetTip(data);
    if (::Shell_NotifyIconW(NIM_ADD, &data)) m_fTrayIcon = true;
  } else if (!show && m_fTrayIcon) {
    NOTIFYICONDATAW data = TrayIconData(m_hWnd);
    ::Shell_NotifyIconW(NIM_DELETE, &data);
    m_fTrayIcon = false;
  }
}

LRESULT CPlayerMainDlg::OnTaskbarCreated(WPARAM, LPARAM) {
  // A new taskbar holds no icons. Unless the flag is cleared first, ShowTrayIcon takes the icon as
  // present and adds nothing.
  m_fTrayIcon = false;
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  ShowTrayIcon(settings && settings->SetTrayIcon);
  return 0;
}

LRESULT CPlayerMainDlg::OnTrayNotify(WPARAM id, LPARAM message) {
  if (id != kTrayIconId) return -1;
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  switch (message) {
    case WM_MOUSEMOVE: {
      NOTIFYICONDATAW data = TrayIconData(m_hWnd);
      SetTip(data);
      ::Shell_NotifyIconW(NIM_MODIFY, &data);
      break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SendMessage(WM_SYSCOMMAND, SC_RESTORE);
      // A double click follows a WM_LBUTTONDOWN, which has already put the taskbar button back.
      if (message == WM_LBUTTONDOWN) SetTaskbarButton(true);
      SetForegroundWindow();
      ShowPlaylistWindow(settings && settings->ShowPlayList);
      break;
    case WM_RBUTTONUP:
      ShowTrayMenu();
      break;
    default:
      break;
  }
  return 0;
}

// The menu needs a foreground window of this process to close when the user clicks elsewhere.
void CPlayerMainDlg::ShowTrayMenu() {
  static bool registered = false;
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  // The class is registered once per process; after a failure the flag stays false and the next
  // menu tries again.
  if (!registered) {
    WNDCLASSW owner_class{};
    owner_class.lpfnWndProc = ::DefWindowProcW;
    owner_class.hInstance = instance;
    owner_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    owner_class.hbrBackground = static_cast<HBRUSH>(::GetStockObject(LTGRAY_BRUSH));
    owner_class.lpszClassName = kMenuOwnerClass;
    registered = ::RegisterClassW(&owner_class) != 0;
  }
  HWND owner = ::CreateWindowExW(WS_EX_TOOLWINDOW, kMenuOwnerClass, L"", WS_POPUP | WS_VISIBLE | WS_BORDER, 0, 0, 0, 0,
                                 nullptr, nullptr, instance, nullptr);
  if (owner) ::SetForegroundWindow(owner);
  POINT cursor{};
  ::GetCursorPos(&cursor);
  SetForegroundWindow();
  if (HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kContextMenu))) {
    // Returns when the menu has closed. The choice is posted to m_hWnd, so it is handled after the
    // clean-up below.
    if (HMENU popup = ::GetSubMenu(menu, 0)) ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, m_hWnd, nullptr);
    ::DestroyMenu(menu);
  }
  // The empty message makes the main window process its queue after the menu, without which the
  // next menu could close as soon as it opens.
  PostMessage(WM_NULL);
  if (owner) ::DestroyWindow(owner);
}

// While the icon is shown, a minimised window leaves the taskbar.
void CPlayerMainDlg::SetTaskbarButton(bool shown) {
  ITaskbarList* list = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList,
                                reinterpret_cast<void**>(&list))) || !list)
    return;
  // The taskbar object accepts AddTab and DeleteTab only after HrInit has succeeded.
  if (SUCCEEDED(list->HrInit())) {
    if (shown) {
      list->AddTab(m_hWnd);
    } else {
      list->DeleteTab(m_hWnd);
    }
  }
  list->Release();
}
