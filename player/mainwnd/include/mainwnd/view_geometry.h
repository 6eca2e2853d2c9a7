// The main window's geometry per view mode and where the picture lies in the video view: plain values
// only, so that tables of cases test them.
#pragma once

#include <windows.h>

// What fixes the window's geometry besides its size.
struct ViewShape {
  int mode = 1;             // 1 video, 2 compact audio, 3 background music
  int musicSkin = 0;        // compact view: 0 normal skin, 1 mini skin
  bool visualization = false;  // compact normal skin: the visualisation area shows
};

// Size limits of the window; a zero member has no limit.
struct ViewSizeLimits {
  SIZE minimum{0, 0};
  SIZE maximum{0, 0};
};

ViewSizeLimits ViewModeSizeLimits(const ViewShape& shape);

// The window size a mode sets; false when the mode keeps the window as it is.
bool ViewModeWindowSize(const ViewShape& shape, SIZE* size);

// Where the panels go in a client area; an empty rectangle hides that panel.
struct ViewLayout {
  RECT title{};
  RECT video{};
  RECT bar{};
  bool keepBar = false;  // an unknown skin leaves the control bar where it is
};

ViewLayout LayoutForViewMode(const ViewShape& shape, int width, int height);

// The inputs of the picture's placement.
struct VideoPlacement {
  RECT view{};          // the video view's client rectangle (or the monitor's in full screen)
  bool fullScreen = false;
  bool thinBorders = true;  // "SmallWin": no 2-pixel frame inside the 9-pixel side margins
  SIZE video{0, 0};     // the displayed video size, aspect choice applied
  int frameSize = 1;    // "SetFrame": 0 half, 2 double, other values keep the size
  int rateWidth = 1, rateHeight = 1;  // 0:0 stretches the picture to the window
  double zoomX = 1.0, zoomY = 1.0;
  double posX = 0.5, posY = 0.5;
};

struct VideoRects {
  RECT window{};  // W: the area the picture is placed in
  RECT video{};   // V: the picture, relative to W's corner
};

VideoRects ComputeVideoRects(const VideoPlacement& placement);

// The displayed size of a native video size under an aspect choice: 0:0 keeps it, 1:1 shows the source's
// own aspect (`sourceAspect`, when both members are above 0; else it keeps it too), any other ratio that one.
SIZE DisplaySizeForAspect(SIZE native, int rateWidth, int rateHeight, SIZE sourceAspect = {0, 0});

// One pan-and-scan command (861 to 876) applied to zoom and position; false for another id.
struct PanScan {
  double zoomX = 1.0, zoomY = 1.0, posX = 0.5, posY = 0.5;
  bool resetAngles = false;
};
bool ApplyPanScanCommand(UINT id, PanScan* state);

// The aspect-ratio command (855 to 860): its pair and its text; false for another id.
bool AspectRatioCommand(UINT id, int* rateWidth, int* rateHeight, const wchar_t** text);

// Always on top, commands 883 to 885: the new "Usetoponly" value and the text for the current one.
int NextAlwaysOnTop(UINT id, int current, const wchar_t** text);

// After playback, commands 912 to 917: the new flag word; false for another id.
bool ScheduledActionCommand(UINT id, UINT* switches, const wchar_t** text);

// The work-area maximise: where the window goes on the primary monitor, given its work area and the
// taskbar's rectangle (empty when there is none).
RECT WorkAreaMaximizedRect(const RECT& work, const RECT& taskbar);

// A window rectangle moved (and, when larger, cut) to lie wholly inside a work area.
RECT KeepInsideWorkArea(const RECT& window, const RECT& work);
