/*
 * Maps a stream's FOURCC to a decoder row and turns the container's configuration bytes into the
 * extradata that decoder is opened with. A session first looks up the row, then passes it back
 * with the stream format, and the row's form picks the conversion. ISO sample entries are
 * unwrapped to their configuration box, sized H.264 parameter sets are rebuilt, and most other
 * input is copied unchanged. An empty result can still be a success; failure means the
 * configuration cannot be used.
 */
#include <codecs/session/video_codec_table.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <cctype>
#include <cstring>

namespace {

// The last string of a row packs its FOURCCs end to end without separators, so its length must be
// a multiple of four. The codes must be upper case, because the lookup raises only the caller's
// code before comparing. If a code stood in two rows, the earlier row would win.
constexpr VideoCodecRow kRows[] = {
    {"H.264", AV_CODEC_ID_H264, VideoConfigForm::kAvcRecord, true, true, "H264X264AVC1DAVCVSSHAVC2"},
    {"HEVC", AV_CODEC_ID_HEVC, VideoConfigForm::kHevcRecord, true, false, "HEVCHVC1HEV1H265X265"},
    {"MPEG-4 Part 2", AV_CODEC_ID_MPEG4, VideoConfigForm::kAsIs, false, true,
     "XVIDDIVXDX50FMP4MP4V3IV2DM4VM4S2MP4SBLZ0DXGMRMP4SEDGWV1FUMP4XVIX"},
    {"MS MPEG-4 v3", AV_CODEC_ID_MSMPEG4V3, VideoConfigForm::kAsIs, false, false, "DIV3MP43DIV4DIV5DIV6AP41COL1DVX3MPG3"},
    {"MS MPEG-4 v2", AV_CODEC_ID_MSMPEG4V2, VideoConfigForm::kAsIs, false, false, "MP42DIV2"},
    {"MS MPEG-4 v1", AV_CODEC_ID_MSMPEG4V1, VideoConfigForm::kAsIs, false, false, "MP41MPG4DIV1"},
    {"H.263", AV_CODEC_ID_H263, VideoConfigForm::kAsIs, false, false, "H263X263T263L263M263S263U263VX1K"},
    {"Intel H.263", AV_CODEC_ID_H263I, VideoConfigForm::kAsIs, false, false, "I263"},
    {"Sorenson Spark", AV_CODEC_ID_FLV1, VideoConfigForm::kAsIs, false, false, "FLV1"},
    {"VP6 (Flash)", AV_CODEC_ID_VP6F, VideoConfigForm::kAsIs, false, false, "FLV4VP6F"},
    {"VP6", AV_CODEC_ID_VP6, VideoConfigForm::kAsIs, false, false, "VP60VP61VP62"},
    {"VP6 with alpha", AV_CODEC_ID_VP6A, VideoConfigForm::kAsIs, false, false, "VP6A"},
    {"MPEG-1 video", AV_CODEC_ID_MPEG1VIDEO, VideoConfigForm::kAsIs, true, false, "MPG1"},
    {"MPEG-2 video", AV_CODEC_ID_MPEG2VIDEO, VideoConfigForm::kAsIs, true, true, "MPG2MPEGMMESHDV1HDV2HDV3"},
    {"VC-1", AV_CODEC_ID_VC1, VideoConfigForm::kAsIs, false, true, "WVC1WMVAWVP2"},
    {"WMV 9", AV_CODEC_ID_WMV3, VideoConfigForm::kAsIs, false, false, "WMV3WMVP"},
    {"WMV 8", AV_CODEC_ID_WMV2, VideoConfigForm::kAsIs, false, false, "WMV2"},
    {"WMV 7", AV_CODEC_ID_WMV1, VideoConfigForm::kAsIs, false, false, "WMV1"},
    {"VP8", AV_CODEC_ID_VP8, VideoConfigForm::kAsIs, false, false, "VP80"},
    {"VP9", AV_CODEC_ID_VP9, VideoConfigForm::kAsIs, false, false, "VP90VP09"},
    {"VP3", AV_CODEC_ID_VP3, VideoConfigForm::kAsIs, false, false, "VP30VP31"},
    {"Theora", AV_CODEC_ID_THEORA, VideoConfigForm::kAsIs, false, false, "THEOTHRA"},
    {"AV1", AV_CODEC_ID_AV1, VideoConfigForm::kAv1Record, false, false, "AV01"},
    {"Motion JPEG", AV_CODEC_ID_MJPEG, VideoConfigForm::kAsIs, false, false, "MJPGAVRNLJPGJPGLAVDJJPEGMJPADMB1"},
    {"RealVideo 1", AV_CODEC_ID_RV10, VideoConfigForm::kRealVideo, false, false, "RV10"},
    {"RealVideo 2", AV_CODEC_ID_RV20, VideoConfigForm::kRealVideo, false, false, "RV20"},
    {"RealVideo 3", AV_CODEC_ID_RV30, VideoConfigForm::kRealVideo, false, false, "RV30"},
    {"RealVideo 4", AV_CODEC_ID_RV40, VideoConfigForm::kRealVideo, false, false, "RV40"},
    {"Sorenson Video 1", AV_CODEC_ID_SVQ1, VideoConfigForm::kAsIs, false, false, "SVQ1"},
    {"Cinepak", AV_CODEC_ID_CINEPAK, VideoConfigForm::kAsIs, false, false, "CVID"},
    {"Microsoft Video 1", AV_CODEC_ID_MSVIDEO1, VideoConfigForm::kAsIs, false, false, "MSVCCRAMWHAM"},
    {"HuffYUV", AV_CODEC_ID_HUFFYUV, VideoConfigForm::kAsIs, false, false, "HFYU"},
    {"FFV HuffYUV", AV_CODEC_ID_FFVHUFF, VideoConfigForm::kAsIs, false, false, "FFVH"},
    {"FFV1", AV_CODEC_ID_FFV1, VideoConfigForm::kAsIs, false, false, "FFV1"},
    {"ProRes", AV_CODEC_ID_PRORES, VideoConfigForm::kAsIs, false, false, "APCNAPCHAPCSAPCOAP4HAP4X"},
    {"DV", AV_CODEC_ID_DVVIDEO, VideoConfigForm::kAsIs, false, false, "DVSDDV25DV50DVHDDVSLCDVCCDVHDVCPDVPP"},
};

// Works byte by byte and keeps the byte order, so "avc1" becomes "AVC1". The mask keeps the
// argument within 0 to 255, the range toupper accepts.
uint32_t UpperFourcc(uint32_t fourcc) {
  uint32_t upper = 0;
  for (int shift = 0; shift < 32; shift += 8)
    upper |= uint32_t(toupper(int(fourcc >> shift & 0xFF))) << shift;
  return upper;
}

uint32_t FourccAt(const char* text) { return MakeFourcc(text[0], text[1], text[2], text[3]); }

// Big-endian read of at most four bytes, which the caller must know to be there: {0, 9} gives 9.
uint32_t ReadBe(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

bool StartsWithStartCode(const std::vector<uint8_t>& b) {
  return (b.size() >= 3 && b[0] == 0 && b[1] == 0 && b[2] == 1) ||
         (b.size() >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 1);
}

// An ISO visual sample entry: box header, 8 bytes of sample-entry fields, 70 of visual fields, then boxes.
constexpr size_t kVisualEntryHeader = 86;

// Tells an entry from a bare configuration by its size field and a printable type. An avcC record
// starting 1, 0x64, 0, 0x1F would claim over 23 million bytes, and the start code 0, 0, 0, 1 a
// size of 1, so both fail here.
bool IsSampleEntry(const std::vector<uint8_t>& b) {
  if (b.size() < kVisualEntryHeader) return false;
  const uint32_t size = ReadBe(b.data(), 4);
  if (size < kVisualEntryHeader || size > b.size()) return false;
  for (int i = 4; i < 8; ++i)
    if (!isalnum(b[size_t(i)]) && b[size_t(i)] != ' ') return false;
  return true;
}

// The payload of the entry's child box of that type; false when it has none.
bool FindEntryBox(const std::vector<uint8_t>& b, const char (&type)[5], std::vector<uint8_t>& out) {
  // The caller must have passed b through IsSampleEntry, which guarantees that this size is at
  // least 86 and within the vector.
  const size_t end = ReadBe(b.data(), 4);
  size_t at = kVisualEntryHeader;
  while (at + 8 <= end) {
    const size_t size = ReadBe(&b[at], 4);
    // A size below 8 would not even cover the box header, and a size of 0 would keep the loop in
    // place for ever. Comparing with end - at avoids an overflowing sum.
    if (size < 8 || size > end - at) return false;
    if (memcmp(&b[at + 4], type, 4) == 0) {
      out.assign(b.begin() + ptrdiff_t(at + 8), b.begin() + ptrdiff_t(at + size));
      return !out.empty();
    }
    at += size;
  }
  return false;
}

// Parameter sets behind 16-bit sizes, as MPEG-2 video info blocks carry them for H.264.
struct ParameterSets {
  std::vector<std::vector<uint8_t>> sps, pps;
};

bool SplitSizedSets(const std::vector<uint8_t>& b, ParameterSets& sets) {
  size_t at = 0;
  while (at + 2 <= b.size()) {
    const size_t length = ReadBe(&b[at], 2);
    at += 2;
    // The two size bytes are already behind, so an empty set is skipped and set[0] below has a
    // byte to read.
    if (length == 0) continue;
    if (length > b.size() - at) return false;
    std::vector<uint8_t> set(b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(at + length));
    // The low five bits of an H.264 NAL header are its type: 0x67 gives 7, a sequence set, and
    // 0x68 gives 8, a picture set. Other types are dropped.
    const int type = set[0] & 0x1F;
    if (type == 7) sets.sps.push_back(set);
    else if (type == 8) sets.pps.push_back(set);
    at += length;
  }
  // The avcC record sets these limits: its header copies bytes 1 to 3 of the first sequence set,
  // and it counts sequence sets in five bits and picture sets in eight. Having no picture set is
  // accepted.
  return !sets.sps.empty() && sets.sps[0].size() >= 4 && sets.sps.size() <= 31 && sets.pps.size() <= 255;
}

void AppendSized(std::vector<uint8_t>& out, const std::vector<uint8_t>& set) {
  out.push_back(uint8_t(set.size() >> 8));
  out.push_back(uint8_t(set.size()));
  out.insert(out.end(), set.begin(), set.end());
}

// Expects out to be empty on entry, since the start-code branch appends to it and an entry without
// an avcC box leaves it as it was.
bool BuildAvcExtradata(const VideoStreamFormat& f, std::vector<uint8_t>& out) {
  const std::vector<uint8_t>& b = f.config;
  if (!f.fromSequenceHeader) {
    if (IsSampleEntry(b)) {
      FindEntryBox(b, "avcC", out);
      return true;
    }
    out = b;  // an avcC record (version 1) or start-code parameter sets
    return true;
  }
  // This test has to precede the split: read as sized sets, 0, 0, 0, 1, 0x67 would be an empty set
  // followed by a sequence set of one byte.
  if (StartsWithStartCode(b)) {
    out = b;
    return true;
  }
  ParameterSets sets;
  // No configuration at all is fine, as the stream may carry its own sets; bytes that do not split
  // are refused.
  if (!SplitSizedSets(b, sets)) return b.empty();
  if (f.nalLengthSize == 0) {
    // Samples with start codes: the decoder reads the sets the same way.
    for (const auto* group : {&sets.sps, &sets.pps})
      for (const auto& set : *group) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), set.begin(), set.end());
      }
    return true;
  }
  if (f.nalLengthSize > 4) return false;
  const std::vector<uint8_t>& sps = sets.sps[0];
  // Version 1, then profile, compatibility and level from the first sequence set. The length size
  // is stored less one under six set bits, so 4 gives 0xFF, and one sequence set under three set
  // bits gives 0xE1. The session recognises a record by the leading 1 and then does without a
  // parser.
  out = {1, sps[1], sps[2], sps[3], uint8_t(0xFC | (f.nalLengthSize - 1)), uint8_t(0xE0 | sets.sps.size())};
  for (const auto& set : sets.sps) AppendSized(out, set);
  out.push_back(uint8_t(sets.pps.size()));
  for (const auto& set : sets.pps) AppendSized(out, set);
  return true;
}

}  // namespace

// Ignores case and returns null for an unknown code. The row belongs to the static table, so the
// pointer stays valid and is not to be freed.
const VideoCodecRow* FindVideoCodec(uint32_t fourcc) {
  const uint32_t upper = UpperFourcc(fourcc);
  for (const VideoCodecRow& row : kRows)
    for (const char* p = row.fourccs; *p; p += 4)
      if (FourccAt(p) == upper) return &row;
  return nullptr;
}

// Replaces whatever out held. Among the listed forms only the H.264 one can fail; a sample entry
// without the wanted box yields true and an empty out.
bool BuildVideoExtradata(const VideoCodecRow& row, const VideoStreamFormat& format, std::vector<uint8_t>& out) {
  out.clear();
  const std::vector<uint8_t>& b = format.config;
  switch (row.form) {
    case VideoConfigForm::kAvcRecord:
      return BuildAvcExtradata(format, out);
    case VideoConfigForm::kHevcRecord:
      if (IsSampleEntry(b)) {
        FindEntryBox(b, "hvcC", out);
        return true;
      }
      out = b;
      return true;
    case VideoConfigForm::kAv1Record:
      if (IsSampleEntry(b)) {
        FindEntryBox(b, "av1C", out);
        return true;
      }
      out = b;
      return true;
    case VideoConfigForm::kRealVideo: {
      // Size, "VIDO", FOURCC, width, height, depth, padding and frame rate come first.
      constexpr size_t kHeader = 26;
      // The size test comes first so that the comparison at byte 4 stays inside the block. A block
      // of exactly 26 bytes leaves out empty, and one without the tag is passed on whole.
      if (b.size() >= kHeader && memcmp(&b[4], "VIDO", 4) == 0) out.assign(b.begin() + kHeader, b.end());
      else out = b;
      return true;
    }
    case VideoConfigForm::kAsIs:
      // An ISO sample entry is the container's description, not the decoder's configuration.
      if (!IsSampleEntry(b)) out = b;
      return true;
  }
  return false;
}
