// Small files made by ffmpeg and mkvmerge (fixtures/make_fixtures.sh) play to
// the end with the packets and times the making tools report.
#include <gtest/gtest.h>

#include <splitters/mkv/matroska_splitter.h>
#include "recording_sink.h"

#include <string>

namespace {

struct ExpectedPin {
  GUID major;
  std::vector<int> startsMs;  // in file order; empty: only the count is checked
  size_t count;
  std::vector<int> keyFramesMs;
};

struct ExpectedFile {
  const char* name;
  std::vector<ExpectedPin> pins;
};

const GUID kSubtitleMajor = {0xE487EB08, 0x6B26, 0x4BE9, {0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD}};

std::vector<int> Steps(int first, int step, int count) {
  std::vector<int> v;
  for (int i = 0; i < count; ++i) v.push_back(first + i * step);
  return v;
}

int CALLBACK NoteFontFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool FontFamilyInstalled(const wchar_t* family) {
  HDC dc = GetDC(nullptr);
  LOGFONTW lf = {};
  lf.lfCharSet = DEFAULT_CHARSET;
  wcscpy(lf.lfFaceName, family);
  bool found = false;
  EnumFontFamiliesExW(dc, &lf, NoteFontFamily, LPARAM(&found), 0);
  ReleaseDC(nullptr, dc);
  return found;
}

class RealFiles : public ::testing::TestWithParam<ExpectedFile> {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  void TearDown() override { CoUninitialize(); }
};

TEST_P(RealFiles, PlayToTheEndWithTheToolsPacketsAndTimes) {
  const ExpectedFile& expected = GetParam();
  HRESULT hr = S_OK;
  CMatroskaSourceFilter* source = new CMatroskaSourceFilter(nullptr, &hr);
  source->AddRef();
  IFileSourceFilter* load = nullptr;
  ASSERT_EQ(S_OK, source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&load)));
  std::wstring path =
      std::wstring(MKV_FIXTURE_DIR) + L"\\" + std::wstring(expected.name, expected.name + strlen(expected.name));
  ASSERT_EQ(S_OK, load->Load(path.c_str(), nullptr));
  load->Release();
  ASSERT_EQ(expected.pins.size(), source->OutputPinCount());
  EXPECT_EQ(nullptr, source->InputPin());

  IGraphBuilder* graph = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&graph)));
  graph->AddFilter(source, L"source");
  std::vector<RecordingSink*> sinks;
  for (size_t i = 0; i < source->OutputPinCount(); ++i) {
    RecordingSink* sink = new RecordingSink;
    sink->AddRef();
    sinks.push_back(sink);
    graph->AddFilter(sink, (L"sink" + std::to_wstring(i)).c_str());
    CMediaType mt = source->OutputPin(i)->OfferedTypes()[0];
    EXPECT_EQ(expected.pins[i].major, mt.majortype) << i;
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->OutputPin(i), sink->InputPin(), &mt));
  }
  IMediaControl* control = nullptr;
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  for (size_t i = 0; i < sinks.size(); ++i) {
    ASSERT_TRUE(sinks[i]->WaitForEndOfStream(1)) << i;
    std::vector<RecordedSample> samples = sinks[i]->Samples();
    const ExpectedPin& pin = expected.pins[i];
    ASSERT_EQ(pin.count, samples.size()) << expected.name << " pin " << i;
    std::vector<int> starts, keys;
    REFERENCE_TIME previous = INT64_MIN;
    bool ordered = true;
    for (const RecordedSample& s : samples) {
      starts.push_back(int(s.start / 10000));
      if (s.sync) keys.push_back(int(s.start / 10000));
      ordered = ordered && s.start >= previous;
      previous = s.start;
    }
    if (!pin.startsMs.empty()) {
      EXPECT_EQ(pin.startsMs, starts) << expected.name << " pin " << i;
    } else {
      EXPECT_TRUE(ordered) << expected.name << " pin " << i;
      EXPECT_EQ(0, starts.front());
    }
    if (!pin.keyFramesMs.empty()) {
      EXPECT_EQ(pin.keyFramesMs, keys) << expected.name << " pin " << i;
    }
  }
  if (std::string(expected.name) == "subtitle_font.mkv") {
    EXPECT_TRUE(FontFamilyInstalled(L"OrvalonTiny"));
    EXPECT_EQ(1u, source->GetResourceCount());
  }
  control->Stop();
  control->Release();
  graph->Release();
  for (auto* s : sinks) s->Release();
  source->Release();
  EXPECT_FALSE(FontFamilyInstalled(L"OrvalonTiny"));
}

INSTANTIATE_TEST_SUITE_P(
    MadeByTools, RealFiles,
    ::testing::Values(
        ExpectedFile{"h264_aac.mkv",
                     {{MEDIATYPE_Video, {128, 228, 328, 428, 528, 628, 728, 828, 928, 1028}, 10, {128, 628}},
                      {MEDIATYPE_Audio, Steps(0, 128, 9), 9, {}}}},
        ExpectedFile{"mpeg4_vorbis_xiph.mkv",
                     {{MEDIATYPE_Video, Steps(32, 100, 10), 10, {32, 532}}, {MEDIATYPE_Audio, {}, 33, {}}}},
        ExpectedFile{"subtitle_font.mkv",
                     {{MEDIATYPE_Video, Steps(0, 100, 10), 10, {}}, {kSubtitleMajor, {100, 500}, 2, {100, 500}}}}),
    [](const ::testing::TestParamInfo<ExpectedFile>& info) {
      std::string name = info.param.name;
      return name.substr(0, name.find('.'));
    });

}  // namespace
