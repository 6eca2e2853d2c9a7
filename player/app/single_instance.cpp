// Single-instance hand-over: the named start-up event and the file list sent to the running main window.
#include "orvalon_player_app.h"

// TODO(single instance): not built yet. Creates the start-up event (m_hStartupEvent) and tells whether it
// already existed. Until then every start is the first instance and no event exists.
COrvalonPlayerApp::StartupEventResult COrvalonPlayerApp::CreateStartupEvent() {
  return kStartupEventCreated;
}

// TODO(single instance): not built yet. Waits for the running instance's window and hands it the files.
void COrvalonPlayerApp::HandOverToRunningInstance() {}

// TODO(single instance): not built yet. Sends the command-line file list to `window` as one WM_COPYDATA.
void COrvalonPlayerApp::SendFileList(HWND window) {}
