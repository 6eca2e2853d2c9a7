/*
 * Builds the DirectShow media types offered for a RealMedia stream and reads the chapters of a
 * logical-fileinfo stream. RealVideoTypes and RealAudioTypes parse the type-specific data, fill a
 * format header and append further bytes to it through SetBlock; an alternative type, when there
 * is one, goes ahead of the native one, and on failure nothing is added.
 * ReadLogicalFileInfoChapters first collects the properties in a map, then pairs chapter times
 * with names and passes them to the caller's sink.
 */
#include "realmedia_media_types.h"

#include <splitters/realmedia/realaudio_header.h>

#include <dsutil/chapter_clock.h>
#include <dsutil/ds_util.h>
#include <dsutil/media_guids.h>

#include <dvdmedia.h>
#include <mmreg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// The first character goes in the low byte: RV40 gives 0x30345652.
DWORD Fourcc(const BYTE* c) { return DWORD(c[0]) | DWORD(c[1]) << 8 | DWORD(c[2]) << 16 | DWORD(c[3]) << 24; }

void InitTemplate(CMediaType& mt, const RMMediaProperties& m) {
  mt.InitMediaType();
  mt.SetSampleSize(std::max<ULONG>(1, m.maxPacketSize * 16));
}

bool SetBlock(CMediaType& mt, const void* head, size_t headSize, const std::vector<BYTE>& tail) {
  BYTE* block = mt.AllocFormatBuffer(ULONG(headSize + tail.size()));
  if (!block) return false;
  memcpy(block, head, headSize);
  if (!tail.empty()) memcpy(block + headSize, tail.data(), tail.size());
  return true;
}

struct AudioCode {
  const char* code;
  WORD tag;
};
const AudioCode kAudioCodes[] = {{"14_4", 0x2002}, {"28_8", 0x2003}, {"ATRC", 0x0270}, {"COOK", 0x2004},
                                 {"DNET", 0x2005}, {"RAAC", 0x2006}, {"RACP", 0x2007}, {"SIPR", 0x0130}};

uint32_t Be32(const BYTE* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t Be16(const BYTE* p) { return uint16_t(p[0] << 8 | p[1]); }

}  // namespace

std::wstring SystemCodePageToWide(const std::string& text) {
  if (text.empty()) return {};
  // The first call counts the characters and the second converts them. The length is passed in, so
  // no terminator is counted, and a count of 0 on failure gives an empty string.
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), &wide[0], n);
  return wide;
}

bool RealVideoTypes(const RMMediaProperties& m, std::vector<CMediaType>& types) {
  RMVideoHeader h;
  if (!CopyVideoHeader(m.typeSpecificData.data(), m.typeSpecificData.size(), h)) return false;
  const DWORD codec = Fourcc(h.codec);
  BITMAPINFOHEADER bih = {};
  bih.biSize = sizeof bih;
  bih.biWidth = h.width;
  bih.biHeight = h.height;
  bih.biPlanes = 3;
  bih.biBitCount = h.bitCount;
  bih.biCompression = codec;
  bih.biSizeImage = DWORD(h.width) * h.height * 3 / 2;
  // The rate is 16.16 fixed point: 0x190000 is 25 frames a second, so 400000 units of 100 ns.
  // Rates of 1 or less give 0.
  const REFERENCE_TIME frameTime = h.frameRate > 0x10000 ? REFERENCE_TIME(10000000.0 / (h.frameRate / 65536.0)) : 0;

  CMediaType mt;
  InitTemplate(mt, m);
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = dsguid::FourccSubtype(codec);
  mt.formattype = FORMAT_VideoInfo;
  VIDEOINFOHEADER vih = {};
  vih.dwBitRate = m.avgBitRate;
  vih.AvgTimePerFrame = frameTime;
  vih.bmiHeader = bih;
  if (!SetBlock(mt, &vih, sizeof vih, m.typeSpecificData)) return false;
  // With a coded size known, a VideoInfo2 type goes first: its bitmap header holds the coded size,
  // and the size from the stream's header becomes the picture aspect ratio.
  if (m.codedWidth && m.codedHeight) {
    CMediaType coded = mt;
    coded.formattype = FORMAT_VideoInfo2;
    VIDEOINFOHEADER2 vih2 = {};
    vih2.dwBitRate = m.avgBitRate;
    vih2.AvgTimePerFrame = frameTime;
    vih2.bmiHeader = bih;
    vih2.bmiHeader.biWidth = LONG(m.codedWidth);
    vih2.bmiHeader.biHeight = LONG(m.codedHeight);
    vih2.bmiHeader.biSizeImage = m.codedWidth * m.codedHeight * 3 / 2;
    vih2.dwPictAspectRatioX = h.width;
    vih2.dwPictAspectRatioY = h.height;
    if (!SetBlock(coded, &vih2, sizeof vih2, m.typeSpecificData)) return false;
    types.push_back(coded);
  }
  types.push_back(mt);
  return true;
}

bool RealAudioTypes(const RMMediaProperties& m, std::vector<CMediaType>& types) {
  const std::vector<BYTE>& data = m.typeSpecificData;
  size_t at = 0;
  RealAudioStreamInfo info;
  if (!FindRealAudioHeader(data.data(), data.size(), at) || !ReadRealAudioStreamInfo(data.data(), data.size(), at, info))
    return false;
  WORD tag = 0;
  for (const AudioCode& c : kAudioCodes)
    if (info.codec == c.code) tag = c.tag;
  if (!tag) return false;
  WAVEFORMATEX wfe = {};
  wfe.wFormatTag = tag;
  wfe.nChannels = info.channels;
  wfe.nSamplesPerSec = info.sampleRate;
  wfe.wBitsPerSample = info.sampleSize;
  wfe.nBlockAlign = info.base.frameSize;
  CMediaType mt;
  InitTemplate(mt, m);
  mt.majortype = MEDIATYPE_Audio;
  // A tag was found, so codec has the 4 characters that Fourcc reads.
  mt.subtype = dsguid::FourccSubtype(Fourcc(reinterpret_cast<const BYTE*>(info.codec.data())));
  mt.formattype = FORMAT_WaveFormatEx;
  if (!SetBlock(mt, &wfe, sizeof wfe, data)) return false;
  if (info.codec == "DNET") {
    CMediaType ac3 = mt;
    ac3.subtype = dsguid::FourccSubtype(0x2000);
    // The copy has a format block of its own, so changing the tag here leaves mt as it is.
    reinterpret_cast<WAVEFORMATEX*>(ac3.pbFormat)->wFormatTag = 0x2000;
    types.push_back(ac3);
  } else if (info.codec == "RAAC" || info.codec == "RACP") {
    CMediaType aac = mt;
    aac.subtype = dsguid::FourccSubtype(0x00FF);
    WAVEFORMATEX head = wfe;
    head.wFormatTag = 0x00FF;
    std::vector<BYTE> config;
    const BYTE* codecData = data.data() + info.codecDataAt + 4;
    // hasCodecData is tested first, as it tells whether the bytes lie within the data. The leading
    // 2 is dropped and the rest is the configuration.
    if (info.hasCodecData && info.codecDataLength >= 1 && codecData[0] == 2) {
      config.assign(codecData + 1, codecData + info.codecDataLength);
    } else {
      BYTE made[5] = {};
      const int n = MakeAacSpecificConfig(made, 1, int(info.sampleRate), int(info.channels));
      config.assign(made, made + std::min(n, 2));
      // At most 2 made bytes are kept and padded to 5, so the block is 18 + 5 = 23 bytes while
      // cbSize says 2.
      config.resize(5, 0);  // the block of 23 bytes
    }
    head.cbSize = WORD(config.size() == 5 ? 2 : config.size());
    if (!SetBlock(aac, &head, sizeof head, config)) return false;
    types.push_back(aac);
  }
  types.push_back(mt);
  return true;
}

void ReadLogicalFileInfoChapters(const std::vector<BYTE>& d, const ChapterSink& add) {
  const size_t length = d.size();
  uint32_t count = 0;
  size_t p = 12;
  const uint32_t v = length >= 12 ? Be32(&d[8]) : 0;
  // A value above 0xFFFF at offset 8 is not taken as a count; the count is then read at 14, and
  // the properties start at 18 instead of 12.
  if (v <= 0xFFFF) {
    count = v;
  } else {
    count = length >= 18 ? Be32(&d[14]) : 0;
    p = 18;
  }
  std::map<std::string, std::string> properties;
  for (; count > 0 && length >= 4 && p + 4 <= length && p < length - 4; --count) {
    const uint32_t size = Be32(&d[p]);
    // Each property must end within the data.
    if (size < 7 || size > length - p) break;
    const size_t nameLength = Be16(&d[p + 5]);
    // After the 4-byte size come 1 byte, the 2-byte name length, the name, 4 bytes, the 2-byte
    // value length and the value. A 13-character name with an 8-byte value needs 7 + 13 + 4 + 2 +
    // 8 = 34 bytes.
    const size_t valueLengthAt = p + 7 + nameLength + 4;
    if (valueLengthAt + 2 > p + size) break;
    const size_t valueLength = Be16(&d[valueLengthAt]);
    if (valueLengthAt + 2 + valueLength > p + size) break;
    std::string name(reinterpret_cast<const char*>(&d[p + 7]), nameLength);
    std::string value(reinterpret_cast<const char*>(&d[valueLengthAt + 2]), valueLength);
    while (!value.empty() && value.back() == '\0') value.pop_back();
    // A repeated name keeps its last value.
    properties[name] = value;
    p += size;
  }
  for (const auto& [name, value] : properties) {
    // CHAPTER and TIME take 11 characters together, so a shorter name cannot hold both.
    if (name.rfind("CHAPTER", 0) != 0 || name.size() < 11 || name.find("TIME") != name.size() - 4) continue;
    // atoi stops at the T, so CHAPTER03TIME gives 3.
    const int n = atoi(name.c_str() + 7);
    if (n < 1) continue;
    // Byte by byte: the clock's digits and separators are ASCII whatever the code page.
    REFERENCE_TIME start = 0;
    const std::wstring clock(reinterpret_cast<const unsigned char*>(value.data()),
                             reinterpret_cast<const unsigned char*>(value.data()) + value.size());
    if (!ParseChapterClock(clock.c_str(), &start)) continue;
    char key[32];
    // At least two digits, whatever the time's name had: CHAPTER3TIME also looks up CHAPTER03NAME.
    snprintf(key, sizeof key, "CHAPTER%02dNAME", n);
    std::wstring chapter;
    auto named = properties.find(key);
    if (named != properties.end() && !named->second.empty()) {
      chapter = SystemCodePageToWide(named->second);
    } else {
      wchar_t text[32];
      swprintf(text, 32, L"Chapter %d", n);
      chapter = text;
    }
    add(start, chapter);
  }
}
