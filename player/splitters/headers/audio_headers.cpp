/*
 * Parses the leading bytes of audio frames, bit by bit in stream order, into header records, and
 * can describe the stream as a DirectShow media type. The readers share the base reader's
 * position: some search forward for a sync word within a byte budget, others test the current
 * position alone. The type is built last, through AudioType, once the header has been accepted.
 * The subpicture and subtitle readers consume nothing and just name a type.
 */
#include <splitters/headers/splitter_file_ex.h>

#include <dsutil/ds_util.h>
#include <dsutil/media_guids.h>

#include <mmreg.h>

#include <cstring>

namespace {

// Indexed by the 4-bit AAC rate code, so 3 is 48000; codes from 12 up must be handled before the
// lookup.
const int kAdtsRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
// Full-range channels by acmod; the low-frequency channel is added from lfeon, so acmod 7 with
// lfeon 1 makes 6.
const int kAc3Channels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
const int kAc3Rates[3] = {48000, 44100, 32000};
const int kAc3Kbits[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
const int kDtsChannels[16] = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 8, 8};
const int kDtsRates[16] = {0, 8000, 16000, 32000, 0, 0, 11025, 22050, 44100, 0, 0, 12000, 24000, 48000, 0, 0};
const int kDtsBitRates[32] = {32000,   56000,   64000,   96000,   112000,  128000,  192000,  224000,
                              256000,  320000,  384000,  448000,  512000,  576000,  640000,  754500,
                              960000,  1024000, 1152000, 1280000, 1344000, 1408000, 1411200, 1472000,
                              1509750, 1920000, 2048000, 3072000, 3840000, 0,       0,       0};
const int kLpcmRates[4] = {48000, 96000, 44100, 32000};
// kbit/s by index: MPEG-1 layers I, II, III; MPEG-2/2.5 layer I; MPEG-2/2.5 layers II and III.
const int kMpaBitRates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
const int kMpaRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

// Returns the format block inside mt, which keeps ownership of it, or null when the allocation
// fails. The block is zeroed, so fields a caller leaves alone, such as cbSize, read as 0.
WAVEFORMATEX* AudioType(CMediaType* mt, const GUID& subtype, ULONG size) {
  mt->InitMediaType();
  mt->majortype = MEDIATYPE_Audio;
  mt->subtype = subtype;
  mt->formattype = FORMAT_WaveFormatEx;
  auto* wfe = reinterpret_cast<WAVEFORMATEX*>(mt->AllocFormatBuffer(size));
  if (wfe) memset(wfe, 0, size);
  return wfe;
}

void NoFormatType(CMediaType* mt, const GUID& major, const GUID& subtype) {
  mt->InitMediaType();
  mt->majortype = major;
  mt->subtype = subtype;
  mt->formattype = FORMAT_None;
}

}  // namespace

// Moves a byte at a time to the first 12 set bits, then reads that header once: a candidate that
// fails the checks ends the call instead of resuming the search.
bool CBaseSplitterFileEx::ReadAdtsHeader(AdtsHeader& h, int64_t budget, CMediaType* mt) {
  h = AdtsHeader();
  AlignToByte();
  bool found = false;
  for (; budget > 6 && GetPosition() < GetLength(); --budget) {
    if (ReadBits(12, true) == 0xFFF) {
      found = true;
      break;
    }
    ReadBits(8);
  }
  if (!found) return false;
  h.sync = WORD(ReadBits(12));
  h.id = BYTE(ReadBits(1));
  h.layer = BYTE(ReadBits(2));
  h.protectionAbsent = BYTE(ReadBits(1));
  h.profile = BYTE(ReadBits(2));
  h.frequencyIndex = BYTE(ReadBits(4));
  h.privateBit = BYTE(ReadBits(1));
  h.channels = BYTE(ReadBits(3));
  h.original = BYTE(ReadBits(1));
  h.home = BYTE(ReadBits(1));
  h.copyrightIdBit = BYTE(ReadBits(1));
  h.copyrightIdStart = BYTE(ReadBits(1));
  h.frameLength = WORD(ReadBits(13));
  h.bufferFullness = WORD(ReadBits(11));
  h.rawDataBlocks = BYTE(ReadBits(2));
  // The checksum is present when the protection bit is 0, which makes the header 9 bytes instead
  // of 7.
  if (!h.protectionAbsent) h.crc = WORD(ReadBits(16));
  h.headerLength = h.protectionAbsent ? 7 : 9;
  // ADTS has layer 0, which tells it from MPEG audio with the same sync bits. The frame length
  // includes the header, so it must exceed it for payloadBytes to be positive.
  if (h.layer != 0 || h.frequencyIndex >= 12 || h.headerLength >= h.frameLength) return false;
  h.payloadBytes = h.frameLength - h.headerLength;
  h.rate = kAdtsRates[h.frequencyIndex];
  // A frame is 1024 samples: 512 bytes at 48000 Hz give 24000 bytes a second, and the duration
  // below is 213333 units of 100 ns.
  h.bytesPerSecond = int(int64_t(h.frameLength) * h.rate / 1024);
  h.frameDuration = 10240000000LL / h.rate;
  if (mt) {
    BYTE config[5];
    const int channels = h.channels <= 6 ? h.channels : 2;
    const int configLength = MakeAacSpecificConfig(config, h.profile, h.rate, channels);
    WAVEFORMATEX* wfe = AudioType(mt, dsguid::FourccSubtype(0xFF), ULONG(sizeof(WAVEFORMATEX) + configLength));
    if (!wfe) return false;
    wfe->wFormatTag = 0x00FF;
    wfe->nChannels = WORD(channels);
    wfe->nSamplesPerSec = DWORD(h.rate);
    wfe->nBlockAlign = h.frameLength;
    wfe->nAvgBytesPerSec = DWORD(h.bytesPerSecond);
    wfe->cbSize = WORD(configLength);
    memcpy(wfe + 1, config, size_t(configLength));
  }
  return true;
}

// The fields are bit-packed without padding, so each read depends on the ones before it having
// taken the right width.
bool CBaseSplitterFileEx::ReadLatmHeader(LatmHeader& h, int64_t budget, CMediaType* mt) {
  h = LatmHeader();
  AlignToByte();
  // Sync, length, then the mux configuration: its version 0 is what decoders take; a stream that
  // opens on a frame reusing an earlier configuration is found again at its next configuration.
  constexpr int kConfigBytes = 7;
  if (budget < 3 + kConfigBytes || GetLength() - GetPosition() < 3 + kConfigBytes) return false;
  if (ReadBits(11) != 0x2B7) return false;
  h.frameLength = WORD(ReadBits(13));
  if (h.frameLength < kConfigBytes || ReadBits(1) != 0 || ReadBits(1) != 0) return false;  // same mux, version
  ReadBits(1);  // all streams same time framing
  // These counts are stored minus one, so 0 means one; the declarators run left to right, which
  // keeps the reads in stream order.
  const int subFrames = int(ReadBits(6)), programs = int(ReadBits(4)), layers = int(ReadBits(3));
  if (programs != 0 || layers != 0) return false;  // more than one program or layer: left to others
  h.objectType = BYTE(ReadBits(5));
  if (h.objectType == 31) h.objectType = BYTE(32 + ReadBits(6));
  const int rateIndex = int(ReadBits(4));
  // Code 15 is followed by the rate itself in 24 bits, which are consumed in that case alone; 13
  // and 14 give 0 and are refused below.
  h.rate = rateIndex < 12 ? kAdtsRates[rateIndex] : rateIndex == 12 ? 7350 : rateIndex == 15 ? int(ReadBits(24)) : 0;
  const int channelConfig = int(ReadBits(4));
  if (h.objectType == 0 || h.rate <= 0 || h.rate > 96000 || subFrames > 0) return false;
  h.channels = channelConfig >= 1 && channelConfig <= 6 ? channelConfig : channelConfig == 7 ? 8 : 2;
  if (mt) {
    WAVEFORMATEX* wfe = AudioType(mt, dsguid::FourccSubtype(0x1FF), sizeof(WAVEFORMATEX));
    if (!wfe) return false;
    wfe->wFormatTag = 0x01FF;
    wfe->nChannels = WORD(h.channels);
    wfe->nSamplesPerSec = DWORD(h.rate);
  }
  return true;
}

bool CBaseSplitterFileEx::ReadAacSpecificConfig(int64_t size, CMediaType* mt) {
  const int64_t start = GetPosition();
  // The upper limit is what the 16-bit cbSize can hold; the shortest configuration needs 13 bits,
  // so 2 bytes.
  if (size < 2 || size > 0xFFFF || size > GetLength() - start) return false;
  AlignToByte();
  // The type itself is not kept, but its bits must be consumed for the rate code to line up.
  if (ReadBits(5) == 31) ReadBits(6);  // an object type past 30
  const int rateIndex = int(ReadBits(4));
  const int rate = rateIndex < 12 ? kAdtsRates[rateIndex] : rateIndex == 12 ? 7350 : rateIndex == 15 ? int(ReadBits(24)) : 0;
  const int channelConfig = int(ReadBits(4));
  if (rate <= 0) return false;
  if (mt) {
    WAVEFORMATEX* wfe = AudioType(mt, dsguid::FourccSubtype(0xFF), ULONG(sizeof(WAVEFORMATEX) + size));
    if (!wfe || ReadAt(start, wfe + 1, size) != S_OK) return false;
    wfe->wFormatTag = 0x00FF;
    // Configuration 7 is 8 channels; 0 leaves them to the stream (2 until it says).
    wfe->nChannels = WORD(channelConfig == 7 ? 8 : channelConfig >= 1 && channelConfig <= 6 ? channelConfig : 2);
    wfe->nSamplesPerSec = DWORD(rate);
    wfe->cbSize = WORD(size);
  }
  SeekTo(start + size);
  return true;
}

bool CBaseSplitterFileEx::ReadAc3Header(Ac3Header& h, int64_t budget, CMediaType* mt) {
  h = Ac3Header();
  AlignToByte();
  for (;; --budget) {
    // The fields below take at most 56 bits, so 7 bytes of budget cover them.
    if (budget < 7 || GetPosition() >= GetLength()) return false;
    if (ReadBits(16, true) == 0x0B77) break;
    ReadBits(8);
  }
  h.sync = WORD(ReadBits(16));
  h.crc1 = WORD(ReadBits(16));
  h.fscod = BYTE(ReadBits(2));
  h.frmsizecod = BYTE(ReadBits(6));
  h.bsid = BYTE(ReadBits(5));
  h.bsmod = BYTE(ReadBits(3));
  h.acmod = BYTE(ReadBits(3));
  // The centre mix level exists with three front channels (acmod 3, 5, 7), the surround level from
  // acmod 4 up, the surround mode for stereo alone. A wrong choice would shift lfeon.
  if ((h.acmod & 1) && h.acmod != 1) h.cmixlev = BYTE(ReadBits(2));
  if (h.acmod & 4) h.surmixlev = BYTE(ReadBits(2));
  if (h.acmod == 2) h.dsurmod = BYTE(ReadBits(2));
  h.lfeon = BYTE(ReadBits(1));
  // These limits keep the table lookups below in range: fscod 3 has no rate, and size code 37 is
  // the last with a bit rate.
  if (h.bsid >= 12 || h.fscod == 3 || h.frmsizecod >= 38) return false;
  if (mt) {
    WAVEFORMATEX* wfe = AudioType(mt, MEDIASUBTYPE_DOLBY_AC3, sizeof(WAVEFORMATEX));
    if (!wfe) return false;
    wfe->wFormatTag = 0x2000;
    wfe->nChannels = WORD(kAc3Channels[h.acmod] + h.lfeon);
    int rate = kAc3Rates[h.fscod];
    // bsid 9 halves the rate and 10 quarters it, so 48000 becomes 24000 or 12000.
    if (h.bsid >= 9) rate >>= h.bsid - 8;
    wfe->nSamplesPerSec = DWORD(rate);
    // Size code 28 picks entry 14, 384 kbit/s, which is 48000 bytes a second; at 48000 Hz the 1536
    // samples of a frame then take 1536 bytes.
    wfe->nAvgBytesPerSec = DWORD(kAc3Kbits[h.frmsizecod / 2] * 1000 / 8);
    wfe->nBlockAlign = WORD(int64_t(wfe->nAvgBytesPerSec) * 1536 / rate);
  }
  return true;
}

bool CBaseSplitterFileEx::ReadEac3Header(Eac3Header& h, int64_t budget, CMediaType* mt) {
  h = Eac3Header();
  AlignToByte();
  if (budget < 6 || GetLength() - GetPosition() < 6 || ReadBits(16) != 0x0B77) return false;
  h.streamType = BYTE(ReadBits(2));
  h.substream = BYTE(ReadBits(3));
  h.frameBytes = WORD((ReadBits(11) + 1) * 2);
  h.fscod = BYTE(ReadBits(2));
  int rate = 0;
  // With fscod 3 the next two bits are a second rate code for halved rates, such as 24000 for 0;
  // otherwise they count blocks. Both branches consume two bits, so acmod lines up.
  if (h.fscod == 3) {
    const int reduced = int(ReadBits(2));
    rate = reduced < 3 ? kAc3Rates[reduced] / 2 : 0;
  } else {
    ReadBits(2);  // blocks per frame
    rate = kAc3Rates[h.fscod];
  }
  h.acmod = BYTE(ReadBits(3));
  h.lfeon = BYTE(ReadBits(1));
  h.bsid = BYTE(ReadBits(5));
  // Only an independent stream's frame says what the stream is; bsid 11 to 16 is E-AC-3's syntax.
  if (h.streamType == 1 || h.streamType == 3 || h.bsid <= 10 || h.bsid > 16 || rate == 0) return false;
  h.rate = rate;
  if (mt) {
    WAVEFORMATEX* wfe = AudioType(mt, dsguid::SubtypeDolbyDigitalPlus, sizeof(WAVEFORMATEX));
    if (!wfe) return false;
    wfe->nChannels = WORD(kAc3Channels[h.acmod] + h.lfeon);
    wfe->nSamplesPerSec = DWORD(rate);
  }
  return true;
}

bool CBaseSplitterFileEx::ReadDtsHeader(DtsHeader& h, int64_t budget, CMediaType* mt) {
  h = DtsHeader();
  AlignToByte();
  for (;; --budget) {
    // The fields through rateCode take 75 bits, which is why 10 bytes of budget are required.
    if (budget < 10 || GetPosition() >= GetLength()) return false;
    if (ReadBits(32, true) == 0x7FFE8001) break;
    ReadBits(8);
  }
  h.sync = DWORD(ReadBits(32));
  h.frameType = BYTE(ReadBits(1));
  h.deficitSamples = BYTE(ReadBits(5));
  h.crcFlag = BYTE(ReadBits(1));
  h.blocks = BYTE(ReadBits(7));
  h.frameBytes = WORD(ReadBits(14) + 1);
  h.amode = BYTE(ReadBits(6));
  h.frequencyCode = BYTE(ReadBits(4));
  h.rateCode = BYTE(ReadBits(5));
  if (mt) {
    WAVEFORMATEX* wfe = AudioType(mt, MEDIASUBTYPE_DTS, sizeof(WAVEFORMATEX));
    if (!wfe) return false;
    wfe->wFormatTag = 0x2001;
    wfe->nChannels = WORD(h.amode < 16 ? kDtsChannels[h.amode] : 0);
    wfe->nSamplesPerSec = DWORD(kDtsRates[h.frequencyCode]);
    wfe->nAvgBytesPerSec = DWORD(kDtsBitRates[h.rateCode] / 8);
    wfe->nBlockAlign = h.frameBytes;
  }
  return true;
}

// There is no sync word to find: the three bytes at the position are the header, and the reserved
// bits and channel limit are the checks made on it.
bool CBaseSplitterFileEx::ReadLpcmHeader(LpcmHeader& h, CMediaType* mt) {
  h = LpcmHeader();
  AlignToByte();
  h.emphasis = BYTE(ReadBits(1));
  h.mute = BYTE(ReadBits(1));
  h.reserved1 = BYTE(ReadBits(1));
  h.frameNumber = BYTE(ReadBits(5));
  h.quantisation = BYTE(ReadBits(2));
  h.frequency = BYTE(ReadBits(2));
  h.reserved2 = BYTE(ReadBits(1));
  h.channels = BYTE(ReadBits(3));
  h.dynamicRange = BYTE(ReadBits(8));
  if (h.channels > 2 || h.reserved1 || h.reserved2) return false;
  if (mt) {
    WAVEFORMATEX* wfe = AudioType(mt, MEDIASUBTYPE_DVD_LPCM_AUDIO, sizeof(WAVEFORMATEX));
    if (!wfe) return false;
    wfe->wFormatTag = WAVE_FORMAT_PCM;
    // Stored minus one: a field of 1 at 48000 Hz gives 2 channels, 4-byte blocks and 192000 bytes
    // a second.
    wfe->nChannels = WORD(h.channels + 1);
    wfe->nSamplesPerSec = DWORD(kLpcmRates[h.frequency]);
    wfe->wBitsPerSample = 16;
    wfe->nBlockAlign = WORD(wfe->nChannels * 2);
    wfe->nAvgBytesPerSec = wfe->nBlockAlign * wfe->nSamplesPerSec;
  }
  return true;
}

bool CBaseSplitterFileEx::ReadMpegAudioHeader(MpegAudioHeader& h, int64_t budget, bool allowMpeg25,
                                              CMediaType* mt) {
  h = MpegAudioHeader();
  if (budget <= 3) return false;
  AlignToByte();
  // MPEG-2.5 clears the twelfth bit, which is the upper version bit, so allowing it means matching
  // 11. The field reads below take 11 in either case.
  const int syncBits = allowMpeg25 ? 11 : 12;
  const uint64_t syncValue = (1u << syncBits) - 1;
  for (;; --budget) {
    if (budget < 4 || GetLength() - GetPosition() < 4) return false;
    if (ReadBits(syncBits, true) == syncValue) break;
    ReadBits(8);
  }
  h.sync = WORD(ReadBits(11));
  h.version = BYTE(ReadBits(2));
  h.layer = BYTE(ReadBits(2));
  h.protection = BYTE(ReadBits(1));
  h.bitRateIndex = BYTE(ReadBits(4));
  h.sampleRateIndex = BYTE(ReadBits(2));
  h.padding = BYTE(ReadBits(1));
  h.privateBit = BYTE(ReadBits(1));
  h.channelMode = BYTE(ReadBits(2));
  h.modeExtension = BYTE(ReadBits(2));
  h.copyright = BYTE(ReadBits(1));
  h.original = BYTE(ReadBits(1));
  h.emphasis = BYTE(ReadBits(2));
  // Reserved values must be refused before the lookups, as version 1 or rate index 3 would reach a
  // zero or missing rate and the divisions need a real one.
  if (h.version == 1 || h.layer == 0 || h.bitRateIndex == 15 || h.sampleRateIndex == 3 || h.emphasis == 2)
    return false;
  h.layer = BYTE(4 - h.layer);
  const bool mpeg1 = h.version == 3;
  const int column = mpeg1 ? h.layer - 1 : (h.layer == 1 ? 3 : 4);
  h.bitRate = kMpaBitRates[column][h.bitRateIndex] * 1000;
  if (h.bitRate == 0) return false;  // free format
  h.sampleRate = kMpaRates[h.version][h.sampleRateIndex];
  // Layer III of MPEG-2 and 2.5 carries 576 samples a frame instead of 1152, so its size factor is
  // halved too.
  const bool halfFrames = h.layer == 3 && !mpeg1;
  if (h.layer == 1)
    h.frameSize = (12 * h.bitRate / h.sampleRate + h.padding) * 4;
  else
    h.frameSize = (halfFrames ? 72 : 144) * h.bitRate / h.sampleRate + h.padding;
  h.bytesPerSecond = h.bitRate / 8;
  const int samples = h.layer == 1 ? 384 : halfFrames ? 576 : 1152;
  h.frameDuration = int64_t(samples) * 10000000 / h.sampleRate;
  if (mt) {
    WAVEFORMATEX* wfe = nullptr;
    if (h.layer == 3) {
      wfe = AudioType(mt, dsguid::FourccSubtype(0x55), sizeof(WAVEFORMATEX));
      if (!wfe) return false;
      wfe->wFormatTag = 0x55;
    } else {
      wfe = AudioType(mt, dsguid::FourccSubtype(0x50), sizeof(MPEG1WAVEFORMAT));
      if (!wfe) return false;
      auto* mpeg1Format = reinterpret_cast<MPEG1WAVEFORMAT*>(wfe);
      wfe->wFormatTag = 0x50;
      // The 22 bytes are the MPEG1WAVEFORMAT fields behind its WAVEFORMATEX; the two time stamp
      // fields among them stay zero.
      wfe->cbSize = 22;
      mpeg1Format->fwHeadLayer = WORD(1 << (h.layer - 1));
      mpeg1Format->dwHeadBitrate = DWORD(h.bitRate);
      mpeg1Format->fwHeadMode = WORD(1 << h.channelMode);
      mpeg1Format->fwHeadModeExt = WORD(1 << h.modeExtension);
      mpeg1Format->wHeadEmphasis = WORD(h.emphasis + 1);
      // The protection bit is inverted: 0 in the header means a checksum is present.
      mpeg1Format->fwHeadFlags = WORD((h.privateBit ? 1 : 0) | (h.copyright ? 2 : 0) | (h.original ? 4 : 0) |
                                      (h.protection ? 0 : 8) | (mpeg1 ? 0x10 : 0));
    }
    wfe->nChannels = WORD(h.channelMode == 3 ? 1 : 2);
    wfe->nSamplesPerSec = DWORD(h.sampleRate);
    wfe->nBlockAlign = WORD(h.frameSize);
    wfe->nAvgBytesPerSec = DWORD(h.bytesPerSecond);
  }
  return true;
}

// Walks the chunks until the data chunk or something it cannot pass, keeping the SShd header met
// on the way. Once the walk has begun, the position is put back whether or not one was found.
bool CBaseSplitterFileEx::ReadPs2AudioHeader(Ps2AudioHeader& h, CMediaType* mt) {
  h = Ps2AudioHeader();
  AlignToByte();
  if (ReadBits(16, true) != 0x5353) return false;
  const int64_t start = GetPosition();
  const int64_t length = GetLength();
  bool found = false;
  while (GetLength() - GetPosition() >= 8 && ReadBits(16, true) == 0x5353) {
    const DWORD tag = DWORD(ReadBits(32));
    BYTE size[4];
    SeekTo(GetPosition());
    if (ReadBytes(size, 4) != S_OK) break;
    // The size is little-endian while the tag was read high byte first; 18 00 00 00 is 24.
    const DWORD chunk = DWORD(size[0]) | DWORD(size[1]) << 8 | DWORD(size[2]) << 16 | DWORD(size[3]) << 24;
    if (tag == 0x53536864) {  // "SShd"
      // The 16 bytes land directly in the record, so its four DWORDs must keep their order and
      // have nothing added.
      if (ReadBytes(reinterpret_cast<BYTE*>(&h), sizeof(h)) != S_OK) break;
      found = true;
    } else if (tag == 0x53536264) {  // "SSbd": the data follows
      break;
    } else if (chunk > uint64_t(length - GetPosition())) {
      break;
    } else {
      SeekTo(GetPosition() + chunk);  // another chunk: passed over by its size
    }
  }
  SeekTo(start);
  if (!found) return false;
  if (mt) {
    WAVEFORMATEX* wfe = nullptr;
    const WORD tag = h.format == 1 ? 0xF521 : h.format == 16 ? 0xF522 : 0;
    wfe = AudioType(mt, dsguid::FourccSubtype(tag), sizeof(WAVEFORMATEX) + 6);
    if (!wfe) return false;
    wfe->wFormatTag = tag;
    wfe->nChannels = WORD(h.channels);
    wfe->nSamplesPerSec = h.rate;
    wfe->nBlockAlign = WORD(wfe->nChannels * 2);
    wfe->nAvgBytesPerSec = wfe->nBlockAlign * h.rate;
    wfe->wBitsPerSample = 16;
    wfe->cbSize = 6;
    BYTE* extra = reinterpret_cast<BYTE*>(wfe + 1);
    // The extra bytes are two zeros left by AudioType, then the interleave as stored.
    memcpy(extra + 2, &h.interleave, 4);
  }
  return true;
}

// Reads nothing from the stream and always succeeds, so the caller must already know what the
// stream is. The three readers below work alike with other types.
bool CBaseSplitterFileEx::ReadDvdSubpictureHeader(BYTE& h, CMediaType* mt) {
  h = 0;
  if (mt) NoFormatType(mt, MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE);
  return true;
}

bool CBaseSplitterFileEx::ReadSvcdSubpictureHeader(BYTE& h, CMediaType* mt) {
  h = 0;
  if (mt) NoFormatType(mt, MEDIATYPE_Video, dsguid::SubtypeSubpicture3);
  return true;
}

bool CBaseSplitterFileEx::ReadCvdSubpictureHeader(BYTE& h, CMediaType* mt) {
  h = 0;
  if (mt) NoFormatType(mt, MEDIATYPE_Video, dsguid::SubtypeSubpicture2);
  return true;
}

bool CBaseSplitterFileEx::ReadPs2SubtitleHeader(BYTE& h, CMediaType* mt) {
  static const GUID kPs2Subtitle = {0x4F3D3D21, 0x6D7C, 0x4F73, {0xAA, 0x05, 0xE3, 0x97, 0xB5, 0xEA, 0xE0, 0xAA}};
  h = 0;
  if (mt) NoFormatType(mt, dsguid::MediaTypeSubtitle, kPs2Subtitle);
  return true;
}
