/*
 * Runs the whole splitter on files built in memory: a FileSpec is serialized and opened, RunToEnd
 * plays it, and the samples recorded by the sinks on the output pins are compared in bytes, times
 * and flags. Sinks are numbered like the pins, and a track that cannot be played gets no pin, so
 * an index need not be the track number less one. Samples are read after RunToEnd or Seek, and
 * after a seek the sinks show only what was sent since. Sample times are in units of 100 ns.
 */
#include "splitter_graph.h"

#include <splitters/testing/damaged_files.h>

#include "matroska_media_types.h"

#include <dvdmedia.h>

using namespace mkvtest;
using MatroskaReader::kVorbisSubtype;

namespace {

// Bytes count up from the seed and wrap at 256, so a frame can be told by its seed: Payload(3,
// 254) is 254, 255, 0.
Bytes Payload(size_t n, BYTE seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = BYTE(seed + i);
  return b;
}

Bytes VideoTrack(uint64_t number = 1, const Bytes& more = {}) {
  Bytes bih(40, 0);
  bih[0] = 40;
  return Track(number, 1, "V_MS/VFW/FOURCC", bih, VideoSettings(64, 48) + more);
}

TEST_F(MatroskaGraph, PinsNamesAndPropertiesFollowTheTracks) {
  FileSpec spec;
  spec.title = "Film";
  // Six tracks for four pins: track 4 has an unknown codec, and track 6 is marked as encrypted
  // (0x5033 set to 1). A track without a language counts as English.
  spec.tracks = {
      VideoTrack(1),
      Track(2, 2, "A_AC3", {}, AudioSettings(48000, 2) + String(0x22B59C, "jpn") + String(0x536E, "Commentary")),
      Track(3, 2, "A_MPEG/L3", {}, AudioSettings(44100, 2)),
      Track(4, 2, "A_UNKNOWN", {}, AudioSettings(44100, 2)),
      Track(5, 17, "S_TEXT/UTF8", {}, String(0x22B59C, "kor")),
      Track(6, 2, "A_AC3", {}, Element(0x6D80, Element(0x6240, UInt(0x5032, 2) + UInt(0x5033, 1))))};
  spec.clusters = {{0, {SimpleBlockElement(1, 0, 0x80, {1})}}};
  ASSERT_EQ(S_OK, Open(BuildFile(spec)));
  ASSERT_EQ(4u, splitter->OutputPinCount());
  // A name is the language, the track's own name if it has one, then the kind with a number that
  // starts at 1 for each kind.
  const wchar_t* names[] = {L"English (Video 1)", L"Japanese, Commentary (Audio 1)", L"English (Audio 2)",
                            L"Korean (Subtitle 1)"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(std::wstring(names[i]), std::wstring(splitter->OutputPin(i)->Name()));
  BSTR value = nullptr;
  EXPECT_EQ(S_OK, splitter->OutputPin(1)->GetProperty(L"LANG", &value));
  EXPECT_EQ(std::wstring(L"jpn"), std::wstring(value));
  SysFreeString(value);
  EXPECT_EQ(S_OK, splitter->OutputPin(1)->GetProperty(L"NAME", &value));
  EXPECT_EQ(std::wstring(L"Commentary"), std::wstring(value));
  SysFreeString(value);
  EXPECT_EQ(S_OK, splitter->GetProperty(L"TITL", &value));
  EXPECT_EQ(std::wstring(L"Film"), std::wstring(value));
  SysFreeString(value);

  ITrackInfo* info = nullptr;
  ASSERT_EQ(S_OK, splitter->QueryInterface(__uuidof(ITrackInfo), reinterpret_cast<void**>(&info)));
  EXPECT_EQ(4u, info->GetTrackCount());
  TrackBasicInfo basic = {};
  // callerField must come back as it was set here: filling in the structure leaves it alone.
  basic.callerField = 0x1234;
  ASSERT_TRUE(info->GetTrackBasicInfo(3, &basic));
  EXPECT_EQ(0x1234, basic.callerField);
  EXPECT_EQ(17, basic.type);
  EXPECT_EQ(0, memcmp(basic.language, "kor", 4));
  EXPECT_FALSE(info->GetTrackTypeInfo(3, &basic));
  ASSERT_TRUE(info->GetTrackBasicInfo(0, &basic));
  EXPECT_EQ(0, memcmp(basic.language, "eng", 4));
  EXPECT_EQ(TRUE, basic.isDefault);
  TrackVideoInfo video = {};
  ASSERT_TRUE(info->GetTrackTypeInfo(0, &video));
  EXPECT_EQ(64u, video.pixelWidth);
  TrackAudioInfo audio = {};
  ASSERT_TRUE(info->GetTrackTypeInfo(2, &audio));
  EXPECT_EQ(44100.0f, audio.samplingFrequency);
  EXPECT_EQ(2u, audio.channels);
  // The index runs over the four pins, not the six tracks of the file, so 4 is already past the
  // end.
  EXPECT_FALSE(info->GetTrackBasicInfo(4, &basic));
  EXPECT_EQ(nullptr, info->GetTrackName(4));
  BSTR name = info->GetTrackName(0);
  // A track without a name gives an empty string, while an index out of range gives null.
  // SysStringLen is 0 for both, so the pointer is checked first.
  ASSERT_NE(nullptr, name);
  EXPECT_EQ(0u, SysStringLen(name));
  SysFreeString(name);
  BSTR codec = info->GetTrackCodecId(1);
  EXPECT_EQ(std::wstring(L"A_AC3"), std::wstring(codec));
  SysFreeString(codec);
  info->Release();
}

TEST_F(MatroskaGraph, FileWithoutPlayableTracksGivesNoPins) {
  FileSpec spec;
  // This codec yields no media type, so no pin is made and the open fails as a whole.
  spec.tracks = {Track(1, 1, "V_UNCOMPRESSED")};
  EXPECT_EQ(E_FAIL, Open(BuildFile(spec)));
  EXPECT_EQ(0u, splitter->OutputPinCount());
}

// Muxers leave CodecPrivate out of MPEG-2 video tracks: the sequence header opening the track's first
// frame makes the type then, and the frame itself still goes out whole.
TEST_F(MatroskaGraph, Mpeg2VideoWithoutCodecPrivateTakesTheSequenceHeaderOfItsFirstFrame) {
  // The pin's type must get these 12 bytes alone; `headed` goes on with the next start code (00 00
  // 01 B8), where the sequence header ends.
  const Bytes sequence = {0, 0, 1, 0xB3, 0x16, 0x01, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
  const Bytes headed = sequence + Bytes{0, 0, 1, 0xB8, 0, 8, 0, 0, 0, 0, 1, 0, 0, 0x0F, 0xFF, 0xF8};
  const Bytes bare = {0, 0, 1, 0, 0, 0x0F, 0xFF, 0xF8};
  FileSpec spec;
  spec.tracks = {Track(1, 2, "A_AC3", {}, AudioSettings(48000, 2)), Track(2, 1, "V_MPEG2", {}, VideoSettings(352, 288)),
                 Track(3, 1, "V_MPEG2", {}, VideoSettings(352, 288))};
  // The first frame of track 2 is only the third block, behind audio and a frame of track 3, so
  // the search has to go by track number and past the frames of other tracks.
  spec.clusters = {{0,
                    {SimpleBlockElement(1, 0, 0x80, Payload(6, 1)), SimpleBlockElement(3, 0, 0x80, bare),
                     SimpleBlockElement(2, 0, 0x80, headed), SimpleBlockElement(2, 40, 0, bare)}}};
  ASSERT_EQ(S_OK, Open(BuildFile(spec)));
  // The track without a sequence header anywhere in front gets no pin.
  ASSERT_EQ(2u, splitter->OutputPinCount());
  const CMediaType& type = splitter->OutputPin(1)->CurrentMediaType();
  EXPECT_EQ(MEDIASUBTYPE_MPEG2_VIDEO, type.subtype);
  ASSERT_EQ(FORMAT_MPEG2Video, type.formattype);
  const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(type.pbFormat);
  EXPECT_EQ(352, info->hdr.bmiHeader.biWidth);
  EXPECT_EQ(288, info->hdr.bmiHeader.biHeight);
  ASSERT_EQ(sequence.size(), info->cbSequenceHeader);
  EXPECT_EQ(0, memcmp(info->dwSequenceHeader, sequence.data(), sequence.size()));
  RunToEnd();
  std::vector<RecordedSample> v = sinks[1]->Samples();
  ASSERT_EQ(2u, v.size());
  EXPECT_EQ(headed, v[0].bytes);
  EXPECT_EQ(bare, v[1].bytes);
}

TEST_F(MatroskaGraph, LacedBlocksBecomeOneSamplePerFrameWithTimesAndFlags) {
  FileSpec spec;
  spec.tracks = {VideoTrack(1), Track(2, 2, "A_MPEG/L3", {}, AudioSettings(44100, 2)),
                 Track(3, 2, "A_AC3", {}, AudioSettings(48000, 2)), Track(4, 2, "A_AC3", {}, AudioSettings(48000, 2))};
  std::vector<Bytes> four = {Payload(10, 1), Payload(11, 2), Payload(12, 3), Payload(13, 4)};
  spec.clusters = {{0,
                    {SimpleBlockElement(1, 0, 0x80, Payload(5, 9)),
                     BlockGroupElement(2, 0, kXiphFlags, XiphLace(four), UInt(0x9B, 40)),
                     BlockGroupElement(3, 0, kEbmlFlags, EbmlLace(four), UInt(0x9B, 40)),
                     BlockGroupElement(4, 0, kFixedFlags, FixedLace({Payload(8, 1), Payload(8, 2)}), UInt(0x9B, 20)),
                     SimpleBlockElement(1, 40, 0x00, Payload(6, 9))}},
                   {100, {SimpleBlockElement(1, 0, 0x80, Payload(7, 9))}}};
  ASSERT_EQ(S_OK, Open(BuildFile(spec)));
  RunToEnd();

  for (int pin : {1, 2}) {
    std::vector<RecordedSample> s = sinks[size_t(pin)]->Samples();
    ASSERT_EQ(4u, s.size()) << pin;
    // The block's 40 ms are shared out evenly, 10 ms or 100,000 units a frame; only the first
    // frame of the lace carries the sync and discontinuity flags.
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(four[i], s[i].bytes) << pin << " " << i;
      EXPECT_EQ(REFERENCE_TIME(i) * 100000, s[i].start);
      EXPECT_EQ(REFERENCE_TIME(i + 1) * 100000, s[i].stop);
      EXPECT_EQ(i == 0, s[i].sync);
      EXPECT_EQ(i == 0, s[i].discontinuity);
    }
  }
  std::vector<RecordedSample> fixed = sinks[3]->Samples();
  ASSERT_EQ(2u, fixed.size());
  EXPECT_EQ(Payload(8, 2), fixed[1].bytes);
  EXPECT_EQ(100000, fixed[1].start);

  // Blocks without a duration end where the next block of the pin starts.
  std::vector<RecordedSample> v = sinks[0]->Samples();
  ASSERT_EQ(3u, v.size());
  EXPECT_EQ(0, v[0].start);
  EXPECT_EQ(400000, v[0].stop);
  EXPECT_TRUE(v[0].sync);
  EXPECT_FALSE(v[1].sync);
  EXPECT_EQ(400000, v[1].start);
  EXPECT_EQ(1000000, v[1].stop);
  EXPECT_EQ(1000000, v[2].start);
  EXPECT_EQ(1000001, v[2].stop);  // the last keeps start + 1: the track has no default duration
}

// Records and frame storage are reused once delivered: nothing of an earlier block may show in a later one.
TEST_F(MatroskaGraph, ReusedBlocksCarryOnlyTheirOwnBytesTimesAndFlags) {
  constexpr int kPairs = 300;
  FileSpec spec;
  spec.tracks = {VideoTrack(1)};
  ClusterSpec cluster{0, {}};
  std::vector<Bytes> payloads;
  // Lengths run from 1 to 200 and go up and down (149, 186, 23), so a long frame is often followed
  // by a shorter one, in which leftover bytes would show.
  for (int i = 0; i < 2 * kPairs; ++i) payloads.push_back(Payload(size_t(1 + (i * 37) % 200), BYTE(i)));
  // Blocks follow each other every 10 ms, the even ones non-key and the odd ones key. The
  // reference to another block (0xFB) is what makes the even ones non-key.
  for (int i = 0; i < kPairs; ++i) {
    // A non-key block with its own duration, then a key frame without one.
    cluster.blocks.push_back(
        BlockGroupElement(1, int16_t(i * 20), 0, payloads[size_t(2 * i)], UInt(0x9B, 7) + SInt(0xFB, -10)));
    cluster.blocks.push_back(SimpleBlockElement(1, int16_t(i * 20 + 10), 0x80, payloads[size_t(2 * i + 1)]));
  }
  spec.clusters = {cluster};
  ASSERT_EQ(S_OK, Open(BuildFile(spec)));
  RunToEnd();
  std::vector<RecordedSample> s = sinks[0]->Samples();
  ASSERT_EQ(size_t(2 * kPairs), s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    bool key = i % 2 == 1;
    REFERENCE_TIME start = REFERENCE_TIME(i) * 100000;
    EXPECT_EQ(payloads[i], s[i].bytes) << i;
    EXPECT_EQ(start, s[i].start) << i;
    // Even samples last their own 7 ms. A key frame ends at the next block 10 ms on, and the very
    // last one, with nothing after it, at start + 1.
    EXPECT_EQ(key ? start + (i + 1 < s.size() ? 100000 : 1) : start + 70000, s[i].stop) << i;
    EXPECT_EQ(key, s[i].sync) << i;
    EXPECT_EQ(i == 0, s[i].discontinuity) << i;
  }
}

TEST_F(MatroskaGraph, DefaultDurationEndsTheLastBlockAndSubtitlesEndAtTheirStart) {
  FileSpec spec;
  // A timecode unit is then 1,000 steps of 100 ns: the video block 400 units into the cluster
  // starts at 400,000, and the default duration of 40,000,000 ns adds another 400,000.
  spec.timecodeScale = 100000;  // 0.1 ms
  spec.tracks = {VideoTrack(1, UInt(0x23E383, 40000000)), Track(2, 17, "S_TEXT/UTF8")};
  spec.clusters = {
      {5000,
       {SimpleBlockElement(1, 0, 0x80, {1}), SimpleBlockElement(2, 100, 0x80, Text("hi")),
        BlockGroupElement(2, 200, 0, Text("there"), UInt(0x9B, 50)), SimpleBlockElement(1, 400, 0x80, {2})}}};
  ASSERT_EQ(S_OK, Open(BuildFile(spec)));
  RunToEnd();
  std::vector<RecordedSample> v = sinks[0]->Samples();
  ASSERT_EQ(2u, v.size());
  EXPECT_EQ(0, v[0].start);  // the first cluster's time is taken off
  EXPECT_EQ(400000, v[0].stop);
  EXPECT_EQ(400000, v[1].start);
  EXPECT_EQ(800000, v[1].stop);
  std::vector<RecordedSample> t = sinks[1]->Samples();
  ASSERT_GE(t.size(), 2u);
  const RecordedSample& hi = t[t.size() - 2];
  EXPECT_EQ(Text("hi"), hi.bytes);
  EXPECT_EQ(100000, hi.start);
  // Without a duration the text ends where it starts, although another block of the same pin
  // follows at 200 units; a video block would be stretched up to it.
  EXPECT_EQ(100000, hi.stop);
  EXPECT_EQ(200000, t.back().start);
  EXPECT_EQ(250000, t.back().stop);
}

// The decoder drops Opus's pre-skip: times come earlier by the codec delay (else by the pre-skip of the
// OpusHead), and the block with discard padding stops where its kept output ends.
TEST(MatroskaOpus, TimesComeEarlierByTheCodecDelayAndTheLastBlockStopsAtItsDiscardPadding) {
  // Pre-skip counts samples at 48 kHz: 312 / 48,000 is 6.5 ms, the same 65,000 units as the codec
  // delay in the first row.
  const Bytes head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0x38, 0x01, 0x80, 0xBB, 0, 0, 0, 0, 0};  // 312
  const struct {
    const char* what;
    Bytes delay;    // the track's CodecDelay element
    Bytes padding;  // the last block's DiscardPadding element
    // With padding, the last block starts at 40 ms and lasts 40, so `lastStop` is 800,000 - 65,000
    // - 135,000 = 600,000. A codec delay that is present but 0 wins over the pre-skip: 800,000 -
    // 50,000 = 750,000. Without padding the end is not worked out from the packet and stays at
    // start + 1, here 335,001.
    REFERENCE_TIME shift, lastStop;
  } cases[] = {
      {"codec delay", UInt(0x56AA, 6500000), SInt(0x75A2, 13500000), 65000, 600000},
      {"pre-skip alone", {}, SInt(0x75A2, 13500000), 65000, 600000},
      {"codec delay of 0", UInt(0x56AA, 0), SInt(0x75A2, 5000000), 0, 750000},
      {"no padding", UInt(0x56AA, 6500000), {}, 65000, 335001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FileSpec spec;
    spec.tracks = {Track(1, 2, "A_OPUS", head, AudioSettings(48000, 2) + c.delay)};
    // 20 ms packets (a CELT frame each), the last of two frames: 40 ms.
    spec.clusters = {{0,
                      {SimpleBlockElement(1, 0, 0x80, {0xF8, 1}), SimpleBlockElement(1, 20, 0x80, {0xF8, 2}),
                       BlockGroupElement(1, 40, 0, {0xF9, 3}, c.padding)}}};
    HRESULT hr = S_OK;
    CComPtr<TestMatroskaSplitter> splitter = new TestMatroskaSplitter(&hr);
    ASSERT_EQ(S_OK, splitter->Open(BuildFile(spec)));
    splitters::testing::SplitterGraph graph;
    ASSERT_EQ(S_OK, graph.Add(splitter));
    ASSERT_EQ(S_OK, graph.ConnectSinks());
    ASSERT_TRUE(graph.RunToEnd());
    const std::vector<RecordedSample> s = graph.Sinks()[0]->Samples();
    ASSERT_EQ(3u, s.size());
    for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(REFERENCE_TIME(i) * 200000 - c.shift, s[i].start) << i;
    EXPECT_EQ(c.lastStop, s[2].stop);
  }
}

// Ten clusters a second apart, each with four video blocks 250 ms apart, of which the first is the
// key frame, and an audio block beside each. Video frame f of cluster c has seed 4c + f, so a key
// frame's seed is four times its cluster index.
FileSpec SeekableFile(bool cues) {
  FileSpec spec;
  spec.cues = cues;
  spec.duration = 10000;
  spec.tracks = {VideoTrack(1), Track(2, 2, "A_AC3", {}, AudioSettings(48000, 2))};
  for (int c = 0; c < 10; ++c) {
    ClusterSpec cluster{uint64_t(c) * 1000, {}};
    for (int f = 0; f < 4; ++f) {
      cluster.blocks.push_back(
          SimpleBlockElement(1, int16_t(f * 250), f == 0 ? 0x80 : 0x00, Payload(20, BYTE(c * 4 + f))));
      cluster.blocks.push_back(SimpleBlockElement(2, int16_t(f * 250), 0x80, Payload(8, BYTE(c))));
    }
    spec.clusters.push_back(cluster);
  }
  return spec;
}

class MatroskaSeeking : public MatroskaGraph, public ::testing::WithParamInterface<bool> {};

TEST_P(MatroskaSeeking, SeekStartsAtTheKeyFrameBeforeTheTarget) {
  ASSERT_EQ(S_OK, Open(BuildFile(SeekableFile(GetParam()))));
  RunToEnd();
  EXPECT_EQ(40u, sinks[0]->Samples().size());
  UINT count = 0;
  EXPECT_EQ(S_OK, splitter->CountKeyFrames(&count));
  EXPECT_EQ(10u, count);
  REFERENCE_TIME times[3] = {};
  UINT two = 2;
  EXPECT_EQ(S_OK, splitter->GetKeyFrameTimes(&TIME_FORMAT_MEDIA_TIME, times, &two));
  EXPECT_EQ(2u, two);
  EXPECT_EQ(10000000, times[1]);
  EXPECT_EQ(E_INVALIDARG, splitter->GetKeyFrameTimes(&TIME_FORMAT_FRAME, times, &two));

  // 2.5 s lies between the key frames at 2 s and 3 s: sending starts at 2 s, which leaves 8
  // clusters of 4 frames. Times count from the target, so the first sample is at -0.5 s and marked
  // as preroll.
  Seek(25000000);
  std::vector<RecordedSample> v = sinks[0]->Samples();
  ASSERT_EQ(32u, v.size());
  EXPECT_EQ(Payload(20, 8), v[0].bytes);  // key frame of the cluster at 2 s
  EXPECT_EQ(20000000 - 25000000, v[0].start);
  EXPECT_TRUE(v[0].sync);
  EXPECT_TRUE(v[0].discontinuity);
  EXPECT_TRUE(v[0].preroll);
  EXPECT_FALSE(v[1].sync);

  Seek(1);
  EXPECT_EQ(40u, sinks[0]->Samples().size());
}

INSTANTIATE_TEST_SUITE_P(CuesPresentAndAbsent, MatroskaSeeking, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WithCues" : "WithoutCues");
                         });

TEST_F(MatroskaGraph, ClustersOfUnknownSizeEndAtTheNextCluster) {
  FileSpec spec = SeekableFile(false);
  // Without a size a cluster ends only where the next one is recognised; there are no cues either,
  // so the key frame count and the seek both depend on finding those ends.
  spec.unknownClusterSizes = true;
  ASSERT_EQ(S_OK, Open(BuildFile(spec)));
  RunToEnd();
  EXPECT_EQ(40u, sinks[0]->Samples().size());
  EXPECT_EQ(40u, sinks[1]->Samples().size());
  UINT count = 0;
  EXPECT_EQ(S_OK, splitter->CountKeyFrames(&count));
  EXPECT_EQ(10u, count);
  Seek(75000000);
  std::vector<RecordedSample> v = sinks[0]->Samples();
  ASSERT_EQ(12u, v.size());
  EXPECT_EQ(Payload(20, 28), v[0].bytes);
}

TEST_F(MatroskaGraph, TruncatedFilePlaysUpToTheCut) {
  FileLayout layout;
  Bytes file = BuildFile(SeekableFile(false), &layout);
  file.resize(size_t(layout.clusterOffsets[3] + 40));  // a few blocks into the fourth cluster
  ASSERT_EQ(S_OK, Open(file));
  RunToEnd();
  std::vector<RecordedSample> v = sinks[0]->Samples();
  // Three whole clusters give 12 frames, and the cut leaves the fourth with one or two more.
  // Whatever comes out has to be complete and in order, which the seeds check.
  ASSERT_GE(v.size(), 13u);
  ASSERT_LE(v.size(), 14u);
  for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(Payload(20, BYTE(i)), v[i].bytes);
}

TEST_F(MatroskaGraph, GarbageBetweenClustersIsSkipped) {
  FileSpec spec = SeekableFile(false);
  spec.clusters.resize(3);
  FileLayout layout;
  Bytes file = BuildFile(spec, &layout);
  // Damage the second cluster's header: its blocks are lost, the third is found again.
  file[size_t(layout.clusterOffsets[1])] = 0x00;
  ASSERT_EQ(S_OK, Open(file));
  RunToEnd();
  std::vector<RecordedSample> v = sinks[0]->Samples();
  ASSERT_EQ(8u, v.size());
  EXPECT_EQ(Payload(20, 8), v[4].bytes);
}

TEST_F(MatroskaGraph, DurationChaptersAndAttachments) {
  FileSpec spec;
  spec.duration = 1234.9;
  spec.tracks = {VideoTrack(1)};
  Bytes display = [](const char* text,
                     const char* language) { return Element(0x80, String(0x85, text) + String(0x437C, language)); }(
                      "Opening", "eng") +
                  Element(0x80, String(0x85, "Anfang") + String(0x437C, "ger"));
  // Two editions. GetChapterCount gives 2: the top chapters of the first edition, without the one
  // nested in UID 12 and without the second edition.
  spec.chapters = Element(
      0x1043A770,
      Element(0x45B9, Concat({Element(0xB6, Concat({UInt(0x73C4, 11), UInt(0x91, 0), display})),
                              Element(0xB6, Concat({UInt(0x73C4, 12), UInt(0x91, 60000000000ull),
                                                    Element(0x80, String(0x85, "Ende") + String(0x437C, "ger")),
                                                    Element(0xB6, UInt(0x73C4, 13) + UInt(0x91, 70000000000ull))}))})) +
          Element(0x45B9, Element(0xB6, UInt(0x73C4, 14) + UInt(0x91, 5))));
  spec.attachments = Element(
      0x1941A469, Element(0x61A7, Concat({String(0x466E, "cover.jpg"), String(0x4660, "image/jpeg"),
                                          Element(0x465C, Payload(100, 3))})) +
                      Element(0x61A7, Concat({String(0x466E, "font.ttf"), String(0x4660, "application/x-truetype-font"),
                                              Element(0x465C, Payload(50, 1))})));
  spec.clusters = {{0, {SimpleBlockElement(1, 0, 0x80, {1})}}};
  ASSERT_EQ(S_OK, Open(BuildFile(spec)));

  REFERENCE_TIME duration = 0;
  EXPECT_EQ(S_OK, splitter->GetDuration(&duration));
  EXPECT_EQ(12340000, duration);  // whole timecode units: 1234 ms
  REFERENCE_TIME current = 0, stop = 0;
  // The stop position keeps the fraction that GetDuration cuts off: 1234.9 ms is 12,349,000.
  EXPECT_EQ(S_OK, splitter->GetPositions(&current, &stop));
  EXPECT_EQ(12349000, stop);

  ASSERT_EQ(2u, splitter->GetChapterCount());
  REFERENCE_TIME start = -1;
  BSTR name = nullptr;
  EXPECT_EQ(S_OK, splitter->GetChapter(0, &start, &name));
  EXPECT_EQ(0, start);
  EXPECT_EQ(std::wstring(L"Opening"), std::wstring(name));  // the test locale's language has no display
  SysFreeString(name);
  EXPECT_EQ(S_OK, splitter->GetChapter(1, &start, &name));
  EXPECT_EQ(600000000, start);
  EXPECT_EQ(std::wstring(L"Ende"), std::wstring(name));
  SysFreeString(name);
  EXPECT_EQ(2u, splitter->GetResourceCount());
}

TEST_F(MatroskaGraph, VorbisHeadersComeFirstOnTheVorbisType) {
  Bytes priv = {2, 3, 2, 'a', 'b', 'c', 'd', 'e', 'f', 'g'};
  FileSpec spec;
  spec.tracks = {Track(1, 2, "A_VORBIS", priv, AudioSettings(44100, 2))};
  spec.clusters = {{0, {SimpleBlockElement(1, 0, 0x80, Payload(9, 1))}}};
  // The splitter offers two types for this private data. The 1 has the pin end up on the second,
  // whose format block does not hold the headers, so they must arrive as samples ahead of the
  // first block.
  ASSERT_EQ(S_OK, Open(BuildFile(spec), 1));
  ASSERT_EQ(kVorbisSubtype, splitter->OutputPin(0)->CurrentMediaType().subtype);
  RunToEnd();
  std::vector<RecordedSample> s = sinks[0]->Samples();
  ASSERT_EQ(4u, s.size());
  EXPECT_EQ(Text("abc"), s[0].bytes);
  EXPECT_EQ(Text("de"), s[1].bytes);
  EXPECT_EQ(Text("fg"), s[2].bytes);
  EXPECT_EQ(Payload(9, 1), s[3].bytes);
}

TEST_F(MatroskaGraph, CompressedTrackIsInflated) {
  Bytes frame = Payload(300, 4);
  // Cuts off the bytes 4, 5 and 6, which the encoding below lists as the settings of algorithm 3;
  // delivery has to put them back. The encoding names neither scope nor type, so the defaults must
  // make it a compression of frames.
  Bytes stripped(frame.begin() + 3, frame.end());
  FileSpec spec;
  spec.tracks = {
      Track(1, 2, "A_AC3", {},
            AudioSettings(48000, 2) +
                Element(0x6D80, Element(0x6240, Element(0x5034, UInt(0x4254, 3) + Element(0x4255, {4, 5, 6})))))};
  spec.clusters = {{0, {SimpleBlockElement(1, 0, 0x80, stripped)}}};
  ASSERT_EQ(S_OK, Open(BuildFile(spec)));
  RunToEnd();
  std::vector<RecordedSample> s = sinks[0]->Samples();
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ(frame, s[0].bytes);
}

}  // namespace

namespace {

TEST(MatroskaHostileFiles, CorruptedBytesGiveAFailedOpenOrEveryStreamEnded) {
  FileSpec spec = SeekableFile(true);
  spec.tracks.push_back(Track(3, 2, "A_VORBIS", {2, 3, 2, 'a', 'b', 'c', 'd', 'e', 'f', 'g'}, AudioSettings(8000, 1)));
  // The laced blocks give the mutations size fields to damage: the Xiph size of 300 takes two
  // bytes (255 + 45), and the EBML lace steps down from 30 to 20, a negative difference.
  spec.clusters[1].blocks.push_back(
      BlockGroupElement(2, 10, kXiphFlags, XiphLace({Payload(300, 1), Payload(3, 2)}), UInt(0x9B, 5)));
  spec.clusters[2].blocks.push_back(
      BlockGroupElement(2, 10, kEbmlFlags, EbmlLace({Payload(30, 1), Payload(20, 2), Payload(3, 2)})));
  EXPECT_TRUE(splitters::testing::EveryMutationEnds(BuildFile(spec),
                                                    splitters::testing::OpenerFor<CMatroskaSplitterFilter>(), 300));
}

}  // namespace
