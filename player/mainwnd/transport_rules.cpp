/*
 * Works out transport decisions and display texts purely from the values passed in; no state is
 * kept between calls. Positions and lengths are in 100-nanosecond units. The repeat command
 * changes the caller's points, and the seek check later reads those same points to decide whether
 * to loop. Seeks and closes are only returned as results, so carrying them out is left to the
 * caller.
 */
#include <mainwnd/transport_rules.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr LONGLONG kSecond = 10000000;
}

// Fractions of a second are cut off and hours do not wrap at 24: 36610000000 gives 3661 seconds,
// shown as 01:01:01.
CString FormatHms(REFERENCE_TIME time) {
  const LONGLONG seconds = time / kSecond;
  CString text;
  text.Format(L"%02d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
              static_cast<int>(seconds % 60));
  return text;
}

// Steps from -3 up are powers of two: -3 gives 1/8 and 2 gives 4. Below -4 the exponent is
// mirrored: -5 gives 1/8, -7 gives 1/2 and -9 gives 2. Without the early return, -4 would come out
// as 1/16.
double DvdRateFromStep(int step) {
  if (step == 0 || step == -4) return 1.0;
  return step >= -3 ? std::pow(2.0, step) : std::pow(2.0, -8 - step);
}

// Zero marks a point as unset. An unknown id returns an empty text and leaves the points alone.
CString ApplyAbRepeatCommand(UINT id, AbRepeatPoints& points, REFERENCE_TIME position, REFERENCE_TIME rangeStop) {
  bool range_text = true;
  switch (id) {
    case 32828:
      points.start = position;
      // A start without an end borrows the end of the range, so the text shows a complete section.
      if (!points.end) points.end = rangeStop;
      break;
    case 32829:
      points.start = 0;
      range_text = points.end != 0;
      break;
    case 32830:
      points.end = position;
      break;
    case 32831:
      points.end = 0;
      range_text = points.start != 0;
      break;
    case 32832:
      points.start = points.end = 0;
      range_text = false;
      break;
    default:
      return CString();
  }
  points.on = points.start != 0 || points.end != 0;
  if (!range_text) return L"구간 반복 해제";
  CString text;
  text.Format(L"구간 반복 : %s ~ %s", FormatHms(points.start).GetString(), FormatHms(points.end).GetString());
  return text;
}

// Returns -1 for no seek. With points at 10 s and 20 s, a position of 20 s or later gives 10 s.
REFERENCE_TIME AbRepeatSeekTarget(const AbRepeatPoints& points, REFERENCE_TIME position, REFERENCE_TIME rangeStop) {
  if (!points.on) return -1;
  // While the length is not known yet there is no end to reach: a loop from 0 would seek on every tick.
  if (!points.end && rangeStop <= 0) return -1;
  const REFERENCE_TIME end = points.end ? points.end : rangeStop;
  return position >= end ? points.start : -1;
}

// Both results can be set at once on a short item: skipping 12 s and 34 s of a 40 s item closes
// from 6 s on, so at 7 s it asks for the seek and the close.
SkipDecision DecideSectionSkip(const SectionSkip& skip, REFERENCE_TIME position, REFERENCE_TIME duration) {
  SkipDecision d;
  if (!skip.on) return d;
  const REFERENCE_TIME start = skip.startSeconds * kSecond;
  if (skip.skipStart && position < start) d.seekTo = start;
  // A length not known yet (a stream before its length arrives) would close the item at once.
  if (skip.skipEnd && duration > 0 && position >= duration - skip.endSeconds * kSecond) d.close = true;
  return d;
}

// The lower limit is applied last, so a negative available length still gives 0.
REFERENCE_TIME JumpTarget(REFERENCE_TIME position, LONGLONG step, REFERENCE_TIME available) {
  REFERENCE_TIME target = position + step;
  if (target > available) target = available;
  return std::max<REFERENCE_TIME>(target, 0);
}

int NextRepeatMode(int mode) { return mode == 0 ? 1 : mode == 1 ? 2 : 0; }

const wchar_t* RepeatModeText(int mode) {
  return mode == 1 ? L"전체 반복" : mode == 2 ? L"한곡 반복" : L"반복 없음";
}

CString DvdDomainText(long domain, ULONG title) {
  CString text;
  switch (domain) {
    case 1: text = L"재생 시작"; break;
    case 2: text = L"비디오 메니져 메뉴"; break;
    case 3: text = L"비디오 타이틀 메뉴 설정"; break;
    case 4: text.Format(L"타이틀 %d", static_cast<int>(title)); break;
    case 5: text = L"정지"; break;
    default: text = L"-"; break;
  }
  return text;
}

const wchar_t* DvdErrorText(LONG_PTR error) {
  switch (error) {
    case 3: return L"DVD: Invalid DVD 1.x Disc";
    case 4: return L"DVD: Invalid Disc Region";
    case 5: return L"DVD: Low Parental Level";
    case 7: return L"DVD: Incompatible System And Decoder Regions";
    case 8: return L"DVD: Incompatible Disc And Decoder Regions";
    default: return L"DVD: Unexpected error";
  }
}

double DvdFramesPerSecond(LONG_PTR flags) { return flags == 2 ? 30.0 : flags == 4 ? 29.97 : 25.0; }

// Logarithmic scale from 0 to 1: 256 gives 0.5. Raising the value to at least 1 keeps the
// logarithm from going negative or being taken of zero.
float MusicSpectrumLevel(double value) {
  value = std::min(std::max(value, 1.0), 65536.0);
  return static_cast<float>(std::min(std::log(value) / std::log(65536.0), 1.0));
}

// Compares the screen's shape in pixels with its shape in millimetres and only ever enlarges one
// side. For 1280 x 1024 pixels on 300 x 200 mm, 1.25 is below 1.5: pixels are wider than tall, so
// a height of 100 becomes 120.
SIZE CorrectForPixelShape(SIZE size, int widthMm, int heightMm, int widthPixels, int heightPixels) {
  if (widthMm <= 0 || heightMm <= 0 || widthPixels <= 0 || heightPixels <= 0) return size;
  const double p = static_cast<double>(widthPixels) / heightPixels, s = static_cast<double>(widthMm) / heightMm;
  if (p < s) size.cy = static_cast<LONG>(size.cy * s / p);
  if (p > s) size.cx = static_cast<LONG>(size.cx * p / s);
  return size;
}

bool IsWebAddress(const CString& address) {
  if (address.GetLength() > 2048) return false;
  // An address with control characters or blanks could carry more than the page's address.
  for (int i = 0; i < address.GetLength(); ++i)
    if (address[i] <= 0x20 || address[i] == 0x7F) return false;
  // Lowering the first eight characters is enough to match either scheme in any case; the length
  // checks refuse a bare scheme.
  const CString lower = CString(address.Left(8)).MakeLower();
  return (lower.Left(7) == L"http://" && address.GetLength() > 7) || (lower == L"https://" && address.GetLength() > 8);
}
