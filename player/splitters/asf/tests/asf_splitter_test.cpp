// The ASF splitter on ffmpeg's files (fixtures/make_fixtures.sh) against
// ffprobe's packets and duration, seeking by the index and by send times,
// the truncation sweep and the mutation loop.
#include <gtest/gtest.h>

#include <splitters/asf/asf_splitter.h>

#include <splitters/testing/damaged_files.h>
#include <splitters/testing/packet_dump.h>

#include <mmreg.h>

#include <string>

namespace {

using namespace splitters::testing;

std::wstring FixturePath(const char* name) {
  return std::wstring(ASF_FIXTURE_DIR) + L"\\" + std::wstring(name, name + strlen(name));
}

GUID Subtype(DWORD code) {
  return {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

struct RealFile {
  const char* name;
  DWORD videoFourcc;  // 0: audio only
  WORD audioTag;
  LONG width;
  DWORD sampleRate;
  REFERENCE_TIME duration;  // ffprobe's stream duration: the header's play duration less the preroll
};

const RealFile kRealFiles[] = {
    {"wmv2_wmav2.wmv", MAKEFOURCC('W', 'M', 'V', '2'), 0x161, 176, 44100, 20460000},
    {"wmv1_wmav1.wmv", MAKEFOURCC('W', 'M', 'V', '1'), 0x160, 160, 22050, 20460000},
    {"audio.wma", 0, 0x161, 0, 44100, 20420000},
};

TEST(AsfRealFile, PlaysWithThePacketsAndDurationFfprobeReads) {
  for (const RealFile& f : kRealFiles) {
    SCOPED_TRACE(f.name);
    SplitterGraph graph;
    HRESULT hr = S_OK;
    CComPtr<CAsfSourceFilter> source = new CAsfSourceFilter(nullptr, &hr);
    ASSERT_EQ(S_OK, source->Load(FixturePath(f.name).c_str(), nullptr));
    ASSERT_EQ(f.videoFourcc ? 2u : 1u, source->OutputPinCount());
    for (size_t i = 0; i < source->OutputPinCount(); ++i) {
      const CMediaType& mt = source->OutputPin(i)->OfferedTypes()[0];
      if (mt.majortype == MEDIATYPE_Video) {
        EXPECT_EQ(Subtype(f.videoFourcc), mt.subtype);
        ASSERT_EQ(FORMAT_VideoInfo, mt.formattype);
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format());
        EXPECT_EQ(f.width, vih->bmiHeader.biWidth);
        EXPECT_EQ(f.videoFourcc, vih->bmiHeader.biCompression);
        // WMV 8 keeps four bytes of codec data after the bitmap header, and the type carries them.
        EXPECT_EQ(vih->bmiHeader.biSize - sizeof(BITMAPINFOHEADER), mt.FormatLength() - sizeof(VIDEOINFOHEADER));
      } else {
        ASSERT_EQ(MEDIATYPE_Audio, mt.majortype);
        EXPECT_EQ(Subtype(f.audioTag), mt.subtype);
        const auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
        EXPECT_EQ(f.audioTag, wfe->wFormatTag);
        EXPECT_EQ(f.sampleRate, wfe->nSamplesPerSec);
        EXPECT_GT(wfe->cbSize, 0);  // the encoder's flags, which the decoder needs
        EXPECT_EQ(sizeof(WAVEFORMATEX) + wfe->cbSize, mt.FormatLength());
      }
    }
    LONGLONG duration = 0;
    source->GetDuration(&duration);
    EXPECT_NEAR(double(f.duration), double(duration), 10000.0);
    ASSERT_EQ(S_OK, graph.Add(source));
    ASSERT_EQ(S_OK, graph.ConnectSinks());
    ASSERT_TRUE(graph.RunToEnd());
    EXPECT_TRUE(MatchesReference(DumpPackets(graph), FixturePath(f.name) + L".packets"));
  }
}

// The index of ffmpeg's files, and the same files without it (cut after the data), where the send
// times lead: the seek starts at the key frame before the target, with the audio from there on.
TEST(AsfRealFile, ASeekToTheMiddleStartsAtTheKeyFrameBeforeIt) {
  const Bytes whole = ReadWholeFile(FixturePath("wmv2_wmav2.wmv"));
  ASSERT_FALSE(whole.empty());
  HRESULT hr = S_OK;
  CComPtr<MemoryOpened<CAsfSplitterFilter>> probe = new MemoryOpened<CAsfSplitterFilter>(&hr);
  ASSERT_EQ(S_OK, probe->Open(whole));
  ASSERT_FALSE(probe->Info().index.empty());
  ASSERT_LT(probe->Info().dataEnd, whole.size());
  const Bytes withoutIndex(whole.begin(), whole.begin() + ptrdiff_t(probe->Info().dataEnd));

  for (const Bytes* file : {&whole, &withoutIndex}) {
    SCOPED_TRACE(file == &whole ? "index" : "send times");
    SplitterGraph graph;
    CComPtr<MemoryOpened<CAsfSplitterFilter>> splitter = new MemoryOpened<CAsfSplitterFilter>(&hr);
    ASSERT_EQ(S_OK, splitter->Open(*file));
    EXPECT_EQ(file == &whole, !splitter->Info().index.empty());
    ASSERT_EQ(S_OK, graph.Add(splitter));
    ASSERT_EQ(S_OK, graph.ConnectSinks());
    ASSERT_TRUE(graph.RunToEnd());
    const std::vector<RecordedSample> all = graph.Sink(0)->Samples();
    // Key frames every ten frames at 15 per second: 0.046 s, 0.713 s, 1.379 s; the seek to 1.2 s
    // starts at the second, whose time is before the seek's start.
    ASSERT_TRUE(graph.SeekToEnd(12000000));
    const std::vector<RecordedSample> after = graph.Sink(0)->Samples();
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(after[0].sync);
    EXPECT_EQ(7130000 - 12000000, after[0].start);
    ASSERT_EQ(all.size() - 10, after.size());
    EXPECT_EQ(all[10].bytes, after[0].bytes);
    EXPECT_FALSE(graph.Sink(1)->Samples().empty());
  }
}

TEST(AsfRealFile, EveryCutEndsEveryStreamOrFailsTheOpen) {
  for (const RealFile& f : kRealFiles) {
    Bytes bytes = ReadWholeFile(FixturePath(f.name));
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(EveryTruncationEnds(bytes, OpenerFor<CAsfSplitterFilter>(), 150, 600)) << f.name;
  }
}

TEST(AsfRealFile, EveryMutationEndsEveryStreamOrFailsTheOpen) {
  for (const RealFile& f : kRealFiles) {
    Bytes bytes = ReadWholeFile(FixturePath(f.name));
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(EveryMutationEnds(bytes, OpenerFor<CAsfSplitterFilter>(), 200)) << f.name;
  }
}

}  // namespace
