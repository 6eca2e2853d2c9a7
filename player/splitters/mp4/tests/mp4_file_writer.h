// Whole MP4 files for the splitter tests: tracks of given samples, each in one
// chunk of one media data box, and the movie's user data after them.
#pragma once

#include "box_writer.h"

#include <string>
#include <vector>

namespace mp4test {

using namespace boxes;

struct TrackLayout {
  uint32_t id;
  const char* handler;
  Bytes stsd;
  std::vector<Bytes> samples;
  uint32_t timeScale = 1000, delta = 100;
  std::vector<uint32_t> sync = {};  // empty: no sync-sample table
  const char* language = "und";
  std::string name = {};
  Bytes tkhd = {};  // empty: a plain one
  std::vector<std::pair<uint64_t, int64_t>> edits = {};  // in the movie's milliseconds; empty: no edit list
  std::vector<std::pair<uint32_t, int32_t>> compositionOffsets = {};  // runs; empty: no table
};

inline Bytes Mp4File(const std::vector<TrackLayout>& tracks, const Bytes& udta = {}) {
  const Bytes ftyp = Box("ftyp", Cat({Text("isom"), U32(0), Text("isom")}));
  Bytes media;
  Bytes traks;
  for (const TrackLayout& t : tracks) {
    const uint64_t offset = ftyp.size() + 8 + media.size();
    std::vector<uint32_t> sizes;
    for (const Bytes& s : t.samples) {
      media.insert(media.end(), s.begin(), s.end());
      sizes.push_back(uint32_t(s.size()));
    }
    Bytes tables = Cat({Stts({{uint32_t(t.samples.size()), t.delta}}), Stsc({{1, uint32_t(t.samples.size()), 1}}),
                        Stsz(sizes), Stco({offset})});
    if (!t.sync.empty()) tables = Cat({tables, Stss(t.sync)});
    if (!t.compositionOffsets.empty()) tables = Cat({tables, Ctts(t.compositionOffsets)});
    const Bytes tkhd = t.tkhd.empty() ? Tkhd(t.id) : t.tkhd;
    traks = Cat({traks, Trak(t.edits.empty() ? tkhd : Cat({tkhd, Edts(t.edits)}),
                             Mdhd(t.timeScale, uint32_t(t.samples.size()) * t.delta, t.language),
                             Hdlr(t.handler, t.name), t.stsd, tables)});
  }
  Bytes moov = Box("moov", Cat({Mvhd(1000), traks, udta.empty() ? Bytes() : Box("udta", udta)}));
  return Cat({ftyp, Box("mdat", media), moov});
}

// A timed-text sample: the text's length and bytes, then the modifier boxes.
inline Bytes TextSample(const std::string& text, const Bytes& modifiers = {}) {
  return Cat({U16(text.size()), Text(text), modifiers});
}

// A tx3g entry: centred at the bottom, the background colour given, white 18-point text, fonts by id.
inline Bytes Tx3gEntry(uint32_t displayFlags, uint32_t background, const std::string& font) {
  return Box("tx3g", Cat({Zeros(6), U16(1), U32(displayFlags), U8(1), U8(0xFF), U32(background), U16(0), U16(0),
                          U16(0), U16(0), U16(0), U16(0), U16(1), U8(0), U8(18), U32(0xFFFFFFFF),
                          Box("ftab", Cat({U16(1), U16(1), U8(font.size()), Text(font)}))}));
}

}  // namespace mp4test
