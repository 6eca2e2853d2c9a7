/*
 * Wraps menu calls and keeps commands in step with the program's state. AfxUpdateMenuCommands
 * makes a CCmdUI for each command in a popup, and DoUpdate offers it to the target through
 * OnCmdMsg, where a handler can call Enable, SetCheck, SetRadio or SetText. These act on the menu
 * item at m_nIndex if m_hMenu is set, otherwise on the control m_pOther.
 */
#include <afx_app.h>
#include <afx_menu.h>
#include <afx_wnd.h>

#include <vector>

BOOL CMenu::LoadMenu(UINT id) {
  return Attach(::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id)));
}

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const {
  // The call without a buffer returns the length without the terminator.
  int length = ::GetMenuStringW(m_hMenu, item, nullptr, 0, flags);
  if (length <= 0) {
    text.Empty();
    return 0;
  }
  ::GetMenuStringW(m_hMenu, item, text.GetBuffer(length + 1), length + 1, flags);
  text.ReleaseBuffer();
  return text.GetLength();
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT) {
  return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, nullptr);
}

void CCmdUI::Enable(BOOL on) {
  if (m_hMenu) {
    ::EnableMenuItem(m_hMenu, m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : (MF_DISABLED | MF_GRAYED)));
  } else if (m_pOther) {
    m_pOther->EnableWindow(on);
  }
  // Records that a handler has decided, even when the state stays the same, so that DoUpdate does
  // not disable the item afterwards.
  m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check) {
  if (m_hMenu) {
    ::CheckMenuItem(m_hMenu, m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
  } else if (m_pOther) {
    m_pOther->SendMessage(BM_SETCHECK, static_cast<WPARAM>(check));
  }
}

void CCmdUI::SetRadio(BOOL on) {
  // The range passed is this one item, so the bullet is set here without clearing its neighbours.
  // Turning it off goes through SetCheck.
  if (m_hMenu && on) {
    ::CheckMenuRadioItem(m_hMenu, m_nIndex, m_nIndex, m_nIndex, MF_BYPOSITION);
  } else {
    SetCheck(on ? 1 : 0);
  }
}

void CCmdUI::SetText(LPCWSTR text) {
  if (m_hMenu) {
    // ModifyMenuW replaces the item's state along with its text, so the greyed and checked flags
    // are read first and passed back in.
    UINT state = ::GetMenuState(m_hMenu, m_nIndex, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    ::ModifyMenuW(m_hMenu, m_nIndex, MF_BYPOSITION | MF_STRING | state, m_nID, text);
  } else if (m_pOther) {
    m_pOther->SetWindowText(text);
  }
}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disable_if_no_handler) {
  m_bEnableChanged = FALSE;
  BOOL handled = target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
  if (!handled && disable_if_no_handler && !m_bEnableChanged) {
    // Only commands nobody handles are greyed out.
    int probe = 0;
    // The non-null last argument makes CCmdTarget::OnCmdMsg report whether a handler exists
    // without running the command.
    if (!target->OnCmdMsg(m_nID, CN_COMMAND, nullptr, &probe)) Enable(FALSE);
  }
  return handled;
}

void AfxUpdateMenuCommands(CCmdTarget* target, HMENU popup, BOOL disable_if_no_handler) {
  int count = ::GetMenuItemCount(popup);
  for (int i = 0; i < count; ++i) {
    UINT id = ::GetMenuItemID(popup, i);
    if (id == 0 || id == static_cast<UINT>(-1)) continue;  // separators and sub-menus
    CCmdUI ui;
    ui.m_nID = id;
    ui.m_nIndex = static_cast<UINT>(i);
    ui.m_hMenu = popup;
    ui.DoUpdate(target, disable_if_no_handler);
  }
}
