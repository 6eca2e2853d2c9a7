// The control bar's seek state: a 64-bit range, position and available part, and their pixels.
#pragma once

#include <afx.h>

// The seek channel in the control bar's client area for a view mode; empty in the mini form.
RECT SeekChannelRect(int viewMode, bool miniForm, int clientWidth);

class SeekBarModel {
 public:
  // Swaps a reversed range. TRUE when the position had to move to the start.
  bool SetRange(LONGLONG start, LONGLONG stop, bool availableFollowsStop);
  // FALSE when pos is the current position (nothing changes, not even the requested position).
  bool ClampAndSetPos(LONGLONG pos);
  // Below -1 ignored; -1 is the whole range as it stands.
  void SetAvailablePos(LONGLONG pos);
  void EnableSeek(bool enable);

  LONGLONG start() const { return start_; }
  LONGLONG stop() const { return stop_; }
  LONGLONG pos() const { return pos_; }
  LONGLONG requested() const { return requested_; }
  LONGLONG available() const { return available_; }
  bool enabled() const { return enabled_; }
  bool SeekOn() const { return enabled_ && start_ < stop_; }

  RECT ThumbRect(const RECT& channel) const;
  RECT AvailableRect(const RECT& channel) const;
  RECT HitArea(const RECT& channel) const;
  // The position a click at x asks for; FALSE when it asks for none.
  bool TargetForX(int x, const RECT& channel, LONGLONG* target) const;
  // The same mapping without seeking: -1 when it gives none.
  LONGLONG PosFromX(int x, const RECT& channel) const;

 private:
  LONGLONG start_ = 0, stop_ = 100, pos_ = 0, requested_ = 0, available_ = 0;
  bool enabled_ = false;
};

// The status text for the position under the mouse. Nothing is divided by a stop of 0 or less.
CString SeekHoverText(LONGLONG pos, LONGLONG stop);
