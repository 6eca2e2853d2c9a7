// Which libavcodec decoder takes a compressed video stream, and how the stream's
// codec configuration reaches it: one row per decoder, found by the stream's
// FOURCC. The filters read their accepted types from here, so adding a codec is
// one row and never touches them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What a container says about a video stream, in plain values.
struct VideoStreamFormat {
  uint32_t fourcc = 0;
  int width = 0, height = 0;
  int aspectX = 0, aspectY = 0;       // picture aspect; 0 when unknown
  int64_t frameDuration = 0;          // 100 ns units; 0 when unknown
  // The packets' times are in decode order (AVI): pictures take them in presentation order.
  bool decodeOrderTimes = false;
  // Where the configuration bytes come from: the sequence-header area of an MPEG video info
  // block (parameter sets behind 16-bit sizes for H.264), or the bytes after a bitmap header.
  bool fromSequenceHeader = false;
  int nalLengthSize = 0;              // H.264/HEVC samples: 1-4 bytes of NAL length, 0 start codes
  std::vector<uint8_t> config;        // never more than the format block holds
};

enum class VideoConfigForm {
  kAsIs,         // the bytes are the decoder's own configuration (VOL, sequence header, VC-1/WMV, RealVideo...)
  kAvcRecord,    // an avcC record, parameter sets to build one from, or start-code parameter sets
  kHevcRecord,   // an hvcC record (in an ISO sample entry) or start-code parameter sets
  kAv1Record,    // an av1C record in an ISO sample entry
  kRealVideo,    // a RealMedia video header ("VIDO"), whose bytes after its 26 are the decoder's
};

struct VideoCodecRow {
  const char* name;
  int codecId;  // AVCodecID
  VideoConfigForm form;
  // Packets that need not hold whole pictures (elementary streams): a parser frames them.
  bool parse;
  // Streams of this codec may hold field pictures; the decoder then flags each sample.
  bool mayInterlace;
  const char* fourccs;  // four characters each, upper case, compared without case
};

// Null when no decoder of the library takes the FOURCC.
const VideoCodecRow* FindVideoCodec(uint32_t fourcc);

// The extradata the decoder opens with; false when the configuration is unusable.
bool BuildVideoExtradata(const VideoCodecRow& row, const VideoStreamFormat& format, std::vector<uint8_t>& out);

constexpr uint32_t MakeFourcc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
// The FOURCCs the filters give MPEG-1 and MPEG-2 video, whose subtypes are not FOURCC-based.
constexpr uint32_t kFourccMpeg1Video = MakeFourcc('M', 'P', 'G', '1');
constexpr uint32_t kFourccMpeg2Video = MakeFourcc('M', 'P', 'G', '2');
