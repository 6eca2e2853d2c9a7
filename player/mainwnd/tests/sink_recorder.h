// Records the audio device's monitor (the null sink) with the host's recorder while it lives. The recorder
// runs under a host shell that ends it after a bound whatever happens to this process, and holds none of
// this process's output, so a test run that dies or hangs never leaves it behind.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class SinkRecorder {
 public:
  static constexpr int kRate = 22050;
  explicit SinkRecorder(int max_seconds = 60);
  ~SinkRecorder() { Stop(); }
  SinkRecorder(const SinkRecorder&) = delete;
  SinkRecorder& operator=(const SinkRecorder&) = delete;

  // TRUE once the recorder writes its file.
  bool WaitStarted(DWORD ms) const;
  // Ends the recorder and waits (bounded) until the host shell has reaped it.
  void Stop();
  // Mono 16-bit samples at kRate.
  std::vector<int16_t> Samples() const;

 private:
  std::wstring folder_;
  bool started_ = false;
};

// The loudest 50 ms windows' mean frequency from zero crossings, and how many windows held sound (an RMS
// above 1000).
struct ToneFound {
  int loudWindows = 0;
  double hz = 0;
};
ToneFound FindTone(const std::vector<int16_t>& samples, int rate);
