// View modes, full screen, zoom, aspect, pan, always on top and the action after playback: the main window's commands of this concern.
#include <mainwnd/player_main_dlg.h>

bool CPlayerMainDlg::OnViewCommand(UINT) { return false; }
