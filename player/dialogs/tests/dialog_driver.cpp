/*
 * Runs dialogs with no user present. RunModal stores the caller's function and starts a timer, and
 * the dialog's own modal loop dispatches that timer, which runs the function once. SetUp points
 * MFC at the resource library and replaces its message box with one that records the text and
 * answers OK; TearDown undoes both. The pending function and the running dialog are globals,
 * because timer callbacks carry no context.
 */
#include "dialog_driver.h"

#include <commctrl.h>
#include <objbase.h>

std::vector<std::wstring> DialogTest::boxes_;

namespace {

std::function<void()> g_drive;

}  // namespace

namespace {

void CALLBACK DriveOnce(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  // Moved out before the call, so the function may itself start another modal run.
  auto drive = std::move(g_drive);
  g_drive = nullptr;
  if (drive) drive();
}

int RecordBox(HWND, LPCWSTR text, LPCWSTR, UINT) {
  DialogTest::boxes_.emplace_back(text ? text : L"");
  return IDOK;
}

}  // namespace

void DialogTest::SetUp() {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);
  CoInitialize(nullptr);
  resources_ = LoadLibraryW(ORVALON_BIN L"\\OrvalonPlayerResDLL_KOR.dll");
  ASSERT_NE(nullptr, resources_);
  previous_ = AfxGetResourceHandle();
  AfxSetResourceHandle(resources_);
  // The list is static and would otherwise still hold the texts of the previous test.
  boxes_.clear();
  previousBox_ = AfxSetMessageBoxFunction(&RecordBox);
}

void DialogTest::TearDown() {
  AfxSetMessageBoxFunction(previousBox_);
  // MFC must stop using the library's handle before the library is freed.
  AfxSetResourceHandle(previous_);
  if (resources_) FreeLibrary(resources_);
  CoUninitialize();
}

static CDialog* g_running = nullptr;

static void CALLBACK EndForgotten(HWND, UINT, UINT_PTR, DWORD) {
  if (g_running) g_running->EndDialog(-2);
}

INT_PTR DialogTest::RunModal(CDialog& dialog, const std::function<void(CDialog&)>& drive) {
  // drive is copied into the lambda, while the dialog is held by reference because it outlives
  // DoModal.
  g_drive = [&dialog, drive] { drive(dialog); };
  SetTimer(nullptr, 0, 20, &DriveOnce);
  // A driver that leaves the dialog open ends it after a while rather than hanging the test.
  g_running = &dialog;
  const UINT_PTR guard = SetTimer(nullptr, 0, 20000, &EndForgotten);
  const INT_PTR result = dialog.DoModal();
  KillTimer(nullptr, guard);
  g_running = nullptr;
  return result;
}

CString ItemText(HWND dialog, int id) {
  wchar_t text[4096] = {};
  GetDlgItemTextW(dialog, id, text, 4096);
  return CString(text);
}

void Type(HWND dialog, int id, LPCWSTR text) {
  // 0 to -1 selects the whole text, so the new text replaces it instead of being inserted.
  SendDlgItemMessageW(dialog, id, EM_SETSEL, 0, -1);
  SendDlgItemMessageW(dialog, id, EM_REPLACESEL, TRUE, LPARAM(text));
}

bool Shown(HWND window) { return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

void Press(HWND dialog, int id) {
  // SendMessage returns only after the dialog has handled the click, so a test can check the
  // effect on its next line.
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dialog, id)));
}
