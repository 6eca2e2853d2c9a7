// The FLV splitter on ffmpeg's files (fixtures/make_fixtures.sh) against
// ffprobe's packets, seeking, the truncation sweep and the mutation loop; and on
// files made in memory: the time-stamp extension byte, a writer's 24-bit wrap,
// and refusals.
#include <gtest/gtest.h>

#include <splitters/flv/flv_splitter.h>

#include <app/core/diagnostics.h>
#include <splitters/testing/damaged_files.h>
#include <splitters/testing/packet_dump.h>

#include <dvdmedia.h>

#include <string>

namespace {

using namespace splitters::testing;

std::wstring FixturePath(const char* name) {
  return std::wstring(FLV_FIXTURE_DIR) + L"\\" + std::wstring(name, name + strlen(name));
}

const GUID kMp3 = {0x55, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kAvc1 = {MAKEFOURCC('A', 'V', 'C', '1'), 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kAac = {0xFF, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kFlv1 = {MAKEFOURCC('F', 'L', 'V', '1'), 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

TEST(FlvRealFile, PlaysToTheEndWithThePacketsFfprobeReadsAndSeeks) {
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<CFlvSourceFilter> source = new CFlvSourceFilter(nullptr, &hr);
  ASSERT_EQ(S_OK, source->Load(FixturePath("h263_mp3.flv").c_str(), nullptr));
  ASSERT_EQ(2u, source->OutputPinCount());
  const CMediaType& audio = source->OutputPin(0)->OfferedTypes()[0];
  EXPECT_EQ(kMp3, audio.subtype);
  // The MP3 frame header's type: 44.1 kHz stereo at 64 kbit/s.
  auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(audio.Format());
  EXPECT_EQ(44100u, wfe->nSamplesPerSec);
  EXPECT_EQ(8000u, wfe->nAvgBytesPerSec);
  const CMediaType& video = source->OutputPin(1)->OfferedTypes()[0];
  EXPECT_EQ(kFlv1, video.subtype);
  EXPECT_EQ(176, reinterpret_cast<const VIDEOINFOHEADER*>(video.Format())->bmiHeader.biWidth);
  LONGLONG duration = 0;
  source->GetDuration(&duration);
  EXPECT_GT(duration, 19000000);
  ASSERT_EQ(S_OK, graph.Add(source));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  EXPECT_TRUE(MatchesReference(DumpPackets(graph), FixturePath("h263_mp3.flv") + L".packets"));

  // A seek starts at a key frame at or before the target, with audio from before it too.
  const size_t allVideo = graph.Sink(1)->Samples().size();
  ASSERT_TRUE(graph.SeekToEnd(10000000));
  std::vector<RecordedSample> after = graph.Sink(1)->Samples();
  ASSERT_FALSE(after.empty());
  EXPECT_TRUE(after[0].sync);
  EXPECT_LE(after[0].start, 0);
  EXPECT_LT(after.size(), allVideo);
  ASSERT_TRUE(graph.SeekToEnd(0));
  EXPECT_EQ(allVideo, graph.Sink(1)->Samples().size());
}

// As ffmpeg writes H.264 and AAC: each stream's first tag holds its configuration, which goes into the
// media type; the packets are the frames after it, video at its decoding time plus its composition
// offset, so in presentation times as ffprobe reads them.
TEST(FlvRealFile, H264AndAacCarryTheirConfigurationInTheTypesAndPlayWithThePacketsFfprobeReads) {
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<CFlvSourceFilter> source = new CFlvSourceFilter(nullptr, &hr);
  ASSERT_EQ(S_OK, source->Load(FixturePath("h264_aac.flv").c_str(), nullptr));
  ASSERT_EQ(2u, source->OutputPinCount());
  const CMediaType& video = source->OutputPin(0)->OfferedTypes()[0];
  EXPECT_EQ(kAvc1, video.subtype);
  ASSERT_EQ(FORMAT_MPEG2Video, video.formattype);
  auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(video.Format());
  EXPECT_EQ(160, info->hdr.bmiHeader.biWidth);
  EXPECT_EQ(120, info->hdr.bmiHeader.biHeight);  // 128 coded lines, cropped
  EXPECT_EQ(4u, info->dwFlags);                  // NAL lengths of 4 bytes
  const BYTE* sets = reinterpret_cast<const BYTE*>(info->dwSequenceHeader);
  ASSERT_GT(info->cbSequenceHeader, 8u);
  const size_t spsLength = size_t(sets[0]) << 8 | sets[1];
  EXPECT_EQ(0x67, sets[2]);
  EXPECT_EQ(0x68, sets[2 + spsLength + 2]);
  const CMediaType& audio = source->OutputPin(1)->OfferedTypes()[0];
  EXPECT_EQ(kAac, audio.subtype);
  auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(audio.Format());
  EXPECT_EQ(48000u, wfe->nSamplesPerSec);  // from the configuration, not the tag's 44.1 kHz bits
  EXPECT_EQ(1, wfe->nChannels);
  // The whole configuration: AAC LC at 48 kHz, one channel (11 88), and ffmpeg's extension signalling.
  ASSERT_EQ(5, wfe->cbSize);
  EXPECT_EQ(0x11, reinterpret_cast<const BYTE*>(wfe + 1)[0]);
  EXPECT_EQ(0x88, reinterpret_cast<const BYTE*>(wfe + 1)[1]);
  ASSERT_EQ(S_OK, graph.Add(source));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  EXPECT_TRUE(MatchesReference(DumpPackets(graph), FixturePath("h264_aac.flv") + L".packets"));
}

TEST(FlvRealFile, EveryCutEndsEveryStreamOrFailsTheOpen) {
  for (const char* name : {"h263_mp3.flv", "h264_aac.flv"}) {
    Bytes bytes = ReadWholeFile(FixturePath(name));
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(EveryTruncationEnds(bytes, OpenerFor<CFlvSplitterFilter>(), 150, 400)) << name;
  }
}

TEST(FlvRealFile, EveryMutationEndsEveryStreamOrFailsTheOpen) {
  for (const char* name : {"h263_mp3.flv", "h264_aac.flv"}) {
    Bytes bytes = ReadWholeFile(FixturePath(name));
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(EveryMutationEnds(bytes, OpenerFor<CFlvSplitterFilter>(), 200)) << name;
  }
}

// PCM audio tags (44.1 kHz, 16-bit, mono) at the given 24-bit times and extension bytes.
Bytes FlvWithAudioAt(const std::vector<std::pair<DWORD, BYTE>>& times) {
  Bytes out = {'F', 'L', 'V', 1, 4, 0, 0, 0, 9};
  DWORD previous = 0;
  for (auto [ms, extension] : times) {
    const DWORD size = 1 + 16;
    out.insert(out.end(), {BYTE(previous >> 24), BYTE(previous >> 16), BYTE(previous >> 8), BYTE(previous), 8,
                           BYTE(size >> 16), BYTE(size >> 8), BYTE(size), BYTE(ms >> 16), BYTE(ms >> 8), BYTE(ms),
                           extension, 0, 0, 0, 0x0E});
    out.resize(out.size() + 16, BYTE(ms));
    previous = size + 11;
  }
  out.insert(out.end(), {BYTE(previous >> 24), BYTE(previous >> 16), BYTE(previous >> 8), BYTE(previous)});
  return out;
}

std::vector<REFERENCE_TIME> PlayedStarts(const Bytes& file) {
  std::vector<REFERENCE_TIME> starts;
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<MemoryOpened<CFlvSplitterFilter>> splitter = new MemoryOpened<CFlvSplitterFilter>(&hr);
  if (FAILED(splitter->Open(file)) || FAILED(graph.Add(splitter)) || FAILED(graph.ConnectSinks()) ||
      !graph.RunToEnd())
    return starts;
  for (const RecordedSample& s : graph.Sink(0)->Samples()) starts.push_back(s.start);
  return starts;
}

TEST(FlvTimes, TheExtensionByteAndA24BitWrapKeepTimesIncreasing) {
  const REFERENCE_TIME wrap = REFERENCE_TIME(1) << 24;
  // The extension byte carries bits 24-31 of the time.
  EXPECT_EQ((std::vector<REFERENCE_TIME>{0, (wrap + 256) * 10000}),
            PlayedStarts(FlvWithAudioAt({{0, 0}, {256, 1}})));
  // A writer that leaves it 0 starts again from 0: the times go on past 2^24 ms.
  EXPECT_EQ((std::vector<REFERENCE_TIME>{(wrap - 200) * 10000, (wrap - 100) * 10000, (wrap + 100) * 10000}),
            PlayedStarts(FlvWithAudioAt({{0xFFFFFF - 199, 0}, {0xFFFFFF - 99, 0}, {100, 0}})));
}

TEST(FlvOpen, RefusesOtherDataAndFilesWithoutUsableTags) {
  diag::ScopedCapture capture;
  HRESULT hr = S_OK;
  CComPtr<MemoryOpened<CFlvSplitterFilter>> splitter = new MemoryOpened<CFlvSplitterFilter>(&hr);
  Bytes wrongVersion = FlvWithAudioAt({{0, 0}});
  wrongVersion[3] = 2;
  EXPECT_EQ(E_FAIL, splitter->Open(wrongVersion));
  EXPECT_TRUE(capture.Has(L"flv", L"version 1"));
  Bytes noTags = {'F', 'L', 'V', 1, 4, 0, 0, 0, 9, 0, 0, 0, 0};
  EXPECT_EQ(E_FAIL, splitter->Open(noTags));
  EXPECT_TRUE(capture.Has(L"flv", L"no usable"));
}

}  // namespace
