// Capture sources of our own for a machine without capture hardware: a camera of generated frames and a
// sound input of a tone, registered in this process and under the system's video and audio input device
// categories while an object of TestCaptureDevices lives.
#pragma once

#include <windows.h>

#include <string>

class TestCaptureDevices {
 public:
  TestCaptureDevices();
  ~TestCaptureDevices();
  bool Registered() const { return !video_.empty() && !audio_.empty(); }
  // The devices' moniker display names.
  const std::wstring& Video() const { return video_; }
  const std::wstring& Audio() const { return audio_; }
  static constexpr int kToneHz = 440;

 private:
  std::wstring video_, audio_;
  DWORD video_cookie_ = 0, audio_cookie_ = 0;
};
