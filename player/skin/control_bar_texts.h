// The control bar's time texts.
#pragma once

#include <afx.h>

#include <guiddef.h>

// "%02d:%02d:%02d" from 3600 seconds on or when forced, else "%02d:%02d".
CString FormatSeconds(unsigned seconds, BOOL forceHours);
// Position and duration of the graph in its time format.
CString BuildTimeText(LONGLONG pos, LONGLONG duration, BOOL milliseconds, const GUID* timeFormat);
// The background-music module's seconds; elapsed or remaining. A position past the duration shows
// the remaining time as zero, not as a wrapped unsigned number.
CString BuildMusicTimeText(double duration, double pos, bool elapsed);
