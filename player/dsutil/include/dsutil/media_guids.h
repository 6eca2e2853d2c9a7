#pragma once

// Media-type GUIDs of the player's own filters and of formats the system
// headers do not declare.

#include <afx.h>  // before the DirectShow headers, whose windowsx.h macros clash with it
#include <dshow_base.h>
#include <dvdmedia.h>

// In the import library, in no header of the toolchain.
extern "C" const GUID MEDIASUBTYPE_I420;

namespace dsguid {

// FOURCC-based subtype {FOURCC-0000-0010-8000-00AA00389B71}.
constexpr GUID FourccSubtype(DWORD fourcc) {
  return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// The subtype of an uncompressed (BI_RGB or BI_BITFIELDS) bitmap of that depth; GUID_NULL for other depths.
inline GUID RgbSubtypeFromBitCount(WORD bitCount) {
  switch (bitCount) {
    case 1:
      return MEDIASUBTYPE_RGB1;
    case 4:
      return MEDIASUBTYPE_RGB4;
    case 8:
      return MEDIASUBTYPE_RGB8;
    case 16:
      return MEDIASUBTYPE_RGB565;
    case 24:
      return MEDIASUBTYPE_RGB24;
    case 32:
      return MEDIASUBTYPE_ARGB32;
    default:
      return GUID_NULL;
  }
}

inline constexpr GUID MediaTypeSubtitle = {
    0xE487EB08, 0x6B26, 0x4BE9, {0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD}};
inline constexpr GUID SubtypeUtf8 = {0x87C0B230, 0x03A8, 0x4FDF, {0x80, 0x10, 0xB2, 0x7A, 0x58, 0x48, 0x20, 0x0D}};
inline constexpr GUID SubtypeSsa = {0x3020560F, 0x255A, 0x4DDC, {0x80, 0x6E, 0x6C, 0x5C, 0xC6, 0xDC, 0xD7, 0x0A}};
// An SSA script header in the format block, one dialogue line a sample (the MP4 timed-text pins).
inline constexpr GUID SubtypeSsaScript = {
    0x370689E7, 0xB226, 0x4F67, {0x97, 0x8D, 0xF1, 0x0B, 0xC1, 0xA9, 0xC6, 0xAE}};
inline constexpr GUID SubtypeAss = {0x326444F7, 0x686F, 0x47FF, {0xA4, 0xB2, 0xC8, 0xC9, 0x63, 0x07, 0xB4, 0xC2}};
inline constexpr GUID SubtypeUsf = {0xB753B29A, 0x0A96, 0x45BE, {0x98, 0x5F, 0x68, 0x35, 0x1D, 0x9C, 0xAB, 0x90}};
inline constexpr GUID SubtypeVobSub = {0xF7239E31, 0x9599, 0x4E43, {0x8D, 0xD5, 0xFB, 0xAF, 0x75, 0xCF, 0x37, 0xF1}};
inline constexpr GUID FormatSubtitleInfo = {
    0xA33D2F7D, 0x96BC, 0x4337, {0xB2, 0x3B, 0xA8, 0xB9, 0xFB, 0xC2, 0x95, 0xE9}};
// The other subpicture subtypes of the splitters.
inline constexpr GUID SubtypeSubpicture2 = {
    0x7B57308F, 0x5154, 0x4C36, {0xB9, 0x03, 0x52, 0xFE, 0x76, 0xE1, 0x84, 0xFC}};
inline constexpr GUID SubtypeSubpicture3 = {
    0xDA5B82EE, 0x6BD2, 0x426F, {0xBF, 0x1E, 0x30, 0x11, 0x2D, 0xA7, 0x8A, 0xE1}};

inline constexpr GUID FormatDiracVideo = {0xD2667A7E, 0x4055, 0x4244, {0xA6, 0x5F, 0xDD, 0xDD, 0xF2, 0xB7, 0x4B, 0xD7}};
inline constexpr GUID SubtypeDiracVideo = FourccSubtype(0x64726376);  // "vcrd"

inline constexpr GUID SubtypeVorbisDeprecated = {
    0xCDDCA2D5, 0x6D75, 0x4F98, {0x84, 0x0E, 0x73, 0x7B, 0xED, 0xD5, 0xC6, 0x3B}};
inline constexpr GUID SubtypeVorbis = {0x8D2FD10B, 0x5841, 0x4A6B, {0x89, 0x05, 0x58, 0x8F, 0xEC, 0x1A, 0xDE, 0xD9}};
inline constexpr GUID SubtypeMp4a = FourccSubtype(0x4134504D);
// E-AC-3 (Dolby Digital Plus), which has no format tag of its own.
inline constexpr GUID SubtypeDolbyDigitalPlus = {
    0xA7FB87AF, 0x2D02, 0x42FB, {0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD}};
// Dolby TrueHD (MLP access units), DTS-HD (a DTS core with its extension substream) and the LPCM of
// Blu-ray discs (each packet behind its 4-byte header of layout, rate and sample size).
inline constexpr GUID SubtypeDolbyTrueHd = {
    0xEB27CEC4, 0x163E, 0x4CA3, {0x8B, 0x74, 0x8E, 0x25, 0xF9, 0x1B, 0x51, 0x7E}};
inline constexpr GUID SubtypeDtsHd = {0xA2E58EB7, 0x0FA9, 0x48BB, {0xA4, 0x0C, 0xFA, 0x0E, 0x15, 0x6D, 0x06, 0x45}};
inline constexpr GUID SubtypeBlurayLpcm = {
    0x0DD50371, 0x482D, 0x4D5B, {0x93, 0x59, 0x09, 0x5C, 0xD4, 0xD6, 0xAB, 0x65}};
inline constexpr GUID SubtypeFlacFramed = {
    0x1541C5C0, 0xCDDF, 0x477D, {0xBC, 0x0A, 0x86, 0xF8, 0xAE, 0x7F, 0x83, 0x54}};
// Vorbis format blocks: 16-bit channels, rate, min/avg/max bit rates, quality.
inline constexpr GUID FormatVorbis = {0x6BDDFA7E, 0x9F22, 0x46A9, {0xAB, 0x5E, 0x88, 0x4E, 0xFF, 0x29, 0x4D, 0x9F}};
// 32-bit channels, rate, bits per sample, three header sizes.
inline constexpr GUID FormatVorbis2 = {0xB36E107F, 0xA938, 0x4387, {0x93, 0xC7, 0x55, 0xE9, 0x66, 0x75, 0x74, 0x73}};

// The subpicture ARGB formats whose GUIDs are not FOURCC-based.
inline constexpr GUID SubtypeArgb1555 = {0x297C55AF, 0xE209, 0x4CB3, {0xB7, 0x57, 0xC7, 0x6D, 0x6B, 0x9C, 0x88, 0xA8}};
inline constexpr GUID SubtypeArgb4444 = {0x6E6415E6, 0x5C24, 0x425F, {0x93, 0xCD, 0x80, 0x10, 0x2B, 0x3D, 0x1C, 0xCA}};
inline constexpr GUID SubtypeA2r10g10b10 = {
    0x2F8BB76D, 0xB644, 0x4550, {0xAC, 0xF3, 0xD3, 0x0C, 0xAA, 0x65, 0xD5, 0xC5}};
inline constexpr GUID SubtypeA2b10g10r10 = {
    0x576F7893, 0xBDF6, 0x48C4, {0x87, 0x5F, 0xAE, 0x7F, 0x81, 0x83, 0x45, 0x67}};

}  // namespace dsguid

// Format block of FormatVorbis.
struct VorbisFormatBlock {
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nMinBitsPerSec;
  DWORD nAvgBitsPerSec;
  DWORD nMaxBitsPerSec;
  float fQuality;
};
// Format block of FormatVorbis2.
struct VorbisFormatBlock2 {
  DWORD Channels;
  DWORD SamplesPerSec;
  DWORD BitsPerSample;
  DWORD HeaderSize[3];
};
// Format block of FormatSubtitleInfo; the track name is at most 511 characters.
struct SubtitleInfoBlock {
  DWORD dwOffset;
  CHAR IsoLang[4];
  WCHAR TrackName[256];
};

static_assert(sizeof(VorbisFormatBlock) == 24, "Vorbis format block");
static_assert(sizeof(VorbisFormatBlock2) == 24, "second Vorbis format block");
static_assert(sizeof(SubtitleInfoBlock) == 520, "subtitle information block");
