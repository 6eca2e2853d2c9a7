// Files made by ffmpeg (fixtures/make_fixtures.sh) play to the end with the
// packets and times ffprobe reads (edit lists applied), last as long as ffprobe
// says, seek to the key frame before the target, give their timed text as SSA
// lines checked by hand, and however they are cut or corrupted, every stream
// ends or the open fails.
#include <gtest/gtest.h>

#include <splitters/mp4/mp4_splitter.h>

#include <dsutil/media_guids.h>
#include <splitters/testing/damaged_files.h>
#include <splitters/testing/packet_dump.h>

#include <string>

namespace {

using namespace splitters::testing;

// Widens the name one char at a time, which is right only for ASCII names, as the fixtures' are.
std::wstring FixturePath(const char* name) {
  return std::wstring(MP4_FIXTURE_DIR) + L"\\" + std::wstring(name, name + strlen(name));
}

// One fixture and what its two pins must show: the first offered subtype of the video and audio
// pins, the audio pin's name, and the duration in units of 100 ns, so 10000000 is one second.
struct RealFile {
  const char* name;
  GUID video, audio;
  const wchar_t* audioPin;
  LONGLONG duration;  // ffprobe's, of the file
};

// googletest finds this overload by the argument's type and prints the file name in failure
// messages instead of the struct's raw bytes.
void PrintTo(const RealFile& file, std::ostream* out) { *out << file.name; }

class RealFiles : public ::testing::TestWithParam<RealFile> {};

// Opens the file through the source filter, checks pins and duration before the graph runs,
// compares a full run with the reference, and finally seeks. The full run comes first because the
// seek is judged against its samples.
TEST_P(RealFiles, PlayToTheEndWithThePacketsFfprobeReads) {
  const RealFile& file = GetParam();
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<CMP4SourceFilter> source = new CMP4SourceFilter(nullptr, &hr);
  ASSERT_EQ(S_OK, source->Load(FixturePath(file.name).c_str(), nullptr));
  EXPECT_EQ(nullptr, source->InputPin());
  ASSERT_EQ(2u, source->OutputPinCount());
  EXPECT_EQ(file.video, source->OutputPin(0)->OfferedTypes()[0].subtype);
  EXPECT_EQ(file.audio, source->OutputPin(1)->OfferedTypes()[0].subtype);
  PIN_INFO info = {};
  ASSERT_EQ(S_OK, source->OutputPin(1)->QueryPinInfo(&info));
  // QueryPinInfo adds a reference to the filter it returns; without this release the filter would
  // outlive the test.
  if (info.pFilter) info.pFilter->Release();
  EXPECT_STREQ(file.audioPin, info.achName);
  LONGLONG duration = 0;
  ASSERT_EQ(S_OK, source->GetDuration(&duration));
  EXPECT_EQ(file.duration, duration);
  ASSERT_EQ(S_OK, graph.Add(source));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  EXPECT_TRUE(MatchesReference(DumpPackets(graph), FixturePath(file.name) + L".packets"));

  // The key frames are where the key-frame packets start.
  const std::vector<RecordedSample> all = graph.Sink(0)->Samples();
  // Key-frame times are gathered from the delivered packets, so the comparison below also shows
  // that the reported times went through the same edit list as the packets.
  std::vector<REFERENCE_TIME> keyStarts;
  for (const RecordedSample& r : all)
    if (r.sync) keyStarts.push_back(r.start);
  UINT count = 0;
  // The comparison is made only for files whose filter reports key frames; any other result skips
  // it without failing the test.
  if (source->CountKeyFrames(&count) == S_OK) {
    std::vector<REFERENCE_TIME> keyFrames(count);
    ASSERT_EQ(S_OK, source->GetKeyFrameTimes(&TIME_FORMAT_MEDIA_TIME, keyFrames.data(), &count));
    EXPECT_EQ(keyStarts, keyFrames);
  }

  // A seek into the middle starts the video at the key frame before the target.
  ASSERT_TRUE(graph.SeekToEnd(7000000));
  // The sink now holds only what came after the seek, which is why the samples of the full run
  // were copied before it.
  const std::vector<RecordedSample> after = graph.Sink(0)->Samples();
  ASSERT_FALSE(after.empty());
  EXPECT_TRUE(after[0].sync);
  // Times after a seek count from the target: a key frame at 5000000 reached by a seek to 7000000
  // starts at -2000000. A positive start would mean that playback began after the target.
  EXPECT_LE(after[0].start, 0);
  // Equal sizes would mean that the seek fell back to the start of the file.
  ASSERT_LT(after.size(), all.size());
  // Both runs end at the last packet, so the shorter one must be the tail of the longer: if 10 of
  // 25 samples arrive, the first must equal number 15 of the full run.
  EXPECT_EQ(all[all.size() - after.size()].bytes, after[0].bytes);
}

TEST_P(RealFiles, EveryCutEndsEveryStreamOrFailsTheOpen) {
  Bytes bytes = ReadWholeFile(FixturePath(GetParam().name));
  // Stops here when the fixture is missing or unreadable, since an empty buffer would leave
  // nothing to cut and the check would prove nothing.
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(EveryTruncationEnds(bytes, OpenerFor<CMP4SplitterFilter>(), 120, 200));
}

TEST_P(RealFiles, EveryMutationEndsEveryStreamOrFailsTheOpen) {
  Bytes bytes = ReadWholeFile(FixturePath(GetParam().name));
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(EveryMutationEnds(bytes, OpenerFor<CMP4SplitterFilter>(), 200));
}

// Video subtypes come from four-character codes, where case and padding count: "png " ends in a
// space. The audio ones pass a wave format tag through the same function, 0xFF for AAC and 0x55
// for MP3.
const GUID kAvc1 = dsguid::FourccSubtype(MAKEFOURCC('a', 'v', 'c', '1'));
const GUID kMp4v = dsguid::FourccSubtype(MAKEFOURCC('m', 'p', '4', 'v'));
const GUID kPng = dsguid::FourccSubtype(MAKEFOURCC('p', 'n', 'g', ' '));
const GUID kAac = dsguid::FourccSubtype(0xFF);
const GUID kMp3 = dsguid::FourccSubtype(0x55);

INSTANTIATE_TEST_SUITE_P(MadeByFfmpeg, RealFiles,
                         ::testing::Values(RealFile{"avc_aac.mp4", kAvc1, kAac, L"SoundHandler", 10000000},
                                           RealFile{"avc_aac_faststart.mp4", kAvc1, kAac, L"SoundHandler", 10000000},
                                           RealFile{"mp4v_mp3.mp4", kMp4v, kMp3, L"SoundHandler", 10000000},
                                           RealFile{"quicktime.mov", kPng, kAac, L"SoundHandler", 10000000},
                                           // The pictures start two frames into their media.
                                           RealFile{"avc_bframes_aac.mp4", kAvc1, kAac, L"SoundHandler", 10000000}),
                         [](const ::testing::TestParamInfo<RealFile>& info) {
                           // googletest allows only letters, digits and underscores in these
                           // names, so the extension is cut off: "avc_aac.mp4" gives "avc_aac".
                           // Two fixtures that differ only in extension would clash.
                           std::string name = info.param.name;
                           return name.substr(0, name.find('.'));
                         });

TEST(Mp4RealFile, TitleFromTheMetadataAndKeyFramesFromTheSyncSamples) {
  HRESULT hr = S_OK;
  CComPtr<CMP4SourceFilter> source = new CMP4SourceFilter(nullptr, &hr);
  ASSERT_EQ(S_OK, source->Load(FixturePath("avc_aac.mp4").c_str(), nullptr));
  CComBSTR title, author;
  ASSERT_EQ(S_OK, source->GetProperty(L"TITL", &title));
  // The track number is put before the title, padded to two digits.
  EXPECT_STREQ(L"07 - Clip", title);
  ASSERT_EQ(S_OK, source->GetProperty(L"AUTH", &author));
  EXPECT_STREQ(L"Band", author);
  UINT count = 0;
  ASSERT_EQ(S_OK, source->CountKeyFrames(&count));
  // An assertion rather than an expectation, because count is then passed as the capacity of the
  // two-element array below.
  ASSERT_EQ(2u, count);
  REFERENCE_TIME times[2] = {};
  // Key-frame times are not given in frames. The refused call must leave count as it was, since
  // the next call uses it as the room available.
  EXPECT_EQ(E_INVALIDARG, source->GetKeyFrameTimes(&TIME_FORMAT_FRAME, times, &count));
  ASSERT_EQ(S_OK, source->GetKeyFrameTimes(&TIME_FORMAT_MEDIA_TIME, times, &count));
  EXPECT_EQ(2u, count);
  EXPECT_EQ(0, times[0]);
  // The second sync sample lies half a second in.
  EXPECT_EQ(5000000, times[1]);
}

}  // namespace

namespace {

// Copies byte for byte without converting, so UTF-8 text and embedded zeros compare exactly as
// delivered.
std::string AsText(const std::vector<BYTE>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(Mp4RealFile, ThreeGppTimedTextWithStylesBecomesSsaLines) {
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<CMP4SourceFilter> source = new CMP4SourceFilter(nullptr, &hr);
  ASSERT_EQ(S_OK, source->Load(FixturePath("timed_text.3gp").c_str(), nullptr));
  ASSERT_EQ(3u, source->OutputPinCount());
  ASSERT_EQ(S_OK, graph.Add(source));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  std::vector<std::string> video;
  // Each dumped line starts with its pin's number, and rfind from position 0 tests for that
  // prefix. Only pin 0, the video, is compared with the reference; the text pins carry converted
  // lines and are checked by hand below.
  for (const std::string& line : DumpPackets(graph))
    if (line.rfind("0 ", 0) == 0) video.push_back(line);
  EXPECT_TRUE(MatchesReference(video, FixturePath("timed_text.3gp") + L".packets"));

  // The video before the text sets the frame: 64 x 48. ffmpeg wrote an opaque black background,
  // bold for "bold", and a text that starts with a comma.
  const std::string start = "0,0,Text,,2,2,2,2,,{\\clip(0,0,64,48)}{\\b0\\i0\\u0}{\\fs18}{\\1cffffff\\1a00}{\\fnArial}"
                            "{\\an2}{\\2cffffff\\2a00}";
  // The background is a drawn rectangle covering the whole 64 by 48 frame. SSA alpha counts
  // transparency, so an opaque colour gives 00.
  const std::string background =
      "0,-1,Text,,0,0,0,0,,{\\an7\\pos(0,0)\\1c000000\\1a00\\bord0\\shad0}{\\p1}m 0 0 l 64 0 l 64 48 l 0 48 {\\p0}";
  const std::vector<RecordedSample> lines = graph.Sink(1)->Samples();
  // Two text samples make two lines each, the background first and then the text.
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ(background, AsText(lines[0].bytes));
  // The style is set before "bold" and set back after it. The text is the last field of an SSA
  // line, so its leading comma needs no escape and must survive.
  EXPECT_EQ(start + ",Hello {\\1cffffff\\1a00}{\\fs18}{\\b1\\i0\\u0}bold{\\1cffffff\\1a00}{\\fs18}{\\b0\\i0\\u0} world",
            AsText(lines[1].bytes));
  EXPECT_EQ(0, lines[1].start);
  EXPECT_EQ(4000000, lines[1].stop);
  EXPECT_EQ(background, AsText(lines[2].bytes));
  // A line break inside the text becomes \N here, because a real one would end the SSA line; the
  // plain twin below keeps it.
  EXPECT_EQ(start + ",Red\\Nline", AsText(lines[3].bytes));
  EXPECT_EQ(5000000, lines[3].start);
  // The plain twin carries neither override codes nor background lines, hence two samples against
  // the four above.
  const std::vector<RecordedSample> plain = graph.Sink(2)->Samples();
  ASSERT_EQ(2u, plain.size());
  EXPECT_EQ(",Hello bold world", AsText(plain[0].bytes));
  EXPECT_EQ(",Red\nline", AsText(plain[1].bytes));
}

// ffmpeg and most tools put MP4 timed text under the subtitle handler, not the 3GPP one.
TEST(Mp4RealFile, TimedTextUnderTheSubtitleHandlerGetsItsPins) {
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<CMP4SourceFilter> source = new CMP4SourceFilter(nullptr, &hr);
  ASSERT_EQ(S_OK, source->Load(FixturePath("subtitles_sbtl.mp4").c_str(), nullptr));
  ASSERT_EQ(3u, source->OutputPinCount());  // the sound, the SSA lines and their plain twin
  EXPECT_EQ(dsguid::SubtypeSsaScript, source->OutputPin(1)->OfferedTypes()[0].subtype);
  ASSERT_EQ(S_OK, graph.Add(source));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  const std::vector<RecordedSample> plain = graph.Sink(2)->Samples();
  ASSERT_EQ(2u, plain.size());
  EXPECT_EQ("first", AsText(plain[0].bytes));
  // The first text starts at 100 ms, not zero, so the gap before it has to be kept.
  EXPECT_EQ(1000000, plain[0].start);
  EXPECT_EQ("second", AsText(plain[1].bytes));
  EXPECT_EQ(5000000, plain[1].start);
}

// The timed-text file is not among the parameterized fixtures, so its cuts and mutations are run
// here, which takes the text conversion through damaged input as well.
TEST(Mp4RealFile, EveryCutAndMutationOfTheTimedTextFileEnds) {
  Bytes bytes = ReadWholeFile(FixturePath("timed_text.3gp"));
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(EveryTruncationEnds(bytes, OpenerFor<CMP4SplitterFilter>(), 100, 100));
  EXPECT_TRUE(EveryMutationEnds(bytes, OpenerFor<CMP4SplitterFilter>(), 150));
}

}  // namespace
