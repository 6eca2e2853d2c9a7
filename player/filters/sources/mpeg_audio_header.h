// The MPEG audio layer III frame header check the SHOUTcast source uses to find the stream's first frame.
#pragma once

#include <windows.h>

struct Mp3FrameHeader {
  int bitRate = 0;  // bit/s
  int samplingRate = 0;
  int channels = 0;
  int frameLength = 0;  // bytes
};

// True when b[0..3] form a valid layer III header.
bool ParseMp3FrameHeader(const BYTE* b, Mp3FrameHeader& header);
