// Where a RealAudio stream's header lies in its type-specific data, and the
// parts of it the splitter and the RealAudio decoder read: the swapped
// header, the codec code and the codec data that follows it.
#pragma once

#include <splitters/realmedia/rm_file.h>

#include <cstddef>
#include <string>

struct RealAudioStreamInfo {
  RMAudioHeader base = {};
  uint16_t sampleRate = 0, sampleSize = 0, channels = 0;
  std::string codec;            // upper-cased; empty unless the header states four characters
  size_t codecDataAt = 0;       // of the 32-bit codec data length, from the start of the data
  bool hasCodecData = false;    // the length and the bytes it states lie within the data
  uint32_t codecDataLength = 0;
};

// The first of the first (size - 4) positions where ".ra" begins, else size - 4; false under 4 bytes.
bool FindRealAudioHeader(const BYTE* data, size_t size, size_t& at);
// Reads the header of version 4 or 5 at `at`; false for another version or a header cut short.
bool ReadRealAudioStreamInfo(const BYTE* data, size_t size, size_t at, RealAudioStreamInfo& info);
