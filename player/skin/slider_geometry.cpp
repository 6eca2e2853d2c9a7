/*
 * Converts between slider positions and pixels, with no window or state of its own. SliderAxis
 * measures to the thumb's centre, while the volume functions work on rectangles.
 */
#include "slider_geometry.h"

#include <algorithm>

// With length 100, thumb 10, no margins and range 0 to 100, position 50 gives 90 * 50 / 100 + 5 =
// 50, and PosFromPixel(50) leads back to 50.
int SliderAxis::PixelFromPos(int pos) const {
  int track = length - marginHigh - thumb - marginLow;
  int offset = maximum == minimum ? 0
                                  : static_cast<int>(static_cast<double>(track) * (pos - minimum) /
                                                     static_cast<double>(maximum - minimum));
  return marginLow + offset + thumb / 2;
}

int SliderAxis::PosFromPixel(int pixel) const {
  int track = length - marginHigh - marginLow - thumb;
  if (track <= 0) return minimum;
  return static_cast<int>(static_cast<double>(pixel - thumb / 2 - marginLow) / track * (maximum - minimum) + minimum);
}

int SliderAxis::ClampTarget(int pixel) const {
  int low = marginLow + thumb / 2, high = length - thumb / 2 - marginHigh;
  return std::max(low, std::min(pixel, high));
}

bool SnapsToZero(int minimum, int maximum, int page, int position, int proposed) {
  if (!(minimum < 0 && 0 < maximum && maximum == -minimum)) return false;
  // With range -100 to 100 and page 5, a move from -30 to -3 snaps. One from 30 to -3 has already
  // passed zero and does not.
  if (proposed < 0) return position < proposed && proposed > -page;
  return proposed < position && proposed < page;
}

bool VolumeClickPosition(const RECT& channel, int minimum, int maximum, int x, int* pos, bool* notify) {
  if (channel.right <= channel.left) return false;
  int a = channel.left + 3, b = channel.right - 4;
  if (x < a) {
    *pos = minimum;
    *notify = false;
    return true;
  }
  if (x >= b) {
    *pos = maximum;
    *notify = false;
    return true;
  }
  // Here a <= x < b, so the divisor b - a is positive; adding half of it rounds to the nearest
  // position.
  if (minimum >= maximum) return false;
  *pos = minimum + ((maximum - minimum) * (x - a) + (b - a) / 2) / (b - a);
  *notify = true;
  return true;
}

RECT VolumeThumbRect(const RECT& client, int minimum, int maximum, int position) {
  int top = client.top + (client.bottom - client.top - 9) / 2;
  int span = maximum - minimum;
  // The thumb is 16 wide, so a client 116 wide leaves 100 pixels of travel, and the middle
  // position puts its left edge at 50.
  int left = client.left + (span > 0 ? (position - minimum) * (client.right - client.left - 16) / span : 0);
  return RECT{left, top, left + 16, top + 9};
}
