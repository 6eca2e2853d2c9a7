// A main window of this test process on the resource library beside the deliverables, with the settings
// record of an application object, and a message pump that waits for a condition.
#pragma once

#include <afx.h>
#include <app/orvalon_player_app.h>
#include <gtest/gtest.h>
#include <mainwnd/player_main_dlg.h>

#include <functional>

// Dispatches this thread's messages until `done` holds or `ms` pass; TRUE when it held.
bool PumpUntil(const std::function<bool()>& done, DWORD ms);
// Dispatches this thread's messages for `ms`.
void PumpFor(DWORD ms);

// Ends this process when a test outlives its bound: a hung graph call must not hold the run.
class TestWatchdog {
 public:
  explicit TestWatchdog(DWORD ms);
  ~TestWatchdog();

 private:
  static DWORD WINAPI Watch(void* self);
  HANDLE done_;
  HANDLE thread_;
  DWORD ms_;
};

class MainWindowFixture : public ::testing::Test {
 protected:
  TestWatchdog watchdog_{240000};
  void SetUp() override;
  void TearDown() override;

  COrvalonPlayerApp app_;
  HMODULE resources_ = nullptr;
  HINSTANCE previous_resources_ = nullptr;
  DWORD saved_handle_ = 0;
  CPlayerMainDlg* window_ = nullptr;
};
