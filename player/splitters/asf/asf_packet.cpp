/*
 * Turns the bytes of one ASF packet into payloads, and payloads into whole media objects.
 * ParsePacket gives payloads that point into the caller's buffer, so they must be used before it
 * is filled again. ObjectAssembler::Add copies them, keeping one unfinished object for each stream
 * between packets, and hands over those that are complete. Descramble then puts spread audio back
 * in order using the sizes from the stream's header.
 */
#include <splitters/asf/asf_file.h>

#include "byte_cursor.h"

#include <utility>

namespace asf {

namespace {

constexpr int kErrorCorrectionPresent = 0x80;
constexpr int kMultiplePayloads = 0x01;
// A replicated data length of 1 marks a compressed payload: the offset field is its time.
constexpr uint32_t kCompressedReplicatedLength = 1;

}  // namespace

bool ParsePacket(const BYTE* bytes, size_t length, PacketInfo& packet) {
  packet.payloads.clear();
  ByteCursor c(bytes, length);
  int flags = int(c.Read(1));
  if (flags & kErrorCorrectionPresent) {
    // Only the form with the data length in the flags exists; its length type bits are 0.
    if (flags & 0x60) return false;
    // The low four bits give the length of the error correction data; the real flags byte follows
    // it.
    c.Skip(flags & 0x0F);
    flags = int(c.Read(1));
  }
  const int properties = int(c.Read(1));
  // The shift brings the field's two type bits to the bottom. A type of 0 means the field is
  // absent and reads as 0.
  uint32_t packetLength = c.ReadByType(flags >> 5);
  c.ReadByType(flags >> 1);  // sequence
  uint32_t padding = c.ReadByType(flags >> 3);
  packet.sendTime = uint32_t(c.Read(4));
  c.Skip(2);  // duration
  if (!c.ok()) return false;
  // An absent length means the packet fills the whole buffer.
  if (packetLength == 0) packetLength = uint32_t(length);
  // Padding is compared first so that the difference cannot wrap. What remains must still reach
  // past the header fields just read.
  if (packetLength > length || padding > packetLength || packetLength - padding < c.position()) return false;
  // A shorter packet is padded to the file's packet size: the payloads end before both paddings.
  const size_t end = packetLength - padding;
  const int replicatedType = properties & 3, offsetType = properties >> 2 & 3, objectType = properties >> 4 & 3,
            streamType = properties >> 6 & 3;
  int count = 1, payloadLengthType = 0;
  const bool multiple = (flags & kMultiplePayloads) != 0;
  if (multiple) {
    const int payloadFlags = int(c.Read(1));
    // The low six bits count the payloads and the top two give the type of their length field:
    // 0x83 is three payloads with type 2.
    count = payloadFlags & 0x3F;
    payloadLengthType = payloadFlags >> 6;
  }
  for (int i = 0; i < count && c.ok(); ++i) {
    Payload p;
    const uint32_t stream = c.ReadByType(streamType);
    // Seven bits of stream number, with the key frame mark in the eighth.
    p.stream = int(stream & 0x7F);
    p.keyFrame = (stream & 0x80) != 0;
    p.objectNumber = c.ReadByType(objectType);
    const uint32_t offsetOrTime = c.ReadByType(offsetType);
    const uint32_t replicated = c.ReadByType(replicatedType);
    const bool compressed = replicated == kCompressedReplicatedLength;
    int delta = 0;
    if (compressed) {
      delta = int(c.Read(1));
      p.presentation = offsetOrTime;
    } else if (replicated >= 8) {
      p.objectOffset = offsetOrTime;
      p.objectSize = uint32_t(c.Read(4));
      p.presentation = uint32_t(c.Read(4));
      c.Skip(replicated - 8);
    } else {
      p.objectOffset = offsetOrTime;
      c.Skip(replicated);
    }
    // Payloads read before the damage are still good, so the packet counts as failed only if there
    // are none.
    if (!c.ok() || c.position() > end) return !packet.payloads.empty();
    // A single payload has no length field and runs up to the padding. With a packet of 3200 and a
    // padding of 200, it ends at 3000.
    const size_t size = multiple ? c.ReadByType(payloadLengthType) : end - c.position();
    if (!c.ok() || size > end - c.position()) return !packet.payloads.empty();
    const BYTE* data = c.here();
    c.Skip(size);
    if (!compressed) {
      p.data = data;
      p.size = uint32_t(size);
      packet.payloads.push_back(p);
      continue;
    }
    // Whole media objects, each after its one-byte size, at the time plus the delta for each.
    for (size_t at = 0; at < size;) {
      const uint32_t part = data[at++];
      if (part > size - at) break;
      Payload sub = p;
      sub.data = data + at;
      // Setting both sizes alike makes Add take the part as a whole object.
      sub.size = sub.objectSize = part;
      packet.payloads.push_back(sub);
      // With a first time of 1000 and a delta of 40, the parts get 1000, 1040 and 1080.
      p.presentation += delta;
      ++p.objectNumber;
      at += part;
    }
  }
  return true;
}

void ObjectAssembler::Add(const Payload& payload, std::vector<MediaObject>& done) {
  const bool whole = payload.objectSize == 0 || (payload.objectOffset == 0 && payload.size == payload.objectSize);
  if (whole) {
    if (payload.size == 0) return;
    // A whole object on this stream means the unfinished one will get no more pieces.
    m_partial.erase(payload.stream);
    MediaObject object;
    object.stream = payload.stream;
    object.keyFrame = payload.keyFrame;
    object.presentation = payload.presentation;
    object.data.assign(payload.data, payload.data + payload.size);
    done.push_back(std::move(object));
    return;
  }
  // Checked before the reserve below, so a size from the file cannot ask for unlimited memory.
  if (payload.objectSize > kMaxObjectBytes || payload.size > payload.objectSize) {
    m_partial.erase(payload.stream);
    return;
  }
  if (payload.objectOffset == 0) {
    // A first piece replaces whatever was unfinished on the stream.
    Partial& part = m_partial[payload.stream];
    part.number = payload.objectNumber;
    part.size = payload.objectSize;
    part.object.stream = payload.stream;
    part.object.keyFrame = payload.keyFrame;
    part.object.presentation = payload.presentation;
    part.object.data.clear();
    part.object.data.reserve(payload.objectSize);
  }
  auto found = m_partial.find(payload.stream);
  if (found == m_partial.end()) return;  // a piece of an object whose start was not seen
  Partial& part = found->second;
  // Pieces must follow without gap or repeat: the bytes gathered so far are the next offset
  // expected. After 3000 bytes of a 5000-byte object, only offset 3000 with at most 2000 bytes
  // fits. Anything else drops the object.
  if (payload.objectNumber != part.number || payload.objectSize != part.size ||
      payload.objectOffset != part.object.data.size() || payload.size > part.size - part.object.data.size()) {
    m_partial.erase(found);
    return;
  }
  part.object.data.insert(part.object.data.end(), payload.data, payload.data + payload.size);
  if (part.object.data.size() == part.size) {
    done.push_back(std::move(part.object));
    m_partial.erase(found);
  }
}

// A span of 0 or 1 means nothing was spread. On false, when the sizes do not fit together, `data`
// is left as it was.
bool Descramble(const StreamInfo& stream, std::vector<BYTE>& data) {
  const size_t span = size_t(stream.spreadSpan), chunk = size_t(stream.spreadChunkBytes),
               packet = size_t(stream.spreadPacketBytes);
  if (span <= 1) return true;
  if (chunk == 0 || packet == 0 || packet % chunk || data.size() != packet * span) return false;
  // The encoder wrote the chunks column by column over `span` rows.
  const size_t columns = packet / chunk;
  std::vector<BYTE> out(data.size());
  for (size_t i = 0; i < span * columns; ++i) {
    const size_t row = i / span, column = i % span;
    // With a span of 3 and 2 columns, the output takes the input chunks in the order 0, 2, 4, 1,
    // 3, 5.
    const size_t from = row + column * columns;
    memcpy(out.data() + i * chunk, data.data() + from * chunk, chunk);
  }
  data = std::move(out);
  return true;
}

}  // namespace asf
