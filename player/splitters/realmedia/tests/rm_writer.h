// RealMedia files written by the tests: the header chunks, data packets and
// the RealVideo fragment and RealAudio header layouts, all big-endian.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rm_test {

using Bytes = std::vector<BYTE>;

inline void Be(Bytes& b, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(BYTE(v >> (8 * i)));
}
inline void Put(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
inline void Put(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

inline Bytes Chunk(const char* id, const Bytes& body, uint16_t version = 0) {
  Bytes b;
  Put(b, std::string(id, 4));
  Be(b, 10 + body.size(), 4);
  Be(b, version, 2);
  Put(b, body);
  return b;
}

inline Bytes FileHeader() {
  Bytes body;
  Be(body, 0, 4);
  Be(body, 4, 4);
  return Chunk(".RMF", body);
}

inline Bytes Properties(uint32_t durationMs, uint16_t streams) {
  Bytes body;
  for (int i = 0; i < 5; ++i) Be(body, 1000, 4);
  Be(body, durationMs, 4);
  for (int i = 0; i < 3; ++i) Be(body, 0, 4);
  Be(body, streams, 2);
  Be(body, 0, 2);
  return Chunk("PROP", body);
}

inline Bytes MediaProperties(uint16_t stream, const std::string& mime, const Bytes& typeData,
                             uint32_t durationMs = 1000, const std::string& name = "") {
  Bytes body;
  Be(body, stream, 2);
  for (int i = 0; i < 4; ++i) Be(body, 1000, 4);
  Be(body, 0, 4), Be(body, 0, 4), Be(body, durationMs, 4);
  body.push_back(BYTE(name.size()));
  Put(body, name);
  body.push_back(BYTE(mime.size()));
  Put(body, mime);
  Be(body, typeData.size(), 4);
  Put(body, typeData);
  return Chunk("MDPR", body);
}

// The 34 bytes a RealVideo stream header holds before its extra sizes.
inline Bytes VideoHeader(const char* codec, uint16_t w, uint16_t h) {
  Bytes b;
  Be(b, 34, 4);
  Put(b, "VIDO");
  Put(b, std::string(codec, 4));
  Be(b, w, 2), Be(b, h, 2), Be(b, 12, 2), Be(b, 0, 4);
  Be(b, 25u << 16, 4);  // 25 frames a second, 16.16
  Be(b, 0, 4), Be(b, 0x20000000, 4);
  return b;
}

struct DataPacket {
  uint16_t stream;
  uint32_t timeMs;
  bool key;
  Bytes data;
};

inline Bytes Packet(const DataPacket& p) {
  Bytes b;
  Be(b, 0, 2);
  Be(b, 12 + p.data.size(), 2);
  Be(b, p.stream, 2);
  Be(b, p.timeMs, 4);
  b.push_back(0);
  b.push_back(p.key ? 2 : 0);
  Put(b, p.data);
  return b;
}

inline Bytes Data(const std::vector<DataPacket>& packets) {
  Bytes body;
  Be(body, packets.size(), 4);
  Be(body, 0, 4);
  for (const DataPacket& p : packets) Put(body, Packet(p));
  return Chunk("DATA", body);
}

// A fragment of kind 0 (partial) or 2 (last partial) of a frame of `frameLength` bytes, 14-bit coded.
inline Bytes Fragment(int kind, uint32_t frameLength, uint32_t second, const Bytes& bytes) {
  Bytes b = {BYTE(kind << 6), 1};
  Be(b, 0x4000 | frameLength, 2);
  Be(b, 0x4000 | second, 2);
  b.push_back(0);
  Put(b, bytes);
  return b;
}

}  // namespace rm_test

namespace rm_test {

// A RealAudio header of version 5 for the codec, with its codec data.
inline Bytes AudioHeader5(const char* codec, uint16_t rate, uint16_t channels, const Bytes& codecData) {
  Bytes b = {'.', 'r', 'a', 0xFD};
  Be(b, 5, 2), Be(b, 0, 2);
  Put(b, ".ra5");
  Be(b, 0, 4);
  Be(b, 5, 2), Be(b, 0, 4), Be(b, 0, 2), Be(b, 0, 4);  // header version, size, flavour, coded frame size
  b.resize(54, 0);
  Be(b, rate, 2), Be(b, 0, 2), Be(b, 16, 2), Be(b, channels, 2);
  Put(b, "genr");
  Put(b, std::string(codec, 4));
  b.resize(74, 0);
  Be(b, codecData.size(), 4);
  Put(b, codecData);
  return b;
}

}  // namespace rm_test
