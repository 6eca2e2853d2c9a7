// Writes small Ogg files for the tests: raw pages with their checksum, and
// the first packets of the stream kinds the splitter reads.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace oggtest {

using Bytes = std::vector<BYTE>;

constexpr BYTE kContinued = 1, kFirst = 2, kLast = 4;

// One page: its lacing values are made from the fragments (a fragment of 255 x k bytes gets a closing 0
// unless `openEnd` leaves the page's last fragment open to continue on the next page).
Bytes Page(uint32_t serial, uint32_t sequence, int64_t granule, BYTE flags, const std::vector<Bytes>& fragments,
           bool openEnd = false);

// The pages of one logical stream, numbered in order.
class StreamWriter {
 public:
  explicit StreamWriter(uint32_t serial) : serial_(serial) {}
  // Whole packets on one page.
  void Add(Bytes& file, const std::vector<Bytes>& packets, int64_t granule, BYTE flags = 0, bool openEnd = false);
  uint32_t serial() const { return serial_; }
  uint32_t& sequence() { return sequence_; }

 private:
  uint32_t serial_;
  uint32_t sequence_ = 0;
};

struct StreamHeaderFields {
  std::string type = "video";
  std::string subtype = "DIV3";
  int64_t timeUnit = 400000;  // 25 per second
  int64_t samplesPerUnit = 1;
  int32_t defaultLength = 1;
  int32_t bufferSize = 65536;
  int16_t bitsPerSample = 24;
  int32_t word44 = 64;  // video width, or audio channels and block align
  int32_t word48 = 48;  // video height, or audio bytes per second
  Bytes extra;
  int32_t size = 0;  // 0: 56 plus the extra bytes
};

// 0x01 "video"/"audio"/"text" and the header.
Bytes StreamHeaderPacket(const StreamHeaderFields& f);
// A data packet: the flag byte, `lengthBytes` of duration, the payload.
Bytes DataPacket(BYTE flags, int lengthBytes, uint64_t duration, const Bytes& payload);
// 0x01 "Direct Show Samples embedded in Ogg" with a stored media type and its format block.
Bytes DirectShowHeaderPacket(const GUID& major, const GUID& subtype, const GUID& formatType, const Bytes& format);
// A Vorbis comment header (0x03 "vorbis", vendor, comments, framing bit).
Bytes VorbisCommentPacket(const std::vector<std::string>& comments);

// A stream-header video file: `frames` one-packet pages, every `keyInterval`th frame a key frame,
// each page's granule the frame's index.
Bytes VideoFile(uint32_t serial, int frames, int keyInterval, int64_t firstGranule = 0, size_t frameBytes = 100,
                const std::vector<std::string>& comments = {});

}  // namespace oggtest
