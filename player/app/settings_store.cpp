// Settings store: moves the whole settings record between memory and the registry.
#include "orvalon_player_app.h"

COrvalonPlayerApp::Settings::COrvalonPlayerAppSettings() = default;
COrvalonPlayerApp::Settings::~COrvalonPlayerAppSettings() = default;

// TODO(settings store): not built yet. Start-up calls it at its places: the load, the early save of a first
// run, the second load and the save at exit.
void COrvalonPlayerApp::Settings::LoadSave(bool save) {}
