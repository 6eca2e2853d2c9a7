// Hostile Matroska files, named by their symptom, made by the test writer: each
// opens and ends its streams, or fails the open, saying why on the diagnostic
// channel, and what it claims costs no more memory than the reader's caps allow.
#include "splitter_graph.h"
#include "font_family.h"

#include <app/core/diagnostics.h>
#include <splitters/testing/memory_reader.h>
#include <splitters/testing/memory_watch.h>

using namespace mkvtest;

namespace {

constexpr DWORD kCuesId = 0x1C53BB6B;

Bytes VideoTrack() {
  Bytes bih(40, 0);
  bih[0] = 40;
  return Track(1, 1, "V_MS/VFW/FOURCC", bih, VideoSettings(64, 48));
}

// The writer's file with `tail` appended inside its Segment.
Bytes WithSegmentTail(const FileSpec& spec, const Bytes& tail) {
  FileLayout layout;
  Bytes file = BuildFile(spec, &layout);
  uint64_t payload = file.size() - size_t(layout.segmentPayload) + tail.size();
  Bytes size = EbmlSize(payload, 8);
  std::copy(size.begin(), size.end(), file.begin() + (layout.segmentPayload - 8));
  return file + tail;
}

Bytes Repeated(const Bytes& unit, size_t count) {
  Bytes out;
  out.reserve(unit.size() * count);
  for (size_t i = 0; i < count; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

using splitters::testing::MemoryWatch;

class MatroskaHostile : public MatroskaGraph {
 protected:
  // The bound the splitter states (matroska_splitter.h), and the copy of the file its reader holds.
  void ExpectWithinMemoryBound(const MemoryWatch& watch, const Bytes& file) {
    EXPECT_LE(watch.PeakGrowthMb(), 370u + (file.size() >> 20));
  }
  diag::ScopedCapture capture;
};

TEST_F(MatroskaHostile, CutInsideALongCodecPrivateFailsTheOpen) {
  FileSpec spec;
  spec.tracks = {Track(1, 2, "A_VORBIS", Bytes(5000, 2), AudioSettings(8000, 1))};
  spec.clusters = {{0, {SimpleBlockElement(1, 0, 0x80, {1})}}};
  FileLayout layout;
  Bytes file = BuildFile(spec, &layout);
  file.resize(size_t(layout.clusterOffsets[0]) - 2000);
  EXPECT_EQ(E_FAIL, Open(file));
  EXPECT_TRUE(capture.Has(L"matroska", L"no cluster"));
}

TEST_F(MatroskaHostile, AttachmentsOverlappingOneLargeRegionAreLeftOut) {
  // 64 attachments each declaring 40 MB of data that lie, after them, in one 40 MB Void element.
  const uint64_t region = 40u << 20;
  Bytes body = Concat({String(0x466E, "a.bin"), String(0x4660, "font/ttf"), EbmlId(0x465C), EbmlSize(region, 8),
                       Bytes(10, 7)});
  Bytes attached = Concat({EbmlId(0x61A7), EbmlSize(body.size(), 8), body});
  FileSpec spec;
  spec.tracks = {VideoTrack(), Track(2, 17, "S_TEXT/UTF8")};
  spec.attachments = Concat({EbmlId(0x1941A469), EbmlSize(attached.size() * 64, 8), Repeated(attached, 64),
                             EbmlId(0xEC), EbmlSize(region, 8), Bytes(size_t(region), 0)});
  spec.clusters = {{0, {SimpleBlockElement(1, 0, 0x80, {1})}}};
  const Bytes file = BuildFile(spec);
  MemoryWatch watch;
  ASSERT_EQ(S_OK, Open(file));
  EXPECT_EQ(0u, splitter->GetResourceCount());
  EXPECT_TRUE(capture.Has(L"matroska", L"attachment data"));
  RunToEnd();
  ExpectWithinMemoryBound(watch, file);
}

TEST_F(MatroskaHostile, NestedClustersOfUnknownSizeBecomeARowOfEmptyOnes) {
  // 100,000 clusters of unknown size, each opening with the next; the innermost holds a block.
  FileSpec spec;
  spec.cues = false;
  spec.tracks = {VideoTrack()};
  Bytes opening = Concat({EbmlId(0x1F43B675), EbmlSize((uint64_t(1) << 28) - 1, 4)});
  Bytes tail = Repeated(opening, 100000) + UInt(0xE7, 0) + SimpleBlockElement(1, 0, 0x80, {5, 6});
  const Bytes file = WithSegmentTail(spec, tail);
  MemoryWatch watch;
  ASSERT_EQ(S_OK, Open(file));
  ASSERT_TRUE(graph.RunToEnd(30000));  // two walks over 100,000 clusters, on a loaded machine
  ExpectWithinMemoryBound(watch, file);
  ASSERT_EQ(1u, sinks[0]->Samples().size());
  EXPECT_EQ((Bytes{5, 6}), sinks[0]->Samples()[0].bytes);
  UINT keyFrames = 0;
  EXPECT_EQ(S_OK, splitter->CountKeyFrames(&keyFrames));
  EXPECT_EQ(MatroskaReader::kMaxCueRecords / 2, keyFrames);  // one cue per cluster, up to the cap
}

// A file with cues for its four clusters, and a second Cues element after them.
Bytes WithMoreCues(const Bytes& morePoints) {
  FileSpec spec;
  spec.tracks = {VideoTrack()};
  for (int c = 0; c < 4; ++c) spec.clusters.push_back({uint64_t(c) * 1000, {SimpleBlockElement(1, 0, 0x80, {1})}});
  return WithSegmentTail(spec, Concat({EbmlId(kCuesId), EbmlSize(morePoints.size(), 8), morePoints}));
}

TEST_F(MatroskaHostile, MillionsOfEmptyCuePointsAreNotKept) {
  const Bytes file = WithMoreCues(Repeated(Element(0xBB, {}), 2000000));
  MemoryWatch watch;
  ASSERT_EQ(S_OK, Open(file));
  ExpectWithinMemoryBound(watch, file);
  UINT keyFrames = 0;
  EXPECT_EQ(S_OK, splitter->CountKeyFrames(&keyFrames));
  EXPECT_EQ(4u, keyFrames);
  EXPECT_TRUE(capture.Has(L"matroska", L"2000000 cue points without a position"));
  RunToEnd();
}

TEST_F(MatroskaHostile, CueIndexStopsAtItsCap) {
  Bytes point = Element(0xBB, UInt(0xB3, 1, 1) + Element(0xB7, UInt(0xF7, 1, 1) + UInt(0xF1, 0, 1)));
  const Bytes file = WithMoreCues(Repeated(point, 150000));
  MemoryWatch watch;
  ASSERT_EQ(S_OK, Open(file));
  ExpectWithinMemoryBound(watch, file);
  UINT keyFrames = 0;
  EXPECT_EQ(S_OK, splitter->CountKeyFrames(&keyFrames));
  EXPECT_EQ(MatroskaReader::kMaxCueRecords / 2, keyFrames);  // two records a point
  EXPECT_TRUE(capture.Has(L"matroska", L"cue index full"));
}

// The TrueType font attached to the real fixture.
Bytes FixtureFont() {
  HRESULT hr = S_OK;
  CComPtr<TestMatroskaSplitter> fixture = new TestMatroskaSplitter(&hr);
  if (FAILED(fixture->Open(splitters::testing::ReadWholeFile(std::wstring(MKV_FIXTURE_DIR) + L"\\subtitle_font.mkv"))))
    return {};
  BYTE* data = nullptr;
  DWORD length = 0;
  if (FAILED(fixture->GetResource(0, nullptr, nullptr, nullptr, &data, &length, nullptr))) return {};
  Bytes font(data, data + length);
  CoTaskMemFree(data);
  return font;
}

TEST(MatroskaFonts, AttachedFontsAreInstalledUnderEveryFontMimeType) {
  const Bytes font = FixtureFont();
  ASSERT_FALSE(font.empty());
  ASSERT_FALSE(FontFamilyInstalled(L"OrvalonTiny"));
  for (const char* mime : {"application/x-truetype-font", "font/ttf", "font/otf", "font/sfnt", "application/x-font-ttf",
                           "application/x-font-opentype", "application/vnd.ms-opentype"}) {
    FileSpec spec;
    spec.tracks = {VideoTrack(), Track(2, 17, "S_TEXT/UTF8")};
    spec.attachments =
        Element(0x1941A469, Element(0x61A7, Concat({String(0x466E, "tiny.ttf"), String(0x4660, mime), Element(0x465C, font)})));
    spec.clusters = {{0, {SimpleBlockElement(1, 0, 0x80, {1})}}};
    {
      HRESULT hr = S_OK;
      CComPtr<TestMatroskaSplitter> splitter = new TestMatroskaSplitter(&hr);
      ASSERT_EQ(S_OK, splitter->Open(BuildFile(spec))) << mime;
      EXPECT_TRUE(FontFamilyInstalled(L"OrvalonTiny")) << mime;
    }
    EXPECT_FALSE(FontFamilyInstalled(L"OrvalonTiny")) << mime;
  }
}

}  // namespace
