// Small files made by ffmpeg (fixtures/make_fixtures.sh) play to the end with
// the packets ffprobe reads from them, carry their tags as properties, seek to
// the frame at the byte the time gives, and however they are cut or corrupted,
// every stream ends or the open fails.
#include <gtest/gtest.h>

#include <splitters/mpa/mpa_splitter.h>

#include <splitters/testing/damaged_files.h>
#include <splitters/testing/packet_dump.h>

#include <string>

namespace {

using namespace splitters::testing;

const GUID kMp3 = {0x55, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kAac = {0xFF, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

std::wstring FixturePath(const char* name) {
  return std::wstring(MPA_FIXTURE_DIR) + L"\\" + std::wstring(name, name + strlen(name));
}

std::wstring Property(CBaseSplitterFilter* filter, const wchar_t* key) {
  CComBSTR value;
  if (FAILED(filter->GetProperty(key, &value)) || !value) return L"";
  return std::wstring(value);
}

struct RealFile {
  const char* name;
  GUID subtype;
  const wchar_t* title;
  const wchar_t* author;
};

void PrintTo(const RealFile& file, std::ostream* out) {
  *out << file.name;
}

class RealFiles : public ::testing::TestWithParam<RealFile> {};

TEST_P(RealFiles, PlayToTheEndWithThePacketsFfprobeReads) {
  const RealFile& file = GetParam();
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<CMpaSourceFilter> source = new CMpaSourceFilter(nullptr, &hr);
  ASSERT_EQ(S_OK, source->Load(FixturePath(file.name).c_str(), nullptr));
  ASSERT_EQ(1u, source->OutputPinCount());
  EXPECT_EQ(nullptr, source->InputPin());
  EXPECT_EQ(file.subtype, source->OutputPin(0)->OfferedTypes()[0].subtype);
  EXPECT_EQ(file.title, Property(source, L"TITL"));
  EXPECT_EQ(file.author, Property(source, L"AUTH"));
  ASSERT_EQ(S_OK, graph.Add(source));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  EXPECT_TRUE(MatchesReference(DumpPackets(graph), FixturePath(file.name) + L".packets"));
}

TEST_P(RealFiles, EveryCutEndsEveryStreamOrFailsTheOpen) {
  Bytes bytes = ReadWholeFile(FixturePath(GetParam().name));
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(EveryTruncationEnds(bytes, OpenerFor<CMpaSplitterFilter>(), 150, 300));
}

TEST_P(RealFiles, EveryMutationEndsEveryStreamOrFailsTheOpen) {
  Bytes bytes = ReadWholeFile(FixturePath(GetParam().name));
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(EveryMutationEnds(bytes, OpenerFor<CMpaSplitterFilter>(), 200));
}

INSTANTIATE_TEST_SUITE_P(MadeByFfmpeg, RealFiles,
                         ::testing::Values(RealFile{"cbr_id3.mp3", kMp3, L"봄날 노래 (1999)", L"가수"},
                                           RealFile{"vbr_id3v24.mp3", kMp3, L"가을", L"Artist"},
                                           RealFile{"adts.aac", kAac, L"", L""}),
                         [](const ::testing::TestParamInfo<RealFile>& info) {
                           std::string name = info.param.name;
                           return name.substr(0, name.find('.'));
                         });

TEST(MpaRealFile, SeeksToTheFrameAtTheBytePositionOfTheTime) {
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<CMpaSourceFilter> source = new CMpaSourceFilter(nullptr, &hr);
  ASSERT_EQ(S_OK, source->Load(FixturePath("cbr_id3.mp3").c_str(), nullptr));
  ASSERT_EQ(S_OK, graph.Add(source));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  std::vector<RecordedSample> all = graph.Sink(0)->Samples();
  ASSERT_GT(all.size(), 30u);
  // Every frame holds 192 bytes: half the duration lies 0.5 s × 8000 bytes into the audio,
  // inside frame 20, so reading resumes at frame 21.
  ASSERT_TRUE(graph.SeekToEnd(5000000));
  std::vector<RecordedSample> after = graph.Sink(0)->Samples();
  ASSERT_EQ(all.size() - 21, after.size());
  EXPECT_EQ(all[21].bytes, after[0].bytes);
  EXPECT_EQ(0, after[0].start);  // the new segment starts at the target
}

TEST(MpaRealFile, Id3v1TextInTheKoreanCodePage) {
  Bytes bytes = ReadWholeFile(FixturePath("cbr_id3.mp3"));
  ASSERT_GT(bytes.size(), 0x80u);
  // Without its ID3v2 tag the file keeps the ID3v1 tag at its end.
  const size_t v2 = 10 + ((bytes[6] << 21) | (bytes[7] << 14) | (bytes[8] << 7) | bytes[9]);
  Bytes v1Only(bytes.begin() + v2, bytes.end());
  HRESULT hr = S_OK;
  CComPtr<MemoryOpened<CMpaSplitterFilter>> splitter = new MemoryOpened<CMpaSplitterFilter>(&hr);
  ASSERT_EQ(S_OK, splitter->Open(v1Only));
  EXPECT_EQ(L"봄날 (1999)", Property(splitter, L"TITL"));
  EXPECT_EQ(L"가수", Property(splitter, L"AUTH"));
  EXPECT_EQ(L"", Property(splitter, L"DESC"));
}

}  // namespace
