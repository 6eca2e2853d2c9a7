// The reader of early-version NUT files: packets opened by 64-bit start codes,
// numbers as variable-length integers, and frames that carry a stream id and
// a short time stamp. The headers are parsed at open; frames are read by the
// splitter from the start of the file.
#pragma once

#include <splitters/base/splitter_file.h>

#include <string>
#include <vector>

namespace nut {

enum StartCode : uint64_t {
  kMain = 0xF9526A624E55544Dull,
  kStream = 0xD667773F4E555453ull,
  kKeyFrame = 0xCB8630874E55544Bull,
  kIndex = 0xEBFCDE0E4E555458ull,
  kInfo = 0xA37B64354E555449ull,
};

constexpr uint64_t kVideoClass = 0, kAudioClass = 32;

struct Stream {
  uint64_t id = 0;
  uint64_t streamClass = 0;
  std::string codec;  // the codec tag: its first four bytes are the FOURCC
  uint64_t averageBitRate = 0;
  std::string language;
  uint64_t timeBaseNumerator = 0, timeBaseDenominator = 0;
  uint64_t timeStampShift = 0;
  uint64_t further = 0;
  bool fixedFrameRate = false, indexed = false;
  uint64_t width = 0, height = 0, sampleWidth = 0, sampleHeight = 0, colourSpace = 0;
  uint64_t audio[2] = {};
  uint64_t highTimeStamp = 0;  // changed by frames that carry a new one

  // A time base with a denominator of 0 gives no times: such a stream gets no pin.
  bool Timed() const { return timeBaseDenominator != 0; }
  DWORD Fourcc() const;
};

}  // namespace nut

class CNutFile : public CBaseSplitterFile {
 public:
  // E_FAIL when the file does not start with the main start code or holds no stream header.
  CNutFile(IAsyncReader* reader, HRESULT* phr);

  uint64_t ReadUnsigned();
  int64_t ReadSigned();
  std::string ReadByteString(int64_t limit);
  // The forward and backward pointers; returns where the packet ends, or -1 when that is not
  // after the pointers or lies past the file.
  int64_t ReadPacketHeader();
  // The time stamp of a frame of the stream in 100 ns.
  static REFERENCE_TIME FrameTime(const nut::Stream& stream, int64_t lowTimeStamp);

  uint64_t m_main[2] = {};
  std::vector<nut::Stream> m_streams;

 private:
  HRESULT Parse();
  bool ReadStream(int64_t end, nut::Stream* stream);
};
