// A small, bounded scanf for wide text: %d, %x, %c and %f with C's matching rules, but numbers saturate
// instead of overflowing, and non-finite floats do not scan.
#pragma once

#include <windows.h>

#include <cstddef>

namespace text_scan {

enum class SlotType { Int, UInt, Char, Float };

struct Slot {
  SlotType type;
  void* target;
};

inline Slot MakeSlot(int* p) {
  return {SlotType::Int, p};
}
inline Slot MakeSlot(long* p) {
  return {SlotType::Int, p};
}
inline Slot MakeSlot(unsigned int* p) {
  return {SlotType::UInt, p};
}
inline Slot MakeSlot(unsigned long* p) {
  return {SlotType::UInt, p};
}
inline Slot MakeSlot(wchar_t* p) {
  return {SlotType::Char, p};
}
inline Slot MakeSlot(float* p) {
  return {SlotType::Float, p};
}

int ScanSlots(const wchar_t* text, const wchar_t* format, const Slot* slots, size_t count);

enum class Outcome { Ok, NoMatch, EndOfText };
// The %d conversion: blanks, a sign and digits from p, saturated to the int range; p moves past them.
Outcome ReadDecimal(const wchar_t*& p, long long& value);

}  // namespace text_scan

// Number of conversions assigned, or -1 when the text ended before the first conversion.
template <typename... Targets>
int ScanText(const wchar_t* text, const wchar_t* format, Targets*... targets) {
  const text_scan::Slot slots[] = {text_scan::MakeSlot(targets)...};
  return text_scan::ScanSlots(text, format, slots, sizeof...(Targets));
}

// ScanText(text, L"%d", &value) == 1, without reading a format: the field readers scan a number a field.
bool ScanDecimal(const wchar_t* text, int& value);

// The decimal number at the start of the text (blanks and a sign allowed), saturated to the int range;
// 0 when there are no digits.
int LeadingInt(const wchar_t* text);
// The hexadecimal number at the start of the text, saturated to 32 bits; 0 when there are no digits.
unsigned int LeadingHex(const wchar_t* text);
