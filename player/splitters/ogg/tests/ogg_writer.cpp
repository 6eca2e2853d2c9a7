/*
 * Builds Ogg data in memory, with every number written low byte first. The packet functions return
 * the bytes of one packet. StreamWriter::Add wraps such packets in a page under the stream's
 * serial and next sequence number, then appends it to the caller's buffer. VideoFile chains these
 * steps into a whole stream: a header page, a comment page, then one page per frame.
 */
#include "ogg_writer.h"

#include <cstring>

namespace oggtest {

namespace {

// A count of 0 writes nothing, which DataPacket uses for a packet without a duration.
void Put(Bytes& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(BYTE(value >> (8 * i)));
}

// Cuts longer text at `width` and fills shorter text with zeros: "video" in 8 bytes gets three.
void PutText(Bytes& out, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? BYTE(text[i]) : 0);
}

// Ogg's checksum takes the top bit first, starts at 0 and has no final inversion, so the common
// reflected CRC-32 gives other values.
uint32_t PageCrc(const Bytes& page) {
  uint32_t crc = 0;
  for (BYTE b : page) {
    crc ^= uint32_t(b) << 24;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

}  // namespace

Bytes Page(uint32_t serial, uint32_t sequence, int64_t granule, BYTE flags, const std::vector<Bytes>& fragments,
           bool openEnd) {
  Bytes lacing, body;
  for (size_t i = 0; i < fragments.size(); ++i) {
    size_t left = fragments[i].size();
    // 600 bytes give 255, 255, 90; a value under 255 ends the packet, so exactly 255 bytes need
    // 255, 0.
    while (left >= 255) {
      lacing.push_back(255);
      left -= 255;
    }
    // `openEnd` matters only when the last fragment is a multiple of 255; any other remainder
    // still closes the packet.
    if (!(openEnd && i + 1 == fragments.size() && left == 0)) lacing.push_back(BYTE(left));
    body.insert(body.end(), fragments[i].begin(), fragments[i].end());
  }
  Bytes page = {'O', 'g', 'g', 'S', 0, flags};
  Put(page, uint64_t(granule), 8);
  Put(page, serial, 4);
  Put(page, sequence, 4);
  // The checksum is computed with its own field zero, then stored there, at byte 22 (4 + 1 + 1 + 8
  // + 4 + 4).
  Put(page, 0, 4);
  page.push_back(BYTE(lacing.size()));
  page.insert(page.end(), lacing.begin(), lacing.end());
  page.insert(page.end(), body.begin(), body.end());
  const uint32_t crc = PageCrc(page);
  for (int i = 0; i < 4; ++i) page[22 + i] = BYTE(crc >> (8 * i));
  return page;
}

void StreamWriter::Add(Bytes& file, const std::vector<Bytes>& packets, int64_t granule, BYTE flags, bool openEnd) {
  Bytes page = Page(serial_, sequence_++, granule, flags, packets, openEnd);
  file.insert(file.end(), page.begin(), page.end());
}

Bytes StreamHeaderPacket(const StreamHeaderFields& f) {
  Bytes p = {1};
  PutText(p, f.type, 8);
  PutText(p, f.subtype, 4);
  // The stated size leaves out the leading type byte. A nonzero `size` is written as given, even
  // if it disagrees with the bytes that follow.
  Put(p, uint32_t(f.size ? f.size : 56 + int32_t(f.extra.size())), 4);
  Put(p, uint64_t(f.timeUnit), 8);
  Put(p, uint64_t(f.samplesPerUnit), 8);
  Put(p, uint32_t(f.defaultLength), 4);
  Put(p, uint32_t(f.bufferSize), 4);
  Put(p, uint16_t(f.bitsPerSample), 2);
  Put(p, 0, 2);
  Put(p, uint32_t(f.word44), 4);
  Put(p, uint32_t(f.word48), 4);
  Put(p, 0, 4);
  p.insert(p.end(), f.extra.begin(), f.extra.end());
  return p;
}

Bytes DataPacket(BYTE flags, int lengthBytes, uint64_t duration, const Bytes& payload) {
  // The length's low two bits go to bits 6 and 7 and its third to bit 1, so 5 gives 0x42; lengths
  // run from 0 to 7.
  Bytes p = {BYTE(flags | (lengthBytes & 3) << 6 | (lengthBytes & 4) >> 1)};
  Put(p, duration, lengthBytes);
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

Bytes DirectShowHeaderPacket(const GUID& major, const GUID& subtype, const GUID& formatType, const Bytes& format) {
  Bytes p = {1};
  PutText(p, "Direct Show Samples embedded in Ogg", 35);
  // Pads from byte 36 so that the major type starts at byte 52 and the format block at 124.
  p.resize(52, 0);
  auto putGuid = [&p](const GUID& g) {
    const BYTE* b = reinterpret_cast<const BYTE*>(&g);
    p.insert(p.end(), b, b + sizeof g);
  };
  putGuid(major);
  putGuid(subtype);
  Put(p, 1, 4);  // fixed-size samples
  Put(p, 0, 4);
  Put(p, 1, 4);
  putGuid(formatType);
  Put(p, 0, 4);
  Put(p, format.size(), 4);
  Put(p, 0, 4);
  p.insert(p.end(), format.begin(), format.end());
  return p;
}

Bytes VorbisCommentPacket(const std::vector<std::string>& comments) {
  Bytes p = {3, 'v', 'o', 'r', 'b', 'i', 's'};
  const std::string vendor = "test writer";
  Put(p, vendor.size(), 4);
  PutText(p, vendor, vendor.size());
  Put(p, comments.size(), 4);
  for (const std::string& c : comments) {
    Put(p, c.size(), 4);
    PutText(p, c, c.size());
  }
  p.push_back(1);
  return p;
}

Bytes VideoFile(uint32_t serial, int frames, int keyInterval, int64_t firstGranule, size_t frameBytes,
                const std::vector<std::string>& comments) {
  Bytes file;
  StreamWriter stream(serial);
  stream.Add(file, {StreamHeaderPacket({})}, 0, kFirst);
  stream.Add(file, {VorbisCommentPacket(comments)}, 0);
  // `keyInterval` must not be 0. Frame 0 is a key frame, and with no frames no page carries kLast.
  for (int i = 0; i < frames; ++i) {
    Bytes payload(frameBytes, BYTE(i));
    stream.Add(file, {DataPacket(i % keyInterval == 0 ? 0x08 : 0x00, 0, 0, payload)}, firstGranule + i,
               i + 1 == frames ? kLast : 0);
  }
  return file;
}

}  // namespace oggtest
