#include <dsutil/chapter_clock.h>

#include <cstdint>
#include <cwctype>

namespace {

// Any longer number is no clock reading: nine digits keep every sum within 64 bits.
constexpr int kMaxDigits = 9;

bool ReadNumber(const wchar_t*& p, int64_t* value) {
  while (iswspace(*p)) ++p;
  if (*p == L'+') ++p;
  int digits = 0;
  *value = 0;
  for (; *p >= L'0' && *p <= L'9'; ++p) {
    if (++digits > kMaxDigits) return false;
    *value = *value * 10 + (*p - L'0');
  }
  return digits > 0;
}

}  // namespace

bool ParseChapterClock(const wchar_t* text, REFERENCE_TIME* time) {
  if (!text || !time) return false;
  static const int64_t kMillisecondsOf[4] = {3600000, 60000, 1000, 1};
  const wchar_t* p = text;
  int64_t ms = 0;
  for (int field = 0; field < 4; ++field) {
    if (field > 0 && !*p++) return false;  // the separator before the field
    int64_t value = 0;
    if (!ReadNumber(p, &value)) return false;
    ms += value * kMillisecondsOf[field];
  }
  if (ms > INT64_MAX / 10000) return false;
  *time = ms * 10000;
  return true;
}
