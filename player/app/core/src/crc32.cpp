/*
 * Computes a table-driven CRC-32: the running value passes in and out of UpdateCrc, so input can
 * be fed in pieces.
 */
#include "crc32.h"

#include <array>
#include <cstring>

namespace {

constexpr std::array<DWORD, 256> MakeTable() {
  std::array<DWORD, 256> table{};
  for (DWORD i = 0; i < 256; ++i) {
    DWORD c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<DWORD, 256> kTable = MakeTable();

}  // namespace

DWORD CCRC32::UpdateCrc(const BYTE* bytes, DWORD count, DWORD running) const {
  if (!bytes) return running;
  // The low byte of the running value and the input byte pick the entry that replaces eight
  // single-bit steps.
  for (DWORD i = 0; i < count; ++i) running = (running >> 8) ^ kTable[(running ^ bytes[i]) & 0xFF];
  return running;
}

DWORD CCRC32::GetStringCrc(const char* text) const {
  if (!text) return 0xFFFFFFFFu;
  return UpdateCrc(reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(strlen(text)), 0xFFFFFFFFu);
}
