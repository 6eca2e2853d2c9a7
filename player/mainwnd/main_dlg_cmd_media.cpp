// Opening, entry points, windows, bookmarks, capture and menus: the main window's commands of this concern.
#include <mainwnd/player_main_dlg.h>

bool CPlayerMainDlg::OnMediaCommand(UINT) { return false; }
