// The player's manager puts the subtitle overlay between the video stream and the renderer, and a file
// given to the overlay shows on the frames.
#include <dsutil/ds_util.h>
#include <subtitles/overlay/direct_orva_sub.h>
#include <subtitles/overlay/direct_orva_sub_filter.h>

#include <string>

#include "graph_fixture.h"
#include "riff_writer.h"

using splitters::testing::RecordedSample;

namespace {

// Half a second of 64 x 48 grey RGB24 frames at 10 frames per second.
std::wstring GreyAvi() {
  TestAvi avi;
  TestStream video;
  video.handler = std::string("\0\0\0\0", 4);
  video.scale = 1;
  video.rate = 10;
  video.format = BitmapFormat(64, 48, nullptr, 24);
  avi.streams = {video};
  avi.microSecPerFrame = 100000;
  for (int i = 0; i < 5; i++) avi.chunks.push_back({0, std::vector<BYTE>(64 * 48 * 3, 0x80)});
  return WriteTempFile(BuildAvi(avi));
}

// A subtitle shown for the first 300 ms.
const char kSrt[] = "1\r\n00:00:00,000 --> 00:00:00,300\r\nWWWWWWWW\r\n";

class SubtitleOverlayGraph : public GraphTest {
 protected:
  // Renders the file to a video sink ranked below the overlay; with a subtitle file the overlay gets it.
  std::vector<RecordedSample> Play(const std::wstring& file, const std::wstring& subtitles) {
    Make(file.c_str());
    SinkCandidate* video = AddSink(MEDIATYPE_Video, L"Video Sink");
    video->m_merit = MERIT64_OVER_SYSTEM - 1;
    EXPECT_EQ(graph->RenderFile(file.c_str(), nullptr), S_OK);
    CComQIPtr<IDirectOrvaSub> settings(FindFilterByClsid(CLSID_DirectOrvaSubFilter, graph));
    EXPECT_TRUE(settings) << "the overlay is in the graph";
    if (video->made.empty() || !settings) return {};
    settings->PutPreBuffering(false);
    if (!subtitles.empty()) {
      EXPECT_EQ(settings->PutFileName(subtitles.c_str()), S_OK);
    }
    EXPECT_HRESULT_SUCCEEDED(control->Run());
    EXPECT_TRUE(video->made[0]->WaitForEndOfStream(1));
    control->Stop();
    return video->made[0]->Samples();
  }
};

}  // namespace

TEST_F(SubtitleOverlayGraph, AviGraphCarriesTheSubtitleOnItsFramesWhileItIsShown) {
  const std::wstring avi = GreyAvi();
  const std::wstring srt = TempFile(L"overlay_graph_test.srt", std::vector<BYTE>(kSrt, kSrt + sizeof(kSrt) - 1));
  std::vector<RecordedSample> plain = Play(avi, L"");
  TearDown();
  SetUp();
  std::vector<RecordedSample> withSubtitle = Play(avi, srt);
  ASSERT_EQ(plain.size(), 5u);
  ASSERT_EQ(withSubtitle.size(), plain.size());
  for (size_t i = 0; i < plain.size(); i++) {
    SCOPED_TRACE(testing::Message() << "frame at " << plain[i].start / 10000 << " ms");
    ASSERT_EQ(withSubtitle[i].bytes.size(), plain[i].bytes.size());
    EXPECT_EQ(withSubtitle[i].bytes != plain[i].bytes, plain[i].start < 3000000);
  }
  TearDown();
  SetUp();
  DeleteFileW(srt.c_str());
  DeleteFileW(avi.c_str());
}

TEST_F(SubtitleOverlayGraph, NotOfferedForAnImageItem) {
  auto offered = [this] {
    for (auto& candidate : manager->m_transforms)
      if (candidate->m_clsid == CLSID_DirectOrvaSubFilter) return true;
    return false;
  };
  Make(L"C:\\videos\\clip.avi");
  ASSERT_TRUE(offered()) << "a video item is offered the overlay";
  TearDown();
  SetUp();
  Make(L"C:\\pictures\\photo.jpg");
  ASSERT_FALSE(manager->m_transforms.empty()) << "other transforms are offered";
  EXPECT_FALSE(offered());
}
