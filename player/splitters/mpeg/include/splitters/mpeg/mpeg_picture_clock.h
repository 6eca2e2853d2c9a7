// The display position of each picture of a bare MPEG video stream, which
// carries no time stamps: its group's first position plus its temporal
// reference, taken relative to the last anchor (I or P picture) so that a
// reference counted on past 1023 or restarted without a group header still
// gives each picture a place after those already shown.
#pragma once

#include <cstdint>

class MpegPictureClock {
 public:
  // The next group's first picture shown is at `position`.
  void Restart(int64_t position);
  // A group header: its pictures follow every picture placed before it.
  void BeginGroup();
  // The picture's display position; pictures come in decode order.
  int64_t Place(int temporalReference, bool bidirectional);
  // One past the highest position placed: the pictures shown so far.
  int64_t Count() const { return m_nextBase; }

 private:
  int64_t m_nextBase = 0;
  int64_t m_groupBase = 0;
  bool m_groupStart = true;
  bool m_haveAnchor = false;
  int64_t m_anchorPosition = 0;
  int m_anchorReference = 0;
  int64_t m_shown = -1;  // the highest position on screen once the picture placed last is decoded
};
