// What the MPEG system-layer readers fill in: program-stream packs, system and
// PES headers, transport packets, PSI sections and PVA packets.
#pragma once

#include <windows.h>

#include <cstdint>

struct PackHeader {
  BYTE syntax = 0;       // 0 none, 1 MPEG-1, 2 MPEG-2
  uint64_t scr = 0;      // 90 kHz (MPEG-1) or 27 MHz (MPEG-2) ticks
  uint64_t bitRate = 0;  // bits per second
};

struct SystemHeader {
  WORD headerLength = 0;
  DWORD rateBound = 0;
  BYTE audioBound = 0, fixed = 0, csps = 0, audioLock = 0, videoLock = 0, videoBound = 0;
};

struct PesHeader {
  WORD length = 0;  // payload bytes once read; 0 = unbounded
  BYTE syntax = 0;  // 1 MPEG-1, 2 MPEG-2
  BYTE ptsFlag = 0, dtsFlag = 0;
  int64_t pts = 0, dts = 0;  // 100 ns
  BYTE scrambling = 0, priority = 0, alignment = 0, copyright = 0, original = 0;
  BYTE escrFlag = 0, esRateFlag = 0, trickModeFlag = 0, copyInfoFlag = 0, crcFlag = 0, extensionFlag = 0;
  BYTE headerDataLength = 0;
  int64_t stdBufferSize = 0;  // bytes (MPEG-1)
};

struct TsPacketHeader {
  BYTE sync = 0, transportError = 0, payloadStart = 0, priority = 0;
  WORD pid = 0;
  BYTE scrambling = 0, adaptationFlag = 0, payloadFlag = 0, counter = 0;
  BYTE adaptationLength = 0;
  BYTE discontinuity = 0, randomAccess = 0, esPriority = 0, pcrFlag = 0, opcrFlag = 0, splicingPoint = 0,
       privateData = 0, extension = 0;
  int payloadBytes = 0;
  int64_t nextPacket = 0;
};

struct PsiSectionHeader {
  BYTE tableId = 0, syntaxIndicator = 0, zero = 0, reserved1 = 0;
  WORD sectionLength = 0, tableIdExtension = 0;
  BYTE reserved2 = 0, version = 0, currentNext = 0, sectionNumber = 0, lastSectionNumber = 0;
};

struct PvaHeader {
  WORD sync = 0;
  BYTE streamId = 0, counter = 0, reserved8 = 0, reserved3 = 0, ptsFlag = 0, postBytes = 0, preBytes = 0;
  WORD length = 0;  // payload bytes left after the header once read
  int64_t pts = 0;  // 100 ns
};
