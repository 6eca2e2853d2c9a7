// The 64-bit merit that orders every candidate filter: a level above all registered filters in bits
// 48-63, the DirectShow merit in bits 16-47 and a tie-break (larger first) in bits 0-15.
#pragma once

#include <cstdint>

using FilterMerit64 = uint64_t;

// The lowest merit handed out; given to a registry candidate it means "keep the registered merit".
constexpr FilterMerit64 MERIT64_USABLE = 0x0000002000010000ull;
constexpr FilterMerit64 MERIT64_OVER_SYSTEM = 1ull << 48;
// Blocked: never handed out.
constexpr FilterMerit64 MERIT64_UNUSABLE = 0x0000002000000000ull;

constexpr FilterMerit64 MeritFromDirectShow(uint32_t merit) { return static_cast<FilterMerit64>(merit) << 16; }
constexpr uint32_t DirectShowMerit(FilterMerit64 merit) { return static_cast<uint32_t>(merit >> 16); }
// Replaces bits 16-47 and keeps the level and the tie-break.
constexpr FilterMerit64 WithDirectShowMerit(FilterMerit64 merit, uint32_t dwMerit) {
  return (merit & 0xFFFF00000000FFFFull) | MeritFromDirectShow(dwMerit);
}
