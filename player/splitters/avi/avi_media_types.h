// The media type of an AVI stream, from its header and format bytes.
#pragma once

#include <dsutil/media_guids.h>

#include <splitters/avi/avi_riff_file.h>

#include <string>

struct AviStreamMediaType {
  bool supported = false;
  const wchar_t* label = L"";
  CMediaType type;
};

// indexedSizes and chunkCount feed the video bit rate (0 chunks: none).
AviStreamMediaType BuildAviMediaType(const AviStreamRecord& stream, uint64_t indexedSizes, size_t chunkCount);
inline GUID FourCCSubtype(DWORD fourcc) {
  return dsguid::FourccSubtype(fourcc);
}
// The video compression code as the key-frame rules of the index scan know it.
DWORD NormaliseVideoCompression(DWORD compression);
// "%s %d" from the stream name, or the label when the stream has none.
std::wstring AviPinName(const AviStreamRecord& stream, const wchar_t* label, size_t number);
