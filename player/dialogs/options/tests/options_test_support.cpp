/*
 * Runs an options window or dialog modally while a script drives it from inside the modal loop.
 * RunOptions and RunModal park the script in one global slot and start a 30 ms thread timer; the
 * modal loop dispatches that timer, and its callback runs the script. The script has to close the
 * window, or the modal call does not return. Check, SelectRow and MoveSlider change a control by
 * message and then send its parent the notification that such a change does not raise by itself.
 */
#include "options_test_support.h"

#include <commctrl.h>

namespace {
std::function<void()> g_script;

void CALLBACK RunScript(HWND, UINT, UINT_PTR timer, DWORD) {
  ::KillTimer(nullptr, timer);
  // Emptying the slot before the call lets the script store another one for a nested modal loop. A
  // moved-from std::function has unspecified content, hence the explicit null.
  auto script = std::move(g_script);
  g_script = nullptr;
  if (script) script();
}
}  // namespace

void OptionsTest::SetUp() {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  ::CoInitialize(nullptr);
  resources_ = ::LoadLibraryW(ORVALON_BIN L"\\OrvalonPlayerResDLL_KOR.dll");
  ASSERT_NE(resources_, nullptr);
  previous_resources_ = AfxGetResourceHandle();
  AfxSetResourceHandle(resources_);
  settings_ = std::make_unique<COrvalonPlayerAppSettings>();
  SetCurrentAppSettings(settings_.get());
  SetOptionsHost(&host_);
}

void OptionsTest::TearDown() {
  // The host and the settings are unregistered before the record is freed, so the global settings
  // pointer does not outlive its target.
  SetOptionsHost(nullptr);
  SetCurrentAppSettings(nullptr);
  settings_.reset();
  AfxSetResourceHandle(previous_resources_);
  ::CoUninitialize();
}

void OptionsTest::RunOptions(int page, const std::function<void(COptionBaseTreeDlg&)>& script, IFilterGraph* graph) {
  bool ran = false;
  g_script = [&] {
    COptionBaseTreeDlg* window = COptionBaseTreeDlg::Current();
    ASSERT_TRUE(window && window->m_hWnd);
    // ASSERT_TRUE leaves only this lambda, so without a window the flag stays false and the check
    // after the modal call fails as well.
    ran = true;
    script(*window);
  };
  ::SetTimer(nullptr, 0, 30, &RunScript);
  ShowOptionsDialog(nullptr, page, graph);
  EXPECT_TRUE(ran);
  EXPECT_EQ(COptionBaseTreeDlg::Current(), nullptr);
}

INT_PTR OptionsTest::RunModal(CDialog& dialog, const std::function<void(CDialog&)>& script) {
  g_script = [&] {
    ASSERT_TRUE(dialog.m_hWnd);
    script(dialog);
  };
  ::SetTimer(nullptr, 0, 30, &RunScript);
  return dialog.DoModal();
}

void Check(CWnd* dialog, int id, bool checked) {
  dialog->CheckDlgButton(id, checked ? BST_CHECKED : BST_UNCHECKED);
  dialog->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(*dialog, id)));
}

bool IsChecked(CWnd* dialog, int id) { return dialog->IsDlgButtonChecked(id) == BST_CHECKED; }

// Reports a click without touching the check state; Check sets the state first and then sends the
// same message.
void Click(CWnd* dialog, int id) {
  dialog->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(*dialog, id)));
}

void SelectRow(CWnd* dialog, int id, int row) {
  wchar_t name[32] = {};
  ::GetClassNameW(::GetDlgItem(*dialog, id), name, 32);
  // List boxes and combo boxes use different message and notification numbers, so the window class
  // decides; a class other than ListBox is treated as a combo box.
  const bool list_box = lstrcmpiW(name, L"ListBox") == 0;
  dialog->SendDlgItemMessage(id, list_box ? LB_SETCURSEL : CB_SETCURSEL, static_cast<WPARAM>(row));
  dialog->SendMessage(WM_COMMAND, MAKEWPARAM(id, list_box ? LBN_SELCHANGE : CBN_SELCHANGE),
                      reinterpret_cast<LPARAM>(::GetDlgItem(*dialog, id)));
}

int SelectedRow(CWnd* dialog, int id) { return static_cast<int>(dialog->SendDlgItemMessage(id, CB_GETCURSEL)); }

CString SelectedText(CWnd* dialog, int id) {
  const int row = SelectedRow(dialog, id);
  if (row < 0) return L"";
  // CB_GETLBTEXT takes no buffer size, so a row may hold at most 255 characters.
  wchar_t text[256] = {};
  dialog->SendDlgItemMessage(id, CB_GETLBTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
  return text;
}

void MoveSlider(CWnd* dialog, int id, int position) {
  HWND slider = ::GetDlgItem(*dialog, id);
  ::SendMessageW(slider, TBM_SETPOS, TRUE, position);
  // The orientation decides which scroll message a trackbar's parent gets. The high word has 16
  // bits, so -50 travels as 65486.
  const bool vertical = (::GetWindowLongW(slider, GWL_STYLE) & TBS_VERT) != 0;
  dialog->SendMessage(vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position),
                      reinterpret_cast<LPARAM>(slider));
}

int SliderPosition(CWnd* dialog, int id) { return static_cast<int>(dialog->SendDlgItemMessage(id, TBM_GETPOS)); }

CString Text(CWnd* dialog, int id) {
  CString text;
  dialog->GetDlgItemText(id, text);
  return text;
}

void Type(CWnd* dialog, int id, LPCWSTR text) { dialog->SetDlgItemText(id, text); }

void PressOk(CWnd* window) { Click(window, IDOK); }

void PressCancel(CWnd* window) { Click(window, IDCANCEL); }

void ChoosePage(COptionBaseTreeDlg& window, int page) {
  HWND menu = ::GetDlgItem(window, 101010);
  // The row index in the menu is the page number. Changing the item state makes the list view
  // notify its parent, which switches the page.
  ListView_SetItemState(menu, page, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}
