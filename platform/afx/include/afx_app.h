// The application object, the current resource module and the framework's global functions.
#pragma once

#include <windows.h>

#include <afx_string.h>
#include <afx_thread.h>
#include <afx_wnd.h>

class CWinApp : public CWinThread {
 public:
  explicit CWinApp(LPCWSTR app_name = nullptr);
  ~CWinApp() override;

  virtual BOOL InitApplication() { return TRUE; }
  BOOL InitInstance() override { return TRUE; }
  int Run() override;
  int ExitInstance() override;
  // Shows a message box through the framework's seam (AfxSetMessageBoxFunction).
  virtual int DoMessageBox(LPCWSTR prompt, UINT type, UINT help_id);

  // Settings go to HKEY_CURRENT_USER\Software\<key>\<application name> from now on.
  void SetRegistryKey(LPCWSTR key);
  void SetRegistryKey(UINT key_string_id);
  UINT GetProfileInt(LPCWSTR section, LPCWSTR entry, int default_value);
  CString GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR default_value = nullptr);
  BOOL WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value);
  BOOL WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value);
  // The data is allocated with new[]; the caller deletes it.
  BOOL GetProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE* data, UINT* bytes);
  BOOL WriteProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE data, UINT bytes);

  HICON LoadIcon(UINT id) const;
  HICON LoadStandardIcon(LPCWSTR name) const { return ::LoadIconW(nullptr, name); }
  HCURSOR LoadStandardCursor(LPCWSTR name) const { return ::LoadCursorW(nullptr, name); }

  // The framework's exit command: asks the main window to close.
  void OnAppExit();

  HINSTANCE m_hInstance = nullptr;
  LPWSTR m_lpCmdLine = nullptr;
  int m_nCmdShow = SW_SHOWNORMAL;
  // The strings below are heap copies (malloc) that the application owns; code that replaces one frees
  // the old copy with free().
  LPCWSTR m_pszAppName = nullptr;
  LPCWSTR m_pszExeName = nullptr;
  LPCWSTR m_pszRegistryKey = nullptr;
  LPCWSTR m_pszProfileName = nullptr;

 private:
  friend int AfxWinInit(HINSTANCE, HINSTANCE, LPWSTR, int);
  HKEY OpenSectionKey(LPCWSTR section, bool create);
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);
LPCWSTR AfxGetAppName();

int AfxWinInit(HINSTANCE instance, HINSTANCE previous, LPWSTR command_line, int show);
// The framework's program: InitInstance, then Run, or ExitInstance when InitInstance failed.
int AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR command_line, int show);

// The message-box seam: every framework message box goes through this function; tests replace it.
using AfxMessageBoxFunction = int (*)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// Returns the previous function; null restores the system's message box.
AfxMessageBoxFunction AfxSetMessageBoxFunction(AfxMessageBoxFunction function);
AfxMessageBoxFunction AfxGetMessageBoxFunction();
int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT help_id = 0);
int AfxMessageBox(UINT text_id, UINT type = MB_OK, UINT help_id = UINT(-1));

// Windows sockets for the life of the program.
BOOL AfxSocketInit(struct WSAData* data = nullptr);
// ActiveX control containment; hosting grows with the controls that need it.
void AfxEnableControlContainer();
