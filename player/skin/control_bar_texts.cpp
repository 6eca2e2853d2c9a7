/*
 * Builds the position and duration texts for the player, from reference times or frame numbers in
 * BuildTimeText and from seconds in BuildMusicTimeText.
 */
#include "control_bar_texts.h"

#include <dshow.h>

#include <dsutil/ds_util.h>

// Hours appear from 3600 seconds or on request: 3599 gives 59:59 and 3661 gives 01:01:01.
CString FormatSeconds(unsigned seconds, BOOL forceHours) {
  CString text;
  if (seconds >= 3600 || forceHours)
    text.Format(L"%02d:%02d:%02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
  else
    text.Format(L"%02d:%02d", seconds / 60, seconds % 60);
  return text;
}

namespace {

// Reads hours from the lowest byte, minutes from the second and seconds from the third, so
// 0x00050201 is 01:02:05. The top byte is not used.
CString Hms(DWORD hmsf, bool withHours) {
  CString text;
  if (withHours)
    text.Format(L"%02d:%02d:%02d", hmsf & 0xFF, (hmsf >> 8) & 0xFF, (hmsf >> 16) & 0xFF);
  else
    text.Format(L"%02d:%02d", (hmsf >> 8) & 0xFF, (hmsf >> 16) & 0xFF);
  return text;
}

CString WithMilliseconds(const CString& text, LONGLONG value) {
  CString out;
  // The value counts units of 100 nanoseconds: 12345678 / 10000 is 1234 milliseconds, and the
  // remainder 234 is appended.
  out.Format(L"%s.%03d", static_cast<LPCWSTR>(text), static_cast<int>((value / 10000) % 1000));
  return out;
}

}  // namespace

CString BuildTimeText(LONGLONG pos, LONGLONG duration, BOOL milliseconds, const GUID* timeFormat) {
  CString position, total;
  if (timeFormat && *timeFormat == TIME_FORMAT_MEDIA_TIME) {
    DWORD p = RefTimeToHmsf(pos), d = RefTimeToHmsf(duration);
    bool durationHours = (d & 0xFF) != 0, positionHours = (p & 0xFF) != 0;
    // The position shows hours if the duration has them, so both sides match, as in 00:05:00 /
    // 02:00:00. It also does so if it has hours itself and is not below the duration, as with a
    // duration of 0.
    position = Hms(p, !(!durationHours && (pos < duration || !positionHours)));
    total = Hms(d, durationHours);
    if (milliseconds) {
      position = WithMilliseconds(position, pos);
      total = WithMilliseconds(total, duration);
    }
  } else if (timeFormat && *timeFormat == TIME_FORMAT_FRAME) {
    position.Format(L"%I64d", pos);
    total.Format(L"%I64d", duration);
  }
  // Without a positive duration the position stands alone.
  return duration > 0 ? position + L" / " + total : position;
}

CString BuildMusicTimeText(double duration, double pos, bool elapsed) {
  // Negative input becomes 0 before the cast, since converting a negative double to unsigned is
  // undefined.
  unsigned d = duration > 0 ? static_cast<unsigned>(duration) : 0;
  unsigned p = pos > 0 ? static_cast<unsigned>(pos) : 0;
  if (elapsed) return FormatSeconds(p, FALSE) + L" / " + FormatSeconds(d, FALSE);
  // Held at 0 because the unsigned difference would wrap once the position passes the duration.
  // With 200.9 and 65.2 seconds the result is -02:15 / 03:20.
  unsigned remaining = p < d ? d - p : 0;
  return L"-" + FormatSeconds(remaining, FALSE) + L" / " + FormatSeconds(d, FALSE);
}
