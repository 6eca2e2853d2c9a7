// Bare MPEG-1/2 video streams made by ffmpeg (fixtures/make_fixtures.sh): one
// picture a sample at the time ffprobe shows it, the duration, seeks to the
// group at or before the target, and the same times without group headers;
// long streams built here from a fixture's groups for the duration and seeks
// by time code and by byte rate; cut and damaged files.
#include <gtest/gtest.h>

#include <splitters/mpeg/mpeg_picture_clock.h>
#include <splitters/mpeg/mpeg_splitter.h>

#include <splitters/testing/damaged_files.h>

#include <dvdmedia.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <string>

namespace {

using namespace splitters::testing;

std::wstring FixturePath(const std::string& name) {
  return std::wstring(MPEG_FIXTURE_DIR) + L"\\" + std::wstring(name.begin(), name.end());
}

// Microseconds by ffprobe, by the picture's place in decode order (those it gives no time are missing).
std::map<int, long long> ReadTimes(const std::string& name) {
  std::map<int, long long> out;
  FILE* f = _wfopen(FixturePath(name + ".times").c_str(), L"r");
  if (!f) return out;
  int coded = 0;
  long long us = 0;
  while (fscanf(f, "%d %lld", &coded, &us) == 2) out[coded] = us;
  fclose(f);
  return out;
}

size_t PictureCount(const Bytes& file) {
  size_t count = 0;
  for (size_t i = 0; i + 4 <= file.size(); ++i)
    count += file[i] == 0 && file[i + 1] == 0 && file[i + 2] == 1 && file[i + 3] == 0;
  return count;
}

REFERENCE_TIME FramePeriodOf(CBaseSplitterFilter* splitter) {
  const CMediaType& type = splitter->OutputPin(0)->OfferedTypes()[0];
  return reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame;
}

CComPtr<CBaseSplitterFilter> OpenBytes(const Bytes& file) { return OpenerFor<CMpegSplitterFilter>()(file); }

// Whether the sample begins with a sequence or a group header.
bool BeginsAtAnEntry(const RecordedSample& s) {
  return s.bytes.size() >= 4 && s.bytes[0] == 0 && s.bytes[1] == 0 && s.bytes[2] == 1 &&
         (s.bytes[3] == 0xB3 || s.bytes[3] == 0xB8);
}

// The file without its group headers (00 00 01 B8 and their four bytes).
Bytes WithoutGroupHeaders(const Bytes& file) {
  Bytes out;
  for (size_t i = 0; i < file.size(); ++i) {
    if (i + 8 <= file.size() && file[i] == 0 && file[i + 1] == 0 && file[i + 2] == 1 && file[i + 3] == 0xB8) {
      i += 7;
      continue;
    }
    out.push_back(file[i]);
  }
  return out;
}

struct ElementaryFile {
  const char* name;
  GUID subtype;
};

void PrintTo(const ElementaryFile& file, std::ostream* out) { *out << file.name; }

class MpegVideoElementary : public ::testing::TestWithParam<ElementaryFile> {};

// ffprobe guesses the first picture's time from nothing (0 for MPEG-1, a frame for MPEG-2); the pictures
// after it lie one frame apart from the second shown on, and that one follows the first by a frame.
TEST_P(MpegVideoElementary, EachPictureIsASampleAtTheTimeFfprobeShowsItAndTheDurationIsTheirs) {
  const std::string name = GetParam().name;
  const std::map<int, long long> times = ReadTimes(name);
  ASSERT_GT(times.size(), 20u);
  const Bytes file = ReadWholeFile(FixturePath(name));
  const size_t pictures = PictureCount(file);
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<CMpegSourceFilter> source = new CMpegSourceFilter(nullptr, &hr);
  ASSERT_EQ(S_OK, source->Load(FixturePath(name).c_str(), nullptr));
  ASSERT_EQ(1u, source->OutputPinCount());
  EXPECT_EQ(GetParam().subtype, source->OutputPin(0)->OfferedTypes()[0].subtype);
  const REFERENCE_TIME period = FramePeriodOf(source);
  ASSERT_GT(period, 300000);
  LONGLONG duration = 0;
  source->GetDuration(&duration);
  EXPECT_NEAR(double(pictures * period), double(duration), double(pictures));
  ASSERT_EQ(S_OK, graph.Add(source));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  const std::vector<RecordedSample> samples = graph.Sink(0)->Samples();
  ASSERT_EQ(pictures, samples.size());
  long long bytes = 0;
  for (const RecordedSample& s : samples) bytes += (long long)s.bytes.size();
  EXPECT_EQ((long long)file.size(), bytes);
  long long second = LLONG_MAX;
  for (const auto& [coded, us] : times)
    if (coded > 0) second = std::min(second, us);
  const double origin = double(second) * 10 - double(period);
  EXPECT_TRUE(samples[0].timed && samples[0].start == 0 && samples[0].sync);
  for (size_t i = 1; i < samples.size(); ++i) {
    ASSERT_TRUE(samples[i].timed) << "picture " << i;
    EXPECT_NEAR(double(period), double(samples[i].stop - samples[i].start), 1.0) << "picture " << i;
    const auto time = times.find(int(i));
    if (time != times.end()) {
      EXPECT_NEAR(double(time->second) * 10 - origin, double(samples[i].start), 20.0) << "picture " << i;
    }
  }
}

// A seek lands on the sequence or group header where the pictures up to the target begin, and the
// pictures from there come with the times of the whole run (relative to the target).
TEST_P(MpegVideoElementary, ASeekResumesAtTheGroupAtOrBeforeTheTargetWithTheWholeRunsTimes) {
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<CMpegSourceFilter> source = new CMpegSourceFilter(nullptr, &hr);
  ASSERT_EQ(S_OK, source->Load(FixturePath(GetParam().name).c_str(), nullptr));
  const REFERENCE_TIME period = FramePeriodOf(source);
  ASSERT_EQ(S_OK, graph.Add(source));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  LONGLONG duration = 0;
  source->GetDuration(&duration);
  ASSERT_TRUE(graph.RunToEnd());
  const std::vector<RecordedSample> whole = graph.Sink(0)->Samples();
  for (REFERENCE_TIME target : {duration * 3 / 10, duration / 2 + 10000, duration * 9 / 10}) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(graph.SeekToEnd(target));
    const std::vector<RecordedSample> after = graph.Sink(0)->Samples();
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(BeginsAtAnEntry(after[0]));
    EXPECT_LE(after[0].start, 0);
    EXPECT_GT(after[0].start, -13 * period);  // within a group of twelve before the target
    size_t first = 0;
    while (first < whole.size() && whole[first].bytes != after[0].bytes) ++first;
    ASSERT_LT(first, whole.size());
    ASSERT_EQ(whole.size() - first, after.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(whole[first + i].start - target, after[i].start) << i;
  }
}

// Without group headers the temporal references restart at each I picture: the times stay those of the
// stream with them; a seek (by the byte rate) resumes at a sequence header with each picture a frame
// after the one before it on screen.
TEST_P(MpegVideoElementary, WithoutGroupHeadersThePicturesKeepTheirTimes) {
  const Bytes file = ReadWholeFile(FixturePath(GetParam().name));
  const Bytes stripped = WithoutGroupHeaders(file);
  ASSERT_LT(stripped.size(), file.size());
  std::vector<RecordedSample> runs[2];
  for (int i = 0; i < 2; ++i) {
    CComPtr<CBaseSplitterFilter> splitter = OpenBytes(i == 0 ? file : stripped);
    ASSERT_TRUE(splitter);
    SplitterGraph graph;
    ASSERT_EQ(S_OK, graph.Add(splitter));
    ASSERT_EQ(S_OK, graph.ConnectSinks());
    ASSERT_TRUE(graph.RunToEnd());
    runs[i] = graph.Sink(0)->Samples();
    if (i == 0) continue;
    const REFERENCE_TIME period = FramePeriodOf(splitter);
    ASSERT_TRUE(graph.SeekToEnd(7000000));
    std::vector<RecordedSample> after = graph.Sink(0)->Samples();
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(BeginsAtAnEntry(after[0]));
    std::vector<REFERENCE_TIME> shown;
    for (const RecordedSample& s : after) shown.push_back(s.start);
    std::sort(shown.begin(), shown.end());
    EXPECT_LE(shown[0], period / 2);
    for (size_t k = 1; k < shown.size(); ++k) EXPECT_NEAR(double(period), double(shown[k] - shown[k - 1]), 1.0) << k;
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  for (size_t i = 0; i < runs[0].size(); ++i) EXPECT_EQ(runs[0][i].start, runs[1][i].start) << "picture " << i;
}

TEST_P(MpegVideoElementary, EveryCutEndsTheStreamOrFailsTheOpen) {
  const Bytes bytes = ReadWholeFile(FixturePath(GetParam().name));
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(EveryTruncationEnds(bytes, OpenerFor<CMpegSplitterFilter>(), 100, 200));
}

TEST_P(MpegVideoElementary, EveryMutationEndsTheStreamOrFailsTheOpen) {
  const Bytes bytes = ReadWholeFile(FixturePath(GetParam().name));
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(EveryMutationEnds(bytes, OpenerFor<CMpegSplitterFilter>(), 100));
}

INSTANTIATE_TEST_SUITE_P(MadeByFfmpeg, MpegVideoElementary,
                         ::testing::Values(ElementaryFile{"mpeg1.m1v", MEDIASUBTYPE_MPEG1Payload},
                                           ElementaryFile{"mpeg2_open.m2v", MEDIASUBTYPE_MPEG2_VIDEO},
                                           ElementaryFile{"mpeg2_closed.m2v", MEDIASUBTYPE_MPEG2_VIDEO},
                                           ElementaryFile{"mpeg2_ip.m2v", MEDIASUBTYPE_MPEG2_VIDEO}),
                         [](const ::testing::TestParamInfo<ElementaryFile>& info) {
                           std::string name = info.param.name;
                           return name.substr(0, name.find('.'));
                         });

// A file cut in the middle plays the pictures before the cut for as long as they last.
TEST(MpegVideoElementaryDamage, AFileCutInTheMiddlePlaysWhatItHolds) {
  Bytes file = ReadWholeFile(FixturePath("mpeg2_open.m2v"));
  ASSERT_FALSE(file.empty());
  file.resize(file.size() / 2);
  CComPtr<CBaseSplitterFilter> splitter = OpenBytes(file);
  ASSERT_TRUE(splitter);
  LONGLONG duration = 0;
  splitter->GetDuration(&duration);
  EXPECT_GT(duration, 5000000);
  EXPECT_LT(duration, 15000000);
  SplitterGraph graph;
  ASSERT_EQ(S_OK, graph.Add(splitter));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  const std::vector<RecordedSample> samples = graph.Sink(0)->Samples();
  ASSERT_GT(samples.size(), 10u);
  for (const RecordedSample& s : samples) EXPECT_LT(s.start, duration);
}

// The sequence header's fields a damaged file gets wrong: a rate outside the table plays at 25 frames a
// second (the stream's is 29.97); no size or a broken marker is no stream.
TEST(MpegVideoElementaryDamage, ASequenceHeaderWithARateOutsideTheTablePlaysAtTwentyFiveAndAnUnreadableOneFails) {
  const Bytes file = ReadWholeFile(FixturePath("mpeg1.m1v"));
  ASSERT_GE(file.size(), 12u);
  const struct {
    const char* damage;
    size_t at;
    BYTE andMask, orBits;
    bool opens;
  } cases[] = {
      {"frame rate code 0", 7, 0xF0, 0x00, true},
      {"frame rate code 15", 7, 0xF0, 0x0F, true},
      {"width and height 0", 4, 0x00, 0x00, false},
      {"marker bit cleared", 10, 0xDF, 0x00, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    Bytes damaged = file;
    damaged[c.at] = BYTE((damaged[c.at] & c.andMask) | c.orBits);
    if (c.at == 4) damaged[5] = damaged[6] = 0;
    CComPtr<CBaseSplitterFilter> splitter = OpenBytes(damaged);
    ASSERT_EQ(c.opens, bool(splitter));
    if (!splitter) continue;
    EXPECT_EQ(400000, FramePeriodOf(splitter));
    SplitterGraph graph;
    ASSERT_EQ(S_OK, graph.Add(splitter));
    ASSERT_EQ(S_OK, graph.ConnectSinks());
    ASSERT_TRUE(graph.RunToEnd());
    const std::vector<RecordedSample> samples = graph.Sink(0)->Samples();
    ASSERT_GT(samples.size(), 2u);
    EXPECT_EQ(400000, samples[2].start - samples[0].start);  // I0 P3 B1: the B picture a frame after the I
  }
}

// How a stream's group headers count their pictures: at 25 a second, at 29.97 in drop-frame codes (the
// first two numbers of each minute skipped but every tenth), or not at all (every code zero).
enum class TimeCodes { kTwentyFive, kDropFrame, kZero };

// The time code of the display position, as a group header's 25 bits.
uint32_t TimeCodeBits(int frame, TimeCodes codes) {
  int hours = 0, minutes = 0, seconds = 0, pictures = 0;
  if (codes == TimeCodes::kTwentyFive) {
    hours = frame / 90000, minutes = frame / 1500 % 60, seconds = frame / 25 % 60, pictures = frame % 25;
  } else if (codes == TimeCodes::kDropFrame) {
    const int tens = frame / 17982, rest = frame % 17982;
    const int numbered = frame + 18 * tens + (rest < 2 ? 0 : 2 * ((rest - 2) / 1798));
    hours = numbered / 108000, minutes = numbered / 1800 % 60, seconds = numbered / 30 % 60, pictures = numbered % 30;
  }
  return uint32_t(codes == TimeCodes::kDropFrame) << 31 | uint32_t(hours % 24) << 26 | uint32_t(minutes) << 20 |
         1u << 19 | uint32_t(seconds) << 13 | uint32_t(pictures) << 7;
}

bool IsStartCode(const Bytes& b, size_t i, BYTE id) {
  return i + 4 <= b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == id;
}

// `repeats` copies of a fixture's groups (each behind its sequence header), their time codes rewritten to
// count the pictures of all copies before them: a stream longer than the part walked at the open. The
// groups of each copy's start are closed, so that the copies decode one after the other.
Bytes RepeatedGroups(const Bytes& file, int repeats, TimeCodes codes, int& framesPerCopy) {
  std::vector<size_t> sequences;
  for (size_t i = 0; i < file.size(); ++i)
    if (IsStartCode(file, i, 0xB3)) sequences.push_back(i);
  size_t end = file.size();
  if (end >= 4 && IsStartCode(file, end - 4, 0xB7)) end -= 4;
  framesPerCopy = 0;
  for (size_t i = 0; i < end; ++i) framesPerCopy += IsStartCode(file, i, 0);
  Bytes out;
  int frame = 0;
  for (int copy = 0; copy < repeats; ++copy) {
    for (size_t s = 0; s < sequences.size(); ++s) {
      const size_t from = sequences[s], to = s + 1 < sequences.size() ? sequences[s + 1] : end;
      const size_t base = out.size();
      out.insert(out.end(), file.begin() + ptrdiff_t(from), file.begin() + ptrdiff_t(to));
      for (size_t i = base; i + 8 <= out.size(); ++i) {
        frame += IsStartCode(out, i, 0);
        if (!IsStartCode(out, i, 0xB8)) continue;
        // The closed and broken flags stay the fixture's.
        const uint32_t bits = TimeCodeBits(frame, codes) | (uint32_t(out[i + 7]) & 0x60);
        for (int b = 0; b < 4; ++b) out[i + 4 + b] = BYTE(bits >> (24 - 8 * b));
      }
    }
  }
  for (BYTE b : {0, 0, 1, 0xB7}) out.push_back(b);
  return out;
}

// Past the part walked at the open the duration comes from the last group's time code, or by the byte
// rate where the codes do not count the pictures; a seek near the end lands at a group before the target
// (by its time code at one of the whole run's display positions) and plays to the end.
TEST(MpegVideoElementaryLong, DurationAndSeeksByTimeCodeOrByteRate) {
  const struct {
    const char* stream;
    const char* fixture;
    TimeCodes codes;
    int repeats;
  } cases[] = {
      {"25 a second", "mpeg2_closed.m2v", TimeCodes::kTwentyFive, 120},
      {"29.97 a second in drop-frame codes", "mpeg1.m1v", TimeCodes::kDropFrame, 100},
      {"zero time codes", "mpeg2_closed.m2v", TimeCodes::kZero, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stream);
    const Bytes fixture = ReadWholeFile(FixturePath(c.fixture));
    ASSERT_FALSE(fixture.empty());
    int framesPerCopy = 0;
    const Bytes file = RepeatedGroups(fixture, c.repeats, c.codes, framesPerCopy);
    ASSERT_GT(file.size(), size_t(11) << 19);
    CComPtr<CBaseSplitterFilter> splitter = OpenBytes(file);
    ASSERT_TRUE(splitter);
    const REFERENCE_TIME period = FramePeriodOf(splitter);
    const double exactPeriod = c.codes == TimeCodes::kDropFrame ? 1001000.0 / 3 : 400000.0;
    LONGLONG duration = 0;
    splitter->GetDuration(&duration);
    const int frames = c.repeats * framesPerCopy;
    const LONGLONG expected = LONGLONG(frames * exactPeriod + 0.5);
    const bool counting = c.codes != TimeCodes::kZero;
    if (counting) {
      EXPECT_EQ(expected, duration);
    } else {
      EXPECT_NEAR(double(expected), double(duration), expected * 0.02);
    }
    SplitterGraph graph;
    ASSERT_EQ(S_OK, graph.Add(splitter));
    ASSERT_EQ(S_OK, graph.ConnectSinks());
    // Positioned before it runs: from the start it would play every picture before the target.
    REFERENCE_TIME target = expected - 100000000, stop = duration;
    ASSERT_EQ(S_OK, static_cast<IMediaSeeking*>(splitter.p)
                        ->SetPositions(&target, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning));
    ASSERT_TRUE(graph.RunToEnd(20000));
    const std::vector<RecordedSample> after = graph.Sink(0)->Samples();
    ASSERT_GT(after.size(), 100u);
    EXPECT_TRUE(BeginsAtAnEntry(after[0]));
    EXPECT_LE(after[0].start, period / 2);
    EXPECT_GT(after[0].start, -13 * period);
    REFERENCE_TIME last = INT64_MIN;
    for (const RecordedSample& s : after) last = std::max(last, s.start);
    if (counting) {
      const double position = double(after[0].start + target) / exactPeriod;
      EXPECT_NEAR(position, std::round(position), 0.001);
      EXPECT_NEAR(double(frames - 1) * exactPeriod - double(target), double(last), 1.0);
    } else {
      EXPECT_NEAR(double(expected - target - period), double(last), expected * 0.02);
    }
  }
}

// Decode order in, display positions out: references past 1023, restarted without a group header, or
// repeated by damage still give each picture a place after those shown before it.
TEST(MpegPictureClock, PlacesPicturesByTheirReferencesAndKeepsTheScreenMovingOn) {
  struct Picture {
    int reference;
    bool b;
    int64_t position;
  };
  const struct {
    const char* stream;
    bool group;  // a group header before the first picture
    std::vector<Picture> pictures;
  } cases[] = {
      {"an open group", true, {{2, false, 2}, {0, true, 0}, {1, true, 1}, {5, false, 5}, {3, true, 3}, {4, true, 4}}},
      {"references counted on past 1023",
       false,
       {{1022, false, 1022}, {1023, false, 1023}, {2, false, 1026}, {0, true, 1024}, {1, true, 1025}}},
      {"references restarted at an I picture",
       false,
       {{0, false, 0}, {3, false, 3}, {1, true, 1}, {2, true, 2}, {2, false, 6}, {0, true, 4}, {1, true, 5}}},
      {"a reference repeated", true, {{0, false, 0}, {3, false, 3}, {1, true, 1}, {1, true, 2}, {1, true, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stream);
    MpegPictureClock clock;
    clock.Restart(0);
    if (c.group) clock.BeginGroup();
    for (size_t i = 0; i < c.pictures.size(); ++i)
      EXPECT_EQ(c.pictures[i].position, clock.Place(c.pictures[i].reference, c.pictures[i].b)) << "picture " << i;
  }
}

}  // namespace
