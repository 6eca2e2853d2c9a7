// Menus from the current resource module, and the command-update object that sets an item's state.
#pragma once

#include <windows.h>

#include <afx_cmdtarget.h>
#include <afx_object.h>
#include <afx_string.h>

class CWnd;

class CMenu : public CObject {
 public:
  CMenu() = default;
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;
  ~CMenu() override { DestroyMenu(); }

  operator HMENU() const { return m_hMenu; }
  HMENU GetSafeHmenu() const { return m_hMenu; }
  BOOL Attach(HMENU menu) {
    if (!menu || m_hMenu) return FALSE;
    m_hMenu = menu;
    return TRUE;
  }
  HMENU Detach() {
    HMENU menu = m_hMenu;
    m_hMenu = nullptr;
    return menu;
  }
  // From the framework's current resource module.
  BOOL LoadMenu(UINT id);
  BOOL CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
  BOOL CreateMenu() { return Attach(::CreateMenu()); }
  BOOL DestroyMenu() {
    if (!m_hMenu) return FALSE;
    return ::DestroyMenu(Detach());
  }

  // A sub-menu stays owned by its parent menu; the returned object is only attached.
  HMENU GetSubMenuHandle(int position) const { return ::GetSubMenu(m_hMenu, position); }
  int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
  UINT GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }
  int GetMenuString(UINT item, CString& text, UINT flags) const;
  UINT GetMenuState(UINT item, UINT flags) const { return ::GetMenuState(m_hMenu, item, flags); }
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCWSTR text = nullptr) {
    return ::AppendMenuW(m_hMenu, flags, id, text);
  }
  BOOL InsertMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCWSTR text = nullptr) {
    return ::InsertMenuW(m_hMenu, position, flags, id, text);
  }
  BOOL ModifyMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCWSTR text = nullptr) {
    return ::ModifyMenuW(m_hMenu, position, flags, id, text);
  }
  BOOL RemoveMenu(UINT position, UINT flags) { return ::RemoveMenu(m_hMenu, position, flags); }
  BOOL DeleteMenu(UINT position, UINT flags) { return ::DeleteMenu(m_hMenu, position, flags); }
  UINT EnableMenuItem(UINT item, UINT enable) { return ::EnableMenuItem(m_hMenu, item, enable); }
  UINT CheckMenuItem(UINT item, UINT check) { return ::CheckMenuItem(m_hMenu, item, check); }
  BOOL CheckMenuRadioItem(UINT first, UINT last, UINT item, UINT flags) {
    return ::CheckMenuRadioItem(m_hMenu, first, last, item, flags);
  }
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT = nullptr);

  HMENU m_hMenu = nullptr;
};

// Notification code of a command-update pass.
#define CN_UPDATE_COMMAND_UI (static_cast<int>(0xFFFFFFFF))

// The state of one command's user-interface item (a menu item, or a control through m_pOther).
class CCmdUI {
 public:
  virtual ~CCmdUI() = default;
  virtual void Enable(BOOL on = TRUE);
  virtual void SetCheck(int check = 1);
  virtual void SetRadio(BOOL on = TRUE);
  virtual void SetText(LPCWSTR text);
  // Asks `target` for the item's state; without a handler the item is disabled when
  // `disable_if_no_handler` is set. TRUE when a handler ran.
  BOOL DoUpdate(CCmdTarget* target, BOOL disable_if_no_handler);

  UINT m_nID = 0;
  UINT m_nIndex = 0;
  HMENU m_hMenu = nullptr;
  CWnd* m_pOther = nullptr;
  BOOL m_bEnableChanged = FALSE;
};

// Runs the command-update pass of every item of a pop-up menu through `target`.
void AfxUpdateMenuCommands(CCmdTarget* target, HMENU popup, BOOL disable_if_no_handler);
