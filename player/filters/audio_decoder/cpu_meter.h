// Thread time spent between start and stop marks, against wall-clock time.
#pragma once

#include <windows.h>

class CCpuMeter {
 public:
  CCpuMeter() { Reset(); }
  void Start();
  void Stop();
  // Time inside the marks since the previous call over the wall-clock time since then; restarts both.
  double Usage();
  void Reset();

 private:
  static ULONGLONG ThreadTime();
  ULONGLONG m_startedAt = 0;
  bool m_running = false;
  volatile LONGLONG m_accumulated = 0;  // 100 ns
  ULONGLONG m_wallMark = 0;
};
