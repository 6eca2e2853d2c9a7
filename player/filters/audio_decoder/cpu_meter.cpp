/*
 * Adds up the CPU time a thread spends between Start and Stop, which must run on the same thread,
 * and lets Usage turn the sum into a share of elapsed time.
 */
#include "cpu_meter.h"

ULONGLONG CCpuMeter::ThreadTime() {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  ULARGE_INTEGER k, u;
  k.LowPart = kernel.dwLowDateTime;
  k.HighPart = kernel.dwHighDateTime;
  u.LowPart = user.dwLowDateTime;
  u.HighPart = user.dwHighDateTime;
  return k.QuadPart + u.QuadPart;
}

void CCpuMeter::Start() {
  m_startedAt = ThreadTime();
  m_running = true;
}

void CCpuMeter::Stop() {
  // A Stop without a Start adds nothing.
  if (!m_running) return;
  m_running = false;
  InterlockedExchangeAdd64(&m_accumulated, LONGLONG(ThreadTime() - m_startedAt));
}

double CCpuMeter::Usage() {
  ULONGLONG now = GetTickCount64();
  LONGLONG spent = InterlockedExchange64(&m_accumulated, 0);
  ULONGLONG wall = now - m_wallMark;
  m_wallMark = now;
  if (wall == 0) return 0;
  // Thread time counts 100 ns units, 10000 to a millisecond: 500000 units over 100 ms give 0.5.
  return double(spent) / (double(wall) * 10000.0);
}

void CCpuMeter::Reset() {
  m_running = false;
  InterlockedExchange64(&m_accumulated, 0);
  m_wallMark = GetTickCount64();
}
