/*
 * Recognises the DVD and WAVE forms of AC-3 and DTS and writes the PES header that the DVD forms
 * may need. The DVD tests look at the major type and subtype alone, so a caller that wants to read
 * the format block must check it separately. The WAVE tests also require a format block with the
 * matching tag.
 */
#include "ac3_dts_types.h"

#include <cstring>

namespace ac3dts {

const GUID kSubtypeAc3 = {0xE06D802C, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
const GUID kSubtypeDts = {0xE06D8033, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
const GUID kSubtypeWaveAc3 = {0x00002000, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kSubtypeWaveDts = {0x00002001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kMajorPes = {0xE06D8020, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
const GUID kMajorPack = {0xED0B916A, 0x044D, 0x11D1, {0xAA, 0x78, 0x00, 0xC0, 0x4F, 0xC3, 0x1D, 0x60}};

const BYTE kPackHeader[14] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};

namespace {

bool DvdMajor(const CMediaType& mt) {
  return mt.majortype == MEDIATYPE_Audio || mt.majortype == kMajorPes || mt.majortype == kMajorPack;
}

// The size test allows 16 bytes, a WAVE format without its trailing cbSize, and must pass before
// the tag is read through pbFormat.
bool WaveOf(const CMediaType& mt, const GUID& subtype, WORD tag) {
  return mt.majortype == MEDIATYPE_Audio && mt.subtype == subtype && mt.formattype == FORMAT_WaveFormatEx &&
         mt.cbFormat >= sizeof(WAVEFORMATEX) - 2 && mt.pbFormat &&
         reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->wFormatTag == tag;
}

}  // namespace

bool IsDvdAc3(const CMediaType& mt) { return DvdMajor(mt) && mt.subtype == kSubtypeAc3; }
bool IsDvdDts(const CMediaType& mt) { return DvdMajor(mt) && mt.subtype == kSubtypeDts; }
bool IsWaveAc3(const CMediaType& mt) { return WaveOf(mt, kSubtypeWaveAc3, kTagAc3); }
bool IsWaveDts(const CMediaType& mt) { return WaveOf(mt, kSubtypeWaveDts, kTagDts); }

// The caller provides 21 bytes at out. packetLength counts what follows its own two bytes, 15
// header bytes plus the payload, so 1536 bytes of audio need 1551. Both words are stored high byte
// first.
void WritePesHeader(BYTE* out, WORD packetLength, BYTE substreamId, WORD firstFrame) {
  const BYTE header[kPesHeaderSize] = {0x00, 0x00, 0x01, 0xBD, BYTE(packetLength >> 8), BYTE(packetLength),
                                       0x81, 0x80, 0x08, 0x21, 0x00, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0xFF,
                                       substreamId, 0x01, BYTE(firstFrame >> 8), BYTE(firstFrame)};
  memcpy(out, header, sizeof(header));
}

}  // namespace ac3dts
