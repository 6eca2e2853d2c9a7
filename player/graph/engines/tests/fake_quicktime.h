// The state shared between the fake QuickTime.qts and the tests: what the next movie looks like and
// every routine called, one line each.
#pragma once

struct FakeQuickTimeState {
  // The movie the next open makes.
  short box_top = 20, box_left = 10, box_bottom = 500, box_right = 650;
  long time_scale = 600;
  long duration = 6000;  // 10 s, frames every 20 units
  bool has_sound = true;
  short channels = 2;
  long description_size = 36;  // bytes of the sound description QuickTime hands back
  bool done = false;
  bool fail_init = false;

  // Live objects: movies, controllers, worlds and handles not yet disposed.
  int live = 0;
  long time = 0;
  int frames_drawn = 0;
  // Frames painted into the movie window while the movie runs without a presenter.
  int window_frames = 0;
  char calls[512][96];
  int call_count = 0;
};

// The colour of the frames the fake paints into its movie window.
constexpr unsigned long kFakeQuickTimeFrameColour = 0x0060C820;  // red 0x20, green 0xC8, blue 0x60

extern "C" __declspec(dllexport) FakeQuickTimeState* FakeQuickTime();
