// Writes DSM files from their parts for the tests: packets with the smallest
// length field, numbers in the fewest bytes, media types, chapters, resources,
// sample packets and an index of sync points.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dsmtest {

using Bytes = std::vector<BYTE>;

inline int ByteCount(uint64_t v) {
  int n = 0;
  while (v) ++n, v >>= 8;
  return n;
}

inline void PutNumber(Bytes& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(BYTE(v >> (8 * i)));
}

inline void PutText(Bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

// One packet of the type; `lengthBytes` 0 picks the fewest.
inline Bytes Packet(int type, const Bytes& payload, int lengthBytes = 0) {
  if (!lengthBytes) lengthBytes = std::max(1, ByteCount(payload.size()));
  Bytes out = {'D', 'S', 'M', 'S', BYTE(type << 3 | (lengthBytes - 1))};
  PutNumber(out, payload.size(), lengthBytes);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

inline Bytes InfoEntries(Bytes out, const Entries& entries) {
  for (const auto& [key, value] : entries) {
    out.insert(out.end(), key.begin(), key.begin() + 4);
    PutText(out, value);
  }
  return out;
}

inline Bytes FileInfo(const Entries& entries, BYTE version = 1) { return Packet(0, InfoEntries({version}, entries)); }
inline Bytes StreamInfo(BYTE id, const Entries& entries) { return Packet(1, InfoEntries({id}, entries)); }

inline Bytes MediaType(BYTE id, const GUID& major, const GUID& sub, const GUID& format, const Bytes& block) {
  Bytes p = {id};
  auto guid = [&p](const GUID& g) {
    const BYTE* b = reinterpret_cast<const BYTE*>(&g);
    p.insert(p.end(), b, b + 16);
  };
  guid(major);
  guid(sub);
  PutNumber(p, 0x80000000u | 1, 4);  // fixed-size samples of 1 byte
  guid(format);
  p.insert(p.end(), block.begin(), block.end());
  return Packet(2, p);
}

// Chapters as (start, name) pairs, written as deltas.
inline Bytes Chapters(const std::vector<std::pair<int64_t, std::string>>& chapters) {
  Bytes p;
  int64_t last = 0;
  for (const auto& [start, name] : chapters) {
    const int64_t delta = start - last;
    const uint64_t magnitude = uint64_t(delta < 0 ? -delta : delta);
    const int n = ByteCount(magnitude);
    p.push_back(BYTE((delta < 0 ? 0x80 : 0) | n << 4));
    PutNumber(p, magnitude, n);
    PutText(p, name);
    last = start;
  }
  return Packet(3, p);
}

// A sample; `timed` false writes the "no time" form (sign set, no time bytes).
inline Bytes Sample(BYTE id, bool sync, bool timed, int64_t start, uint64_t duration, const Bytes& data) {
  Bytes p = {id};
  const uint64_t magnitude = uint64_t(start < 0 ? -start : start);
  const int t = timed ? ByteCount(magnitude) : 0, d = timed ? ByteCount(duration) : 0;
  p.push_back(BYTE((sync ? 0x80 : 0) | ((!timed || start < 0) ? 0x40 : 0) | t << 3 | d));
  PutNumber(p, magnitude, t);
  PutNumber(p, duration, d);
  p.insert(p.end(), data.begin(), data.end());
  return Packet(4, p);
}

// Index entries as (time, file position) pairs, written as deltas.
inline Bytes SyncPoints(const std::vector<std::pair<int64_t, int64_t>>& points) {
  Bytes p;
  int64_t lastTime = 0, lastPosition = 0;
  for (const auto& [time, position] : points) {
    const int64_t dt = time - lastTime;
    const uint64_t magnitude = uint64_t(dt < 0 ? -dt : dt), dp = uint64_t(position - lastPosition);
    const int t = ByteCount(magnitude), n = ByteCount(dp);
    p.push_back(BYTE((dt < 0 ? 0x80 : 0) | t << 4 | n << 1));
    PutNumber(p, magnitude, t);
    PutNumber(p, dp, n);
    lastTime = time, lastPosition = position;
  }
  return Packet(5, p);
}

inline Bytes Resource(const std::string& name, const std::string& mime, const Bytes& data, int compression = 0) {
  Bytes p = {BYTE(compression << 6)};
  PutText(p, name);
  PutText(p, "");
  PutText(p, mime);
  p.insert(p.end(), data.begin(), data.end());
  return Packet(6, p);
}

inline void Append(Bytes& out, const Bytes& part) { out.insert(out.end(), part.begin(), part.end()); }

}  // namespace dsmtest
