// The player's application object; the framework's program entry runs it.
#include <orvalon_player_app.h>

COrvalonPlayerApp theApp;
