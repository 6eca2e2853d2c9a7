// The ASF container read from bytes in memory: the header object (file and
// stream properties, the header extension, content description, encryption),
// the data packets with their payloads, media objects put back together from
// the payloads they were split into, and the simple index. Every size and count
// comes from the file, so each is checked against the bytes it claims.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace asf {

// No header object is read past this; real ones are a few kilobytes.
constexpr uint64_t kMaxHeaderBytes = 16u << 20;
// No media object is put together past this.
constexpr uint32_t kMaxObjectBytes = 32u << 20;
constexpr uint32_t kMaxPacketBytes = 1u << 20;

enum class StreamKind { kAudio, kVideo, kOther };

struct StreamInfo {
  int number = 0;
  StreamKind kind = StreamKind::kOther;
  // The WAVEFORMATEX with its extra data, or the BITMAPINFOHEADER with its extra data.
  std::vector<BYTE> format;
  int64_t averageTimePerFrame = 0;  // 100 ns, from the extended stream properties, 0 when absent
  // Audio spread over packets: the span and the chunk sizes to put it back in order.
  int spreadSpan = 1;
  int spreadPacketBytes = 0;
  int spreadChunkBytes = 0;
};

struct IndexEntry {
  uint32_t packet = 0;
  uint16_t count = 0;
};

struct FileInfo {
  uint64_t playDuration = 0;  // 100 ns, with the preroll
  uint64_t preroll = 0;       // milliseconds
  uint64_t packetCount = 0;
  uint32_t packetSize = 0;
  bool broadcast = false;
  bool seekable = false;
  bool encrypted = false;
  std::vector<StreamInfo> streams;
  std::wstring title, author, copyright, description;
  uint64_t dataOffset = 0;        // first packet
  uint64_t dataEnd = 0;           // past the last packet the data object holds (or the file)
  int64_t indexInterval = 0;      // 100 ns
  std::vector<IndexEntry> index;  // of the first video stream's index object

  // The play duration without the preroll, in 100 ns.
  int64_t Duration() const;
  const StreamInfo* Stream(int number) const;
};

// Reads the header object at the start of `bytes` (the header object whole). Empty `why` on success.
bool ParseHeader(const BYTE* bytes, size_t length, FileInfo& info, std::wstring& why);
// The total size of the header object from its first 30 bytes; 0 when they do not start one.
uint64_t HeaderObjectSize(const BYTE* bytes, size_t length);
// The data object header (50 bytes) at `offset`: sets the data range. False when it is not one.
bool ParseDataObjectHeader(const BYTE* bytes, size_t length, uint64_t offset, uint64_t fileLength, FileInfo& info);
// An object's GUID and size at the start of `bytes` (24 bytes).
bool ReadObjectHeader(const BYTE* bytes, size_t length, GUID& id, uint64_t& size);
bool IsSimpleIndex(const GUID& id);
// The simple index object whole; kept when it indexes a stream and its entries fit its size.
bool ParseSimpleIndex(const BYTE* bytes, size_t length, FileInfo& info);

struct Payload {
  int stream = 0;
  bool keyFrame = false;
  uint32_t objectNumber = 0;
  uint32_t objectOffset = 0;
  uint32_t objectSize = 0;   // from the replicated data; a compressed payload's sub-payload: its size
  int64_t presentation = 0;  // milliseconds, with the preroll
  const BYTE* data = nullptr;
  uint32_t size = 0;
};

struct PacketInfo {
  uint32_t sendTime = 0;  // milliseconds
  std::vector<Payload> payloads;
};

// One data packet of `length` bytes (the file's packet size). False when its parsing information is
// broken; payloads that run out of the packet end the list where they do.
bool ParsePacket(const BYTE* bytes, size_t length, PacketInfo& packet);

// A media object of one stream, whole.
struct MediaObject {
  int stream = 0;
  bool keyFrame = false;
  int64_t presentation = 0;  // milliseconds, with the preroll
  std::vector<BYTE> data;
};

// Puts the payloads of each stream back into media objects; an object whose pieces do not follow
// one another is dropped.
class ObjectAssembler {
 public:
  // Appends to `done` the objects this payload completes.
  void Add(const Payload& payload, std::vector<MediaObject>& done);
  void Reset() { m_partial.clear(); }

 private:
  struct Partial {
    uint32_t number = 0, size = 0;
    MediaObject object;
  };
  std::map<int, Partial> m_partial;
};

// Audio spread over packets back in order (the span's chunks as the encoder wrote them).
bool Descramble(const StreamInfo& stream, std::vector<BYTE>& data);

}  // namespace asf
