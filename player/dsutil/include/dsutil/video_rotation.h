#pragma once

// A video stream's turn on display, which no media type carries: a splitter's output pin
// publishes it in its property bag, and the video decoder asks its upstream pin for it.

#include <windows.h>
#include <strmif.h>

// Degrees clockwise, as text: "90", "180" or "270".
extern const wchar_t kVideoRotationProperty[];

// The pin's turn in degrees clockwise (0, 90, 180 or 270); 0 without the property or for any other value.
int ReadPinVideoRotation(IPin* pin);
