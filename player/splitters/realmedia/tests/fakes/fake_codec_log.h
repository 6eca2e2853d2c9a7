// What the fake RealNetworks codec libraries of the tests were called with,
// and how the tests make them answer; each library exports its log.
#pragma once

#include <windows.h>

#include <cstdint>

struct FakeVideoCodecLog {
  uint16_t initFields[4];  // 11, width, height, 0
  uint32_t initSubFormat, initFormat;
  int initCalls, frees, hiveMessages, transforms;
  uint32_t customId, customCount, customSizes[16];
  uint32_t lastTimeMs;
  uint32_t produceWidth, produceHeight;  // 0: the size given at init
};

struct FakeAudioCodecLog {
  char accessPath[300];
  char openFolder[300];
  uint32_t sampleRate;
  uint16_t bits, channels, quality;
  uint32_t subPacketSize, codedFrameSize, opaqueLength;
  BYTE opaque[64];
  int flavour;
  int decodes, frees, closes;
  BYTE decoded[4096];  // every input byte, in order
  uint32_t decodedBytes;
  int failEvery;  // every n-th decode fails (0: none)
};

using FakeVideoCodecLogFn = FakeVideoCodecLog*(WINAPI*)();
using FakeAudioCodecLogFn = FakeAudioCodecLog*(WINAPI*)();
