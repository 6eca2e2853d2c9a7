/*
 * Reads the RealMedia container: a run of chunks describing the file, its streams, packets, index
 * and embedded subtitles. The CRMFile constructor calls Parse, which fills the public lists;
 * packets are read later from the positions kept in dataChunks. Numbers are stored high byte
 * first, so the Read methods assemble them and the Swap functions convert headers copied whole.
 * The free functions take apart RealVideo fragments and picture headers, which the parser itself
 * uses to learn the coded picture size while passing a data chunk.
 */
#include <splitters/realmedia/rm_file.h>

#include <app/core/diagnostics.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Packs the name with its first letter highest, as Read delivers it, and at compile time, so names
// can be case labels.
constexpr uint32_t Id(const char (&s)[5]) {
  return uint32_t(BYTE(s[0])) << 24 | uint32_t(BYTE(s[1])) << 16 | uint32_t(BYTE(s[2])) << 8 | BYTE(s[3]);
}

// Sizes as stored: a chunk header is id 4, size 4 and version 2; a packet header is version,
// length and stream 2 each, time 4, group and flags 1 each; an index record is version 2 and three
// numbers of 4.
constexpr int64_t kChunkHeaderBytes = 10;
constexpr int64_t kPacketHeaderBytes = 12;
constexpr int64_t kIndexRecordBytes = 14;
// An embedded subtitle file larger than this is skipped rather than read into memory.
constexpr int64_t kMaxSubtitleChunkBytes = 16 << 20;
// The coded-size probe reads no more packets than this, for all streams and data chunks together:
// a file of many chunks and streams made it read the rest of the file for each of them.
constexpr int kMaxProbePackets = 4096;

uint16_t Swap16(uint16_t v) { return uint16_t(v >> 8 | v << 8); }
uint32_t Swap32(uint32_t v) { return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24; }

// Most significant bit first, never past the bytes.
class BitReader {
 public:
  BitReader(const BYTE* data, size_t size) : data_(data), size_(size) {}
  uint32_t Read(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit_) {
      // Bits beyond the end read as 0 and are remembered, so a caller can read a whole header and
      // ask Overrun once at the end.
      if (bit_ >= size_ * 8) {
        overrun_ = true;
        v <<= 1;
        continue;
      }
      // Bit 0 is the top bit of the first byte.
      v = v << 1 | ((data_[bit_ / 8] >> (7 - bit_ % 8)) & 1);
    }
    return v;
  }
  bool Overrun() const { return overrun_; }

 private:
  const BYTE* data_;
  size_t size_;
  size_t bit_ = 0;
  bool overrun_ = false;
};

// Adds up bytes for as long as they are 255, in units of four pixels: 255 then 10 gives 4 * 265 =
// 1060.
uint32_t SummedSize(BitReader& bits) {
  uint32_t total = 0;
  for (int i = 0; i < 64 && !bits.Overrun(); ++i) {  // a run of 255s is bounded by the frame
    const uint32_t v = bits.Read(8);
    total += 4 * v;
    if (v != 255) break;
  }
  return total;
}

void ReadPictureSize(BitReader& bits, uint32_t& width, uint32_t& height) {
  static const uint32_t kWidths[8] = {160, 176, 240, 320, 352, 640, 704, 0};
  static const uint32_t kHeights[8] = {120, 132, 144, 240, 288, 480, 0, 0};
  static const uint32_t kMoreHeights[4] = {180, 360, 576, 0};
  // Three bits pick a common width, 3 being 320. The 0 in the table means that the width is
  // spelled out next.
  width = kWidths[bits.Read(3)];
  if (!width) width = SummedSize(bits);
  const uint32_t c = bits.Read(3);
  height = kHeights[c];
  if (!height) {
    // Codes 6 and 7 need one more bit. Code 6 gives 180 or 360; code 7 gives 576 or, with the bit
    // set, a height spelled out.
    height = kMoreHeights[(bits.Read(1) | 2 * c) & 3];
    if (!height) height = SummedSize(bits);
  }
}

// The fragment header's 14- or 30-bit numbers; false when the bytes end first.
bool ReadFragmentNumber(const BYTE* data, size_t left, size_t& at, uint32_t& value, bool* merged) {
  if (at + 2 > left) return false;
  const uint32_t first = uint32_t(data[at]) << 8 | data[at + 1];
  at += 2;
  if (merged) *merged = (first & 0x8000) != 0;
  // The second highest bit marks the short form: bytes 41 00 hex are 256 and take no more room.
  if (first & 0x4000) {
    value = first & 0x3FFF;
    return true;
  }
  if (at + 2 > left) return false;
  // The long form joins two more bytes, and the mask drops the two flag bits: 00 01 00 00 hex is
  // 65536, and so is 80 01 00 00 with merged set.
  value = (first << 16 | uint32_t(data[at]) << 8 | data[at + 1]) & 0x3FFFFFFF;
  at += 2;
  return true;
}

}  // namespace

// Converts in place, so a second call would undo the first. Fields not named here keep their
// stored bytes.
void SwapVideoHeader(RMVideoHeader& h) {
  h.size = Swap32(h.size);
  h.width = Swap16(h.width);
  h.height = Swap16(h.height);
  h.bitCount = Swap16(h.bitCount);
  h.unused = Swap32(h.unused);
  h.frameRate = Swap32(h.frameRate);
  h.subFormat = Swap32(h.subFormat);
  h.format = Swap32(h.format);
}

void SwapAudioHeader(RMAudioHeader& h) {
  h.version = Swap16(h.version);
  h.headerVersion = Swap16(h.headerVersion);
  h.headerSize = Swap32(h.headerSize);
  h.flavour = Swap16(h.flavour);
  h.codedFrameSize = Swap32(h.codedFrameSize);
  h.subPacketHeight = Swap16(h.subPacketHeight);
  h.frameSize = Swap16(h.frameSize);
  h.subPacketSize = Swap16(h.subPacketSize);
}

namespace {

// The version 4 and 5 headers share the base and these three fields, so one body serves both.
template <class Header>
void SwapVersionedAudioHeader(Header& h) {
  SwapAudioHeader(h.base);
  h.sampleRate = Swap16(h.sampleRate);
  h.sampleSize = Swap16(h.sampleSize);
  h.channels = Swap16(h.channels);
}

}  // namespace

void SwapAudioHeader(RMAudioHeader4& h) { SwapVersionedAudioHeader(h); }
void SwapAudioHeader(RMAudioHeader5& h) { SwapVersionedAudioHeader(h); }

// Takes a header that stops before or within extraSizes and leaves the lacking part zero; anything
// shorter fails with h all zero. The result is already in host byte order and must not be swapped
// again.
bool CopyVideoHeader(const BYTE* data, size_t size, RMVideoHeader& h) {
  memset(&h, 0, sizeof h);
  if (size < offsetof(RMVideoHeader, extraSizes)) return false;
  memcpy(&h, data, std::min(size, sizeof h));
  SwapVideoHeader(h);
  return true;
}

// When this returns false the bytes ran out, and the sizes were made partly from zero bits.
bool ReadRV40PictureSize(const BYTE* data, size_t size, uint32_t& width, uint32_t& height) {
  BitReader bits(data, size);
  bits.Read(13);
  bits.Read(13);
  ReadPictureSize(bits, width, height);
  return !bits.Overrun();
}

bool ReadRV41PictureHeader(const BYTE* data, size_t size, uint32_t& width, uint32_t& height, bool& flag1,
                           bool& flag2, bool& flag3) {
  BitReader bits(data, size);
  flag1 = flag2 = flag3 = false;
  bits.Read(9);
  // The flags are there only when this bit is set; otherwise they stay false and the size follows
  // 16 bits later.
  if (bits.Read(1)) {
    flag1 = bits.Read(1) != 0;
    flag2 = bits.Read(1) != 0;
    flag3 = bits.Read(1) != 0;
    bits.Read(1);
    // Two optional bits, which must be consumed when present or the size would be read out of
    // step.
    if (bits.Read(1)) bits.Read(2);
  }
  bits.Read(16);
  ReadPictureSize(bits, width, height);
  return !bits.Overrun();
}

// Reads one fragment header and finds the bytes that belong to it. The top two bits are the kind,
// which decides what the header holds: kind 1 is a frame filling the packet after two bytes, while
// the others state the frame's length and a second number. Returns false when the header is cut
// short; a header without bytes after it succeeds with size 0.
bool ReadRVFragment(const BYTE* data, size_t left, RVFragment& f) {
  f = RVFragment();
  if (left < 1) return false;
  const BYTE type = data[0];
  f.kind = type >> 6;
  size_t at = 1;
  if (f.kind == 1) {
    if (left < 2) return false;
    at = 2;
    f.bytes = data + at;
    f.size = left - at;
    f.frameLength = uint32_t(std::min<size_t>(f.size, 0x3FFFFFFF));
    f.consumed = left;
    return true;
  }
  // Kinds 0 and 2 carry this byte and kind 3 does not.
  if (!(type & 0x40)) ++at;  // a sequence byte
  uint32_t second = 0;
  if (!ReadFragmentNumber(data, left, at, f.frameLength, &f.merged) ||
      !ReadFragmentNumber(data, left, at, second, nullptr) || at + 1 > left)
    return false;
  ++at;  // a sequence number
  // The second number is an offset for kind 0, a count back from the frame's end for kind 2 and a
  // time for kind 3. For kind 2, a length of 1000 and a 200 give offset 800; a count above the
  // length gives an offset at the end, hence no bytes.
  if (f.kind == 0) f.offset = second;
  else if (f.kind == 2) f.offset = second <= f.frameLength ? f.frameLength - second : f.frameLength;
  else f.timeMs = second;
  // The fragment's bytes: what the packet holds, but never past the frame's stated length.
  const size_t room = f.offset < f.frameLength ? f.frameLength - f.offset : 0;
  f.bytes = data + at;
  f.size = std::min(left - at, room);
  // Tells the caller where a following fragment would begin. Kind 3 with a 6-byte header, a frame
  // length of 1000 and 1500 bytes at hand has size 1000 and consumed 1006, leaving 494.
  f.consumed = at + f.size;
  return true;
}

// A 64 KB cache: with 2 KB, each packet header after a payload (and every one of the index scan) costs a read.
CRMFile::CRMFile(IAsyncReader* reader, HRESULT& hr, const std::atomic<bool>* abort)
    : CBaseSplitterFile(reader, &hr, 64 * 1024, true), m_abort(abort), m_probePacketsLeft(kMaxProbePackets) {
  if (SUCCEEDED(hr)) hr = Parse();
}

CRMFile::~CRMFile() = default;

HRESULT CRMFile::Read(uint8_t& v) {
  v = 0;
  return ReadAlignedBytes(&v, 1);
}

HRESULT CRMFile::Read(uint16_t& v) {
  BYTE b[2] = {};
  HRESULT hr = ReadAlignedBytes(b, 2);
  v = uint16_t(b[0] << 8 | b[1]);
  return hr;
}

HRESULT CRMFile::Read(uint32_t& v) {
  BYTE b[4] = {};
  HRESULT hr = ReadAlignedBytes(b, 4);
  v = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  return hr;
}

// The length is checked before resizing, so a false one cannot claim memory. Length 0 yields an
// empty string and S_OK.
HRESULT CRMFile::ReadString(std::string& s, size_t length, int64_t end) {
  s.clear();
  if (GetPosition() + int64_t(length) > end) return S_FALSE;  // more than the chunk holds
  s.resize(length);
  return length ? ReadAlignedBytes(reinterpret_cast<BYTE*>(&s[0]), int64_t(length)) : S_OK;
}

HRESULT CRMFile::ReadChunkHeader(uint32_t& id, uint32_t& size, uint16_t& version) {
  id = size = 0;
  version = 0;
  HRESULT hr;
  if ((hr = Read(id)) != S_OK || (hr = Read(size)) != S_OK || (hr = Read(version)) != S_OK) return hr;
  return S_OK;
}

// Video comes before audio, and -1 matches no stream. The index records kept by Parse and those
// BuildIndex makes both follow this choice.
int CRMFile::FindIndexStream() const {
  for (const auto& m : media)
    if (m->mime == "video/x-pn-realvideo") return m->stream;
  for (const auto& m : media)
    if (m->mime == "audio/x-pn-realaudio") return m->stream;
  return -1;
}

// Leaves the calling method on anything but S_OK, S_FALSE included, so a short read stops the
// parsing as an error does.
#define RM_READ(x)                   \
  do {                               \
    HRESULT _hr = (x);               \
    if (_hr != S_OK) return _hr;     \
  } while (0)

// Goes from chunk to chunk to the end of the file, stepping over unknown names and versions. Data
// cut short inside a chunk returns S_FALSE, which is not a failure code, so what was read up to
// there remains usable.
HRESULT CRMFile::Parse() {
  SeekTo(0);
  const int64_t length = GetLength();
  if (GetPosition() >= length) return S_OK;
  bool first = true;
  for (;;) {
    uint32_t id, size;
    uint16_t version;
    if (ReadChunkHeader(id, size, version) != S_OK) return S_OK;
    // A chunk's size counts its own 10-byte header, so its end is measured from there.
    const int64_t start = GetPosition() - kChunkHeaderBytes;
    if (first && id != Id(".RMF")) {
      diag::Reject(L"realmedia", L"the first chunk is not .RMF");
      return E_FAIL;
    }
    first = false;
    const int64_t end = start + size;
    // A cut DATA chunk is let through because its packets up to the cut can still be played; its
    // end is brought back to the file's below.
    if (end > length && id != Id("DATA")) return S_OK;  // a cut chunk ends the header
    if (id == ((Id(".ra ") & 0xFFFFFF00) | 0xFD)) {
      diag::Reject(L"realmedia", L"a bare RealAudio file");
      return E_FAIL;
    }
    if (version == 0) {
      switch (id) {
        case Id(".RMF"): {
          RM_READ(Read(fileVersion));
          // 16 bytes are the 10 of the header, 4 of file version and 2 left for the count;
          // otherwise the count takes 4.
          if (size == 16) {
            uint16_t count;
            RM_READ(Read(count));
            headerCount = count;
          } else {
            RM_READ(Read(headerCount));
          }
          break;
        }
        case Id("PROP"): {
          auto& p = properties;
          for (uint32_t* v : {&p.maxBitRate, &p.avgBitRate, &p.maxPacketSize, &p.avgPacketSize, &p.packetCount,
                              &p.duration, &p.preroll, &p.indexOffset, &p.dataOffset})
            RM_READ(Read(*v));
          uint16_t flags;
          RM_READ(Read(p.streamCount));
          RM_READ(Read(flags));
          p.flags = flags;
          break;
        }
        case Id("CONT"): {
          for (std::string* s : {&title, &author, &copyright, &comment}) {
            uint16_t n;
            RM_READ(Read(n));
            RM_READ(ReadString(*s, n, end));
          }
          break;
        }
        case Id("MDPR"): {
          auto m = std::make_unique<RMMediaProperties>();
          RM_READ(Read(m->stream));
          for (uint32_t* v : {&m->maxBitRate, &m->avgBitRate, &m->maxPacketSize, &m->avgPacketSize, &m->startTime,
                              &m->preroll, &m->duration})
            RM_READ(Read(*v));
          uint8_t n;
          RM_READ(Read(n));
          RM_READ(ReadString(m->name, n, end));
          RM_READ(Read(n));
          RM_READ(ReadString(m->mime, n, end));
          uint32_t dataLength;
          RM_READ(Read(dataLength));
          // Never more than the chunk holds.
          if (GetPosition() + int64_t(dataLength) > end) return S_FALSE;
          m->typeSpecificData.resize(dataLength);
          if (dataLength) RM_READ(ReadAlignedBytes(m->typeSpecificData.data(), dataLength));
          media.push_back(std::move(m));
          break;
        }
        case Id("DATA"): {
          auto d = std::make_unique<RMDataChunk>();
          RM_READ(Read(d->packetCount));
          RM_READ(Read(d->nextHeader));
          // Packets begin 18 bytes into the chunk, after its header, the count and the next
          // header's position: a chunk at 1000 has its first packet at 1018.
          d->firstPacket = GetPosition();
          if (size == 0) {
            // A writer that could not go back to fill in the size: the packets run to the file's end or
            // to the next chunk, and their count is what they are.
            d->end = UnsizedDataEnd(d->firstPacket, d->packetCount);
            SeekTo(d->end);
          }
          // Chunks may overlap and claim any count: reading follows neither past the chunk's bytes.
          d->end = size == 0 ? d->end : std::max(d->firstPacket, std::min(end, length));
          // A packet takes at least its header's 12 bytes, so 12000 bytes hold no more than 1000
          // packets.
          const uint32_t room = uint32_t(std::min<int64_t>((d->end - d->firstPacket) / kPacketHeaderBytes, UINT32_MAX));
          if (d->packetCount > room) {
            diag::Reject(L"realmedia", L"a data chunk claims %u packets, its %lld bytes hold at most %u",
                         d->packetCount, (long long)(d->end - d->firstPacket), room);
            d->packetCount = room;
          }
          dataChunks.push_back(std::move(d));
          ProbeCodedVideoSizes(*dataChunks.back());
          break;
        }
        case Id("INDX"): {
          uint32_t count, next;
          uint16_t stream;
          RM_READ(Read(count));
          RM_READ(Read(stream));
          RM_READ(Read(next));
          // Chosen from the streams described so far; MDPR chunks after this one play no part.
          const int indexStream = FindIndexStream();
          // Records of another version are skipped whole, so the ones after them are read in step.
          for (uint32_t i = 0; i < count && GetPosition() + kIndexRecordBytes <= end; ++i) {
            uint16_t recordVersion;
            RM_READ(Read(recordVersion));
            if (recordVersion != 0) {
              // The 2 bytes of version have been read already.
              SeekTo(GetPosition() + kIndexRecordBytes - 2);
              continue;
            }
            auto r = std::make_unique<RMIndexRecord>();
            RM_READ(Read(r->timeMs));
            RM_READ(Read(r->offset));
            RM_READ(Read(r->packet));
            // Records of other streams are read to stay in step, then dropped.
            if (int(stream) == indexStream) index.push_back(std::move(r));
          }
          break;
        }
        case Id(".SUB"): {
          if (size <= kChunkHeaderBytes) break;
          if (size - kChunkHeaderBytes > kMaxSubtitleChunkBytes) {
            diag::Reject(L"realmedia", L"an embedded subtitle chunk of %u bytes skipped", size);
            break;
          }
          std::vector<BYTE> body;
          try {
            body.resize(size - kChunkHeaderBytes);
          } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
          }
          RM_READ(ReadAlignedBytes(body.data(), int64_t(body.size())));
          const BYTE* p = body.data();
          const BYTE* bodyEnd = p + body.size();
          // An entry is a name, a zero, a decimal byte count, a zero, and that many bytes. A
          // missing zero takes the rest of the chunk as the text and ends the loop.
          while (p < bodyEnd) {
            if (subtitles.size() >= kMaxSubtitles) {
              diag::Reject(L"realmedia", L"embedded subtitle files after the first %zu are not read", kMaxSubtitles);
              break;
            }
            auto s = std::make_unique<RMSubtitle>();
            const BYTE* nul = std::find(p, bodyEnd, BYTE(0));
            s->name.assign(p, nul);
            p = nul < bodyEnd ? nul + 1 : bodyEnd;
            nul = std::find(p, bodyEnd, BYTE(0));
            const std::string count(p, nul);
            p = nul < bodyEnd ? nul + 1 : bodyEnd;
            // The stated count, cut to what the chunk holds.
            const unsigned long n = strtoul(count.c_str(), nullptr, 10);
            // Text without digits counts as 0 and makes an entry with no data. A count of 500 with
            // 300 bytes left takes 300.
            const size_t take = size_t(std::min<uint64_t>(n, uint64_t(bodyEnd - p)));
            s->data.assign(p, p + take);
            p += take;
            subtitles.push_back(std::move(s));
          }
          break;
        }
        default:
          break;
      }
    }
    // Moves forward only. An unsized DATA chunk has its end equal to its start, and going back
    // there would parse it over and over.
    if (GetPosition() < end) SeekTo(end);
    if (GetPosition() >= length) return S_OK;
  }
}

// Steps from packet to packet by their stated lengths and returns the position after the last
// plausible one; count is overwritten with the number found. An abort ends the walk with what has
// been found so far.
int64_t CRMFile::UnsizedDataEnd(int64_t firstPacket, uint32_t& count) {
  const int64_t length = GetLength();
  int64_t at = firstPacket;
  count = 0;
  // Packets are of version 0 or 1 and at least their header long; a chunk's name is neither.
  while (at + kPacketHeaderBytes <= length && count < UINT32_MAX && !(m_abort && *m_abort)) {
    SeekTo(at);
    uint16_t version, packetLength;
    if (Read(version) != S_OK || Read(packetLength) != S_OK) break;
    // The start of an INDX chunk, for instance, reads as version 0x494E and ends the walk. The
    // minimum length also makes each step go forward.
    if ((version != 0 && version != 1) || packetLength < kPacketHeaderBytes || at + packetLength > length) break;
    at += packetLength;
    ++count;
  }
  return at;
}

// A packet of unknown version returns S_OK with the fields at their defaults, known by stream
// 0xFFFF and length 0. Just its two version bytes are consumed, so the next call tries two bytes
// further on.
HRESULT CRMFile::ReadPacketHeader(RMPacket& packet) {
  packet = RMPacket();
  uint16_t version;
  RM_READ(Read(version));
  if (version != 0 && version != 1) return S_OK;
  RM_READ(Read(packet.length));
  RM_READ(Read(packet.stream));
  RM_READ(Read(packet.timeMs));
  RM_READ(Read(packet.group));
  uint8_t flags;
  RM_READ(Read(flags));
  packet.flags = flags;
  return S_OK;
}

// The stated length includes the header: 1012 means 1000 bytes of data. A length of 12 or less
// gives 0 instead of wrapping.
size_t CRMFile::PacketDataLength(const RMPacket& packet) {
  return packet.length > kPacketHeaderBytes ? size_t(packet.length - kPacketHeaderBytes) : 0;
}

HRESULT CRMFile::ReadPacket(RMPacket& packet, bool readData) {
  RM_READ(ReadPacketHeader(packet));
  if (packet.stream == 0xFFFF && packet.length == 0) return S_OK;
  const int64_t dataLength = int64_t(PacketDataLength(packet));
  // Lets the index scan pass over payloads without reading them.
  if (!readData) {
    SeekTo(GetPosition() + dataLength);
    return S_OK;
  }
  packet.data.resize(size_t(dataLength));
  if (dataLength) RM_READ(ReadAlignedBytes(packet.data.data(), dataLength));
  return S_OK;
}

void CRMFile::ProbeCodedVideoSizes(const RMDataChunk& chunk) {
  // One pass over the chunk's packets serves every RealVideo 4 stream.
  struct Probe {
    RMMediaProperties* media;
    RMVideoHeader header;
    bool rv41;
    bool done;
  };
  std::vector<Probe> probes;
  for (auto& m : media) {
    if (m->mime != "video/x-pn-realvideo") continue;
    // Zero stands for no difference from the stream header, or none found.
    m->codedWidth = m->codedHeight = 0;
    Probe probe{m.get(), {}, false, false};
    if (!CopyVideoHeader(m->typeSpecificData.data(), m->typeSpecificData.size(), probe.header)) continue;
    probe.rv41 = memcmp(probe.header.codec, "RV41", 4) == 0;
    if (probe.rv41 || memcmp(probe.header.codec, "RV40", 4) == 0) probes.push_back(probe);
  }
  const int64_t position = GetPosition();
  size_t left = probes.size();
  RMPacket packet;
  // Ends when each stream has its answer, the budget shared by the whole file is spent, an abort
  // is asked for, or the chunk or its data runs out.
  while (left && m_probePacketsLeft > 0 && !(m_abort && *m_abort) && GetPosition() < chunk.end &&
         ReadPacket(packet, true) == S_OK) {
    --m_probePacketsLeft;
    if (!packet.length || !(packet.flags & 2)) continue;
    for (Probe& probe : probes) {
      if (probe.done || packet.stream != probe.media->stream) continue;
      RVFragment f;
      if (!ReadRVFragment(packet.data.data(), packet.data.size(), f) || f.size == 0) continue;
      uint32_t w = 0, hgt = 0;
      bool f1, f2, f3;
      if (probe.rv41) ReadRV41PictureHeader(f.bytes, f.size, w, hgt, f1, f2, f3);
      else ReadRV40PictureSize(f.bytes, f.size, w, hgt);
      // Recorded only when it differs: a header of 640x480 over a frame coded as 320x240 sets 320
      // and 240.
      if (w != probe.header.width || hgt != probe.header.height) {
        probe.media->codedWidth = w;
        probe.media->codedHeight = hgt;
      }
      // The first key packet with fragment bytes settles a stream for this chunk.
      probe.done = true;
      --left;
    }
  }
  // Parse carries on from here. For an unsized chunk that is the end found by UnsizedDataEnd, and
  // no later seek would restore it.
  SeekTo(position);
}
