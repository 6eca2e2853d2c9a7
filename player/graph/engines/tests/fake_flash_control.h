// A stand-in for the Shockwave Flash control, registered in this process under the control's class id.
// It records every call it gets, counts its live objects and can be told to fail its dispatch calls.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

struct FakeFlash {
  std::vector<std::string> calls;
  bool playing = false;
  long ready_state = 4;
  long total_frames = 240;
  long frame = 0;
  long percent_loaded = 55;
  bool fail = false;
  int live_objects = 0;
  HWND window = nullptr;  // the control's own window, made at in-place activation
  IOleClientSite* site = nullptr;

  // The calls that reached the dispatch interface since the last Take.
  std::vector<std::string> Take();
};

extern FakeFlash g_fake_flash;

// Registers and revokes the fake's class object (the control then counts as installed).
class FakeFlashInstalled {
 public:
  FakeFlashInstalled();
  ~FakeFlashInstalled();

 private:
  DWORD cookie_ = 0;
};
