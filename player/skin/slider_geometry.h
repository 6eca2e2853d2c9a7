// Position and pixel along a bitmap slider's axis, and the trackbar volume control's click and thumb.
#pragma once

#include <windows.h>

struct SliderAxis {
  int length;      // L: the slider's height or width
  int thumb;       // t: the thumb's height or width
  int marginLow;   // m1: top or left margin
  int marginHigh;  // m2: bottom or right margin
  int minimum, maximum;

  // The thumb centre for a position; the low end when the range is empty.
  int PixelFromPos(int pos) const;
  // The position for a thumb centre; the minimum when the track has no room or the range is empty.
  int PosFromPixel(int pixel) const;
  // A drag target held inside the track.
  int ClampTarget(int pixel) const;
};

// A symmetric range snaps to 0 when a drag moving toward 0 comes within one page of it.
bool SnapsToZero(int minimum, int maximum, int page, int position, int proposed);

// The trackbar's click: a = channel left + 3, b = channel right - 4. FALSE when nothing is set;
// notify tells whether the change is posted.
bool VolumeClickPosition(const RECT& channel, int minimum, int maximum, int x, int* pos, bool* notify);
RECT VolumeThumbRect(const RECT& client, int minimum, int maximum, int position);
