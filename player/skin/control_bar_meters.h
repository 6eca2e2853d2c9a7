// The control bar's spectrum, level meter and title marquee as plain numbers.
#pragma once

constexpr int kSpectrumBars = 11;
constexpr int kSpectrumSamples = 469;
constexpr int kLevelBars = 20;

// Bar heights in segments (0..7 and more) from a block of at least 469 samples.
void ComputeSpectrumBars(const float* samples, float bars[kSpectrumBars]);
// Whether segment j (1..20) of a level bar is lit.
bool LevelSegmentLit(float value, int segment, bool paused);

// The mini form's title swing.
struct MarqueeState {
  int offset = 0;
  int limit = 0;
  int direction = 1;
  // Measures again while the limit is 0 (86 is the box width).
  void Measure(int textWidth);
  // One timer tick; the pause counter is shared by the program.
  void Tick(int& pauseCounter);
};
