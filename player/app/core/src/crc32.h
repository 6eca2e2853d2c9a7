// CRC-32 (reflected polynomial 0xEDB88320) of 8-bit text, without the final inversion.
#pragma once

#include <windows.h>

class CCRC32 {
 public:
  virtual ~CCRC32() = default;
  DWORD UpdateCrc(const BYTE* bytes, DWORD count, DWORD running) const;
  // Starts at 0xFFFFFFFF; the empty text gives 0xFFFFFFFF.
  DWORD GetStringCrc(const char* text) const;
};
