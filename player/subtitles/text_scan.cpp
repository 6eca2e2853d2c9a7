/*
 * Scans numbers and characters out of null-terminated wide text under a scanf-like format.
 * ScanSlots walks the format and the text side by side and hands %d, %x and %f to three readers
 * that share one contract: leading blanks are skipped, and only Outcome::Ok writes the value and
 * moves the cursor past the number. EndOfText is kept apart from NoMatch because text that ends
 * before the first conversion makes ScanSlots return -1, not 0. Of the one-number wrappers at the
 * end, ScanDecimal calls its reader directly, while LeadingInt and LeadingHex go through a format.
 */
#include "text_scan.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

namespace text_scan {
namespace {

bool IsBlank(wchar_t c) {
  return c == L' ' || (c >= L'\t' && c <= L'\r');
}
bool IsDigit(wchar_t c) {
  return c >= L'0' && c <= L'9';
}
int HexValue(wchar_t c) {
  if (IsDigit(c)) return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

}  // namespace

Outcome ReadDecimal(const wchar_t*& p, long long& value) {
  while (IsBlank(*p)) ++p;
  if (!*p) return Outcome::EndOfText;
  const wchar_t* q = p;
  bool negative = false;
  if (*q == L'+' || *q == L'-') negative = *q++ == L'-';
  if (!IsDigit(*q)) return Outcome::NoMatch;
  long long v = 0;
  // Digits stop being added once v reaches 2^40, far past the int range, so v cannot overflow, yet
  // the loop still consumes the whole number: 99999999999999 ends as INT_MAX with p after its last
  // digit.
  for (; IsDigit(*q); ++q)
    if (v < (1LL << 40)) v = v * 10 + (*q - L'0');
  if (negative) v = -v;
  value = v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v;
  p = q;
  return Outcome::Ok;
}

namespace {

Outcome ReadHex(const wchar_t*& p, unsigned long long& value) {
  while (IsBlank(*p)) ++p;
  if (!*p) return Outcome::EndOfText;
  const wchar_t* q = p;
  bool negative = false;
  if (*q == L'+' || *q == L'-') negative = *q++ == L'-';
  // The prefix is skipped only when a hex digit follows it, so "0xg" scans as 0 and leaves p at
  // the x.
  if (q[0] == L'0' && (q[1] == L'x' || q[1] == L'X') && HexValue(q[2]) >= 0) q += 2;
  if (HexValue(*q) < 0) return Outcome::NoMatch;
  unsigned long long v = 0;
  for (; HexValue(*q) >= 0; ++q)
    if (v <= 0xFFFFFFFFULL) v = v * 16 + HexValue(*q);
  if (v > 0xFFFFFFFFULL) v = 0xFFFFFFFFULL;
  // A minus sign wraps modulo 2^32: -1 gives 0xFFFFFFFF, and the mask brings -0 back to 0.
  value = negative ? (0x100000000ULL - v) & 0xFFFFFFFFULL : v;
  p = q;
  return Outcome::Ok;
}

Outcome ReadFloat(const wchar_t*& p, float& value) {
  while (IsBlank(*p)) ++p;
  if (!*p) return Outcome::EndOfText;
  std::string digits;
  const wchar_t* q = p;
  if (*q == L'+' || *q == L'-') digits += static_cast<char>(*q++);
  bool any = false;
  for (; IsDigit(*q) && digits.size() < 400; ++q, any = true) digits += static_cast<char>(*q);
  if (*q == L'.') {
    digits += '.';
    for (++q; IsDigit(*q) && digits.size() < 400; ++q, any = true) digits += static_cast<char>(*q);
  }
  if (!any) return Outcome::NoMatch;
  // An exponent is taken only when it has a digit, so "12em" scans as 12 and leaves "em" in the
  // text.
  if ((*q == L'e' || *q == L'E') && (IsDigit(q[1]) || ((q[1] == L'+' || q[1] == L'-') && IsDigit(q[2])))) {
    digits += 'e';
    ++q;
    if (*q == L'+' || *q == L'-') digits += static_cast<char>(*q++);
    for (; IsDigit(*q); ++q)
      if (digits.size() < 420) digits += static_cast<char>(*q);
  }
  double d = std::strtod(digits.c_str(), nullptr);
  // The bound lies just under the largest float, so the cast below cannot overflow.
  if (!std::isfinite(d) || std::fabs(d) > 3.0e38) return Outcome::NoMatch;
  value = static_cast<float>(d);
  p = q;
  return Outcome::Ok;
}

void StoreInt(const Slot& slot, long long v) {
  if (slot.type == SlotType::Int) *static_cast<int*>(slot.target) = static_cast<int>(v);
  if (slot.type == SlotType::UInt) *static_cast<unsigned int*>(slot.target) = static_cast<unsigned int>(v);
}

}  // namespace

int ScanSlots(const wchar_t* text, const wchar_t* format, const Slot* slots, size_t count) {
  if (!text || !format) return -1;
  const wchar_t* p = text;
  int assigned = 0;
  size_t next = 0;
  auto finish = [&](Outcome o) { return o == Outcome::EndOfText && assigned == 0 ? -1 : assigned; };
  for (const wchar_t* f = format; *f; ++f) {
    if (IsBlank(*f)) {
      while (IsBlank(*p)) ++p;
      continue;
    }
    if (*f != L'%' || f[1] == L'%') {
      if (*f == L'%') ++f;
      if (!*p) return finish(Outcome::EndOfText);
      if (*p != *f) return assigned;
      ++p;
      continue;
    }
    ++f;
    if (next >= count) return assigned;
    const Slot& slot = slots[next];
    Outcome o = Outcome::NoMatch;
    switch (*f) {
      case L'd': {
        long long v = 0;
        o = ReadDecimal(p, v);
        if (o == Outcome::Ok) StoreInt(slot, v);
        break;
      }
      case L'x': {
        unsigned long long v = 0;
        o = ReadHex(p, v);
        if (o == Outcome::Ok) StoreInt(slot, static_cast<long long>(v));
        break;
      }
      // Unlike the numeric conversions, %c does not skip blanks: a space is a character like the
      // others.
      case L'c':
        if (!*p) {
          o = Outcome::EndOfText;
        } else {
          if (slot.type == SlotType::Char) *static_cast<wchar_t*>(slot.target) = *p;
          ++p;
          o = Outcome::Ok;
        }
        break;
      case L'f': {
        float v = 0;
        o = ReadFloat(p, v);
        if (o == Outcome::Ok && slot.type == SlotType::Float) *static_cast<float*>(slot.target) = v;
        break;
      }
      // A lone % at the end of the format also lands here, which returns before the loop could
      // step past the terminator.
      default:
        return assigned;
    }
    if (o != Outcome::Ok) return finish(o);
    ++assigned;
    ++next;
  }
  return assigned;
}

}  // namespace text_scan

bool ScanDecimal(const wchar_t* text, int& value) {
  long long v = 0;
  const wchar_t* p = text;
  if (!text || text_scan::ReadDecimal(p, v) != text_scan::Outcome::Ok) return false;
  value = static_cast<int>(v);
  return true;
}

int LeadingInt(const wchar_t* text) {
  int v = 0;
  return ScanText(text ? text : L"", L"%d", &v) == 1 ? v : 0;
}

unsigned int LeadingHex(const wchar_t* text) {
  unsigned int v = 0;
  return ScanText(text ? text : L"", L"%x", &v) == 1 ? v : 0;
}
