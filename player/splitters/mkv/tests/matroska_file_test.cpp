/*
 * Assembles small Matroska files in memory, opens them through InMemoryFile and compares the model
 * read from them with what was written. Most file tests alter the spec from OneTrackFile and have
 * BuildFile serialize it; others put the elements together by hand. OpenResult is checked before
 * the segment is read. The lacing test goes on with element cursors down to one block, while the
 * content tests need no file: they fill a TrackEntry and call DecodeContent.
 */
#include <gtest/gtest.h>

#include "test_file.h"

#include <zlib.h>

using namespace MatroskaReader;
using namespace mkvtest;

namespace {

FileSpec OneTrackFile() {
  FileSpec spec;
  spec.tracks = {Track(1, 1, "V_MS/VFW/FOURCC", Bytes(40, 0), VideoSettings(64, 48))};
  spec.clusters = {{0, {SimpleBlockElement(1, 0, 0x80, {1, 2, 3})}}};
  return spec;
}

TEST(MatroskaFile, OpensOnlyMatroskaDocumentsItCanRead) {
  // The document type must match whole and in case, and a read version of 3 is refused where 2 is
  // accepted. "matroskax" comes with version 1, so its refusal is due to the name.
  struct Case {
    std::string docType;
    uint64_t readVersion;
    bool opens;
  } cases[] = {{"matroska", 2, true},
               {"webm", 2, true},
               {"Matroska", 2, false},
               {"matroskax", 1, false},
               {"matroska", 3, false}};
  for (const Case& c : cases) {
    FileSpec spec = OneTrackFile();
    spec.docType = c.docType;
    spec.readVersion = c.readVersion;
    InMemoryFile file(BuildFile(spec));
    EXPECT_EQ(c.opens, SUCCEEDED(file.OpenResult())) << c.docType << " " << c.readVersion;
  }
  Bytes bad = BuildFile(OneTrackFile());
  bad[0] = 0x1B;
  InMemoryFile file(bad);
  EXPECT_EQ(E_FAIL, file.OpenResult());
}

TEST(MatroskaFile, ReadsSegmentMetadataThroughTheSeekIndex) {
  FileSpec spec = OneTrackFile();
  spec.title = "Title";
  spec.duration = 1234.9;
  spec.tracks.push_back(Track(2, 2, "A_AC3", {}, AudioSettings(48000, 6) + UInt(0x2383E3, 32000000)));
  spec.tracks[0] = Track(1, 1, "V_MS/VFW/FOURCC", Bytes(40, 0), VideoSettings(64, 48, Float(0x2383E3, 25.0)));
  // One edition without a UID of its own, holding one chapter atom with UID 7. The lookups below
  // therefore find the edition under UID 0 and the atom under 7, both in edition 0; there is no
  // edition 1, which gives null.
  spec.chapters = Element(0x1043A770, Element(0x45B9, Element(0xB6, UInt(0x73C4, 7) + UInt(0x91, 1000))));
  spec.attachments =
      Element(0x1941A469,
              Element(0x61A7, Concat({String(0x466E, "a.ttf"), String(0x4660, "font/x"), Element(0x465C, {9, 8, 7})})));
  spec.clusters = {{5000, {SimpleBlockElement(1, 0, 0x80, {1})}}, {6000, {SimpleBlockElement(1, 0, 0x80, {2})}}};
  FileLayout layout;
  InMemoryFile file(BuildFile(spec, &layout));
  ASSERT_EQ(S_OK, file.OpenResult());
  const Segment& s = file->segment;
  EXPECT_EQ(std::wstring(L"Title"), std::wstring(s.info.Title));
  EXPECT_DOUBLE_EQ(1234.9, s.info.Duration.Value());
  ASSERT_EQ(1u, s.Tracks.size());
  ASSERT_EQ(2u, s.Tracks[0].size());
  // 0x2383E3 is the frame rate inside Video and the default duration directly in the entry.
  EXPECT_EQ(25.0, s.Tracks[0][0]->video.FrameRate.Value());
  EXPECT_FALSE(s.Tracks[0][0]->DefaultDuration.IsValid());
  EXPECT_EQ(32000000u, s.Tracks[0][1]->DefaultDuration.Value());
  EXPECT_EQ(1u, s.MainTrackNumber());
  ASSERT_EQ(1u, s.Cues.size());
  EXPECT_EQ(2u, s.Cues[0].size());
  // Cue positions count from the start of the Segment's payload, not of the file, so the payload
  // offset is taken off the cluster's file offset.
  EXPECT_EQ(uint64_t(layout.clusterOffsets[1] - layout.segmentPayload),
            s.Cues[0][1]->TrackPositions[0]->CueClusterPosition.Value());
  ASSERT_EQ(1u, s.Chapters.size());
  const ChapterAtom* edition = s.LookupChapterAtom(0, 0);
  ASSERT_TRUE(edition);
  ASSERT_EQ(1u, edition->Atoms.size());
  EXPECT_EQ(edition->Atoms[0].get(), s.LookupChapterAtom(7, 0));
  EXPECT_EQ(nullptr, s.LookupChapterAtom(7, 1));
  ASSERT_EQ(1u, s.Attachments.size());
  EXPECT_EQ(3u, s.Attachments[0][0]->FileDataSize);
  // The first cluster's time of 5000 units of 1 ms, in steps of 100 ns: 5000 * 10,000.
  EXPECT_EQ(50000000, file->FirstClusterOffset);
}

TEST(MatroskaFile, WithoutSeekHeadOrCuesTheModelHasNoCues) {
  FileSpec spec = OneTrackFile();
  spec.seekHead = false;
  spec.cues = false;
  InMemoryFile file(BuildFile(spec));
  ASSERT_EQ(S_OK, file.OpenResult());
  EXPECT_TRUE(file->segment.Cues.empty());
  EXPECT_EQ(1u, file->segment.Tracks.size());
}

TEST(MatroskaFile, OnlyTheFirstSegmentWithAUidIsRead) {
  Bytes header = Element(0x1A45DFA3, String(0x4282, "matroska"));
  auto segment = [](uint64_t track) {
    // The two segments differ only in their track number, so the number read at the end tells
    // which of them was used.
    return Element(0x18538067, Concat({Element(0x114D9B74, {}), Element(0x1549A966, Element(0x73A4, {1, 2, 3, 4})),
                                       Element(0x1654AE6B, Track(track, 2, "A_AC3"))}));
  };
  InMemoryFile file(Concat({header, segment(1), segment(2)}));
  ASSERT_EQ(S_OK, file.OpenResult());
  ASSERT_EQ(1u, file->segment.Tracks.size());
  EXPECT_EQ(1u, file->segment.Tracks[0][0]->TrackNumber.Value());
}

struct LaceCase {
  const char* name;
  BYTE flags;
  Bytes body;
  std::vector<size_t> sizes;  // empty: the block is refused
};

Bytes Filler(size_t n) {
  return Bytes(n, 0x5A);
}

TEST(MatroskaBlock, LacingOfEveryKindWithCheckedSizes) {
  // In the laced bodies the first byte is the frame count less one; Xiph and EBML leave the last
  // frame what the coded sizes do not take. Xiph adds bytes up to the first below 255: 255 + 0 is
  // 255, then 10, and 4 bytes remain. Fixed splits 400 bytes by 4. EBML codes the first size and
  // then signed differences; on two bytes the bias is 8191, so -20 is stored as 8171 and 100 is
  // followed by 80. The same -20 after a size of 10 would give -10, which is refused.
  const LaceCase cases[] = {
      {"none", 0x00, Filler(7), {7}},
      {"xiph", kXiphFlags, Concat({{2, 255, 0, 10}, Filler(255 + 10 + 4)}), {255, 10, 4}},
      {"fixed", kFixedFlags, Concat({{3}, Filler(400)}), {100, 100, 100, 100}},
      {"ebml",
       kEbmlFlags,
       Concat({{2}, EbmlSize(100), EbmlSize(uint64_t(-20 + 8191), 2), Filler(100 + 80 + 5)}),
       {100, 80, 5}},
      {"xiph sizes past the block", kXiphFlags, Concat({{1, 200}, Filler(50)}), {}},
      {"xiph size bytes run off the end", kXiphFlags, Bytes{3, 255, 255}, {}},
      {"ebml first size past the block", kEbmlFlags, Concat({{1}, EbmlSize(1000), Filler(10)}), {}},
      {"ebml negative size",
       kEbmlFlags,
       Concat({{2}, EbmlSize(10), EbmlSize(uint64_t(-20 + 8191), 2), Filler(30)}),
       {}},
  };
  for (const LaceCase& c : cases) {
    FileSpec spec = OneTrackFile();
    spec.clusters = {{0, {SimpleBlockElement(1, -3, BYTE(0x80 | c.flags), c.body)}}};
    InMemoryFile file(BuildFile(spec));
    ASSERT_EQ(S_OK, file.OpenResult());
    CElementCursor root(nullptr, file.get());
    std::unique_ptr<CElementCursor> segment(root.OpenChild(0x18538067, true));
    std::unique_ptr<CElementCursor> cluster(segment->OpenChild(0x1F43B675, true));
    ASSERT_TRUE(cluster);
    std::unique_ptr<CElementCursor> block(cluster->FirstBlock());
    ASSERT_TRUE(block);
    MatroskaReader::BlockGroup group;
    HRESULT hr = group.ParseBlock(block.get(), true);
    // A refused block must also leave no frames behind, so that no half-split lace can be
    // delivered.
    if (c.sizes.empty()) {
      EXPECT_TRUE(FAILED(hr)) << c.name;
      EXPECT_TRUE(group.Frames.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(S_OK, hr) << c.name;
    EXPECT_EQ(1u, group.TrackNumber.Value());
    EXPECT_EQ(-3, group.BlockTimecode.Value());
    std::vector<size_t> sizes;
    for (auto& f : group.Frames) sizes.push_back(f.size());
    EXPECT_EQ(c.sizes, sizes) << c.name;
  }
}

// Appends one encoding, which the track owns; the returned pointer is good only while the track
// keeps it. Type 0 is compression and 1 encryption; algorithm 0 is zlib and 3 header stripping.
ContentEncoding* AddEncoding(TrackEntry& track, uint64_t scope, uint64_t type, uint64_t algo, Bytes settings = {}) {
  track.ContentEncodings.emplace_back(new ContentEncoding);
  ContentEncoding* e = track.ContentEncodings.back().get();
  e->ContentEncodingScope = scope;
  e->ContentEncodingType = type;
  e->compression.ContentCompAlgo = algo;
  static_cast<std::vector<BYTE>&>(e->compression.ContentCompSettings) = settings;
  return e;
}

Bytes Deflate(const Bytes& data) {
  // compressBound gives room for the worst case; compress then writes the real length back into
  // size, and the buffer is cut to it.
  uLongf size = compressBound(uLong(data.size()));
  Bytes out(size);
  compress(out.data(), &size, data.data(), uLong(data.size()));
  out.resize(size);
  return out;
}

TEST(MatroskaContent, HeaderStrippingZlibAndEncryption) {
  TrackEntry stripped;
  // The settings are the bytes taken off the front of each frame, so decoding puts 00 00 01 before
  // the single 0B.
  AddEncoding(stripped, kScopeFrames, 0, 3, {0x00, 0x00, 0x01});
  std::vector<BYTE> frame{0x0B};
  EXPECT_TRUE(stripped.DecodeContent(frame, kScopeFrames));
  EXPECT_EQ((Bytes{0x00, 0x00, 0x01, 0x0B}), frame);
  std::vector<BYTE> priv{0x0B};
  EXPECT_TRUE(stripped.DecodeContent(priv, kScopeCodecPrivate));  // other scope: untouched
  EXPECT_EQ((Bytes{0x0B}), priv);

  TrackEntry zipped;
  AddEncoding(zipped, kScopeFrames | kScopeCodecPrivate, 0, 0);
  Bytes original(5000);
  for (size_t i = 0; i < original.size(); ++i) original[i] = BYTE(i * 7);
  std::vector<BYTE> data = Deflate(original);
  EXPECT_TRUE(zipped.DecodeContent(data, kScopeCodecPrivate));
  EXPECT_EQ(original, data);
  std::vector<BYTE> junk{1, 2, 3, 4};
  EXPECT_FALSE(zipped.DecodeContent(junk, kScopeFrames));

  TrackEntry encrypted;
  AddEncoding(encrypted, kScopeCodecPrivate, 1, 0);
  std::vector<BYTE> secret{1};
  EXPECT_FALSE(encrypted.DecodeContent(secret, kScopeCodecPrivate));
}

TEST(MatroskaContent, InflatedSizeIsBounded) {
  // About 80 MB of zeros in a small stream: refused instead of inflated.
  Bytes zeros(80u << 20, 0);
  std::vector<BYTE> bomb = Deflate(zeros);
  // clear alone keeps the 80 MB allocated; shrink_to_fit asks for them to be given back before
  // decoding starts.
  zeros.clear();
  zeros.shrink_to_fit();
  ASSERT_LT(bomb.size(), 200000u);
  TrackEntry zipped;
  AddEncoding(zipped, kScopeFrames, 0, 0);
  EXPECT_FALSE(zipped.DecodeContent(bomb, kScopeFrames));
}

TEST(MatroskaFile, HostileSizesAreCutToWhatTheFileHolds) {
  // A Segment and its Tracks claiming 2^52 and 2^50 bytes, and a CodecPrivate claiming 2^45 of
  // which five are in the file: the model holds what is there, and no cluster.
  Bytes header = Element(0x1A45DFA3, String(0x4282, "matroska"));
  // A size past the end takes in whatever follows, so each oversized element is the last child of
  // its parent: number, type and codec stand before the CodecPrivate, and the Info element before
  // Tracks.
  Bytes tracks =
      Concat({EbmlId(0x1654AE6B), EbmlSize(uint64_t(1) << 50, 8), EbmlId(0xAE), EbmlSize(40), UInt(0xD7, 1),
              UInt(0x83, 2), String(0x86, "A_AC3"), EbmlId(0x63A2), EbmlSize(uint64_t(1) << 45, 8), Bytes(5, 1)});
  Bytes segment = Concat({EbmlId(0x18538067), EbmlSize(uint64_t(1) << 52, 8), Element(0x114D9B74, {}),
                          Element(0x1549A966, UInt(0x2AD7B1, 1000000)), tracks});
  InMemoryFile file(Concat({header, segment}));
  ASSERT_EQ(S_OK, file.OpenResult());
  ASSERT_EQ(1u, file->segment.Tracks.size());
  ASSERT_EQ(1u, file->segment.Tracks[0].size());
  const TrackEntry& track = *file->segment.Tracks[0][0];
  EXPECT_EQ(1u, track.TrackNumber.Value());
  EXPECT_EQ(2u, track.TrackType.Value());
  EXPECT_EQ("A_AC3", track.CodecID.ToString());
  EXPECT_EQ(Bytes(5, 1), static_cast<const std::vector<BYTE>&>(track.CodecPrivate));
  EXPECT_EQ(1000000u, file->segment.info.TimecodeScale.Value());
  EXPECT_FALSE(file->HasCluster);
}

}  // namespace
