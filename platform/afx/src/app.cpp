/*
 * Holds the process-wide application object and the services around it: program start and run,
 * message boxes, Winsock start-up and saved settings. The CWinApp constructor registers the object
 * in g_app, so one must exist before AfxWinMain, which fills in handles and names through
 * AfxWinInit, then initialises and runs the application. Settings go to HKEY_CURRENT_USER once
 * SetRegistryKey has set a key, and to a private profile file otherwise. m_pszProfileName serves
 * both stores, as a key name in the first and a file path in the second.
 */
#include <winsock2.h>

#include <afx_app.h>

#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

CWinApp* g_app = nullptr;
// Null means that no module was chosen, and AfxGetResourceHandle then falls back to the instance
// handle.
std::atomic<HINSTANCE> g_resource{nullptr};

int SystemMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  return ::MessageBoxW(owner, text, caption, type);
}
std::atomic<AfxMessageBoxFunction> g_message_box{&SystemMessageBox};

// The field must be null or own a string from the C heap, because the old one is freed. That
// happens before the copy, so value must not point into the field's own string.
void ReplaceString(LPCWSTR& field, LPCWSTR value) {
  free(const_cast<LPWSTR>(field));
  field = value ? _wcsdup(value) : nullptr;
}

std::wstring ModuleFileName(HMODULE module) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = ::GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    // On truncation the call returns the full buffer size, so only a smaller count is a complete
    // path; otherwise the buffer doubles, from 260 to 520 and on. A failure returns 0 and gives an
    // empty string.
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

CWinApp::CWinApp(LPCWSTR app_name) {
  g_app = this;
  BindToCurrentThread();
  m_bAutoDelete = FALSE;
  // Stored as a heap copy, since ReplaceString later frees whatever the field holds.
  if (app_name) m_pszAppName = _wcsdup(app_name);
}

CWinApp::~CWinApp() {
  ReplaceString(m_pszAppName, nullptr);
  ReplaceString(m_pszExeName, nullptr);
  ReplaceString(m_pszRegistryKey, nullptr);
  ReplaceString(m_pszProfileName, nullptr);
  // The main thread's handle is not ours to close.
  m_hThread = nullptr;
  // A CWinApp constructed later may have taken the slot, and its registration must stay.
  if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() {
  return g_app;
}

CWnd* AfxGetMainWnd() {
  // The lookup goes by the calling thread, so a worker thread gets its own main window or null,
  // not the application's.
  CWinThread* thread = AfxGetThread();
  return thread ? thread->GetMainWnd() : nullptr;
}

HINSTANCE AfxGetInstanceHandle() {
  return g_app && g_app->m_hInstance ? g_app->m_hInstance : ::GetModuleHandleW(nullptr);
}

HINSTANCE AfxGetResourceHandle() {
  HINSTANCE module = g_resource.load();
  return module ? module : AfxGetInstanceHandle();
}

void AfxSetResourceHandle(HINSTANCE module) {
  g_resource.store(module);
}

LPCWSTR AfxGetAppName() {
  return g_app && g_app->m_pszAppName ? g_app->m_pszAppName : L"";
}

int AfxWinInit(HINSTANCE instance, HINSTANCE, LPWSTR command_line, int show) {
  CWinApp* app = g_app;
  if (!app) return FALSE;
  app->m_hInstance = instance ? instance : ::GetModuleHandleW(nullptr);
  app->m_lpCmdLine = command_line;
  app->m_nCmdShow = show;
  // A module set earlier through AfxSetResourceHandle keeps its place.
  if (!g_resource.load()) g_resource.store(app->m_hInstance);
  // The program's base name names the application unless it chose a name itself.
  std::wstring path = ModuleFileName(nullptr);
  size_t slash = path.find_last_of(L"\\/");
  std::wstring base = path.substr(slash == std::wstring::npos ? 0 : slash + 1);
  // Only the last extension is cut, so my.tool.exe becomes my.tool.
  size_t dot = base.rfind(L'.');
  if (dot != std::wstring::npos) base.resize(dot);
  if (!app->m_pszExeName) ReplaceString(app->m_pszExeName, base.c_str());
  if (!app->m_pszAppName) ReplaceString(app->m_pszAppName, base.c_str());
  if (!app->m_pszProfileName) {
    std::wstring ini = path;
    size_t ext = ini.rfind(L'.');
    // A dot counts as an extension only after the last separator. C:\bin\tool.exe becomes
    // C:\bin\tool.INI, while in C:\my.dir\tool the dot at 5 lies before the separator at 9, so
    // nothing is cut and the result is C:\my.dir\tool.INI.
    if (ext != std::wstring::npos && ext > (slash == std::wstring::npos ? 0 : slash)) ini.resize(ext);
    ini += L".INI";
    ReplaceString(app->m_pszProfileName, ini.c_str());
  }
  return TRUE;
}

int AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR command_line, int show) {
  CWinApp* app = g_app;
  if (!app || !AfxWinInit(instance, previous, command_line, show)) return -1;
  int code;
  // InitInstance is skipped when InitApplication fails. Either failure bypasses Run but still
  // reaches ExitInstance, after any main window already created has been destroyed.
  if (!app->InitApplication() || !app->InitInstance()) {
    if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd) app->m_pMainWnd->DestroyWindow();
    code = app->ExitInstance();
  } else {
    code = app->Run();
  }
  AfxDeleteTempWindowMap();
  return code;
}

int CWinApp::Run() {
  return CWinThread::Run();
}

int CWinApp::ExitInstance() {
  // When the loop ended on WM_QUIT, wParam is the code given to PostQuitMessage.
  return static_cast<int>(m_msgCur.wParam);
}

void CWinApp::OnAppExit() {
  CWnd* main = AfxGetMainWnd();
  // Sent rather than posted, so the window has handled the close request, and may have declined
  // it, by the time this returns.
  if (main && main->m_hWnd) main->SendMessage(WM_CLOSE);
}

AfxMessageBoxFunction AfxSetMessageBoxFunction(AfxMessageBoxFunction function) {
  // Returns the previous function so that a caller can restore it; null brings back the system
  // message box.
  return g_message_box.exchange(function ? function : &SystemMessageBox);
}

AfxMessageBoxFunction AfxGetMessageBoxFunction() {
  return g_message_box.load();
}

int CWinApp::DoMessageBox(LPCWSTR prompt, UINT type, UINT) {
  CWnd* main = AfxGetMainWnd();
  // The box has no owner when this thread's main window is missing, has no handle or is disabled.
  HWND owner = main && main->m_hWnd && ::IsWindowEnabled(main->m_hWnd) ? main->m_hWnd : nullptr;
  return g_message_box.load()(owner, prompt, AfxGetAppName(), type);
}

int AfxMessageBox(LPCWSTR text, UINT type, UINT help_id) {
  if (g_app) return g_app->DoMessageBox(text, type, help_id);
  return g_message_box.load()(nullptr, text, AfxGetAppName(), type);
}

int AfxMessageBox(UINT text_id, UINT type, UINT help_id) {
  CString text;
  text.LoadString(text_id);
  // With no help id given, the string's own id stands in for it.
  return AfxMessageBox(text, type, help_id == UINT(-1) ? text_id : help_id);
}

BOOL AfxSocketInit(WSADATA* data) {
  static std::atomic<bool> started{false};
  WSADATA local;
  if (::WSAStartup(MAKEWORD(2, 2), data ? data : &local) != 0) return FALSE;
  // Winsock counts start-ups, and each successful one needs its own clean-up. A repeated call
  // therefore gives its count back at once, after filling in data, while the first is held until
  // the process exits.
  if (started.exchange(true)) {
    ::WSACleanup();  // one start-up is enough for the whole program
  } else {
    std::atexit([] { ::WSACleanup(); });
  }
  return TRUE;
}

void AfxEnableControlContainer() {}

HICON CWinApp::LoadIcon(UINT id) const {
  return ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id));
}

void CWinApp::SetRegistryKey(LPCWSTR key) {
  if (!key) return;
  ReplaceString(m_pszRegistryKey, key);
  // The profile name turns from a file path into the key under the registry key, copied from the
  // application name as it is now; a later change of that name is not followed.
  ReplaceString(m_pszProfileName, m_pszAppName ? m_pszAppName : L"");
}

void CWinApp::SetRegistryKey(UINT key_string_id) {
  CString key;
  key.LoadString(key_string_id);
  SetRegistryKey(key);
}

// Opens Software\<registry key>\<profile name>\<section> for the current user. The caller must
// close the result, which is null when a part is missing, or when the section does not exist and
// create is false.
HKEY CWinApp::OpenSectionKey(LPCWSTR section, bool create) {
  if (!m_pszRegistryKey || !m_pszProfileName || !section) return nullptr;
  std::wstring path = L"Software\\";
  path += m_pszRegistryKey;
  path += L"\\";
  path += m_pszProfileName;
  path += L"\\";
  path += section;
  HKEY key = nullptr;
  LONG r = create ? ::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_READ | KEY_WRITE, nullptr, &key, nullptr)
                  : ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
  return r == ERROR_SUCCESS ? key : nullptr;
}

UINT CWinApp::GetProfileInt(LPCWSTR section, LPCWSTR entry, int default_value) {
  if (m_pszRegistryKey) {
    HKEY key = OpenSectionKey(section, false);
    if (!key) return static_cast<UINT>(default_value);
    DWORD value = 0, type = 0, size = sizeof(value);
    LONG r = ::RegQueryValueExW(key, entry, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
    ::RegCloseKey(key);
    // A value of another type counts as missing, so the default is returned.
    return r == ERROR_SUCCESS && type == REG_DWORD ? value : static_cast<UINT>(default_value);
  }
  return ::GetPrivateProfileIntW(section, entry, default_value, m_pszProfileName);
}

CString CWinApp::GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR default_value) {
  if (m_pszRegistryKey) {
    HKEY key = OpenSectionKey(section, false);
    CString result(default_value);
    if (!key) return result;
    DWORD type = 0, size = 0;
    if (::RegQueryValueExW(key, entry, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
      // Registry strings may be stored without a terminator, so one zeroed element is added: 6
      // bytes give a buffer of 4 characters.
      std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, 0);
      if (::RegQueryValueExW(key, entry, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &size) ==
          ERROR_SUCCESS)
        result = buffer.data();
    }
    ::RegCloseKey(key);
    return result;
  }
  std::vector<wchar_t> buffer(4096);
  for (;;) {
    DWORD n = ::GetPrivateProfileStringW(section, entry, default_value ? default_value : L"", buffer.data(),
                                         static_cast<DWORD>(buffer.size()), m_pszProfileName);
    // A truncated read returns the buffer size less 1, or less 2 when section or entry is null and
    // a list is returned. With 4096 characters, 4094 and 4095 therefore mean a retry with 8192,
    // and 4093 is accepted.
    if (n + 2 < buffer.size()) return CString(buffer.data(), static_cast<int>(n));
    buffer.resize(buffer.size() * 2);
  }
}

BOOL CWinApp::WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value) {
  if (m_pszRegistryKey) {
    HKEY key = OpenSectionKey(section, true);
    if (!key) return FALSE;
    DWORD v = static_cast<DWORD>(value);
    LONG r = ::RegSetValueExW(key, entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
    ::RegCloseKey(key);
    return r == ERROR_SUCCESS;
  }
  wchar_t text[16];
  // The longest value, -2147483648, takes 11 characters and a terminator.
  swprintf(text, 16, L"%d", value);
  return ::WritePrivateProfileStringW(section, entry, text, m_pszProfileName);
}

BOOL CWinApp::WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value) {
  if (m_pszRegistryKey) {
    if (!entry) {
      // No entry: the whole section goes.
      std::wstring path = std::wstring(L"Software\\") + m_pszRegistryKey + L"\\" + m_pszProfileName;
      HKEY parent = nullptr;
      if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ | KEY_WRITE, &parent) != ERROR_SUCCESS)
        return FALSE;
      // The delete runs from the parent key because the section's own key goes too, along with
      // everything below it.
      LONG r = ::RegDeleteTreeW(parent, section);
      ::RegCloseKey(parent);
      return r == ERROR_SUCCESS;
    }
    HKEY key = OpenSectionKey(section, true);
    if (!key) return FALSE;
    LONG r;
    if (value) {
      // The size is in bytes and includes the terminator: "abc" takes (3 + 1) * 2 = 8.
      r = ::RegSetValueExW(key, entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                           static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
    } else {
      // A null value deletes the entry, and deleting one that does not exist returns FALSE.
      r = ::RegDeleteValueW(key, entry);
    }
    ::RegCloseKey(key);
    return r == ERROR_SUCCESS;
  }
  return ::WritePrivateProfileStringW(section, entry, value, m_pszProfileName);
}

// In a profile file the bytes are letters, two per byte ('A' + each half), so that they survive as text.
BOOL CWinApp::GetProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE* data, UINT* bytes) {
  *data = nullptr;
  *bytes = 0;
  if (m_pszRegistryKey) {
    HKEY key = OpenSectionKey(section, false);
    if (!key) return FALSE;
    DWORD type = 0, size = 0;
    LONG r = ::RegQueryValueExW(key, entry, nullptr, &type, nullptr, &size);
    // The buffer passes to the caller, who frees it with delete[]. An empty value still gets one
    // byte, so the pointer is non-null and the result is TRUE with a count of 0.
    if (r == ERROR_SUCCESS && type == REG_BINARY) {
      *data = new BYTE[size ? size : 1];
      r = ::RegQueryValueExW(key, entry, nullptr, &type, *data, &size);
      if (r == ERROR_SUCCESS) {
        *bytes = size;
      } else {
        delete[] * data;
        *data = nullptr;
      }
    }
    ::RegCloseKey(key);
    return *data != nullptr;
  }
  CString text = GetProfileString(section, entry, L"");
  // Two letters make one byte, so an odd last letter is dropped.
  int n = text.GetLength() / 2;
  if (n == 0) return FALSE;
  *data = new BYTE[n];
  // For the letters DM, D gives 3 and M gives 12, which combine to 0x3C.
  for (int i = 0; i < n; ++i)
    (*data)[i] = static_cast<BYTE>(((text[2 * i] - L'A') << 4) | ((text[2 * i + 1] - L'A') & 0x0F));
  *bytes = static_cast<UINT>(n);
  return TRUE;
}

BOOL CWinApp::WriteProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE data, UINT bytes) {
  if (m_pszRegistryKey) {
    HKEY key = OpenSectionKey(section, true);
    if (!key) return FALSE;
    LONG r = ::RegSetValueExW(key, entry, 0, REG_BINARY, data, bytes);
    ::RegCloseKey(key);
    return r == ERROR_SUCCESS;
  }
  std::wstring text;
  for (UINT i = 0; i < bytes; ++i) {
    // The high half goes first, as GetProfileBinary expects: 0x3C is written as DM.
    text += static_cast<wchar_t>(L'A' + (data[i] >> 4));
    text += static_cast<wchar_t>(L'A' + (data[i] & 0x0F));
  }
  return WriteProfileString(section, entry, text.c_str());
}
