// Libraries the start and the first open load, loaded beside the building of the main window: the sound
// drivers (the equaliser panel's mixer lines open them on the window thread) and, with media to open, the
// system's filter graph library and the codec library from the program folder. Loading them on another
// thread changes nothing the player does; it only moves the loader's work off the way to the first picture.
#pragma once

#include <afx.h>

// `codec_library` (a full path; empty for none) and the graph library are loaded only when `with_media`.
// While one warm-up is begun and not ended, a second call does nothing.
void StartOpenWarmUp(bool with_media, const CString& codec_library);
// Waits for the thread and drops its references to the libraries; at the end of the run.
void EndOpenWarmUp();
