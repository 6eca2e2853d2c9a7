// The RealMedia file reader: the header chunks (file, content and media
// properties, data chunk positions, the key-frame index, embedded subtitle
// files), single data packets on demand, and the RealVideo headers and
// picture-size fields that the splitter and the RealVideo decoder share.
// Numbers in the file are big-endian; the reader gives them in host order.
#pragma once

#include <splitters/base/splitter_file.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

struct RMMediaProperties {
  uint16_t stream = 0;
  uint32_t maxBitRate = 0, avgBitRate = 0, maxPacketSize = 0, avgPacketSize = 0, startTime = 0, preroll = 0,
           duration = 0;
  std::string name, mime;
  std::vector<BYTE> typeSpecificData;
  uint32_t codedWidth = 0, codedHeight = 0;  // 0 unless the first key frame codes another size than the header
};

struct RMDataChunk {
  int64_t firstPacket = 0;
  // Where its packets end: the chunk's stated end, or the file's when that comes first; without a
  // stated size, where the packets stop.
  int64_t end = 0;
  uint32_t packetCount = 0;  // never more than its bytes can hold
  uint32_t nextHeader = 0;
};

struct RMIndexRecord {
  uint32_t timeMs = 0, offset = 0, packet = 0;
};

struct RMSubtitle {
  std::string name, data;
};

struct RMPacket {
  uint16_t length = 0;
  uint16_t stream = 0xFFFF;
  uint32_t timeMs = 0;
  uint8_t group = 0;
  uint32_t flags = 0;  // 2: a key frame
  std::vector<BYTE> data;
};

#pragma pack(push, 1)
struct RMVideoHeader {
  uint32_t size;
  BYTE tag[4];
  BYTE codec[4];  // "RV10" ... "RV41"
  uint16_t width, height, bitCount;
  uint32_t unused;
  uint32_t frameRate;  // 16.16
  uint32_t subFormat, format;
  BYTE extraSizes[14];  // picture sizes / 4, width and height alternating
};
struct RMAudioHeader {
  BYTE signature[4];  // ".ra" 0xFD
  uint16_t version;
  uint16_t unused1;
  BYTE signature2[4];
  uint32_t unused2;
  uint16_t headerVersion;  // 4 or 5
  uint32_t headerSize;
  uint16_t flavour;
  uint32_t codedFrameSize;
  BYTE unused3[12];
  uint16_t subPacketHeight, frameSize, subPacketSize;
  uint16_t unused4;
};
struct RMAudioHeader4 {
  RMAudioHeader base;
  uint16_t sampleRate, unused, sampleSize, channels;
  // then the interleaver and codec codes, each a length byte and its bytes
};
struct RMAudioHeader5 {
  RMAudioHeader base;
  BYTE unused[6];
  uint16_t sampleRate, unused2, sampleSize, channels;
  BYTE interleaver[4], codec[4];
};
#pragma pack(pop)
static_assert(sizeof(RMVideoHeader) == 48 && sizeof(RMAudioHeader) == 48 && sizeof(RMAudioHeader4) == 56 &&
              sizeof(RMAudioHeader5) == 70);

void SwapVideoHeader(RMVideoHeader& h);
void SwapAudioHeader(RMAudioHeader& h);
void SwapAudioHeader(RMAudioHeader4& h);
void SwapAudioHeader(RMAudioHeader5& h);
// The header from the start of a RealVideo stream's type-specific data, swapped; a shorter header than
// 48 bytes is padded with zeros, one shorter than its fields up to the format is refused (false).
bool CopyVideoHeader(const BYTE* data, size_t size, RMVideoHeader& h);

// The picture size at the start of a coded RealVideo 4 frame (bit layouts of RV40 and RV41); false when
// the bytes end first.
bool ReadRV40PictureSize(const BYTE* data, size_t size, uint32_t& width, uint32_t& height);
bool ReadRV41PictureHeader(const BYTE* data, size_t size, uint32_t& width, uint32_t& height, bool& flag1,
                           bool& flag2, bool& flag3);

// One fragment of a RealVideo packet's data.
struct RVFragment {
  int kind = 0;  // the type byte's top two bits: 0 partial, 1 whole frame, 2 last partial, 3 with its own time
  bool merged = false;
  uint32_t frameLength = 0;
  uint32_t offset = 0;
  uint32_t timeMs = 0;
  const BYTE* bytes = nullptr;
  size_t size = 0;      // never past the packet, nor past the frame length
  size_t consumed = 0;  // header and bytes
};
// False when the fragment's header does not fit in the bytes left.
bool ReadRVFragment(const BYTE* data, size_t left, RVFragment& f);

class CRMFile : public CBaseSplitterFile {
 public:
  // Embedded subtitle files beyond this many are not read: each becomes an output pin.
  static constexpr size_t kMaxSubtitles = 100;

  // `abort`, when set while the header is read, ends the coded-size probe.
  CRMFile(IAsyncReader* reader, HRESULT& hr, const std::atomic<bool>* abort = nullptr);
  ~CRMFile() override;

  HRESULT Parse();
  HRESULT ReadPacket(RMPacket& packet, bool readData);
  // The 12 bytes before a packet's data, which the caller reads (PacketDataLength bytes) or skips.
  HRESULT ReadPacketHeader(RMPacket& packet);
  static size_t PacketDataLength(const RMPacket& packet);
  int FindIndexStream() const;

  uint32_t fileVersion = 0, headerCount = 0;
  std::string title, author, copyright, comment;
  struct {
    uint32_t maxBitRate = 0, avgBitRate = 0, maxPacketSize = 0, avgPacketSize = 0, packetCount = 0, duration = 0,
             preroll = 0, indexOffset = 0, dataOffset = 0;
    uint16_t streamCount = 0;
    uint32_t flags = 0;
  } properties;
  std::list<std::unique_ptr<RMMediaProperties>> media;
  std::list<std::unique_ptr<RMDataChunk>> dataChunks;
  std::list<std::unique_ptr<RMIndexRecord>> index;
  std::list<std::unique_ptr<RMSubtitle>> subtitles;

 private:
  HRESULT Read(uint8_t& v);
  HRESULT Read(uint16_t& v);
  HRESULT Read(uint32_t& v);
  HRESULT ReadString(std::string& s, size_t length, int64_t end);
  HRESULT ReadChunkHeader(uint32_t& id, uint32_t& size, uint16_t& version);
  void ProbeCodedVideoSizes(const RMDataChunk& chunk);
  // Where the packets of a data chunk of unstated size end, counting them.
  int64_t UnsizedDataEnd(int64_t firstPacket, uint32_t& count);

  const std::atomic<bool>* m_abort;
  int m_probePacketsLeft;  // over all data chunks together
};
