/*
 * Keeps a seek range, position and available limit, and converts them to and from channel pixels.
 * SeekChannelRect supplies the channel that the drawing and hit-testing methods take, and an empty
 * channel yields empty rectangles or no target. Positions set through SetRange or ClampAndSetPos
 * are held to the available limit, while the raw request is kept separately.
 */
#include "seek_bar_model.h"

#include <algorithm>

#include <dsutil/ds_util.h>

namespace {

// A 64-bit difference times a pixel width, divided in floating point and truncated toward zero.
LONGLONG Scale(LONGLONG difference, int pixels, LONGLONG divisor) {
  // The product is formed in 64-bit integers before the conversion, so difference times pixels
  // must fit.
  return static_cast<LONGLONG>(static_cast<double>(difference * pixels) / static_cast<double>(divisor));
}

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

RECT SeekChannelRect(int viewMode, bool miniForm, int w) {
  RECT r{};
  if (miniForm || (viewMode != 1 && viewMode != 2 && viewMode != 3)) return r;
  int top = viewMode == 3 ? 67 : 5;
  return RECT{15, top, w - 96, top + 3};
}

bool SeekBarModel::SetRange(LONGLONG start, LONGLONG stop, bool availableFollowsStop) {
  if (start > stop) std::swap(start, stop);
  start_ = start;
  stop_ = stop;
  bool moved = false;
  // The range is half-open here: a position equal to stop also returns to the start.
  if (pos_ < start_ || pos_ >= stop_) {
    ClampAndSetPos(start_);
    moved = true;
  }
  if (availableFollowsStop) available_ = stop_;
  return moved;
}

bool SeekBarModel::ClampAndSetPos(LONGLONG pos) {
  if (pos == pos_) return false;
  // The available limit is applied last and so overrides the others. In range 0 to 100 with 50
  // available, asking for 80 stores position 50 and request 80.
  pos_ = std::min(std::min(std::max(pos, start_), stop_), available_);
  requested_ = pos;
  return true;
}

void SeekBarModel::SetAvailablePos(LONGLONG pos) {
  if (pos < -1) return;
  available_ = pos == -1 ? stop_ : pos;
}

void SeekBarModel::EnableSeek(bool enable) {
  enabled_ = enable;
  // Enabling again does not restore this; the available part must be set anew.
  if (!enable) available_ = 0;
}

RECT SeekBarModel::ThumbRect(const RECT& channel) const {
  if (IsEmpty(channel)) return RECT{};
  int width = channel.right - channel.left;
  LONGLONG cx = channel.left;
  if (start_ < stop_) cx = channel.left + Scale(pos_ - start_, width, stop_ - start_);
  // Keeps the 16-pixel thumb inside the channel. For channel 15 to 304, range 0 to 100 and
  // position 50, the centre is 15 + 144 = 159.
  cx = std::max<LONGLONG>(std::min<LONGLONG>(cx, channel.right - 8), channel.left + 8);
  int cy = (channel.top + channel.bottom) / 2;
  return RECT{static_cast<int>(cx) - 8, cy - 4, static_cast<int>(cx) + 8, cy + 4};
}

RECT SeekBarModel::AvailableRect(const RECT& channel) const {
  RECT inner = channel;
  inner.left += 1;
  inner.right -= 1;
  if (IsEmpty(inner)) return RECT{};
  if (available_ >= stop_ || stop_ <= 0) return inner;
  // An empty range has no available part (the length would divide by zero).
  if (stop_ <= start_) return RECT{inner.left, inner.top, inner.left, inner.bottom};
  LONGLONG length = Scale(available_ - start_, inner.right - inner.left, stop_ - start_);
  if (length <= 0) return RECT{inner.left, inner.top, inner.left, inner.bottom};
  return RECT{inner.left, inner.top, inner.left + static_cast<int>(length), inner.bottom};
}

RECT SeekBarModel::HitArea(const RECT& channel) const {
  RECT a = channel, b = ThumbRect(channel), out{};
  // Four extra pixels above and below make the thin channel easier to hit.
  InflateRect(&a, 0, 4);
  InflateRect(&b, 0, 4);
  if (IsEmpty(channel)) return out;
  UnionRect(&out, &a, &b);
  return out;
}

bool SeekBarModel::TargetForX(int x, const RECT& channel, LONGLONG* target) const {
  if (IsEmpty(channel)) return false;
  // Points beyond either end snap to that end, even when the range is empty.
  if (x < channel.left) {
    *target = start_;
  } else if (x >= channel.right) {
    *target = stop_;
  } else {
    if (stop_ <= start_) return false;
    *target = start_ + Scale(stop_ - start_, x - channel.left, channel.right - channel.left);
  }
  return true;
}

LONGLONG SeekBarModel::PosFromX(int x, const RECT& channel) const {
  LONGLONG target = -1;
  return TargetForX(x, channel, &target) ? target : -1;
}

CString SeekHoverText(LONGLONG pos, LONGLONG stop) {
  DWORD p = RefTimeToHmsf(pos < 0 ? 0 : pos), s = RefTimeToHmsf(stop < 0 ? 0 : stop);
  // The packed time holds hours in the lowest byte, then minutes, then seconds.
  int ph = p & 0xFF, pm = (p >> 8) & 0xFF, ps = (p >> 16) & 0xFF, sh = s & 0xFF;
  double percent = stop > 0 ? static_cast<double>(pos) * 100.0 / static_cast<double>(stop) : 0.0;
  CString text;
  // Hours are left out when the total is under an hour, unless the position has reached the stop
  // and has hours of its own.
  if (sh == 0 && !(pos >= stop && ph != 0))
    text.Format(L"탐색 / %02d:%02d (%.1f%%)", pm, ps, percent);
  else
    text.Format(L"탐색 / %02d:%02d:%02d (%.1f%%)", ph, pm, ps, percent);
  return text;
}
