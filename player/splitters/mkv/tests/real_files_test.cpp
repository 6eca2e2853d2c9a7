// Small files made by ffmpeg and mkvmerge (fixtures/make_fixtures.sh) play to
// the end with the packets ffprobe reads from them (FILE.packets beside each),
// and however they are cut or corrupted, every stream ends or the open fails.
#include <gtest/gtest.h>

#include <splitters/mkv/matroska_splitter.h>

#include "font_family.h"

#include <splitters/testing/damaged_files.h>
#include <splitters/testing/packet_dump.h>

#include <string>

namespace {

using namespace splitters::testing;
using mkvtest::FontFamilyInstalled;

const GUID kSubtitleMajor = {0xE487EB08, 0x6B26, 0x4BE9, {0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD}};

struct RealFile {
  const char* name;
  std::vector<GUID> majors;  // of the pins, in order
  size_t headerBytes;        // up to the first cluster: every cut there is tried
};

void PrintTo(const RealFile& file, std::ostream* out) {
  *out << file.name;
}

std::wstring FixturePath(const char* name) {
  return std::wstring(MKV_FIXTURE_DIR) + L"\\" + std::wstring(name, name + strlen(name));
}

class RealFiles : public ::testing::TestWithParam<RealFile> {};

TEST_P(RealFiles, PlayToTheEndWithThePacketsFfprobeReads) {
  const RealFile& file = GetParam();
  {
    SplitterGraph graph;
    HRESULT hr = S_OK;
    CComPtr<CMatroskaSourceFilter> source = new CMatroskaSourceFilter(nullptr, &hr);
    ASSERT_EQ(S_OK, source->Load(FixturePath(file.name).c_str(), nullptr));
    ASSERT_EQ(file.majors.size(), source->OutputPinCount());
    EXPECT_EQ(nullptr, source->InputPin());
    for (size_t i = 0; i < file.majors.size(); ++i)
      EXPECT_EQ(file.majors[i], source->OutputPin(i)->OfferedTypes()[0].majortype) << i;
    ASSERT_EQ(S_OK, graph.Add(source));
    ASSERT_EQ(S_OK, graph.ConnectSinks());
    ASSERT_TRUE(graph.RunToEnd());
    EXPECT_TRUE(MatchesReference(DumpPackets(graph), FixturePath(file.name) + L".packets"));
    if (std::string(file.name) == "subtitle_font.mkv") {
      EXPECT_TRUE(FontFamilyInstalled(L"OrvalonTiny"));
      EXPECT_EQ(1u, source->GetResourceCount());
    }
  }
  EXPECT_FALSE(FontFamilyInstalled(L"OrvalonTiny"));
}

TEST_P(RealFiles, EveryCutEndsEveryStreamOrFailsTheOpen) {
  Bytes bytes = ReadWholeFile(FixturePath(GetParam().name));
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(EveryTruncationEnds(bytes, OpenerFor<CMatroskaSplitterFilter>(), 150, GetParam().headerBytes));
}

TEST_P(RealFiles, EveryMutationEndsEveryStreamOrFailsTheOpen) {
  Bytes bytes = ReadWholeFile(FixturePath(GetParam().name));
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(EveryMutationEnds(bytes, OpenerFor<CMatroskaSplitterFilter>(), 200));
}

INSTANTIATE_TEST_SUITE_P(MadeByTools, RealFiles,
                         ::testing::Values(RealFile{"h264_aac.mkv", {MEDIATYPE_Video, MEDIATYPE_Audio}, 740},
                                           // the Vorbis headers make a long CodecPrivate
                                           RealFile{"mpeg4_vorbis_xiph.mkv", {MEDIATYPE_Video, MEDIATYPE_Audio}, 8250},
                                           RealFile{"subtitle_font.mkv", {MEDIATYPE_Video, kSubtitleMajor}, 1540}),
                         [](const ::testing::TestParamInfo<RealFile>& info) {
                           std::string name = info.param.name;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
