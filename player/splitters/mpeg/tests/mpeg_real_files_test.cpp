// Small files made by ffmpeg (fixtures/make_fixtures.sh) play to the end with
// the payload bytes ffprobe reads for each stream (FILE.totals), keep the time
// distance between their streams, seek, and however they are cut or corrupted,
// every stream ends or the open fails.
#include <gtest/gtest.h>

#include <splitters/mpeg/mpeg_splitter.h>

#include <splitters/testing/damaged_files.h>

#include <dvdmedia.h>

#include <fstream>
#include <map>
#include <string>

namespace {

using namespace splitters::testing;

std::wstring FixturePath(const char* name) {
  return std::wstring(MPEG_FIXTURE_DIR) + L"\\" + std::wstring(name, name + strlen(name));
}

struct StreamTotals {
  int packets = 0;
  long long bytes = 0;
  long long firstMs = 0;
};

// Stream index to what ffprobe read; the file is written beside the fixture by make_fixtures.sh.
std::map<int, StreamTotals> ReadTotals(const char* name) {
  std::string path = std::string(name) + ".totals";
  std::wstring wide = FixturePath(path.c_str());
  std::map<int, StreamTotals> out;
  FILE* f = _wfopen(wide.c_str(), L"r");
  if (!f) return out;
  int index = 0;
  StreamTotals t;
  while (fscanf(f, "%d %d %lld %lld", &index, &t.packets, &t.bytes, &t.firstMs) == 4) out[index] = t;
  fclose(f);
  return out;
}

struct NalUnit {
  int type = 0;
  long long size = 0;
  bool operator==(const NalUnit& o) const { return type == o.type && size == o.size; }
};

// The H.264 stream's NAL units in order, as make_fixtures.sh read them from ffmpeg's copy of the stream.
std::vector<NalUnit> ReadNals(const char* name) {
  std::string path = std::string(name) + ".nals";
  std::vector<NalUnit> out;
  FILE* f = _wfopen(FixturePath(path.c_str()).c_str(), L"r");
  if (!f) return out;
  NalUnit nal;
  while (fscanf(f, "%d %lld", &nal.type, &nal.size) == 2) out.push_back(nal);
  fclose(f);
  return out;
}

// The NAL units of samples of 4-byte lengths and units; false when the lengths do not tile a sample.
bool SplitLengthPrefixed(const std::vector<RecordedSample>& samples, std::vector<NalUnit>& nals,
                         std::vector<int>& firstTypes) {
  for (const RecordedSample& s : samples) {
    const std::vector<BYTE>& b = s.bytes;
    size_t at = 0;
    while (at < b.size()) {
      if (b.size() - at < 5) return false;
      const size_t length = size_t(b[at]) << 24 | size_t(b[at + 1]) << 16 | size_t(b[at + 2]) << 8 | b[at + 3];
      if (length == 0 || length > b.size() - at - 4) return false;
      if (at == 0) firstTypes.push_back(b[4] & 0x1F);
      nals.push_back({b[at + 4] & 0x1F, (long long)length});
      at += 4 + length;
    }
  }
  return true;
}

struct RealFile {
  const char* name;
  GUID videoSubtype, audioSubtype;
  int videoStream, audioStream;  // ffprobe's indexes of the streams the pins start on
};

void PrintTo(const RealFile& file, std::ostream* out) {
  *out << file.name;
}

class MpegRealFiles : public ::testing::TestWithParam<RealFile> {};

const GUID kMp2 = {0x50, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kAvc1 = {MAKEFOURCC('A', 'V', 'C', '1'), 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kAdts = {0xFF, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

long long PayloadBytes(const std::vector<RecordedSample>& samples) {
  long long n = 0;
  for (const RecordedSample& s : samples) n += (long long)s.bytes.size();
  return n;
}

REFERENCE_TIME FirstStart(const std::vector<RecordedSample>& samples) {
  for (const RecordedSample& s : samples)
    if (s.timed) return s.start;
  return kInvalidTime;
}

void ConnectFixture(SplitterGraph& graph, const char* name) {
  HRESULT hr = S_OK;
  CComPtr<CMpegSourceFilter> source = new CMpegSourceFilter(nullptr, &hr);
  ASSERT_EQ(S_OK, source->Load(FixturePath(name).c_str(), nullptr));
  ASSERT_EQ(S_OK, graph.Add(source));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
}

TEST_P(MpegRealFiles, PlayToTheEndWithTheBytesAndTimesFfprobeReads) {
  const RealFile& file = GetParam();
  std::map<int, StreamTotals> totals = ReadTotals(file.name);
  ASSERT_TRUE(totals.count(file.videoStream) && totals.count(file.audioStream));
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<CMpegSourceFilter> source = new CMpegSourceFilter(nullptr, &hr);
  ASSERT_EQ(S_OK, source->Load(FixturePath(file.name).c_str(), nullptr));
  ASSERT_EQ(3u, source->OutputPinCount());  // video, audio and the subtitle pin on the empty stream
  EXPECT_EQ(file.videoSubtype, source->OutputPin(0)->OfferedTypes()[0].subtype);
  EXPECT_EQ(file.audioSubtype, source->OutputPin(1)->OfferedTypes()[0].subtype);
  LONGLONG duration = 0;
  source->GetDuration(&duration);
  EXPECT_GT(duration, 5000000);
  EXPECT_LT(duration, 40000000);
  ASSERT_EQ(S_OK, graph.Add(source));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  std::vector<RecordedSample> video = graph.Sink(0)->Samples(), audio = graph.Sink(1)->Samples();
  // H.264 goes out with 4-byte lengths in place of the start codes, which are 3 or 4 bytes.
  long long videoBytes = totals[file.videoStream].bytes;
  if (file.videoSubtype == kAvc1) {
    videoBytes = 0;
    for (const NalUnit& nal : ReadNals(file.name)) videoBytes += 4 + nal.size;
  }
  EXPECT_EQ(videoBytes, PayloadBytes(video));
  // ffmpeg leaves the 3-byte LPCM header in its packets; the splitter takes it off with the substream
  // header. ffprobe's AAC frames keep their 7-byte ADTS header, which the splitter's frames go without.
  const int headerBytes = file.audioSubtype == MEDIASUBTYPE_DVD_LPCM_AUDIO ? 3 : file.audioSubtype == kAdts ? 7 : 0;
  const long long audioBytes = totals[file.audioStream].bytes - headerBytes * totals[file.audioStream].packets;
  EXPECT_EQ(audioBytes, PayloadBytes(audio));
  EXPECT_TRUE(graph.Sink(2)->Samples().empty());
  // Both streams keep the distance between their first time stamps.
  const long long gap = totals[file.videoStream].firstMs - totals[file.audioStream].firstMs;
  EXPECT_NEAR(double(gap), double(FirstStart(video) - FirstStart(audio)) / 10000, 1.0);
  // Seeks end every stream again: one past a second resumes at least a second before the target
  // (times are relative to it), one within the first second restarts at the beginning.
  const REFERENCE_TIME target = duration * 3 / 4;
  EXPECT_TRUE(graph.SeekToEnd(target));
  if (target > 10000000) { EXPECT_LE(FirstStart(graph.Sink(1)->Samples()), -10000000 + 10000); }
  EXPECT_TRUE(graph.SeekToEnd(5000000));
  EXPECT_EQ(audioBytes, PayloadBytes(graph.Sink(1)->Samples()));
}

// x264 starts the units after the first of an access unit with three bytes (the SEI and the first
// slice after the parameter sets): each must come out as a unit of its own, else the picture
// parameter set swallows the key frame and nothing shows until the next one. A stream copied from
// MP4 has its parameter sets only behind the SEI, past the key frame's first transport packet.
class MpegH264Units : public ::testing::TestWithParam<const char*> {};

TEST_P(MpegH264Units, EachNalUnitComesOutWholeBehindItsLengthAndEachAccessUnitInASample) {
  const char* name = GetParam();
  const std::vector<NalUnit> expected = ReadNals(name);
  ASSERT_GT(expected.size(), 50u);
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<CMpegSourceFilter> source = new CMpegSourceFilter(nullptr, &hr);
  ASSERT_EQ(S_OK, source->Load(FixturePath(name).c_str(), nullptr));
  ASSERT_GE(source->OutputPinCount(), 1u);
  const CMediaType& type = source->OutputPin(0)->OfferedTypes()[0];
  ASSERT_EQ(kAvc1, type.subtype);
  // The cropped size of the sequence set: the set was found.
  const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(type.pbFormat);
  EXPECT_EQ(160, info->hdr.bmiHeader.biWidth);
  EXPECT_EQ(120, info->hdr.bmiHeader.biHeight);
  ASSERT_EQ(S_OK, graph.Add(source));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  const std::vector<RecordedSample> video = graph.Sink(0)->Samples();
  std::vector<NalUnit> nals;
  std::vector<int> firstTypes;
  ASSERT_TRUE(SplitLengthPrefixed(video, nals, firstTypes));
  EXPECT_TRUE(nals == expected) << nals.size() << " units, " << expected.size() << " expected";
  EXPECT_EQ(size_t(ReadTotals(name)[0].packets), video.size());
  for (size_t i = 0; i < firstTypes.size(); ++i) EXPECT_EQ(9, firstTypes[i]) << "sample " << i;  // a delimiter
}

INSTANTIATE_TEST_SUITE_P(MadeByFfmpeg, MpegH264Units, ::testing::Values("h264.ts", "h264_copy.ts"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

// A seek lands where a packet of any stream begins, often inside a video access unit: the units up to
// the next whole one go, so that each sample still is a whole access unit behind its delimiter with
// its time (relative to the target), the ones of the whole run from some unit on.
TEST(MpegH264, AfterASeekTheAccessUnitsAreTheWholeRunsFromOneOnWithTheirTimes) {
  SplitterGraph graph;
  ASSERT_NO_FATAL_FAILURE(ConnectFixture(graph, "h264.ts"));
  ASSERT_TRUE(graph.RunToEnd());
  const std::vector<RecordedSample> whole = graph.Sink(0)->Samples();
  ASSERT_FALSE(whole.empty());
  for (REFERENCE_TIME target : {12000000LL, 14000000LL, 16000000LL, 18000000LL}) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(graph.SeekToEnd(target));
    const std::vector<RecordedSample> after = graph.Sink(0)->Samples();
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(after[0].discontinuity);
    size_t first = 0;
    while (first < whole.size() && whole[first].bytes != after[0].bytes) ++first;
    ASSERT_LT(first, whole.size()) << "the first sample after the seek is none of the whole run's";
    ASSERT_EQ(whole.size() - first, after.size());
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_TRUE(after[i].bytes == whole[first + i].bytes) << "sample " << i;
      EXPECT_TRUE(after[i].timed) << "sample " << i;
      EXPECT_EQ(whole[first + i].start - target, after[i].start) << "sample " << i;
    }
  }
}

// Eight seconds of few bytes, then two of many: steps by the mean byte rate overshoot into the first
// part. Every stream still resumes between one and two and a half seconds before the target, not
// from far before it (all between read for nothing).
TEST(MpegProgramStream, ASeekIntoAFileOfUnevenRateResumesNearItsTarget) {
  SplitterGraph graph;
  ASSERT_NO_FATAL_FAILURE(ConnectFixture(graph, "uneven_rate.vob"));
  ASSERT_TRUE(graph.RunToEnd());
  for (REFERENCE_TIME target : {30000000LL, 50000000LL, 70000000LL, 90000000LL}) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(graph.SeekToEnd(target));
    for (size_t sink : {0, 1}) {
      const REFERENCE_TIME first = FirstStart(graph.Sink(sink)->Samples());
      EXPECT_GE(first, -25000000) << "sink " << sink;
      EXPECT_LE(first, -10000000 + 10000) << "sink " << sink;
    }
  }
}

TEST_P(MpegRealFiles, EveryCutEndsEveryStreamOrFailsTheOpen) {
  Bytes bytes = ReadWholeFile(FixturePath(GetParam().name));
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(EveryTruncationEnds(bytes, OpenerFor<CMpegSplitterFilter>(), 100, 200));
}

TEST_P(MpegRealFiles, EveryMutationEndsEveryStreamOrFailsTheOpen) {
  Bytes bytes = ReadWholeFile(FixturePath(GetParam().name));
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(EveryMutationEnds(bytes, OpenerFor<CMpegSplitterFilter>(), 100));
}

// The PES payloads of the first PID whose units start with the stream id's range, in file order: each
// transport packet's payload after its adaptation field, less the PES header where a unit starts.
Bytes PesPayloads(const Bytes& ts, BYTE firstId, BYTE lastId) {
  Bytes out;
  int pid = -1;
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
    const BYTE* p = &ts[at];
    const int packetPid = (p[1] & 0x1F) << 8 | p[2];
    if (p[0] != 0x47 || !(p[3] & 0x10) || (pid >= 0 && packetPid != pid)) continue;
    size_t payload = (p[3] & 0x20) ? 5 + p[4] : 4;
    if (payload > 188) continue;
    if (p[1] & 0x40) {
      if (payload + 9 > 188 || p[payload] || p[payload + 1] || p[payload + 2] != 1) continue;
      if (pid < 0 && (p[payload + 3] < firstId || p[payload + 3] > lastId)) continue;
      pid = packetPid;
      payload += 9 + p[payload + 8];
    }
    if (pid >= 0 && payload < 188) out.insert(out.end(), p + payload, p + 188);
  }
  return out;
}

// The pins carry the transport packets' payload bytes themselves, those of packets with an
// adaptation field (the stuffing before a unit's last bytes) too.
TEST(MpegTransportStream, PinsCarryThePayloadBytesOfTheirPackets) {
  const Bytes ts = ReadWholeFile(FixturePath("two_programs.ts"));
  ASSERT_FALSE(ts.empty());
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<CMpegSourceFilter> source = new CMpegSourceFilter(nullptr, &hr);
  ASSERT_EQ(S_OK, source->Load(FixturePath("two_programs.ts").c_str(), nullptr));
  ASSERT_EQ(S_OK, graph.Add(source));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  for (int pin : {0, 1}) {
    Bytes got;
    for (const RecordedSample& s : graph.Sink(pin)->Samples()) got.insert(got.end(), s.bytes.begin(), s.bytes.end());
    const Bytes expected = pin == 0 ? PesPayloads(ts, 0xE0, 0xEF) : PesPayloads(ts, 0xC0, 0xDF);
    ASSERT_FALSE(expected.empty()) << "pin " << pin;
    EXPECT_TRUE(got == expected) << "pin " << pin << ": " << got.size() << " bytes, " << expected.size() << " expected";
  }
}

// ffmpeg packs several ADTS frames into a PES packet: its time stamp is the first frame's and
// the frames after it have none, so each timed frame is where ffprobe puts it.
TEST(MpegAdts, EachTimedFrameHasTheTimeOfTheFrameFfprobeReads) {
  std::vector<long long> micros;
  {
    std::string path = "aac.ts.times";
    FILE* f = _wfopen(FixturePath(path.c_str()).c_str(), L"r");
    ASSERT_NE(nullptr, f);
    long long us = 0;
    while (fscanf(f, "%lld", &us) == 1) micros.push_back(us);
    fclose(f);
  }
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<CMpegSourceFilter> source = new CMpegSourceFilter(nullptr, &hr);
  ASSERT_EQ(S_OK, source->Load(FixturePath("aac.ts").c_str(), nullptr));
  ASSERT_GE(source->OutputPinCount(), 1u);
  ASSERT_EQ(kAdts, source->OutputPin(0)->OfferedTypes()[0].subtype);
  ASSERT_EQ(S_OK, graph.Add(source));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  std::vector<RecordedSample> frames = graph.Sink(0)->Samples();
  ASSERT_EQ(micros.size(), frames.size());
  const REFERENCE_TIME origin = FirstStart(frames);
  int timed = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (!frames[i].timed) continue;
    ++timed;
    EXPECT_NEAR(double(micros[i]), double(frames[i].start - origin) / 10, 1000.0) << "frame " << i;
  }
  EXPECT_GE(timed, 3);  // one a PES packet
}


INSTANTIATE_TEST_SUITE_P(
    MadeByFfmpeg, MpegRealFiles,
    ::testing::Values(RealFile{"mpeg1.mpg", MEDIASUBTYPE_MPEG1Payload, kMp2, 0, 1},
                      RealFile{"mpeg2_ac3.vob", MEDIASUBTYPE_MPEG2_VIDEO, MEDIASUBTYPE_DOLBY_AC3, 0, 1},
                      RealFile{"mpeg2_lpcm.vob", MEDIASUBTYPE_MPEG2_VIDEO, MEDIASUBTYPE_DVD_LPCM_AUDIO, 0, 1},
                      RealFile{"h264.ts", kAvc1, kMp2, 0, 1},
                      RealFile{"h264_copy.ts", kAvc1, kAdts, 0, 1},
                      RealFile{"two_programs.ts", MEDIASUBTYPE_MPEG2_VIDEO, kMp2, 0, 1}),
    [](const ::testing::TestParamInfo<RealFile>& info) {
      std::string name = info.param.name;
      return name.substr(0, name.find('.'));
    });

}  // namespace
