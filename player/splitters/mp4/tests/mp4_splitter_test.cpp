// The MP4 splitter on files written in memory (mp4_file_writer.h): which
// tracks get pins and how they are named, timed text as SSA lines with the
// plain-text twin, one-byte sound samples and PCM frames in blocks, seeking by sync samples,
// chapters and metadata, and tables that point past the end of the file.
#include <gtest/gtest.h>

#include <splitters/mp4/mp4_splitter.h>

#include "mp4_file_writer.h"

#include <app/core/diagnostics.h>
#include <dsutil/media_guids.h>
#include <dsutil/video_rotation.h>
#include <splitters/testing/splitter_graph.h>

#include <mmreg.h>

namespace {

using namespace mp4test;
using namespace splitters::testing;

using Splitter = MemoryOpened<CMP4SplitterFilter>;

CComPtr<Splitter> Opened(const Bytes& file, HRESULT* result = nullptr) {
  HRESULT hr = S_OK;
  CComPtr<Splitter> splitter = new Splitter(&hr);
  hr = splitter->Open(file);
  if (result) *result = hr;
  return splitter;
}

// What the first pin delivers when the file plays to its end through sinks; empty when it does not play.
std::vector<RecordedSample> FirstPinsSamples(const Bytes& file) {
  SplitterGraph graph;
  CComPtr<Splitter> s = Opened(file);
  if (graph.Add(s) != S_OK || graph.ConnectSinks() != S_OK || !graph.RunToEnd()) return {};
  return graph.Sink(0)->Samples();
}

std::wstring PinName(CBaseSplitterOutputPin* pin) {
  PIN_INFO info = {};
  pin->QueryPinInfo(&info);
  if (info.pFilter) info.pFilter->Release();
  return info.achName;
}

std::string AsText(const std::vector<BYTE>& bytes) { return std::string(bytes.begin(), bytes.end()); }

const Bytes kTextStsd = Stsd({Tx3gEntry(0, 0x10203080, "serif")});

TrackLayout TextTrack(std::vector<Bytes> samples, const char* language = "eng") {
  TrackLayout t{3, "text", kTextStsd, std::move(samples)};
  t.language = language;
  t.name = "Subs";
  return t;
}

TEST(Mp4Splitter, AHintTrackAloneGivesNoPins) {
  diag::ScopedCapture capture;
  HRESULT hr = S_OK;
  Opened(Mp4File({{1, "hint", Stsd({Box("rtp ", Zeros(8))}), {Bytes(4, 1)}}}), &hr);
  EXPECT_EQ(E_FAIL, hr);
  EXPECT_TRUE(capture.Has(L"mp4", L"no audio, video"));
  Opened(Box("ftyp", Text("isom")), &hr);
  EXPECT_EQ(E_FAIL, hr);
  EXPECT_TRUE(capture.Has(L"mp4", L"no readable movie"));
}

TEST(Mp4Splitter, PinNamesAndTheTextTracksPlainTwin) {
  HRESULT hr = S_OK;
  TrackLayout audio{1, "soun", Stsd({AudioEntry("sowt", 1, 16, 8000, {})}), {Bytes(4, 0)}};
  audio.name = "";
  CComPtr<Splitter> s = Opened(Mp4File({audio, TextTrack({TextSample("a")})}), &hr);
  ASSERT_EQ(S_OK, hr);
  ASSERT_EQ(3u, s->OutputPinCount());
  // "und" is not appended; a track without a name is numbered.
  EXPECT_EQ(L"Output 1", PinName(s->OutputPin(0)));
  EXPECT_EQ(L"Subs (eng)", PinName(s->OutputPin(1)));
  EXPECT_EQ(L"Subs (eng) (plain text)", PinName(s->OutputPin(2)));
  EXPECT_EQ(s->OutputPin(1), s->FindPinByTrack(3));
  EXPECT_EQ(s->OutputPin(2), s->FindPinByTrack(3 ^ CMP4SplitterFilter::kPlainTextTwin));
  const CMediaType& ssa = s->OutputPin(1)->OfferedTypes().at(0);
  EXPECT_EQ(dsguid::SubtypeSsaScript, ssa.subtype);
  const std::string header(reinterpret_cast<const char*>(ssa.Format()) + 520, ssa.FormatLength() - 520);
  EXPECT_NE(std::string::npos, header.find("PlayResX: 640\nPlayResY: 480\n"));
  const CMediaType& plain = s->OutputPin(2)->OfferedTypes().at(0);
  EXPECT_EQ(dsguid::SubtypeUtf8, plain.subtype);
  ASSERT_EQ(520u, plain.FormatLength());
  auto* info = reinterpret_cast<const SubtitleInfoBlock*>(plain.Format());
  EXPECT_STREQ("eng", info->IsoLang);
  EXPECT_STREQ(L"Subs (plain text)", info->TrackName);
  CComBSTR name;
  ASSERT_EQ(S_OK, s->OutputPin(2)->GetProperty(L"NAME", &name));
  EXPECT_STREQ(L"Subs (plain text)", name);
}

TEST(Mp4Splitter, TheVideoPinNamesItsTracksRightAngleTurn) {
  constexpr int32_t k1 = 0x10000;
  const struct {
    TkhdMatrix matrix;
    const wchar_t* rotation;  // null: no property
    int degrees;               // what the decoder reads of the pin
  } cases[] = {
      {kIdentityMatrix, nullptr, 0},
      {{0, k1, 0, -k1, 0, 0}, L"90", 90},
      {{-k1, 0, 0, 0, -k1, 0}, L"180", 180},
      {{0, -k1, 0, k1, 0, 0}, L"270", 270},
      {{k1, 0, 0, k1 / 2, k1, 0}, nullptr, 0},
  };
  for (const auto& c : cases) {
    TrackLayout video{1, "vide", Stsd({VisualEntry("SVQ3", 16, 16, {})}), {Bytes(3, 1)}};
    video.tkhd = Tkhd(1, 0, 0, 16 << 16, 16 << 16, c.matrix);
    // An audio track's matrix turns nothing.
    TrackLayout audio{2, "soun", Stsd({AudioEntry("sowt", 1, 16, 8000, {})}), {Bytes(4, 0)}};
    audio.tkhd = Tkhd(2, 0, 0, 0, 0, {0, k1, 0, -k1, 0, 0});
    CComPtr<Splitter> s = Opened(Mp4File({video, audio}));
    ASSERT_EQ(2u, s->OutputPinCount());
    CComBSTR rotation;
    const HRESULT hr = s->OutputPin(0)->GetProperty(kVideoRotationProperty, &rotation);
    if (c.rotation) {
      ASSERT_EQ(S_OK, hr) << c.rotation;
      EXPECT_STREQ(c.rotation, rotation);
    } else {
      EXPECT_NE(S_OK, hr);
    }
    EXPECT_EQ(c.degrees, ReadPinVideoRotation(s->OutputPin(0)));
    CComBSTR none;
    EXPECT_NE(S_OK, s->OutputPin(1)->GetProperty(kVideoRotationProperty, &none));
  }
}

TEST(Mp4Splitter, TwoTracksUnderOneIdGiveOnePin) {
  // Each pin has one cursor under its id: a second track with the id would have a pin it never feeds.
  const Bytes stsd = Stsd({VisualEntry("SVQ3", 16, 16, {})});
  CComPtr<Splitter> s = Opened(Mp4File({{5, "vide", stsd, {Bytes(3, 1)}}, {5, "vide", stsd, {Bytes(3, 2)}}}));
  ASSERT_EQ(1u, s->OutputPinCount());
}

TEST(Mp4Splitter, TracksBeyondAHundredGetNoPins) {
  diag::ScopedCapture capture;
  std::vector<TrackLayout> tracks;
  const Bytes stsd = Stsd({AudioEntry("sowt", 1, 16, 8000, {})});
  for (uint32_t id = 1; id <= 150; ++id) tracks.push_back({id, "soun", stsd, {Bytes(2, 0)}});
  HRESULT hr = E_FAIL;
  CComPtr<Splitter> s = Opened(Mp4File(tracks), &hr);
  ASSERT_EQ(S_OK, hr);
  EXPECT_EQ(100u, s->OutputPinCount());
  EXPECT_NE(nullptr, s->FindPinByTrack(100));
  EXPECT_EQ(nullptr, s->FindPinByTrack(101));
  EXPECT_TRUE(capture.Has(L"mp4", L"50 tracks beyond the first 100 are ignored"));
}

TEST(Mp4Splitter, TimedTextBecomesSsaLinesAndPlainText) {
  const Bytes styl = Box("styl", Cat({U16(1), U16(0), U16(1), U16(1), U8(1), U8(20), U32(0xFF0000FF)}));
  const Bytes utf16 = {0, 8, 0xFE, 0xFF, 0, 'A', 0, '\n', 0, 'B'};
  SplitterGraph graph;
  CComPtr<Splitter> s = Opened(Mp4File({TextTrack({TextSample("Hi", styl), TextSample(""), utf16})}));
  ASSERT_EQ(2u, s->OutputPinCount());
  ASSERT_EQ(S_OK, graph.Add(s));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  const std::string frame = "0,0,Text,,2,2,2,2,,{\\clip(0,0,640,480)}";
  const std::string opening =
      "{\\b0\\i0\\u0}{\\fs18}{\\1cffffff\\1a00}{\\fnTimes New Roman}{\\an2}{\\2cffffff\\2a00}";
  const std::string background =
      "0,-1,Text,,0,0,0,0,,{\\an7\\pos(0,0)\\1c302010\\1a7f\\bord0\\shad0}{\\p1}m 0 0 l 640 0 l 640 480 l 0 480 {\\p0}";
  const std::vector<RecordedSample> lines = graph.Sink(0)->Samples();
  // The sample holding only its length goes out without payload, which the pin does not deliver.
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ(background, AsText(lines[0].bytes));
  EXPECT_EQ(frame + opening + "{\\1c0000ff\\1a00}{\\fs20}{\\b1\\i0\\u0}H{\\1cffffff\\1a00}{\\fs18}{\\b0\\i0\\u0}i",
            AsText(lines[1].bytes));
  EXPECT_EQ(lines[0].start, lines[1].start);
  EXPECT_EQ(background, AsText(lines[2].bytes));
  EXPECT_EQ(200 * 10000, lines[2].start);
  EXPECT_EQ(frame + opening + "\xEF\xBB\xBF" "A\\NB", AsText(lines[3].bytes));
  const std::vector<RecordedSample> plain = graph.Sink(1)->Samples();
  ASSERT_EQ(2u, plain.size());
  EXPECT_EQ("Hi", AsText(plain[0].bytes));
  EXPECT_EQ("\xEF\xBB\xBF" "A\nB", AsText(plain[1].bytes));
  EXPECT_EQ(lines[3].stop, plain[1].stop);
}

TEST(Mp4Splitter, OneByteSoundSamplesGoOutInBlocks) {
  // 8-bit mono: the format's alignment is 1, so blocks of 1200 bytes.
  TrackLayout pcm{1, "soun", Stsd({AudioEntry("raw ", 1, 8, 8000, {})}), std::vector<Bytes>(3000, Bytes{7})};
  pcm.timeScale = 8000, pcm.delta = 1;
  const std::vector<RecordedSample> blocks = FirstPinsSamples(Mp4File({pcm}));
  ASSERT_EQ(3u, blocks.size());
  EXPECT_EQ(1200u, blocks[0].bytes.size());
  EXPECT_EQ(600u, blocks[2].bytes.size());
  EXPECT_EQ(1500000, blocks[1].start);
  EXPECT_EQ(3000000, blocks[1].stop);
}

TEST(Mp4Splitter, PcmStoredAFrameASampleGoesOutInPacketsOfFiftyMilliseconds) {
  for (const char* code : {"sowt", "twos", "in24"}) {
    SCOPED_TRACE(code);
    // Stereo at 8 kHz, 1000 frames, each frame's bytes its index: packets of 400, 400 and 200 frames.
    const size_t frameBytes = strcmp(code, "in24") == 0 ? 6 : 4;
    std::vector<Bytes> frames;
    for (size_t i = 0; i < 1000; ++i) frames.push_back(Bytes(frameBytes, BYTE(i)));
    TrackLayout pcm{1, "soun", Stsd({AudioEntry(code, 2, WORD(frameBytes * 4), 8000, {})}), frames};
    pcm.timeScale = 8000, pcm.delta = 1;
    const std::vector<RecordedSample> packets = FirstPinsSamples(Mp4File({pcm}));
    ASSERT_EQ(3u, packets.size());
    Bytes joined;
    for (const RecordedSample& p : packets) joined.insert(joined.end(), p.bytes.begin(), p.bytes.end());
    Bytes expected;
    for (const Bytes& f : frames) expected.insert(expected.end(), f.begin(), f.end());
    EXPECT_EQ(expected, joined);
    EXPECT_EQ(400 * frameBytes, packets[0].bytes.size());
    EXPECT_EQ(500000, packets[1].start);
    EXPECT_EQ(1000000, packets[1].stop);
    EXPECT_EQ(1250000, packets[2].stop);
  }
}

// Eight video samples of 100 ms whose first byte is their index; sync samples 1 and 5.
Bytes EightFrames(const std::vector<std::pair<uint64_t, int64_t>>& edits = {},
                  const std::vector<std::pair<uint32_t, int32_t>>& compositionOffsets = {}) {
  std::vector<Bytes> frames;
  for (BYTE i = 0; i < 8; ++i) frames.push_back(Bytes{i, 0, 0});
  TrackLayout video{1, "vide", Stsd({VisualEntry("SVQ3", 16, 16, {})}), frames};
  video.sync = {5, 1};
  video.edits = edits;
  video.compositionOffsets = compositionOffsets;
  return Mp4File({video});
}

TEST(Mp4Splitter, SeeksStartAtTheSyncSampleBeforeAndPastTheEndFromTheStart) {
  SplitterGraph graph;
  CComPtr<Splitter> s = Opened(EightFrames());
  ASSERT_EQ(S_OK, graph.Add(s));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  const struct {
    REFERENCE_TIME target;
    BYTE first;
    size_t count;
  } seeks[] = {{6500000, 4, 4}, {3500000, 0, 8}, {4000000, 4, 4}, {5000000, 4, 4}, {9000000, 0, 8}};
  for (const auto& c : seeks) {
    ASSERT_TRUE(graph.SeekToEnd(c.target)) << c.target;
    const std::vector<RecordedSample> after = graph.Sink(0)->Samples();
    ASSERT_EQ(c.count, after.size()) << c.target;
    EXPECT_EQ(c.first, after[0].bytes.at(0)) << c.target;
    EXPECT_TRUE(after[0].sync);
    EXPECT_FALSE(after[1].sync);
  }
  UINT count = 0;
  ASSERT_EQ(S_OK, s->CountKeyFrames(&count));
  EXPECT_EQ(2u, count);
  REFERENCE_TIME times[2];
  count = 1;  // room for one
  ASSERT_EQ(S_OK, s->GetKeyFrameTimes(&TIME_FORMAT_MEDIA_TIME, times, &count));
  EXPECT_EQ(1u, count);
  EXPECT_EQ(0, times[0]);
}

TEST(Mp4Splitter, TheEditListMovesPacketsSeeksAndKeyFramesAlike) {
  // 500 ms of nothing, then the media from 100 ms: sample i is shown at 400 + 100 i ms.
  SplitterGraph graph;
  CComPtr<Splitter> s = Opened(EightFrames({{500, -1}, {700, 100}}));
  LONGLONG duration = 0;
  ASSERT_EQ(S_OK, s->GetDuration(&duration));
  EXPECT_EQ(12000000, duration);
  ASSERT_EQ(S_OK, graph.Add(s));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  const std::vector<RecordedSample> all = graph.Sink(0)->Samples();
  ASSERT_EQ(8u, all.size());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(REFERENCE_TIME(400 + 100 * i) * 10000, all[i].start) << i;
  REFERENCE_TIME times[2] = {};
  UINT count = 2;
  ASSERT_EQ(S_OK, s->GetKeyFrameTimes(&TIME_FORMAT_MEDIA_TIME, times, &count));
  EXPECT_EQ(all[0].start, times[0]);
  EXPECT_EQ(all[4].start, times[1]);
  // Sample 4 is shown from 800 ms: a seek to 850 starts there, one to 750 at sample 0.
  ASSERT_TRUE(graph.SeekToEnd(8500000));
  ASSERT_EQ(4u, graph.Sink(0)->Samples().size());
  EXPECT_EQ(-500000, graph.Sink(0)->Samples()[0].start);
  ASSERT_TRUE(graph.SeekToEnd(7500000));
  EXPECT_EQ(8u, graph.Sink(0)->Samples().size());
}

TEST(Mp4Splitter, AnEditListThatEndsBeforeTheLastSampleEndsTheTrackThere) {
  // Decoding order I P B B P B B P: shown at 0, 300, 100, 200, 600, 400, 500, 700 ms after the edit's start.
  const std::vector<std::pair<uint32_t, int32_t>> reordered = {{1, 100}, {1, 300}, {2, 0}, {1, 300}, {2, 0}, {1, 100}};
  const struct {
    const char* what;
    std::vector<std::pair<uint64_t, int64_t>> edits;
    std::vector<std::pair<uint32_t, int32_t>> offsets;
    size_t count;
    REFERENCE_TIME lastStop;
  } cases[] = {
      {"300 ms from the start", {{300, 0}}, {}, 3, 3000000},
      {"an empty 500 ms, then 250 ms from 100 ms", {{500, -1}, {250, 100}}, {}, 4, 7500000},
      {"a cut inside a frame", {{250, 0}}, {}, 3, 2500000},
      // The picture shown at 400 ms needs the one shown at 600 ms, which is decoded before it.
      {"reordered pictures", {{450, 100}}, reordered, 6, 4500000},
  };
  for (const auto& c : cases) {
    SplitterGraph graph;
    CComPtr<Splitter> s = Opened(EightFrames(c.edits, c.offsets));
    ASSERT_EQ(S_OK, graph.Add(s)) << c.what;
    ASSERT_EQ(S_OK, graph.ConnectSinks()) << c.what;
    ASSERT_TRUE(graph.RunToEnd()) << c.what;
    const std::vector<RecordedSample> all = graph.Sink(0)->Samples();
    ASSERT_EQ(c.count, all.size()) << c.what;
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(BYTE(i), all[i].bytes.at(0)) << c.what;
    EXPECT_EQ(c.lastStop, all.back().stop) << c.what;
  }
}

TEST(Mp4Splitter, AnEditListEndRoundedToTheMoviesUnitsCutsNothingOffTheLastSample) {
  // 50 sound frames of 960 at 48 kHz after a pre-roll of 312: 993.5 ms shown, which the edit list (in
  // milliseconds) rounds down to 993. An edit that ends a whole unit earlier does cut.
  const struct {
    uint64_t editMs;
    size_t count;
    REFERENCE_TIME lastStop;
  } cases[] = {{993, 50, 9935000}, {994, 50, 9935000}, {900, 46, 9000000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.editMs);
    TrackLayout sound{1, "soun", Stsd({AudioEntry(".mp3", 2, 16, 48000, {})}), std::vector<Bytes>(50, Bytes(4, 1))};
    sound.timeScale = 48000, sound.delta = 960;
    sound.edits = {{c.editMs, 312}};
    const std::vector<RecordedSample> packets = FirstPinsSamples(Mp4File({sound}));
    ASSERT_EQ(c.count, packets.size());
    EXPECT_EQ(c.lastStop, packets.back().stop);
  }
}

TEST(Mp4Splitter, ChaptersAndTheTitleFromTheMetadata) {
  auto item = [](const char* tag, const Bytes& value) {
    return Box(tag, Box("data", Cat({U32(1), U32(0), value})));
  };
  const Bytes chpl = Box("chpl", Cat({U32(0x01000000), U32(0), U8(2), U64(30000000), U8(4), Text("Caf\xE9"), U64(0),
                                      U8(5), Text("Start")}));
  const Bytes ilst = Box("ilst", Cat({item("\xA9nam", Text("노래")), item("\xA9" "alb", Text("Album")),
                                      item("trkn", Cat({U16(0), U16(0), U16(0)})), item("\xA9" "day", Text("1999")),
                                      item("\xA9wrt", Text("Writer")), item("\xA9too", Text("Tool"))}));
  const Bytes udta = Cat({chpl, FullBox("meta", 0, Cat({Hdlr("mdir", ""), ilst}))});
  CComPtr<Splitter> s = Opened(Mp4File({{1, "vide", Stsd({VisualEntry("SVQ3", 16, 16, {})}), {Bytes(3, 0)}}}, udta));
  ASSERT_EQ(2u, s->GetChapterCount());
  REFERENCE_TIME start = -1;
  CComBSTR name;
  ASSERT_EQ(S_OK, s->GetChapter(1, &start, &name));
  EXPECT_EQ(30000000, start);
  EXPECT_STREQ(L"Café", name);
  CComBSTR title, author, tool;
  ASSERT_EQ(S_OK, s->GetProperty(L"TITL", &title));
  EXPECT_STREQ(L"Album - 노래 - 1999", title);  // track number 0 adds nothing
  ASSERT_EQ(S_OK, s->GetProperty(L"AUTH", &author));
  EXPECT_STREQ(L"Writer", author);
  ASSERT_EQ(S_OK, s->GetProperty(L"APPL", &tool));
  EXPECT_STREQ(L"Tool", tool);
}

// One chunk of 10 one-byte sound samples whose tables claim four billion, the time table as many:
// the samples run on over the movie box to the end of the file.
Bytes OneByteSamplesPastTheEnd(uint16_t channels, uint16_t bits, size_t trailingBytes) {
  TrackLayout pcm{1, "soun", Stsd({AudioEntry("raw ", channels, bits, 8000, {})}), {Bytes(10, 1)}};
  Bytes file = Cat({Mp4File({pcm}), Bytes(trailingBytes, 2)});
  const Bytes stsz = Cat({Text("stsz"), U32(0), U32(1), U32(0xFFFFFFFF)});
  const Bytes stts = Cat({Text("stts"), U32(0), U32(1), U32(0xFFFFFFFF), U32(1)});
  const Bytes stsc = Cat({Text("stsc"), U32(0), U32(1), U32(1), U32(0xFFFFFFFF)});
  for (const Bytes& patched : {stsz, stts, stsc}) {
    auto at = std::search(file.begin(), file.end(), patched.begin(), patched.begin() + 4);
    if (at == file.end()) return {};
    std::copy(patched.begin(), patched.end(), at);
  }
  return file;
}

size_t DeliveredBytes(const Bytes& file) {
  SplitterGraph graph;
  CComPtr<Splitter> s = Opened(file);
  if (graph.Add(s) != S_OK || graph.ConnectSinks() != S_OK || !graph.RunToEnd()) return 0;
  size_t bytes = 0;
  for (const RecordedSample& r : graph.Sink(0)->Samples()) bytes += r.bytes.size();
  return bytes;
}

TEST(Mp4Splitter, TablesThatPointPastTheEndOfTheFileEndTheTrack) {
  // The track ends where the file does instead of asking for each sample.
  const Bytes file = OneByteSamplesPastTheEnd(1, 8, 0);
  ASSERT_FALSE(file.empty());
  const size_t bytes = DeliveredBytes(file);
  EXPECT_GT(bytes, 0u);
  EXPECT_LT(bytes, file.size());
}

TEST(Mp4Splitter, OneByteSamplesInBlocksThatTheEndOfTheFileCutsGoOutOnce) {
  // Blocks of 2 and 4 bytes, the file ending at each place in the last block: a block cut short
  // by a failed read was read again from its start for ever.
  const size_t firstSample = 20 + 8;  // after the file type box and the media box's header
  for (uint16_t channels : {1, 2})
    for (size_t trailing = 0; trailing < 4; ++trailing) {
      const Bytes file = OneByteSamplesPastTheEnd(channels, 16, trailing);
      ASSERT_FALSE(file.empty());
      EXPECT_EQ(file.size() - firstSample, DeliveredBytes(file)) << channels << " channels, " << trailing;
    }
}

}  // namespace
