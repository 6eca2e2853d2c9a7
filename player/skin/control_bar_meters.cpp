/*
 * Turns sample blocks and levels into segment counts, and moves the title to and fro one timer
 * tick at a time, all without drawing.
 */
#include "control_bar_meters.h"

void ComputeSpectrumBars(const float* samples, float bars[kSpectrumBars]) {
  for (int k = 0; k < kSpectrumBars; ++k) {
    double sum = 0;
    // Averages 39 samples per bar after skipping the first 40; the last bar ends at index 40 + 390
    // + 38 = 468. An average of 200 gives 5.47, cut to 5.
    for (int i = 0; i < 39; ++i) sum += samples[40 + 39 * k + i];
    bars[k] = static_cast<float>(static_cast<int>(sum / 39 * 7 / 256));
  }
}

bool LevelSegmentLit(float value, int segment, bool paused) {
  // Zero needs its own test, as the formula below would light all 20 segments. A value of 0.25
  // gives 20 - 5, so segments 1 to 15 are lit.
  if (value == 0 || paused) return false;
  return segment <= 20 - static_cast<int>(20 * value);
}

void MarqueeState::Measure(int textWidth) {
  if (limit != 0) return;
  // Positive when the text is narrower than the box, so it first moves right; otherwise it first
  // moves left to uncover its end.
  limit = 86 - textWidth;
  direction = limit > 0 ? 1 : 0;
}

void MarqueeState::Tick(int& pause) {
  bool held = false;
  if (limit > 0) {
    if (direction == 1) {
      if (offset < limit) offset += 2; else held = true;
    } else {
      if (offset > 0) offset -= 2; else held = true;
    }
  } else {
    if (direction == 0) {
      if (offset > limit) offset -= 2; else held = true;
    } else {
      if (offset < 0) offset += 2; else held = true;
    }
  }
  if (!held) return;
  // At an end the title waits 20 ticks, and the next one reverses the direction and resets the
  // counter. With limit 6 the offset runs 0, 2, 4, 6 and then holds; an odd limit is overshot by
  // one.
  if (pause < 20) {
    ++pause;
  } else {
    direction = direction ? 0 : 1;
    pause = 0;
  }
}
