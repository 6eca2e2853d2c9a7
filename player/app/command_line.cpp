// Command line and open modes: the parse at start-up and the copy of a received list into the settings.
#include "orvalon_player_app.h"

// TODO(command line): not built yet. Fills the command-line file list, the open mode and the switch bits
// 0x400 and 0x800 from the program's command line.
void COrvalonPlayerApp::ParsePlayerCommandLine() {}

// TODO(command line): not built yet. Copies `files` into the settings record's command-line lists.
void COrvalonPlayerApp::Settings::SetCommandLineFiles(CStringList& files) {}
