/*
 * Turns an AVI stream's header and format bytes into a DirectShow media type, and also supplies
 * its pin name and a normalised compression code. BuildAviMediaType picks a branch by fccType,
 * copies the format bytes into a block, patches fields in the copy and sets a bounded sample size.
 * The stream record is left unchanged, and a type without a branch comes back with supported still
 * false. NormaliseVideoCompression folds many codec codes into the few that the key-frame rules of
 * the index scan compare against.
 */
#include "avi_media_types.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// An offset too near the end gives zero instead of a read past the data, so short format blocks
// need no separate checks.
template <typename T>
T Get(const std::vector<BYTE>& data, size_t offset) {
  T value{};
  if (offset + sizeof(T) <= data.size()) memcpy(&value, data.data() + offset, sizeof(T));
  return value;
}

// Frame buffers asked of an allocator stay below this, whatever a corrupt header says.
constexpr uint64_t kMaxSampleSize = 128u << 20;

// Takes one and a half times the suggested size, so 40000 gives 60000, or the fallback when the
// header suggests none. The result is at least 1.
ULONG SampleSize(const AviStreamRecord& s, uint64_t fallback) {
  uint64_t size = s.header.dwSuggestedBufferSize ? uint64_t(s.header.dwSuggestedBufferSize) * 3 / 2 : fallback;
  return ULONG(std::min(std::max<uint64_t>(size, 1), kMaxSampleSize));
}

void SetFormat(CMediaType* mt, const GUID& formatType, const std::vector<BYTE>& block) {
  mt->formattype = formatType;
  mt->SetFormat(block.data(), ULONG(block.size()));
}

}  // namespace

AviStreamMediaType BuildAviMediaType(const AviStreamRecord& s, uint64_t indexedSizes, size_t chunkCount) {
  AviStreamMediaType out;
  CMediaType& mt = out.type;
  mt.bFixedSizeSamples = TRUE;
  DWORD type = s.header.fccType;
  if (type == MakeFourCC('v', 'i', 'd', 's')) {
    out.label = L"Video";
    // 48 is the offset of bmiHeader in a VIDEOINFOHEADER. The stream's format goes there whole, so
    // a palette or codec data after the bitmap header is kept.
    std::vector<BYTE> block(48, 0);
    block.insert(block.end(), s.format.begin(), s.format.end());
    // A short format is filled with zeros, otherwise the copy into bih would read past the block.
    if (block.size() < 48 + sizeof(BITMAPINFOHEADER)) block.resize(48 + sizeof(BITMAPINFOHEADER), 0);
    BITMAPINFOHEADER bih;
    memcpy(&bih, block.data() + 48, sizeof(bih));
    // The frame time is in 100 ns units: scale 1001 and rate 30000 give 333666. A zero rate gives
    // 0, which also turns off the bit rate below.
    REFERENCE_TIME avg = s.header.dwRate ? REFERENCE_TIME(10000000) * s.header.dwScale / s.header.dwRate : 0;
    memcpy(block.data() + 40, &avg, 8);
    if (chunkCount && avg > 0) {
      // Average bits per chunk times chunks per second: 1000000 bytes in 100 chunks at 400000
      // units each give 80000 bits, times 25, or 2000000 bits per second.
      DWORD bitRate = DWORD(int64_t(indexedSizes * 8 / chunkCount) * 10000000 / avg);
      memcpy(block.data() + 32, &bitRate, 4);
    }
    const uint64_t aspectX = s.frameAspect >> 16, aspectY = s.frameAspect & 0xFFFF;
    const uint64_t width = uint64_t(std::abs(int64_t(bih.biWidth))), height = uint64_t(std::abs(int64_t(bih.biHeight)));
    // For 720x576 shown at 16:9 the fields become 720 * 9 = 6480 and 576 * 16 = 9216. Products
    // that do not fit a LONG leave the format's own values in place.
    if (aspectX && aspectY && width * aspectY <= LONG_MAX && height * aspectX <= LONG_MAX) {
      // A VIDEOINFOHEADER carries the picture aspect in its pixels-per-metre fields.
      bih.biXPelsPerMeter = LONG(width * aspectY);
      bih.biYPelsPerMeter = LONG(height * aspectX);
      memcpy(block.data() + 48, &bih, sizeof(bih));
    }
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = FourCCSubtype(bih.biCompression);
    if (bih.biCompression == BI_RGB || bih.biCompression == BI_BITFIELDS) {
      mt.subtype = dsguid::RgbSubtypeFromBitCount(bih.biBitCount);
    }
    SetFormat(&mt, FORMAT_VideoInfo, block);
    uint64_t frame = uint64_t(std::abs(int64_t(bih.biWidth))) * uint64_t(std::abs(int64_t(bih.biHeight))) * 4;
    mt.lSampleSize = SampleSize(s, frame);
    out.supported = true;
  } else if (type == MakeFourCC('a', 'u', 'd', 's')) {
    out.label = L"Audio";
    // The stream keeps its label but stays unsupported. BlockAlign is also zero for a format under
    // 14 bytes.
    if (s.BlockAlign() == 0) return out;
    std::vector<BYTE> block = s.format;
    if (block.size() < 18) block.resize(18, 0);
    WORD tag = Get<WORD>(block, 0);
    WORD channels = Get<WORD>(block, 2);
    DWORD rate = Get<DWORD>(block, 4);
    WORD bits = Get<WORD>(block, 14);
    // A 16-byte format ends before the cbSize field, so it has no extra bytes.
    WORD extra = s.format.size() == 16 ? 0 : Get<WORD>(block, 16);
    extra = WORD(std::min<size_t>(extra, block.size() - 18));  // never more than the block holds
    memcpy(block.data() + 16, &extra, 2);
    // PCM block alignment is recomputed from the format: 2 channels of 16 bits give 4.
    if (tag == WAVE_FORMAT_PCM) {
      WORD align = WORD(channels * bits / 8);
      memcpy(block.data() + 12, &align, 2);
    }
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = FourCCSubtype(tag == 0xFFFE ? WAVE_FORMAT_PCM : tag);
    SetFormat(&mt, FORMAT_WaveFormatEx, block);
    // The fallback holds one second at 32 bits per sample: 2 channels at 48000 Hz give 384000
    // bytes.
    mt.lSampleSize = SampleSize(s, uint64_t(channels) * rate * 32 / 8);
    out.supported = true;
  } else if (type == MakeFourCC('m', 'i', 'd', 's') || type == MakeFourCC('t', 'x', 't', 's')) {
    bool midi = type == MakeFourCC('m', 'i', 'd', 's');
    out.label = midi ? L"Midi" : L"Text";
    mt.majortype = midi ? MEDIATYPE_Midi : MEDIATYPE_Text;
    mt.subtype = GUID_NULL;
    mt.formattype = FORMAT_None;
    mt.lSampleSize = SampleSize(s, 1048576);
    out.supported = true;
  } else if (type == MakeFourCC('i', 'a', 'v', 's')) {
    out.label = L"Interleaved";
    std::vector<BYTE> block = s.format;
    // DVINFO is eight DWORDs, so a shorter format is filled with zeros to 32 bytes.
    if (block.size() < 32) block.resize(32, 0);
    mt.majortype = MEDIATYPE_Interleaved;
    mt.subtype = FourCCSubtype(s.header.fccHandler);
    SetFormat(&mt, FORMAT_DvInfo, block);
    mt.lSampleSize = SampleSize(s, 1048576);
    out.supported = true;
  }
  return out;
}

std::wstring AviPinName(const AviStreamRecord& stream, const wchar_t* label, size_t number) {
  std::wstring name;
  if (!stream.name.empty()) {
    // The first call measures and the second converts. If the conversion yields nothing, the name
    // stays empty and the label is used.
    int n = MultiByteToWideChar(CP_ACP, 0, stream.name.c_str(), int(stream.name.size()), nullptr, 0);
    name.resize(n);
    MultiByteToWideChar(CP_ACP, 0, stream.name.c_str(), int(stream.name.size()), &name[0], n);
  }
  if (name.empty()) name = label;
  return name + L" " + std::to_wstring(number);
}

DWORD NormaliseVideoCompression(DWORD c) {
  struct Group {
    DWORD normal;
    const char* codes;
  };
  static const Group groups[] = {
      {MakeFourCC('D', 'I', 'V', '1'), "DIV1div1MPG4mpg4"},
      {MakeFourCC('D', 'I', 'V', '2'), "DIV2div2MP42mp42MPG3mpg3"},
      {MakeFourCC('D', 'I', 'V', '3'), "DIV3div3DIV4div4DIV5div5DIV6div6MP43mp433VID3vid3IVD3ivd3IV12iv1AP41"},
      {MakeFourCC('m', 'p', '4', 'v'), "mp4vMP4Smp4sM4S2m4s2XVIDXviDxvidDIVXdivxDX50dx503IV23iv2"},
  };
  for (const Group& g : groups)
    for (const char* p = g.codes; *p; p += 4)
      if (MakeFourCC(p[0], p[1], p[2], p[3]) == c) return g.normal;
  if (c == 4) return MakeFourCC('m', 'p', '4', 'v');
  if (c == 1) return MakeFourCC('m', 'r', 'l', 'e');
  return c;
}
