// A dialog that runs the update-UI handlers for its own controls and pop-up menus, as plain dialogs do not.
#pragma once

#include <afx.h>

#ifndef WM_KICKIDLE
#define WM_KICKIDLE 0x036A
#endif

class CCmdUIDialog : public CDialog {
  DECLARE_DYNAMIC(CCmdUIDialog)

 public:
  CCmdUIDialog() = default;
  explicit CCmdUIDialog(UINT templateId, CWnd* parent = nullptr) : CDialog(templateId, parent) {}
  ~CCmdUIDialog() override;

 protected:
  // After the dialog's initialisation the controls take their state once before the dialog shows.
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  LRESULT OnKickIdle(WPARAM wParam, LPARAM lParam);
  LRESULT OnInitMenuPopup(WPARAM wParam, LPARAM lParam);

  DECLARE_MESSAGE_MAP()
};

// Runs the update-UI pass of every item of `popup` through `target`: sub-menu entries under the id of
// their first item (disabled when nothing answers), plain items without disabling.
void UpdatePopupMenuCommands(CCmdTarget* target, HMENU popup);
