// Writes ISO base media boxes for the tests: big-endian fields, boxes and
// full boxes, and the sample-table boxes from plain lists.
#pragma once

#include <mp4/ap4_common.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace boxes {

using Bytes = std::vector<AP4_Byte>;

// Appends the low `bytes` bytes of the value, highest first, and drops the bits above them:
// 0x12345 in two bytes gives 23 45. The count must stay within 8, since a shift by 64 or more is
// undefined.
inline void Put(Bytes& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(AP4_Byte(value >> (8 * i)));
}
inline Bytes U8(uint64_t v) { Bytes b; Put(b, v, 1); return b; }
inline Bytes U16(uint64_t v) { Bytes b; Put(b, v, 2); return b; }
inline Bytes U32(uint64_t v) { Bytes b; Put(b, v, 4); return b; }
inline Bytes U64(uint64_t v) { Bytes b; Put(b, v, 8); return b; }
inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes Zeros(size_t n) { return Bytes(n, 0); }

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The size field counts its own 8-byte header, so a 4-byte payload gives 12. Exactly four
// characters are read from `type`, so it must have that many.
inline Bytes Box(const char* type, const Bytes& payload) {
  return Cat({U32(payload.size() + 8), Text(std::string(type, 4)), payload});
}
// The version fills the top byte and leaves the 24 flag bits zero: version 1 gives 01 00 00 00.
inline Bytes FullBox(const char* type, int version, const Bytes& payload) {
  return Box(type, Cat({U32(uint32_t(version) << 24), payload}));
}

inline Bytes Stts(const std::vector<std::pair<uint32_t, uint32_t>>& runs) {
  Bytes p = U32(runs.size());
  for (auto [count, delta] : runs) p = Cat({p, U32(count), U32(delta)});
  return FullBox("stts", 0, p);
}
inline Bytes Ctts(const std::vector<std::pair<uint32_t, int32_t>>& runs) {
  Bytes p = U32(runs.size());
  // A negative offset keeps its two's complement bits: -20 is written as FF FF FF EC.
  for (auto [count, offset] : runs) p = Cat({p, U32(count), U32(uint32_t(offset))});
  return FullBox("ctts", 0, p);
}
// A run holds until the next run's `firstChunk`, and chunks count from 1: {1, 3, 1} then {4, 2, 1}
// puts three samples in each of chunks 1 to 3.
struct StscRun {
  uint32_t firstChunk, samplesPerChunk, description;
};
inline Bytes Stsc(const std::vector<StscRun>& runs) {
  Bytes p = U32(runs.size());
  for (const StscRun& r : runs) p = Cat({p, U32(r.firstChunk), U32(r.samplesPerChunk), U32(r.description)});
  return FullBox("stsc", 0, p);
}
inline Bytes Stsz(const std::vector<uint32_t>& sizes) {
  // The leading zero is the common sample size; zero tells a reader that one size per sample
  // follows.
  Bytes p = Cat({U32(0), U32(sizes.size())});
  for (uint32_t s : sizes) p = Cat({p, U32(s)});
  return FullBox("stsz", 0, p);
}
inline Bytes Stco(const std::vector<uint64_t>& offsets) {
  Bytes p = U32(offsets.size());
  // Only the low 32 bits of an offset are kept, so offsets from 2^32 up need Co64.
  for (uint64_t o : offsets) p = Cat({p, U32(o)});
  return FullBox("stco", 0, p);
}
inline Bytes Co64(const std::vector<uint64_t>& offsets) {
  Bytes p = U32(offsets.size());
  for (uint64_t o : offsets) p = Cat({p, U64(o)});
  return FullBox("co64", 0, p);
}
inline Bytes Stss(const std::vector<uint32_t>& numbers) {
  Bytes p = U32(numbers.size());
  for (uint32_t n : numbers) p = Cat({p, U32(n)});
  return FullBox("stss", 0, p);
}
// The display matrix's a, b, u, c, d, v as stored.
using TkhdMatrix = std::array<int32_t, 6>;
// In 16.16 fixed point 0x10000 is 1.0, so a and d are one and the rest zero.
constexpr TkhdMatrix kIdentityMatrix = {0x10000, 0, 0, 0, 0x10000, 0};
// Version 0, with the translation and size (16.16) given.
inline Bytes Tkhd(uint32_t id, int32_t tx = 0, int32_t ty = 0, uint32_t width = 0, uint32_t height = 0,
                  const TkhdMatrix& matrix = kIdentityMatrix) {
  Bytes m;
  for (int32_t v : matrix) m = Cat({m, U32(uint32_t(v))});
  return FullBox("tkhd", 0,
                 Cat({U32(0), U32(0), U32(id), U32(0), U32(0), Zeros(16), m, U32(uint32_t(tx)), U32(uint32_t(ty)),
                      U32(0x40000000), U32(width), U32(height)}));
}
// The movie header: the time scale of the edit lists, the rest zero.
inline Bytes Mvhd(uint32_t timeScale) { return FullBox("mvhd", 0, Cat({U32(0), U32(0), U32(timeScale), Zeros(84)})); }
// An edit list in an edit box: (segment duration in the movie's units, media time; -1 for an empty edit).
inline Bytes Edts(const std::vector<std::pair<uint64_t, int64_t>>& edits, int version = 0) {
  // The version sets the width of both fields in an entry: -1 becomes four FF bytes in version 0
  // and eight in version 1. The closing 0x10000 is a rate of 1.0.
  Bytes p = U32(edits.size());
  for (auto [duration, mediaTime] : edits)
    p = Cat({p, version == 1 ? U64(duration) : U32(duration), version == 1 ? U64(uint64_t(mediaTime)) : U32(uint32_t(mediaTime)),
             U32(0x10000)});
  return Box("edts", FullBox("elst", version, p));
}
inline Bytes Mdhd(uint32_t timeScale, uint32_t duration, const char* language = "eng") {
  // Each letter becomes five bits, 'a' being 1: "eng" is 5, 14, 7, packed as 0x15C7. Only
  // lower-case letters fit this range.
  const uint16_t packed = uint16_t((language[0] - 0x60) << 10 | (language[1] - 0x60) << 5 | (language[2] - 0x60));
  return FullBox("mdhd", 0, Cat({U32(0), U32(0), U32(timeScale), U32(duration), U16(packed), U16(0)}));
}
inline Bytes Hdlr(const char* handler, const std::string& name) {
  // The handler is written at its full length, unlike a box type, so it must be exactly four
  // characters to keep the later fields in place.
  return FullBox("hdlr", 0, Cat({U32(0), Text(handler), Zeros(12), Text(name), U8(0)}));
}
inline Bytes VisualEntry(const char* type, uint16_t width, uint16_t height, const Bytes& children) {
  // The fixed fields take 78 bytes before the child boxes; 0x480000 is 72 dots per inch in 16.16.
  return Box(type, Cat({Zeros(6), U16(1), Zeros(16), U16(width), U16(height), U32(0x480000), U32(0x480000), U32(0),
                        U16(1), Zeros(32), U16(24), U16(0xFFFF), children}));
}
inline Bytes AudioEntry(const char* type, uint16_t channels, uint16_t bits, uint32_t rate, const Bytes& children,
                        int version = 0, const Bytes& versionFields = {}) {
  // The rate is 16.16, so 8000 becomes 0x1F400000 and rates above 65535 lose their top bits.
  // `versionFields` goes between the 28 fixed bytes and the child boxes.
  return Box(type, Cat({Zeros(6), U16(1), U16(version), U16(0), U32(0), U16(channels), U16(bits), U16(0), U16(0),
                        U32(rate << 16), versionFields, children}));
}
// An elementary-stream descriptor with one decoder configuration.
inline Bytes Esds(uint8_t objectType, uint8_t streamType, uint32_t avgBitrate, const Bytes& decoderInfo) {
  // Descriptors are built from the inside out because each length precedes its content. A length
  // here is one byte whose top bit would mean continuation, so each must stay below 128. Two bytes
  // of decoder information give lengths of 2, 17 and 25, and 104 bytes is the most that fits.
  Bytes info = Cat({U8(0x05), U8(decoderInfo.size()), decoderInfo});
  Bytes config = Cat({U8(objectType), U8(streamType << 2 | 1), U8(0), U16(0), U32(avgBitrate * 2), U32(avgBitrate),
                      info});
  Bytes es = Cat({U16(1), U8(0), U8(0x04), U8(config.size()), config, U8(0x06), U8(1), U8(2)});
  return FullBox("esds", 0, Cat({U8(0x03), U8(es.size()), es}));
}

inline Bytes Trak(const Bytes& tkhd, const Bytes& mdhd, const Bytes& hdlr, const Bytes& stsd, const Bytes& tables) {
  // `tables` holds finished boxes already joined together; they land beside "stsd" inside "stbl".
  return Box("trak", Cat({tkhd, Box("mdia", Cat({mdhd, hdlr, Box("minf", Box("stbl", Cat({stsd, tables})))}))}));
}
inline Bytes Stsd(std::initializer_list<Bytes> entries) {
  Bytes p = U32(entries.size());
  for (const Bytes& e : entries) p = Cat({p, e});
  return FullBox("stsd", 0, p);
}

}  // namespace boxes
