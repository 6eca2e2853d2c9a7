// What the elementary-stream header readers fill in: one record per header,
// the raw fields as stored plus the values the readers derive from them.
#pragma once

#include <windows.h>

#include <cstdint>

struct SequenceHeader {
  WORD width = 0, height = 0;  // with the MPEG-2 extension bits
  BYTE aspectCode = 0, frameRateCode = 0;
  int64_t framePeriod = 0;       // 100 ns
  int64_t framePeriodTicks = 0;  // 27 MHz, exact where the 100 ns one is rounded; 0 for a code outside the table
  DWORD bitRate = 0;        // bits per second, 0 for variable
  WORD vbvSize = 0;
  BYTE constrained = 0, intraMatrixFlag = 0, nonIntraMatrixFlag = 0;
  BYTE intraMatrix[64] = {}, nonIntraMatrix[64] = {};
  BYTE extensionId = 0, escape = 0, profile = 0, level = 0, progressive = 0, chromaFormat = 0, lowDelay = 0;
  DWORD aspectX = 0, aspectY = 0;  // display aspect, reduced
  BYTE syntax = 0;                 // 1 MPEG-1, 2 MPEG-2
};

// A group of pictures header: the time code of its first picture shown and its closed and broken flags.
struct GopHeader {
  BYTE dropFrame = 0, hours = 0, minutes = 0, seconds = 0, pictures = 0;
  BYTE closed = 0, brokenLink = 0;
};

// The fields of a picture header ahead of its motion codes.
struct PictureHeader {
  WORD temporalReference = 0;  // display order within the group, modulo 1024
  BYTE codingType = 0;         // 1 I, 2 P, 3 B, 4 D
  WORD vbvDelay = 0;
};

struct AdtsHeader {
  WORD sync = 0;
  BYTE id = 0, layer = 0, protectionAbsent = 0, profile = 0, frequencyIndex = 0, privateBit = 0, channels = 0;
  BYTE original = 0, home = 0, copyrightIdBit = 0, copyrightIdStart = 0;
  WORD frameLength = 0, bufferFullness = 0;
  BYTE rawDataBlocks = 0;
  WORD crc = 0;
  int payloadBytes = 0;
  int headerLength = 0;
  int rate = 0;
  int bytesPerSecond = 0;
  int64_t frameDuration = 0;  // 100 ns
};

// The first frame of a LOAS stream (AAC in LATM, as broadcasts carry it), with its stream configuration.
struct LatmHeader {
  WORD frameLength = 0;  // after the 3 bytes of sync and length
  BYTE objectType = 0;
  int rate = 0;
  int channels = 0;
};

struct Ac3Header {
  WORD sync = 0, crc1 = 0;
  BYTE fscod = 0, frmsizecod = 0, bsid = 0, bsmod = 0, acmod = 0, cmixlev = 0, surmixlev = 0, dsurmod = 0,
       lfeon = 0;
};

struct Eac3Header {
  BYTE streamType = 0, substream = 0, fscod = 0, acmod = 0, lfeon = 0, bsid = 0;
  WORD frameBytes = 0;  // (frmsiz + 1) x 2
  int rate = 0;
};

struct DtsHeader {
  DWORD sync = 0;
  BYTE frameType = 0, deficitSamples = 0, crcFlag = 0, blocks = 0;
  WORD frameBytes = 0;  // the 14-bit field plus 1
  BYTE amode = 0, frequencyCode = 0, rateCode = 0;
};

struct LpcmHeader {
  BYTE emphasis = 0, mute = 0, reserved1 = 0, frameNumber = 0;
  BYTE quantisation = 0, frequency = 0, reserved2 = 0, channels = 0;  // channels minus 1
  BYTE dynamicRange = 0;
};

struct MpegAudioHeader {
  WORD sync = 0;
  BYTE version = 0;  // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
  BYTE layer = 0;    // 1-3 once read
  BYTE protection = 0, bitRateIndex = 0, sampleRateIndex = 0, padding = 0, privateBit = 0, channelMode = 0,
       modeExtension = 0, copyright = 0, original = 0, emphasis = 0;
  int bitRate = 0;     // bits per second
  int sampleRate = 0;  // Hz
  int frameSize = 0;   // bytes, header included
  int bytesPerSecond = 0;
  int64_t frameDuration = 0;  // 100 ns
};

struct Ps2AudioHeader {  // the 16 bytes of an "SShd" chunk as stored (little-endian)
  DWORD format = 0, rate = 0, channels = 0, interleave = 0;
};

struct AvcHeader {
  BYTE profile = 0, level = 0;
  DWORD width = 0, height = 0;
};

struct HevcHeader {
  BYTE profile = 0, level = 0;  // general_profile_idc, general_level_idc
  DWORD width = 0, height = 0;
};
