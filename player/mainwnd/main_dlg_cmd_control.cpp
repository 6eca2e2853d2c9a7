// Audio, picture and subtitle controls, streams and DVD menus: the main window's commands of this concern.
#include <mainwnd/player_main_dlg.h>

bool CPlayerMainDlg::OnControlCommand(UINT) { return false; }
