// Files made by ffmpeg (fixtures/make_fixtures.sh) play to the end with the
// packets ffprobe reads from their sample tables, seek to the key frame before
// the target, and however they are cut or corrupted, every stream ends or the
// open fails.
#include <gtest/gtest.h>

#include <splitters/mp4/mp4_splitter.h>

#include <dsutil/media_guids.h>
#include <splitters/testing/damaged_files.h>
#include <splitters/testing/packet_dump.h>

#include <string>

namespace {

using namespace splitters::testing;

std::wstring FixturePath(const char* name) {
  return std::wstring(MP4_FIXTURE_DIR) + L"\\" + std::wstring(name, name + strlen(name));
}

struct RealFile {
  const char* name;
  GUID video, audio;
  const wchar_t* audioPin;
};

void PrintTo(const RealFile& file, std::ostream* out) { *out << file.name; }

class RealFiles : public ::testing::TestWithParam<RealFile> {};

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
  LPWSTR name = nullptr;
  PIN_INFO info = {};
  ASSERT_EQ(S_OK, source->OutputPin(1)->QueryPinInfo(&info));
  if (info.pFilter) info.pFilter->Release();
  EXPECT_STREQ(file.audioPin, info.achName);
  (void)name;
  LONGLONG duration = 0;
  source->GetDuration(&duration);
  EXPECT_GE(duration, 9000000);
  ASSERT_EQ(S_OK, graph.Add(source));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  EXPECT_TRUE(MatchesReference(DumpPackets(graph), FixturePath(file.name) + L".packets"));

  // A seek into the middle starts the video at the key frame before the target.
  const std::vector<RecordedSample> all = graph.Sink(0)->Samples();
  ASSERT_TRUE(graph.SeekToEnd(7000000));
  const std::vector<RecordedSample> after = graph.Sink(0)->Samples();
  ASSERT_FALSE(after.empty());
  EXPECT_TRUE(after[0].sync);
  EXPECT_LE(after[0].start, 0);
  ASSERT_LT(after.size(), all.size());
  EXPECT_EQ(all[all.size() - after.size()].bytes, after[0].bytes);
}

TEST_P(RealFiles, EveryCutEndsEveryStreamOrFailsTheOpen) {
  Bytes bytes = ReadWholeFile(FixturePath(GetParam().name));
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(EveryTruncationEnds(bytes, OpenerFor<CMP4SplitterFilter>(), 120, 200));
}

TEST_P(RealFiles, EveryMutationEndsEveryStreamOrFailsTheOpen) {
  Bytes bytes = ReadWholeFile(FixturePath(GetParam().name));
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(EveryMutationEnds(bytes, OpenerFor<CMP4SplitterFilter>(), 200));
}

const GUID kAvc1 = dsguid::FourccSubtype(MAKEFOURCC('a', 'v', 'c', '1'));
const GUID kMp4v = dsguid::FourccSubtype(MAKEFOURCC('m', 'p', '4', 'v'));
const GUID kPng = dsguid::FourccSubtype(MAKEFOURCC('p', 'n', 'g', ' '));
const GUID kAac = dsguid::FourccSubtype(0xFF);
const GUID kMp3 = dsguid::FourccSubtype(0x55);

INSTANTIATE_TEST_SUITE_P(MadeByFfmpeg, RealFiles,
                         ::testing::Values(RealFile{"avc_aac.mp4", kAvc1, kAac, L"SoundHandler"},
                                           RealFile{"avc_aac_faststart.mp4", kAvc1, kAac, L"SoundHandler"},
                                           RealFile{"mp4v_mp3.mp4", kMp4v, kMp3, L"SoundHandler"},
                                           RealFile{"quicktime.mov", kPng, kAac, L"SoundHandler"}),
                         [](const ::testing::TestParamInfo<RealFile>& info) {
                           std::string name = info.param.name;
                           return name.substr(0, name.find('.'));
                         });

TEST(Mp4RealFile, TitleFromTheMetadataAndKeyFramesFromTheSyncSamples) {
  HRESULT hr = S_OK;
  CComPtr<CMP4SourceFilter> source = new CMP4SourceFilter(nullptr, &hr);
  ASSERT_EQ(S_OK, source->Load(FixturePath("avc_aac.mp4").c_str(), nullptr));
  CComBSTR title, author;
  ASSERT_EQ(S_OK, source->GetProperty(L"TITL", &title));
  EXPECT_STREQ(L"07 - Clip", title);
  ASSERT_EQ(S_OK, source->GetProperty(L"AUTH", &author));
  EXPECT_STREQ(L"Band", author);
  UINT count = 0;
  ASSERT_EQ(S_OK, source->CountKeyFrames(&count));
  ASSERT_EQ(2u, count);
  REFERENCE_TIME times[2] = {};
  EXPECT_EQ(E_INVALIDARG, source->GetKeyFrameTimes(&TIME_FORMAT_FRAME, times, &count));
  ASSERT_EQ(S_OK, source->GetKeyFrameTimes(&TIME_FORMAT_MEDIA_TIME, times, &count));
  EXPECT_EQ(2u, count);
  EXPECT_EQ(0, times[0]);
  EXPECT_EQ(5000000, times[1]);
}

}  // namespace
