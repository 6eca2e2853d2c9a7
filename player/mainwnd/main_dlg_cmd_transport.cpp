// Frame step, jumps, repeat, A-B points, section skip and shuffle: the main window's commands of this concern.
#include <mainwnd/player_main_dlg.h>

bool CPlayerMainDlg::OnTransportCommand(UINT) { return false; }
