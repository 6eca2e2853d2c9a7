/*
 * Reads the ASF header, the start of the data object and the simple index from memory into a
 * FileInfo. ParseHeader walks the header's objects through ReadObjects and ReadObject, which call
 * each other again for the header extension. Streams from both places are merged by number in
 * FileInfo::streams. ParseDataObjectHeader and ParseSimpleIndex then add to the same FileInfo, so
 * they must come after ParseHeader, which resets it. Parsers that fail on a damaged header leave
 * the reason in `why`.
 */
#include <splitters/asf/asf_file.h>

#include <splitters/asf/asf_guids.h>

#include "byte_cursor.h"

#include <mmreg.h>

#include <algorithm>

namespace asf {

namespace {

// A 16-byte GUID and an 8-byte size, where the size counts these 24 bytes too.
constexpr size_t kObjectHeaderBytes = 24;
// More header objects than this is no real file.
constexpr uint32_t kMaxHeaderObjects = 4096;
// Stream numbers have seven bits and 0 is refused for described streams, which leaves 1 to 127.
constexpr size_t kMaxStreams = 127;

// Copies little-endian UTF-16 units up to the first zero or the end of the field. An odd last byte
// is ignored.
std::wstring Utf16Text(const BYTE* bytes, size_t length) {
  std::wstring text;
  for (size_t i = 0; i + 1 < length; i += 2) {
    const wchar_t c = wchar_t(bytes[i] | bytes[i + 1] << 8);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

bool ReadStreamProperties(const BYTE* bytes, size_t length, FileInfo& info, std::wstring& why) {
  ByteCursor c(bytes, length);
  GUID type{}, correction{};
  c.ReadGuid(type);
  c.ReadGuid(correction);
  c.Skip(8);  // time offset
  const uint32_t typeBytes = uint32_t(c.Read(4)), correctionBytes = uint32_t(c.Read(4));
  const int flags = int(c.Read(2));
  c.Skip(4);
  // The type data is checked first, so the subtraction for the correction data cannot wrap below
  // zero.
  if (!c.ok() || typeBytes > c.left() || correctionBytes > c.left() - typeBytes) {
    why = L"stream properties larger than their object";
    return false;
  }
  StreamInfo s;
  // The low seven bits are the number and the top bit marks encrypted content: 0x8002 is encrypted
  // stream 2.
  s.number = flags & 0x7F;
  if (flags & 0x8000) info.encrypted = true;
  const BYTE* specific = c.here();
  const BYTE* ec = specific + typeBytes;
  if (type == kAudioMedia) {
    // 16 bytes hold the wave format up to its cbSize field, which older formats leave out.
    if (typeBytes < 16) {
      why = L"audio stream without a wave format";
      return false;
    }
    // The extra data, by the format's own count, never past the type data.
    const size_t extra =
        typeBytes >= 18 ? std::min<size_t>(size_t(specific[16] | specific[17] << 8), typeBytes - 18) : 0;
    s.kind = StreamKind::kAudio;
    // Always room for a full WAVEFORMATEX, even if the file has the short form. With 28 bytes of
    // type data and a count of 10 this is 18 + 10; a count of 40 is cut to the same 10.
    s.format.assign(sizeof(WAVEFORMATEX) + extra, 0);
    memcpy(s.format.data(), specific, std::min<size_t>(typeBytes, 16));
    reinterpret_cast<WAVEFORMATEX*>(s.format.data())->cbSize = WORD(extra);
    if (extra) memcpy(s.format.data() + sizeof(WAVEFORMATEX), specific + 18, extra);
    // Audio spread over several packets: the row count, then two little-endian sizes that
    // Descramble later uses to restore the order.
    if (correction == kAudioSpread && correctionBytes >= 5) {
      s.spreadSpan = ec[0];
      s.spreadPacketBytes = ec[1] | ec[2] << 8;
      s.spreadChunkBytes = ec[3] | ec[4] << 8;
    }
  } else if (type == kVideoMedia) {
    // Width, height, a flags byte and the format data size come before the BITMAPINFOHEADER.
    ByteCursor v(specific, typeBytes);
    // Four bytes of width, four of height and one of flags.
    v.Skip(9);
    const uint32_t formatBytes = uint32_t(v.Read(2));
    if (!v.ok() || formatBytes < sizeof(BITMAPINFOHEADER) || formatBytes > v.left()) {
      why = L"video stream without a bitmap header";
      return false;
    }
    s.kind = StreamKind::kVideo;
    s.format.assign(v.here(), v.here() + formatBytes);
    // The stored size is replaced by the checked one, so that biSize agrees with the length of the
    // buffer.
    reinterpret_cast<BITMAPINFOHEADER*>(s.format.data())->biSize = formatBytes;
  }
  if (s.number == 0) {
    why = L"stream number 0";
    return false;
  }
  for (StreamInfo& known : info.streams) {
    if (known.number == s.number) {
      // A stream named twice (in the extension and the header) keeps its first description; the
      // extension may have come first with the frame time alone.
      if (known.kind == StreamKind::kOther) {
        s.averageTimePerFrame = known.averageTimePerFrame;
        known = s;
      }
      return true;
    }
  }
  if (info.streams.size() >= kMaxStreams) return true;
  info.streams.push_back(std::move(s));
  return true;
}

// Takes the average frame time of one stream, which plain stream properties do not carry. The
// names and payload systems are stepped over because a nested object may stand behind them.
bool ReadExtendedStreamProperties(const BYTE* bytes, size_t length, FileInfo& info, std::wstring& why) {
  ByteCursor c(bytes, length);
  c.Skip(8 + 8 + 4 * 7 + 4);  // times, rates, buffers, largest object, flags
  const int number = int(c.Read(2)) & 0x7F;
  c.Skip(2);
  const int64_t timePerFrame = int64_t(c.Read(8));
  const int names = int(c.Read(2)), systems = int(c.Read(2));
  // Checking the cursor in the condition ends the loop at the first read past the end, however
  // large the count in the file.
  for (int i = 0; i < names && c.ok(); ++i) {
    c.Skip(2);
    c.Skip(c.Read(2));
  }
  for (int i = 0; i < systems && c.ok(); ++i) {
    c.Skip(16 + 2);
    c.Skip(c.Read(4));
  }
  if (!c.ok()) {
    why = L"extended stream properties larger than their object";
    return false;
  }
  // A stream properties object may follow, for a stream the header does not describe.
  if (c.left() >= kObjectHeaderBytes) {
    GUID id{};
    uint64_t size = 0;
    if (ReadObjectHeader(c.here(), c.left(), id, size) && id == kStreamProperties && size <= c.left() &&
        !ReadStreamProperties(c.here() + kObjectHeaderBytes, size_t(size) - kObjectHeaderBytes, info, why))
      return false;
  }
  // Done after the nested object, which may just have added this very stream.
  for (StreamInfo& s : info.streams)
    if (s.number == number && timePerFrame > 0) s.averageTimePerFrame = timePerFrame;
  // The header may describe it after the extension: kept for it.
  if (timePerFrame > 0 && !info.Stream(number) && info.streams.size() < kMaxStreams) {
    StreamInfo s;
    s.number = number;
    s.averageTimePerFrame = timePerFrame;
    info.streams.push_back(std::move(s));
  }
  return true;
}

// Declared ahead because ReadObject calls it for the objects inside a header extension.
bool ReadObjects(const BYTE* bytes, size_t length, uint32_t count, FileInfo& info, std::wstring& why, bool extension);

bool ReadObject(const GUID& id, const BYTE* body, size_t length, FileInfo& info, std::wstring& why) {
  ByteCursor c(body, length);
  if (id == kFileProperties) {
    // File id, file size and creation date.
    c.Skip(16 + 8 + 8);
    info.packetCount = c.Read(8);
    info.playDuration = c.Read(8);
    c.Skip(8);
    info.preroll = c.Read(8);
    const uint32_t flags = uint32_t(c.Read(4));
    const uint32_t smallest = uint32_t(c.Read(4)), largest = uint32_t(c.Read(4));
    if (!c.ok()) {
      why = L"file properties cut short";
      return false;
    }
    info.broadcast = (flags & 1) != 0;
    info.seekable = (flags & 2) != 0;
    // Packets are found by multiplying their number by the size, so a file with varying packet
    // sizes cannot be read this way.
    if (smallest != largest || smallest < 16 || smallest > kMaxPacketBytes) {
      why = L"packet size not fixed or out of range";
      return false;
    }
    info.packetSize = smallest;
    return true;
  }
  if (id == kStreamProperties) return ReadStreamProperties(body, length, info, why);
  if (id == kHeaderExtension) {
    c.Skip(16 + 2);
    const uint32_t size = uint32_t(c.Read(4));
    if (!c.ok() || size > c.left()) {
      why = L"header extension larger than its object";
      return false;
    }
    return ReadObjects(c.here(), size, kMaxHeaderObjects, info, why, true);
  }
  if (id == kExtendedStreamProperties) return ReadExtendedStreamProperties(body, length, info, why);
  if (id == kContentDescription) {
    size_t sizes[5];
    // Five lengths come before the texts. The fifth has no field here but must be read for the
    // cursor to reach the first text.
    for (size_t& s : sizes) s = size_t(c.Read(2));
    std::wstring* fields[4] = {&info.title, &info.author, &info.copyright, &info.description};
    for (int i = 0; i < 4 && c.ok(); ++i) {
      // A text running past the object ends the reading without an error; the fields already
      // filled are kept.
      if (sizes[i] > c.left()) break;
      *fields[i] = Utf16Text(c.here(), sizes[i]);
      c.Skip(sizes[i]);
    }
    return true;
  }
  // Only noted here; the splitter refuses the file once the whole header has been read.
  if (id == kContentEncryption || id == kExtendedContentEncryption) info.encrypted = true;
  return true;
}

bool ReadObjects(const BYTE* bytes, size_t length, uint32_t count, FileInfo& info, std::wstring& why, bool extension) {
  size_t at = 0;
  // At least 24 bytes are left on entry, so the header read below has its full length. Fewer
  // trailing bytes are ignored.
  for (uint32_t i = 0; i < count && length - at >= kObjectHeaderBytes; ++i) {
    GUID id{};
    uint64_t size = 0;
    ReadObjectHeader(bytes + at, length - at, id, size);
    // A size below 24 would wrap the body length and could stop `at` from moving on.
    if (size < kObjectHeaderBytes || size > length - at) {
      why = extension ? L"header extension object larger than the extension" : L"header object larger than the header";
      return false;
    }
    if (!ReadObject(id, bytes + at + kObjectHeaderBytes, size_t(size) - kObjectHeaderBytes, info, why)) return false;
    at += size_t(size);
  }
  return true;
}

}  // namespace

// The play duration is in 100 ns units and includes the preroll, which is in milliseconds. A
// duration of 130,000,000 with a preroll of 3000 gives 100,000,000, or 10 seconds; a negative
// result becomes 0.
int64_t FileInfo::Duration() const {
  const int64_t duration = int64_t(playDuration) - int64_t(preroll) * 10000;
  return duration > 0 ? duration : 0;
}

// The pointer leads into `streams`, so adding or removing a stream can leave it dangling.
const StreamInfo* FileInfo::Stream(int number) const {
  for (const StreamInfo& s : streams)
    if (s.number == number) return &s;
  return nullptr;
}

bool ReadObjectHeader(const BYTE* bytes, size_t length, GUID& id, uint64_t& size) {
  ByteCursor c(bytes, length);
  c.ReadGuid(id);
  size = c.Read(8);
  return c.ok();
}

bool IsSimpleIndex(const GUID& id) {
  return id == kSimpleIndexObject;
}

// Gives 0 for anything that is no header object. The 30 bytes are the object header, a 4-byte
// object count and two reserved bytes.
uint64_t HeaderObjectSize(const BYTE* bytes, size_t length) {
  GUID id{};
  uint64_t size = 0;
  if (length < 30 || !ReadObjectHeader(bytes, length, id, size) || id != kHeaderObject || size < 30) return 0;
  return size;
}

bool ParseHeader(const BYTE* bytes, size_t length, FileInfo& info, std::wstring& why) {
  info = FileInfo();
  why.clear();
  const uint64_t size = HeaderObjectSize(bytes, length);
  if (!size || size > length) {
    why = L"no ASF header object";
    return false;
  }
  // The last byte is widened before the shift, since a value of 128 or more would not fit a signed
  // int.
  const uint32_t count = uint32_t(bytes[24] | bytes[25] << 8 | bytes[26] << 16 | uint32_t(bytes[27]) << 24);
  if (!ReadObjects(bytes + 30, size_t(size) - 30, std::min(count, kMaxHeaderObjects), info, why, false)) return false;
  // Packet size is set by the file properties and cannot be 0 there, so 0 means that object was
  // absent.
  if (!info.packetSize) {
    why = L"no file properties";
    return false;
  }
  // Streams the extension named but the header never described carry nothing to play.
  info.streams.erase(std::remove_if(info.streams.begin(), info.streams.end(),
                                    [](const StreamInfo& s) { return s.kind == StreamKind::kOther; }),
                     info.streams.end());
  return true;
}

// Expects `offset` to be no greater than `fileLength`, or the subtraction below wraps. The packets
// start after 50 bytes: object header, file id, packet total and two reserved bytes.
bool ParseDataObjectHeader(const BYTE* bytes, size_t length, uint64_t offset, uint64_t fileLength, FileInfo& info) {
  GUID id{};
  uint64_t size = 0;
  if (length < 50 || !ReadObjectHeader(bytes, length, id, size) || id != kDataObject) return false;
  info.dataOffset = offset + 50;
  // A file still being written (or cut) says 0 or more than it holds: the packets run to its end.
  const uint64_t end = size >= 50 && size <= fileLength - offset ? offset + size : fileLength;
  info.dataEnd = std::max(info.dataOffset, end);
  return true;
}

bool ParseSimpleIndex(const BYTE* bytes, size_t length, FileInfo& info) {
  ByteCursor c(bytes, length);
  c.Skip(kObjectHeaderBytes + 16);
  const uint64_t interval = c.Read(8);
  c.Skip(4);
  const uint32_t count = uint32_t(c.Read(4));
  // Each entry takes 6 bytes, so the count is held to the bytes present before anything is
  // allocated. An interval of 0 is refused because seeking divides by it.
  if (!c.ok() || interval == 0 || interval > uint64_t(INT64_MAX) || count == 0 || count > c.left() / 6) return false;
  info.indexInterval = int64_t(interval);
  info.index.resize(count);
  for (IndexEntry& e : info.index) {
    e.packet = uint32_t(c.Read(4));
    e.count = uint16_t(c.Read(2));
  }
  return true;
}

}  // namespace asf
