// The RealMedia splitter on ffmpeg's RealVideo 2 and AC-3 file
// (fixtures/make_fixtures.sh) against ffprobe's packets, with its index built
// at the start, seeking, the truncation sweep and the mutation loop; and on
// files written here: frames reassembled from fragments, index records of
// other versions, embedded subtitles whose counts claim more than the file
// holds, and streams whose type-specific data is too short.
#include <gtest/gtest.h>

#include <splitters/realmedia/realmedia_splitter.h>

#include "rm_writer.h"

#include <app/core/diagnostics.h>
#include <dsutil/media_guids.h>
#include <splitters/testing/damaged_files.h>
#include <splitters/testing/packet_dump.h>

#include <dvdmedia.h>
#include <mmreg.h>

#include <string>

namespace {

using namespace splitters::testing;
using namespace rm_test;

// RM_FIXTURE_DIR has to be a wide string without a closing backslash, since a std::wstring is
// built from it and the separator is added here.
std::wstring FixturePath(const wchar_t* name) { return std::wstring(RM_FIXTURE_DIR) + L"\\" + name; }

TEST(RealMediaRealFile, PlaysFfprobesPacketsBuildsItsIndexAndSeeks) {
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<CRealMediaSourceFilter> source = new CRealMediaSourceFilter(nullptr, &hr);
  ASSERT_EQ(S_OK, source->Load(FixturePath(L"rv20_ac3.rm").c_str(), nullptr));
  ASSERT_EQ(2u, source->OutputPinCount());
  const CMediaType& video = source->OutputPin(0)->OfferedTypes()[0];
  EXPECT_EQ(dsguid::FourccSubtype(MAKEFOURCC('R', 'V', '2', '0')), video.subtype);
  ASSERT_EQ(FORMAT_VideoInfo, video.formattype);
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(video.pbFormat);
  EXPECT_EQ(96, vih->bmiHeader.biWidth);
  EXPECT_EQ(64, vih->bmiHeader.biHeight);
  // In units of 100 ns: 1000000 is 0.1 s a frame, so 10 frames a second.
  EXPECT_EQ(1000000, vih->AvgTimePerFrame);
  // DNET is offered as AC-3 first, then as itself.
  const std::vector<CMediaType>& audio = source->OutputPin(1)->OfferedTypes();
  ASSERT_EQ(2u, audio.size());
  EXPECT_EQ(dsguid::FourccSubtype(0x2000), audio[0].subtype);
  EXPECT_EQ(dsguid::FourccSubtype(MAKEFOURCC('D', 'N', 'E', 'T')), audio[1].subtype);
  EXPECT_EQ(44100u, reinterpret_cast<const WAVEFORMATEX*>(audio[0].pbFormat)->nSamplesPerSec);
  CComBSTR title;
  ASSERT_EQ(S_OK, source->get_Title(&title));
  EXPECT_STREQ(L"Tiny", title);

  ASSERT_EQ(S_OK, graph.Add(source));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  EXPECT_TRUE(MatchesReference(DumpPackets(graph), FixturePath(L"rv20_ac3.rm.packets")));
  // The file has no index: the key frames of its video stream make one.
  UINT keys = 0;
  ASSERT_EQ(S_OK, source->CountKeyFrames(&keys));
  ASSERT_EQ(2u, keys);
  REFERENCE_TIME times[4] = {};
  // The count goes in as the room in the array and comes back as the number of times written, so
  // it is set to 4 again before the call and checked to be 2 after it.
  keys = 4;
  ASSERT_EQ(S_OK, source->GetKeyFrameTimes(&TIME_FORMAT_MEDIA_TIME, times, &keys));
  EXPECT_EQ(2u, keys);
  EXPECT_EQ(5000000, times[1]);

  // The target of 0.7 s lies between key frames, so delivery has to start at the one before it, at
  // 0.5 s. Times count from the segment's start, which makes the first one 5000000 - 7000000 =
  // -2000000, a negative time. At 0.1 s a frame the five samples are those from 0.5 to 0.9 s.
  ASSERT_TRUE(graph.SeekToEnd(7000000));
  const std::vector<RecordedSample> after = graph.Sink(0)->Samples();
  ASSERT_FALSE(after.empty());
  EXPECT_TRUE(after[0].sync);
  EXPECT_EQ(5000000 - 7000000, after[0].start);  // from the segment's start
  EXPECT_EQ(5u, after.size());
}

TEST(RealMediaRealFile, EveryCutEndsEveryStreamOrFailsTheOpen) {
  const Bytes file = ReadWholeFile(FixturePath(L"rv20_ac3.rm"));
  // An empty file would leave nothing to cut, and the sweep would then prove nothing.
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(EveryTruncationEnds(file, OpenerFor<CRealMediaSplitterFilter>(), 150, 400));
}

TEST(RealMediaRealFile, EveryMutationEndsEveryStreamOrFailsTheOpen) {
  const Bytes file = ReadWholeFile(FixturePath(L"rv20_ac3.rm"));
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(EveryMutationEnds(file, OpenerFor<CRealMediaSplitterFilter>(), 200));
}

// A complete file with one RV30 stream, number 0, of 64x48. The tail goes in right after the data
// chunk, which is where the tests put an index or a subtitle chunk.
Bytes VideoFile(const std::vector<DataPacket>& packets, const Bytes& tail = {}) {
  Bytes f = FileHeader();
  Put(f, Properties(1000, 1));
  Put(f, MediaProperties(0, "video/x-pn-realvideo", VideoHeader("RV30", 64, 48)));
  Put(f, Data(packets));
  Put(f, tail);
  return f;
}

// What one run gave: a list of samples for each sink and the key frames known afterwards. The
// defaults stand for a run that did not get that far; -1 keeps a first key frame that was not
// filled in apart from one at time 0.
struct Played {
  HRESULT open = E_FAIL;
  std::vector<std::vector<RecordedSample>> sinks;
  UINT keyFrames = 0;
  REFERENCE_TIME firstKeyFrame = -1;
};

// Opens the file from memory, connects a sink to its pins, plays to the end and copies the results
// out, because the graph and the splitter are gone when the function returns. The key frames are
// asked for after the run.
Played Play(const Bytes& file) {
  Played p;
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<MemoryOpened<CRealMediaSplitterFilter>> splitter = new MemoryOpened<CRealMediaSplitterFilter>(&hr);
  p.open = splitter->Open(file);
  if (FAILED(p.open)) return p;
  // A failure here leaves `open` as it was, successful, with no sinks. Callers therefore check the
  // number of sinks as well as `open` before they index into them.
  if (FAILED(graph.Add(splitter)) || FAILED(graph.ConnectSinks()) || !graph.RunToEnd()) return p;
  for (const auto& sink : graph.Sinks()) p.sinks.push_back(sink->Samples());
  splitter->CountKeyFrames(&p.keyFrames);
  // Room for a single time, as `firstKeyFrame` is one value and not an array.
  UINT one = 1;
  splitter->GetKeyFrameTimes(&TIME_FORMAT_MEDIA_TIME, &p.firstKeyFrame, &one);
  return p;
}

// Builds the sample expected for a frame: a byte with the number of pieces less one, then for each
// piece a little-endian 1 and its little-endian offset, 4 bytes each, then the frame's bytes.
// Offsets {0, 6} give 1, then the pairs (1, 0) and (1, 6): 17 bytes before the data. At least one
// offset is needed, as none would turn the first byte into 255.
Bytes Frame(std::initializer_list<uint32_t> offsets, const Bytes& bytes) {
  Bytes b = {BYTE(offsets.size() - 1)};
  for (uint32_t o : offsets) {
    for (uint32_t v : {1u, o})
      for (int i = 0; i < 4; ++i) b.push_back(BYTE(v >> (8 * i)));
  }
  Put(b, bytes);
  return b;
}

TEST(RealMediaVideo, AFirstKeyFrameCodingAnotherSizeAddsAVideoInfo2TypeFirst) {
  // RV40's picture header: 26 bits, then width code 1 (176) and height code 2 (144).
  const Bytes frame = {0x40, 0, 0, 0, 0, 0x0A};
  const struct {
    uint16_t w, h;
    size_t types;
  } cases[] = {{64, 48, 2}, {176, 144, 1}};
  for (const auto& c : cases) {
    Bytes f = FileHeader();
    Put(f, Properties(1000, 1));
    Put(f, MediaProperties(0, "video/x-pn-realvideo", VideoHeader("RV40", c.w, c.h)));
    // The first packet is no key frame, and its bytes read as a picture header would give codes 0
    // and 4. The size expected below comes out only if the probe passes it over and reads the
    // second packet.
    Put(f, Data({{0, 0, false, {0x40, 0, 1, 2, 3, 4}}, {0, 40, true, frame}}));
    HRESULT hr = S_OK;
    CComPtr<MemoryOpened<CRealMediaSplitterFilter>> splitter = new MemoryOpened<CRealMediaSplitterFilter>(&hr);
    ASSERT_EQ(S_OK, splitter->Open(f));
    const std::vector<CMediaType>& types = splitter->OutputPin(0)->OfferedTypes();
    ASSERT_EQ(c.types, types.size()) << c.w;
    // The stream header already states 176x144 here, so there is no second size and no further
    // type to look at.
    if (c.types == 1) continue;
    ASSERT_EQ(FORMAT_VideoInfo2, types[0].formattype);
    const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(types[0].pbFormat);
    EXPECT_EQ(176, vih2->bmiHeader.biWidth);
    EXPECT_EQ(144, vih2->bmiHeader.biHeight);
    // The aspect ratio keeps the 64x48 of the stream header, although the coded picture is
    // 176x144.
    EXPECT_EQ(64u, vih2->dwPictAspectRatioX);
    EXPECT_EQ(48u, vih2->dwPictAspectRatioY);
    EXPECT_EQ(FORMAT_VideoInfo, types[1].formattype);
  }
}

// Fragment takes a kind, the frame's full length, a position and the bytes. For kind 2, the end of
// a frame, the position counts back from the frame's end: length 10 and position 4 put the piece
// at offset 6. A frame is held until it is complete or a packet with another time arrives. Bytes
// that never came stay zero: the third frame of the second case has only its piece at 8 - 5 = 3,
// so it begins with three zeros.
TEST(RealMediaVideo, FramesAreReassembledFromTheirFragments) {
  const Bytes a = {1, 2, 3, 4, 5, 6}, b = {7, 8, 9, 10};
  const struct {
    const char* what;
    std::vector<DataPacket> packets;
    std::vector<Bytes> frames;
  } cases[] = {
      {"two packets of one frame", {{0, 40, true, Fragment(0, 10, 0, a)}, {0, 40, true, Fragment(2, 10, 4, b)}},
       {Frame({0, 6}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}},
      {"the end of one frame and the start of the next in one packet",
       {{0, 40, true, Fragment(0, 10, 0, a)},
        {0, 40, true, [&] {
           Bytes p = Fragment(2, 10, 4, b);
           Put(p, Fragment(0, 8, 0, {11, 12, 13}));
           return p;
         }()},
        {0, 80, false, Fragment(2, 8, 5, {14, 15, 16, 17, 18})}},
       {Frame({0, 6}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), Frame({0}, {11, 12, 13}),
        Frame({3}, {0, 0, 0, 14, 15, 16, 17, 18})}},
      {"a frame whose fragments stop is sent when another time comes",
       {{0, 40, true, Fragment(0, 10, 0, a)}, {0, 80, true, Fragment(2, 4, 4, b)}},
       {Frame({0}, a), Frame({0}, b)}},
      {"bytes past the frame's stated length are not taken",
       {{0, 40, true, Fragment(2, 3, 3, a)}}, {Frame({0}, {1, 2, 3})}},
  };
  for (const auto& c : cases) {
    const Played p = Play(VideoFile(c.packets));
    ASSERT_EQ(S_OK, p.open) << c.what;
    ASSERT_EQ(1u, p.sinks.size()) << c.what;
    std::vector<Bytes> got;
    for (const RecordedSample& s : p.sinks[0]) got.push_back(s.bytes);
    EXPECT_EQ(c.frames, got) << c.what;
  }
}

TEST(RealMediaAudio, AacPacketsAreSplitIntoTheirUnitsCutToThePacket) {
  auto units = [](std::initializer_list<uint16_t> sizes, size_t bytes) {
    Bytes p = {0, 0};
    for (uint16_t s : sizes) Be(p, s, 2);
    // The payload counts up from 0, so a unit's first byte tells where in the payload it was cut:
    // the second unit has to begin with 100.
    for (size_t i = 0; i < bytes; ++i) p.push_back(BYTE(i));
    return p;
  };
  // The length of an AAC frame of 1024 samples in units of 100 ns, rounded down: 10240000000 /
  // 44100 = 232199. The packet's time of 100 ms is 1000000, so the second unit is expected at
  // 1232199.
  const REFERENCE_TIME unit = 10240000000LL / 44100;
  const struct {
    const char* what;
    Bytes packet;
    std::vector<size_t> sizes;
  } cases[] = {{"two units of 100 bytes", units({100, 100}, 200), {100, 100}},
               {"a unit that claims more than the packet holds", units({100, 5000}, 150), {100, 50}}};
  for (const auto& c : cases) {
    Bytes f = FileHeader();
    Put(f, Properties(1000, 1));
    Put(f, MediaProperties(0, "audio/x-pn-realaudio", AudioHeader5("raac", 44100, 2, {2, 0x12, 0x10})));
    Put(f, Data({{0, 100, true, c.packet}}));
    const Played p = Play(f);
    ASSERT_EQ(S_OK, p.open) << c.what;
    ASSERT_EQ(1u, p.sinks.size()) << c.what;
    const std::vector<RecordedSample>& got = p.sinks[0];
    ASSERT_EQ(c.sizes.size(), got.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(c.sizes[i], got[i].bytes.size()) << c.what;
      EXPECT_EQ(1000000 + REFERENCE_TIME(i) * unit, got[i].start) << c.what;
    }
    EXPECT_EQ(BYTE(100), got[1].bytes[0]) << c.what;
  }
}

// Both packets are key frames, but the index lists only the second in a record of version 0. One
// key frame at 500 ms, or 5000000, therefore shows that the times came from the index and that the
// version 1 record was stepped over by its full length.
TEST(RealMediaIndex, RecordsOfOtherVersionsAreSkippedWhole) {
  const std::vector<DataPacket> packets = {{0, 0, true, {0x40, 0, 1}}, {0, 500, true, {0x40, 0, 2}}};
  Bytes index;
  // The index body starts with the number of records, the stream number and the offset of the next
  // index. Each record is then a version, a time in ms, a file offset and a packet number, 14
  // bytes in all.
  Be(index, 2, 4), Be(index, 0, 2), Be(index, 0, 4);
  // All ones, so that a value taken from this record by mistake, or a start in the middle of it,
  // would show in the result.
  Be(index, 1, 2), Be(index, 0xFFFFFFFF, 4), Be(index, 0xFFFFFFFF, 4), Be(index, 0xFFFFFFFF, 4);
  Be(index, 0, 2), Be(index, 500, 4), Be(index, 0, 4), Be(index, 1, 4);
  const Played p = Play(VideoFile(packets, Chunk("INDX", index)));
  ASSERT_EQ(S_OK, p.open);
  EXPECT_EQ(1u, p.keyFrames);
  EXPECT_EQ(5000000, p.firstKeyFrame);
}

TEST(RealMediaData, AChunkOfSizeZeroHoldsThePacketsToTheFileEndOrTheNextChunk) {
  // What a writer leaves that could not go back to fill in the size (and, mostly, the count).
  const std::vector<DataPacket> packets = {
      {0, 0, true, Fragment(0, 6, 0, {1, 2, 3})}, {0, 0, true, Fragment(2, 6, 3, {4, 5, 6})},
      {0, 40, false, {0x40, 0, 7}},             {0, 80, true, {0x40, 0, 8}}};
  Bytes index;
  Be(index, 1, 4), Be(index, 0, 2), Be(index, 0, 4);
  // The only record is for the packet at 80 ms, number 3 counted from 0. The packets themselves
  // have key frames at 0 and 80 ms, so the number of key frames tells an index that was used (1)
  // from one made by reading the packets (2).
  Be(index, 0, 2), Be(index, 80, 4), Be(index, 0, 4), Be(index, 3, 4);
  const struct {
    const char* what;
    uint32_t count;
    Bytes tail;
  } cases[] = {{"to the end of the file", 0, {}},
               {"up to an index chunk", 0, Chunk("INDX", index)},
               {"with its count written", 4, Chunk("INDX", index)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes f = FileHeader();
    Put(f, Properties(1000, 1));
    Put(f, MediaProperties(0, "video/x-pn-realvideo", VideoHeader("RV30", 64, 48)));
    // Where the data chunk begins. Its size is at offset 4, after the four-letter id, and its
    // packet count at offset 10, after a 2-byte version.
    const size_t data = f.size();
    Put(f, Data(packets));
    for (int i = 0; i < 4; ++i) f[data + 4 + i] = 0;              // the chunk's size
    // Big-endian: a count of 4 becomes the bytes 0, 0, 0, 4.
    for (int i = 0; i < 4; ++i) f[data + 10 + i] = BYTE(c.count >> (8 * (3 - i)));  // its packet count
    Put(f, c.tail);
    const Played p = Play(f);
    ASSERT_EQ(S_OK, p.open);
    ASSERT_EQ(1u, p.sinks.size());
    std::vector<Bytes> got;
    for (const RecordedSample& s : p.sinks[0]) got.push_back(s.bytes);
    EXPECT_EQ((std::vector<Bytes>{Frame({0, 3}, {1, 2, 3, 4, 5, 6}), Frame({0}, {7}), Frame({0}, {8})}), got);
    EXPECT_EQ(c.tail.empty() ? 2u : 1u, p.keyFrames);
  }
}

TEST(RealMediaSubtitles, EachFileIsSentAtTimeZeroCutToWhatTheChunkHolds) {
  // A record is a file name ended by a zero byte, the size as decimal digits ended by another, and
  // then the data. This one claims 100 bytes where the chunk holds 5, so 5 is the size expected in
  // the sample.
  Bytes sub;
  Put(sub, "a.srt");
  sub.push_back(0);
  Put(sub, "100");
  sub.push_back(0);
  Put(sub, "hello");
  const Played p = Play(VideoFile({{0, 0, true, {0x40, 0, 1}}}, Chunk(".SUB", sub)));
  ASSERT_EQ(S_OK, p.open);
  ASSERT_EQ(2u, p.sinks.size());
  ASSERT_EQ(1u, p.sinks[1].size());
  const RecordedSample& s = p.sinks[1][0];
  EXPECT_EQ(0, s.start);
  // The GAB2 layout: the tag and a zero byte, a 2-byte 2, the name's length, the name in UTF-16, a
  // 2-byte 4, the data's length and the data. "a.srt" with its closing zero is 6 characters, so 12
  // bytes.
  Bytes gab2 = {'G', 'A', 'B', '2', 0, 2, 0, 12, 0, 0, 0, 'a', 0, '.', 0, 's', 0, 'r', 0, 't', 0, 0, 0, 4, 0, 5, 0, 0, 0};
  Put(gab2, "hello");
  EXPECT_EQ(gab2, s.bytes);
}

// Hostile files: what a header claims must not make the splitter read, keep or make more than the file holds.

// Data chunks of one packet each that claim 2^32-1 packets: each ran on through all the chunks after it.
Bytes OverlappingDataChunks(uint32_t chunks) {
  Bytes f = FileHeader();
  Put(f, Properties(chunks, 1));
  Put(f, MediaProperties(0, "video/x-pn-realvideo", VideoHeader("RV30", 64, 48)));
  for (uint32_t i = 0; i < chunks; ++i) {
    Bytes body;
    Be(body, 0xFFFFFFFF, 4), Be(body, 0, 4);
    // Every packet is a key frame with a time of its own, so the key frame count also shows
    // whether a packet was met more than once. The data byte repeats after 256 chunks; the time
    // does not.
    Put(body, rm_test::Packet({0, i, true, {0x40, 0, BYTE(i)}}));
    Put(f, Chunk("DATA", body));
  }
  return f;
}

// Embedded subtitle records of 3 bytes each: every one became a subtitle and a pin.
Bytes ManySubtitleRecords(int records) {
  Bytes sub;
  // An empty name, the size "0" and no data: the shortest record that is still complete.
  for (int i = 0; i < records; ++i) sub.insert(sub.end(), {0, '0', 0});
  return VideoFile({{0, 0, true, {0x40, 0, 1}}}, Chunk(".SUB", sub));
}

// RealVideo 4 streams whose key frames never come, and many data chunks of another stream's packets:
// the coded-size probe read on for each stream after each chunk.
Bytes ProbeForEveryStreamAndChunk(int streams, int chunks) {
  Bytes f = FileHeader();
  Put(f, Properties(1000, uint16_t(streams + 1)));
  for (int s = 0; s < streams; ++s) Put(f, MediaProperties(uint16_t(s), "video/x-pn-realvideo", VideoHeader("RV40", 64, 48)));
  Put(f, MediaProperties(99, "video/x-pn-realvideo", VideoHeader("RV30", 64, 48)));
  Bytes frame(1000, 0x55);
  // Marks the packet as holding a whole frame.
  frame[0] = 0x40;
  // The packets are key frames, but of stream 99, so a search for a key frame of any of the other
  // streams finds none however far it reads.
  for (int c = 0; c < chunks; ++c) Put(f, Data({{99, uint32_t(c), true, frame}}));
  return f;
}

TEST(RealMediaHostileFiles, ClaimsAreBoundedByTheFile) {
  // The cases are independent: each is checked whatever the one before it did.
  const Played overlapping = Play(OverlappingDataChunks(3000));
  EXPECT_EQ(S_OK, overlapping.open);
  EXPECT_EQ(1u, overlapping.sinks.size());
  // The checks above let the test go on after a failure, so an empty list has to be kept from
  // being indexed.
  if (!overlapping.sinks.empty()) {
    EXPECT_EQ(3000u, overlapping.sinks[0].size());  // each packet once
  }
  EXPECT_EQ(3000u, overlapping.keyFrames);

  diag::ScopedCapture capture;
  const Played subtitles = Play(ManySubtitleRecords(300));
  EXPECT_EQ(S_OK, subtitles.open);
  EXPECT_EQ(100u, subtitles.sinks.size());  // the video and 99 subtitle files
  EXPECT_TRUE(capture.Has(L"realmedia", L"embedded subtitle files after the first"));

  const Bytes probed = ProbeForEveryStreamAndChunk(16, 1000);
  MemoryReader* reader = new MemoryReader(probed);
  HRESULT hr = S_OK;
  CComPtr<MemoryOpened<CRealMediaSplitterFilter>> splitter = new MemoryOpened<CRealMediaSplitterFilter>(&hr);
  EXPECT_EQ(S_OK, splitter->Open(reader));
  // Only opening is measured, as nothing is played. The file is about 1 MB; a full read for each
  // of the 16 streams would come to about 16 times its size, far over the limit of twice.
  EXPECT_LT(reader->BytesRead(), 2 * LONGLONG(probed.size()));
  // The test holds its own reference so that it can still ask the reader for its count. The checks
  // before this are EXPECTs, since an ASSERT would return and skip the release.
  reader->Release();
}

// A logical-fileinfo stream's properties: size, a byte, name length, name, type, value length, value.
Bytes FileInfo(const std::vector<std::pair<std::string, std::string>>& properties) {
  Bytes b(8, 0);
  Be(b, properties.size(), 4);
  for (const auto& [name, value] : properties) {
    Bytes p;
    // The size counts its own 4 bytes too: "CHAPTER01NAME" with "Intro" gives 4 + 1 + 2 + 13 + 4 +
    // 2 + 5 = 31.
    Be(p, 4 + 1 + 2 + name.size() + 4 + 2 + value.size(), 4);
    p.push_back(0);
    Be(p, name.size(), 2);
    Put(p, name);
    Be(p, 2, 4);
    Be(p, value.size(), 2);
    Put(p, value);
    Put(b, p);
  }
  b.resize(b.size() + 4, 0);
  return b;
}

// Only chapters 1 and 2 may come out, the second with a made-up name because it has none. The
// others are left out: 03 because its property name has a letter too many, 00 for its number, and
// 04 because 2147483647 hours in units of 100 ns is about 7.7e19, more than a 64-bit time can
// hold.
TEST(RealMediaChapters, ComeFromTheLogicalFileInfoStream) {
  Bytes f = FileHeader();
  Put(f, Properties(100000, 2));
  Put(f, MediaProperties(0, "video/x-pn-realvideo", VideoHeader("RV30", 64, 48)));
  Put(f, MediaProperties(1, "logical-fileinfo",
                         FileInfo({{"CHAPTER01TIME", "0:00:01.500"}, {"CHAPTER01NAME", "Intro"},
                                   {"CHAPTER02TIME", "0:01:02.000"}, {"CHAPTER03TIMEX", "0:00:09.000"},
                                   {"CHAPTER00TIME", "0:00:05.000"}, {"CHAPTER04TIME", "2147483647:0:0.0"}})));
  Put(f, Data({{0, 0, true, {0x40, 0, 1}}}));
  HRESULT hr = S_OK;
  CComPtr<MemoryOpened<CRealMediaSplitterFilter>> splitter = new MemoryOpened<CRealMediaSplitterFilter>(&hr);
  ASSERT_EQ(S_OK, splitter->Open(f));
  ASSERT_EQ(2u, splitter->GetChapterCount());
  const struct {
    REFERENCE_TIME start;
    const wchar_t* name;
  } expected[] = {{15000000, L"Intro"}, {620000000, L"Chapter 2"}};
  for (DWORD i = 0; i < 2; ++i) {
    REFERENCE_TIME start = 0;
    CComBSTR name;
    ASSERT_EQ(S_OK, splitter->GetChapter(i, &start, &name));
    EXPECT_EQ(expected[i].start, start);
    EXPECT_STREQ(expected[i].name, name);
  }
}

// Both streams are cut short, as a single usable one would give a pin and let the file open. The
// audio data has 2 bytes and the video header only its first 20.
TEST(RealMediaStreams, TypeDataTooShortForItsHeaderGivesNoPin) {
  diag::ScopedCapture capture;
  Bytes f = FileHeader();
  Put(f, Properties(1000, 2));
  Put(f, MediaProperties(0, "audio/x-pn-realaudio", {'.', 'r'}));
  const Bytes video = VideoHeader("RV30", 64, 48);
  Put(f, MediaProperties(1, "video/x-pn-realvideo", Bytes(video.begin(), video.begin() + 20)));
  Put(f, Data({{0, 0, true, {1, 2, 3}}}));
  EXPECT_EQ(E_FAIL, Play(f).open);
  EXPECT_TRUE(capture.Has(L"realmedia", L"no stream"));
  // This file ends inside its first chunk header, after two of the four size bytes.
  EXPECT_EQ(E_FAIL, Play(Bytes{'.', 'R', 'M', 'F', 0, 0}).open);
}

}  // namespace
