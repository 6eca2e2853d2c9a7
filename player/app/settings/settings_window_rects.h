// Where the main, playlist and equaliser windows go when their stored rectangles are not usable.
#pragma once

#include <windows.h>

class COrvalonPlayerAppSettings;

constexpr int kMainWindowWidth = 350;
constexpr int kDockedWindowWidth = 350;
constexpr int kDockedWindowHeight = 235;

// The least height of the main window in its view mode.
int MainWindowRequiredHeight(const COrvalonPlayerAppSettings& settings);
// Pure: the main window centred on the work area `work` for the required height.
RECT CenteredMainWindowRect(const RECT& work, int required_height);
// The stored rectangle when a monitor holds it, it is large enough and it meets that monitor's work area;
// otherwise centred on that monitor's work area (large enough, but off it) or on the primary one.
RECT PlaceMainWindowRect(const RECT& stored, int required_height);
// The stored rectangle under the same rules (350 x 235 at least), otherwise docked under `anchor`.
RECT PlaceDockedWindowRect(const RECT& stored, const RECT& anchor);
