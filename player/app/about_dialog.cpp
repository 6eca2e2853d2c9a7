#include "about_dialog.h"

// TODO(about dialog): not built yet; the application's command 942 already calls it.
void ShowAboutDialog() {}
