// The first frame header of a raw AC-3 or DTS file: enough to time equally long frames.
#pragma once

#include <windows.h>

#include <cstddef>

struct Ac3DtsStreamInfo {
  bool dts = false;
  int bytesPerFrame = 0;
  int bitRate = 0;
  int samplesPerSecond = 0;
};

// `head` holds the first `size` bytes of the file (12 suffice); the stream must start at byte 0.
// False, with the reason on the diagnostic channel, when the bytes are no usable header.
bool ReadAc3DtsHeader(const BYTE* head, size_t size, Ac3DtsStreamInfo& info);
