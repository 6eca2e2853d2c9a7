/*
 * Keeps the state of a dialog's controls and pop-up menus in step with the command-update
 * handlers. Controls are refreshed on WM_KICKIDLE, which the dialog also sends itself once when it
 * is initialised, and menu items just before their menu opens. UpdatePopupMenuCommands is a free
 * function, so other command targets can use it for their menus.
 */
#include <skin/cmd_ui_dialog.h>

IMPLEMENT_DYNAMIC(CCmdUIDialog, CDialog)

BEGIN_MESSAGE_MAP(CCmdUIDialog, CDialog)
ON_MESSAGE(WM_KICKIDLE, &CCmdUIDialog::OnKickIdle)
ON_MESSAGE(WM_INITMENUPOPUP, &CCmdUIDialog::OnInitMenuPopup)
END_MESSAGE_MAP()

CCmdUIDialog::~CCmdUIDialog() = default;

LRESULT CCmdUIDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = CDialog::DefWindowProc(message, wParam, lParam);
  // Comes after the default handling of WM_INITDIALOG and is sent, not posted, so the controls
  // have their state before this call returns.
  if (message == WM_INITDIALOG) SendMessage(WM_KICKIDLE, 0, 0);
  return result;
}

LRESULT CCmdUIDialog::OnKickIdle(WPARAM, LPARAM) {
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const int id = ::GetDlgCtrlID(child);
    // Children without a usable id are passed over, such as static texts with the customary id -1.
    if (id <= 0) continue;
    CCmdUI ui;
    ui.m_nID = static_cast<UINT>(id);
    ui.m_pOther = CWnd::FromHandle(child);
    ui.DoUpdate(this, FALSE);
  }
  return 0;
}

// Builds one update per item, found by its index. The item count is read anew on each turn because
// a handler may change the menu.
void UpdatePopupMenuCommands(CCmdTarget* target, HMENU popup) {
  for (int i = 0; i < ::GetMenuItemCount(popup); ++i) {
    const int before = ::GetMenuItemCount(popup);
    CCmdUI ui;
    ui.m_nIndex = static_cast<UINT>(i);
    ui.m_hMenu = popup;
    HMENU sub = ::GetSubMenu(popup, i);
    if (sub) {
      // A sub-menu has no command id of its own, so the id of its first item stands for it.
      const UINT first = ::GetMenuItemID(sub, 0);
      if (first == 0 || first == static_cast<UINT>(-1)) continue;  // a separator or another sub-menu
      ui.m_nID = first;
      ui.DoUpdate(target, TRUE);
    } else {
      const UINT id = ::GetMenuItemID(popup, i);
      if (id == 0) continue;  // separator
      ui.m_nID = id;
      ui.DoUpdate(target, FALSE);
    }
    // An update that removed items: go on at the item now in this place.
    const int after = ::GetMenuItemCount(popup);
    // With five items and i at 2, removing one leaves four; i drops to 1 and the loop's increment
    // returns it to 2, where the next item now is.
    if (after < before) i -= before - after;
  }
}

LRESULT CCmdUIDialog::OnInitMenuPopup(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(lParam)) return Default();  // the system menu
  UpdatePopupMenuCommands(this, reinterpret_cast<HMENU>(wParam));
  return 0;
}
