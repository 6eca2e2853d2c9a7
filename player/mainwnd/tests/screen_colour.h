// The screen's colour at the centre of a window, as the tests that play through a presenter of this process
// see it. Under Wine, a screen read waits for its reply on the X connection over which the Direct3D device's
// own thread presents; an X error that thread takes meanwhile (Wine's painting of some windows makes ones it
// ignores) left both waiting on each other inside Xlib for ever. Read by another process, it cannot.
#pragma once

#include <windows.h>

// CLR_INVALID when it could not be read.
COLORREF ScreenColourAtCentreOf(HWND window);
