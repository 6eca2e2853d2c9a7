// Reference times: 100 ns units.
#pragma once

#include <dshow_base/com_platform.h>

constexpr LONGLONG MILLISECONDS = 1000;        // per second
constexpr LONGLONG NANOSECONDS = 1000000000;   // per second
constexpr LONGLONG UNITS = NANOSECONDS / 100;  // per second

inline constexpr REFERENCE_TIME MILLISECONDS_TO_100NS_UNITS(LONGLONG ms) {
  return ms * (UNITS / MILLISECONDS);
}

class CRefTime {
 public:
  REFERENCE_TIME m_time = 0;

  CRefTime() = default;
  // Deliberately milliseconds, as in the other constructor's integer overload.
  explicit CRefTime(LONG msecs) : m_time(MILLISECONDS_TO_100NS_UNITS(msecs)) {}
  CRefTime(REFERENCE_TIME rt) : m_time(rt) {}  // NOLINT: used as a value type

  operator REFERENCE_TIME() const { return m_time; }
  CRefTime& operator=(const REFERENCE_TIME& rt) {
    m_time = rt;
    return *this;
  }
  CRefTime& operator+=(const CRefTime& rt) {
    m_time += rt.m_time;
    return *this;
  }
  CRefTime& operator-=(const CRefTime& rt) {
    m_time -= rt.m_time;
    return *this;
  }
  LONG Millisecs() const { return LONG(m_time / (UNITS / MILLISECONDS)); }
  REFERENCE_TIME GetUnits() const { return m_time; }
};
