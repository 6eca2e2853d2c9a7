/*
 * Handles Escape and Enter before the dialog manager can turn them into button commands.
 */
#include <dialogs/options/option_page.h>

BOOL COptionPage::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN) {
    if (msg->wParam == VK_ESCAPE) {
      CloseOptionsWindow();
      return TRUE;
    }
    if (msg->wParam == VK_RETURN) return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}
