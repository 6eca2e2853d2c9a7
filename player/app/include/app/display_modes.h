// The screen's display modes as dispmode records: the current one, the list the display offers and the
// temporary switch of full-screen playback.
#pragma once

#include <app/settings/display_mode.h>

void GetCurrentDisplayMode(dispmode& mode);
// FALSE past the last mode, the record then untouched.
BOOL GetDisplayModeByIndex(int index, dispmode& mode);
// A record that is not valid leaves the screen alone; the change is not stored in the registry.
void SetDisplayMode(const dispmode& mode);
