// The player's application object; the framework's program entry runs it.
#include <app/orvalon_player_app.h>

COrvalonPlayerApp theApp;
