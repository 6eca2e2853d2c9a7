// Subtitle times from their parts. Files may hold any numbers: a time outside the int range does not exist.
#pragma once

#include <climits>

inline bool ComposeTime(long long hours, long long minutes, long long seconds, long long fraction,
                        long long fractionUnit, int& out) {
  long long t = ((hours * 60 + minutes) * 60 + seconds) * 1000 + fraction * fractionUnit;
  if (t < INT_MIN || t > INT_MAX) return false;
  out = static_cast<int>(t);
  return true;
}
