// The updater's application object; the framework's program entry runs it.
#include <updater/upgrader_app.h>

CUpgraderApp theApp;
