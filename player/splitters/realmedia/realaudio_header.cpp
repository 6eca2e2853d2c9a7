/*
 * Locates a RealAudio header in a stream's type-specific data and reads from it the audio format,
 * the codec's name and the place of its codec data. FindRealAudioHeader gives the offset to pass
 * to ReadRealAudioStreamInfo, whose result must be checked too, as true from the first does not
 * yet prove a header.
 */
#include <splitters/realmedia/realaudio_header.h>

#include <algorithm>
#include <cctype>
#include <cstring>

bool FindRealAudioHeader(const BYTE* data, size_t size, size_t& at) {
  // Under 4 bytes there is no header, and no position before the end to start one.
  if (size < 4) return false;
  for (at = 0; at < size - 4; ++at)
    if (data[at] == '.' && data[at + 1] == 'r' && data[at + 2] == 'a') return true;
  // Without a match, at is left 4 bytes from the end, where ReadRealAudioStreamInfo finds too
  // little for a header and returns false.
  at = size - 4;
  return true;
}

bool ReadRealAudioStreamInfo(const BYTE* data, size_t size, size_t at, RealAudioStreamInfo& info) {
  info = RealAudioStreamInfo();
  if (at > size || size - at < sizeof(RMAudioHeader)) return false;
  const BYTE* h = data + at;
  const size_t left = size - at;
  memcpy(&info.base, h, sizeof info.base);
  SwapAudioHeader(info.base);
  size_t codecData = 0;
  if (info.base.headerVersion == 4) {
    if (left < sizeof(RMAudioHeader4) + 1) return false;
    RMAudioHeader4 v4;
    memcpy(&v4, h, sizeof v4);
    SwapAudioHeader(v4);
    info.sampleRate = v4.sampleRate, info.sampleSize = v4.sampleSize, info.channels = v4.channels;
    size_t p = sizeof(RMAudioHeader4);
    p += 1 + h[p];  // the interleaver code
    if (p >= left) return false;
    const size_t codecLength = h[p];
    if (p + 1 + codecLength > left) return false;
    // A code of another length leaves codec empty, and RealAudioTypes then finds no tag for it.
    if (codecLength == 4) info.codec.assign(reinterpret_cast<const char*>(h + p + 1), 4);
    codecData = p + 1 + codecLength + 3;
  } else if (info.base.headerVersion == 5) {
    if (left < sizeof(RMAudioHeader5)) return false;
    RMAudioHeader5 v5;
    memcpy(&v5, h, sizeof v5);
    SwapAudioHeader(v5);
    info.sampleRate = v5.sampleRate, info.sampleSize = v5.sampleSize, info.channels = v5.channels;
    info.codec.assign(reinterpret_cast<const char*>(v5.codec), 4);
    codecData = 74;
  } else {
    return false;
  }
  for (char& c : info.codec) c = char(toupper(BYTE(c)));
  // Points at the 4-byte length; the data itself starts 4 bytes on.
  info.codecDataAt = at + codecData;
  if (codecData + 4 <= left) {
    const BYTE* l = h + codecData;
    info.codecDataLength = uint32_t(l[0]) << 24 | uint32_t(l[1]) << 16 | uint32_t(l[2]) << 8 | l[3];
    info.hasCodecData = info.codecDataLength <= left - codecData - 4;
  }
  return true;
}
