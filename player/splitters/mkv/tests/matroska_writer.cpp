/*
 * Builds Matroska files in memory out of byte vectors that nest inside each other. Element puts an
 * ID and a size before a payload; the number and text writers make leaf elements through it, and
 * the block, track and settings helpers join those into larger ones. BuildFile writes an EBML
 * header and one Segment, running the Segment builder twice because the SeekHead points at
 * elements that come after it. No state is kept between calls, so the results can be combined in
 * whatever order a test needs.
 */
#include "matroska_writer.h"

#include <algorithm>
#include <cstring>

namespace mkvtest {

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// The ID already carries its length marker bits, so only leading zero bytes are dropped: 0x4DBB
// becomes 4D BB. An ID of 0 still gives one byte.
Bytes EbmlId(DWORD id) {
  Bytes out;
  bool started = false;
  for (int shift = 24; shift >= 0; shift -= 8) {
    BYTE b = BYTE(id >> shift);
    if (b || started || shift == 0) {
      out.push_back(b);
      started = true;
    }
  }
  return out;
}

// A nonzero width is used as given, so the size must fit in 7 * width bits or it spills into the
// marker.
Bytes EbmlSize(uint64_t size, int width) {
  if (width == 0) {
    // The all-ones value means "unknown size" in EBML, hence the minus one: 126 fits in one byte
    // (FE), but 127 takes two (40 7F).
    width = 1;
    while (width < 8 && size >= (uint64_t(1) << (7 * width)) - 1) ++width;
  }
  Bytes out(static_cast<size_t>(width));
  for (int i = width - 1; i >= 0; --i) {
    out[size_t(i)] = BYTE(size);
    size >>= 8;
  }
  out[0] |= BYTE(0x80 >> (width - 1));
  return out;
}

Bytes Element(DWORD id, const Bytes& payload, int sizeWidth) {
  return Concat({EbmlId(id), EbmlSize(payload.size(), sizeWidth), payload});
}

Bytes UInt(DWORD id, uint64_t value, int width) {
  Bytes payload;
  if (width == 0) {
    // The do-while makes zero come out as one 00 byte instead of an empty payload.
    do {
      payload.insert(payload.begin(), BYTE(value));
      value >>= 8;
    } while (value);
  } else {
    for (int i = 0; i < width; ++i) payload.insert(payload.begin(), BYTE(value >> (8 * i)));
  }
  return Element(id, payload);
}

Bytes SInt(DWORD id, int64_t value) {
  Bytes payload;
  // Starts from all eight bytes, then drops leading bytes that only repeat the sign: -1 ends as
  // FF, while 128 keeps 00 80 so that it doesn't read as negative.
  for (int i = 7; i >= 0; --i) payload.push_back(BYTE(uint64_t(value) >> (8 * i)));
  // Shortest two's-complement form.
  while (payload.size() > 1 &&
         ((payload[0] == 0 && !(payload[1] & 0x80)) || (payload[0] == 0xFF && (payload[1] & 0x80))))
    payload.erase(payload.begin());
  return Element(id, payload);
}

Bytes Float(DWORD id, double value) {
  uint64_t bits;
  memcpy(&bits, &value, 8);
  Bytes payload;
  // EBML floats are big-endian, so the bits of the double go out from the highest byte down.
  for (int i = 7; i >= 0; --i) payload.push_back(BYTE(bits >> (8 * i)));
  return Element(id, payload);
}

Bytes String(DWORD id, const std::string& value) {
  return Element(id, Text(value));
}

// Needs 1 to 256 frames, as the first byte holds the count minus one. The last frame's size is not
// written; a reader takes it from what is left of the block.
Bytes XiphLace(const std::vector<Bytes>& frames) {
  Bytes out{BYTE(frames.size() - 1)};
  for (size_t i = 0; i + 1 < frames.size(); ++i) {
    size_t size = frames[i].size();
    while (size >= 255) {
      out.push_back(255);
      size -= 255;
    }
    // The remainder is written even when it is 0, since a byte below 255 ends the size: 255 gives
    // FF 00, and 600 gives FF FF 5A.
    out.push_back(BYTE(size));
  }
  for (const Bytes& f : frames) out = out + f;
  return out;
}

Bytes FixedLace(const std::vector<Bytes>& frames) {
  Bytes out{BYTE(frames.size() - 1)};
  for (const Bytes& f : frames) out = out + f;
  return out;
}

Bytes EbmlLace(const std::vector<Bytes>& frames) {
  Bytes out{BYTE(frames.size() - 1)};
  out = out + EbmlSize(frames[0].size());
  for (size_t i = 1; i + 1 < frames.size(); ++i) {
    // Sizes after the first are stored as differences. For 500 then 480 the delta is -20, biased
    // to 8171 and written as 5F EB. Deltas must stay within -8191 to 8191 to fit two bytes without
    // hitting the reserved all-ones value.
    int64_t delta = int64_t(frames[i].size()) - int64_t(frames[i - 1].size());
    // Two-byte signed form: bias 2^13 - 1.
    out = out + EbmlSize(uint64_t(delta + 8191), 2);
  }
  for (const Bytes& f : frames) out = out + f;
  return out;
}

Bytes BlockBody(uint64_t track, int16_t timecode, BYTE flags, const Bytes& data) {
  Bytes out = EbmlSize(track);
  // The timecode is signed, big-endian and relative to its cluster, so -2 is written as FF FE.
  out.push_back(BYTE(uint16_t(timecode) >> 8));
  out.push_back(BYTE(timecode));
  out.push_back(flags);
  return out + data;
}

Bytes SimpleBlockElement(uint64_t track, int16_t timecode, BYTE flags, const Bytes& data) {
  return Element(0xA3, BlockBody(track, timecode, flags, data));
}

Bytes BlockGroupElement(uint64_t track, int16_t timecode, BYTE flags, const Bytes& data, const Bytes& children) {
  return Element(0xA0, Element(0xA1, BlockBody(track, timecode, flags, data)) + children);
}

Bytes Track(uint64_t number, uint64_t type, const std::string& codec, const Bytes& codecPrivate,
            const Bytes& children) {
  // The UID is derived from the track number, so distinct numbers give distinct UIDs.
  Bytes payload = Concat({UInt(0xD7, number), UInt(0x73C5, number + 1000), UInt(0x83, type), String(0x86, codec)});
  if (!codecPrivate.empty()) payload = payload + Element(0x63A2, codecPrivate);
  return Element(0xAE, payload + children);
}

Bytes VideoSettings(uint64_t width, uint64_t height, const Bytes& more) {
  return Element(0xE0, Concat({UInt(0xB0, width), UInt(0xBA, height), more}));
}

Bytes AudioSettings(double rate, uint64_t channels, const Bytes& more) {
  return Element(0xE1, Concat({Float(0xB5, rate), UInt(0x9F, channels), more}));
}

namespace {

// The target ID is stored as raw ID bytes, and the position always takes eight bytes so that its
// value can't change the entry's length.
Bytes SeekEntry(DWORD id, int64_t position) {
  return Element(0x4DBB, Element(0x53AB, EbmlId(id)) + UInt(0x53AC, uint64_t(position), 8));
}

// Positions going in and out are relative to the start of the Segment payload. The seek vectors
// hold Cues, Chapters and Attachments in that order, and seekPositions must have three entries.
Bytes BuildSegmentPayload(const FileSpec& spec, const std::vector<int64_t>& seekPositions,
                          const std::vector<int64_t>& clusterPositions, std::vector<int64_t>& outSeek,
                          std::vector<int64_t>& outClusters) {
  Bytes payload;
  // SeekHead: Cues, Chapters, Attachments, always with fixed-width positions.
  if (spec.seekHead) {
    Bytes entries;
    const DWORD ids[3] = {0x1C53BB6B, 0x1043A770, 0x1941A469};
    const bool present[3] = {spec.cues, !spec.chapters.empty(), !spec.attachments.empty()};
    for (int i = 0; i < 3; ++i)
      if (present[i]) entries = entries + SeekEntry(ids[i], std::max<int64_t>(0, seekPositions[size_t(i)]));
    payload = payload + Element(0x114D9B74, entries, 4);
  }
  Bytes info = UInt(0x2AD7B1, spec.timecodeScale);
  if (spec.duration >= 0) info = info + Float(0x4489, spec.duration);
  if (!spec.title.empty()) info = info + String(0x7BA9, spec.title);
  payload = payload + Element(0x1549A966, info);
  Bytes tracks;
  for (const Bytes& t : spec.tracks) tracks = tracks + t;
  payload = payload + Element(0x1654AE6B, tracks);
  // -1 marks an element that is absent from the file.
  outSeek.assign(3, -1);
  if (!spec.chapters.empty()) {
    outSeek[1] = int64_t(payload.size());
    payload = payload + spec.chapters;
  }
  if (!spec.attachments.empty()) {
    outSeek[2] = int64_t(payload.size());
    payload = payload + spec.attachments;
  }
  outClusters.clear();
  for (const ClusterSpec& c : spec.clusters) {
    outClusters.push_back(int64_t(payload.size()));
    Bytes body = UInt(0xE7, c.timecode);
    for (const Bytes& b : c.blocks) body = body + b;
    // Both branches use a four-byte size field, so the cluster offsets are the same either way;
    // 2^28 - 1 fills it with ones, which means unknown.
    if (spec.unknownClusterSizes)
      payload = payload + Concat({EbmlId(0x1F43B675), EbmlSize((uint64_t(1) << 28) - 1, 4), body});
    else
      payload = payload + Element(0x1F43B675, body, 4);
  }
  if (spec.cues) {
    outSeek[0] = int64_t(payload.size());
    Bytes points;
    for (size_t i = 0; i < spec.clusters.size(); ++i) {
      // The first pass has no cluster positions yet and writes 0 as a placeholder of the same
      // width.
      int64_t position = i < clusterPositions.size() ? clusterPositions[i] : 0;
      points = points + Element(0xBB, UInt(0xB3, spec.clusters[i].timecode) +
                                          Element(0xB7, UInt(0xF7, spec.cueTrack) + UInt(0xF1, uint64_t(position), 8)));
    }
    payload = payload + Element(0x1C53BB6B, points, 4);
  }
  return payload;
}

}  // namespace

Bytes BuildFile(const FileSpec& spec, FileLayout* layout) {
  Bytes header =
      Element(0x1A45DFA3, Concat({UInt(0x4286, 1), UInt(0x42F7, 1), UInt(0x42F2, 4), UInt(0x42F3, 8),
                                  String(0x4282, spec.docType), UInt(0x4287, 4), UInt(0x4285, spec.readVersion)}));
  // The seek vector starts with three zeros because it is indexed without a bounds check.
  std::vector<int64_t> seek(3, 0), clusters, seek2, clusters2;
  // First pass finds the positions; the second writes them (every position field has a fixed width).
  BuildSegmentPayload(spec, seek, clusters, seek2, clusters2);
  Bytes payload = BuildSegmentPayload(spec, seek2, clusters2, seek, clusters);
  // The eight-byte size makes this head 12 bytes long whatever the payload's length.
  Bytes segmentHead = Concat({EbmlId(0x18538067), EbmlSize(payload.size(), 8)});
  if (layout) {
    layout->segmentPayload = int64_t(header.size() + segmentHead.size());
    layout->clusterOffsets.clear();
    // Turns payload-relative positions into file offsets by adding the bytes before the payload.
    for (int64_t c : clusters) layout->clusterOffsets.push_back(layout->segmentPayload + c);
  }
  return Concat({header, segmentHead, payload});
}

}  // namespace mkvtest
