// The RoQ splitter on ffmpeg's files (fixtures/make_fixtures.sh) against
// ffprobe's packets, its index and seeking, the truncation sweep and the
// mutation loop; and on files made here: chunk sizes past the file or the
// chunk bound, the index times of frames without a codebook, and refusals.
#include <gtest/gtest.h>

#include <splitters/roq/roq_splitter.h>

#include "roq_test_files.h"

#include <app/core/diagnostics.h>
#include <splitters/testing/damaged_files.h>
#include <splitters/testing/memory_watch.h>
#include <splitters/testing/packet_dump.h>

#include <mmreg.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

using namespace splitters::testing;
using namespace roqtest;

struct ReferencePacket {
  int stream;
  long long startMs;
  size_t size;
  uint32_t crc;
};

// The packets of a reference file; a "-" start is taken as unknown (-1).
std::vector<ReferencePacket> ReadReference(const std::wstring& path) {
  std::vector<ReferencePacket> out;
  Bytes text = ReadWholeFile(path);
  std::istringstream lines(std::string(text.begin(), text.end()));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#' || line.find("eos") != std::string::npos) continue;
    std::istringstream f(line);
    std::string stream, start, stop, key, size, crc;
    f >> stream >> start >> stop >> key >> size >> crc;
    out.push_back({std::stoi(stream), start == "-" ? -1 : std::stoll(start), size_t(std::stoul(size)),
                   uint32_t(std::stoul(crc, nullptr, 16))});
  }
  return out;
}

// ffmpeg hands out a codebook chunk and the frame chunk after it as one packet: ours are joined
// the same way (a codebook lasts no time) before they are compared.
std::vector<ReferencePacket> JoinedPackets(const std::vector<RecordedSample>& samples, int stream) {
  std::vector<ReferencePacket> out;
  Bytes pending;
  for (const RecordedSample& s : samples) {
    pending.insert(pending.end(), s.bytes.begin(), s.bytes.end());
    if (stream == 0 && s.start == s.stop) continue;
    out.push_back({stream, s.start / 10000, pending.size(), Crc32(pending.data(), pending.size())});
    pending.clear();
  }
  return out;
}

class RoqRealFile : public ::testing::TestWithParam<const char*> {};

TEST_P(RoqRealFile, PlaysTheChunksFfprobeReadsAndSeeksByCodebook) {
  const std::string name = GetParam();
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<CRoQSourceFilter> source = new CRoQSourceFilter(nullptr, &hr);
  ASSERT_EQ(S_OK, source->Load(FixturePath(name).c_str(), nullptr));
  ASSERT_EQ(2u, source->OutputPinCount());
  const CMediaType& video = source->OutputPin(0)->OfferedTypes()[0];
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(video.Format());
  EXPECT_EQ(32, vih->bmiHeader.biWidth);
  EXPECT_EQ(32, vih->bmiHeader.biHeight);
  EXPECT_EQ(333333, vih->AvgTimePerFrame);
  const auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(source->OutputPin(1)->OfferedTypes()[0].Format());
  EXPECT_EQ(name.find("stereo") != std::string::npos ? 2 : 1, wfe->nChannels);
  EXPECT_EQ(22050u, wfe->nSamplesPerSec);
  // 15 frames, some of them without a codebook of their own.
  LONGLONG duration = 0;
  source->GetDuration(&duration);
  EXPECT_EQ(5000000, duration);

  ASSERT_EQ(S_OK, graph.Add(source));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  std::vector<ReferencePacket> expected = ReadReference(FixturePath(name) + L".packets");
  std::vector<ReferencePacket> ours = JoinedPackets(graph.Sink(0)->Samples(), 0);
  std::vector<ReferencePacket> audio = JoinedPackets(graph.Sink(1)->Samples(), 1);
  ours.insert(ours.end(), audio.begin(), audio.end());
  ASSERT_EQ(expected.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE("packet " + std::to_string(i));
    EXPECT_EQ(expected[i].stream, ours[i].stream);
    EXPECT_EQ(expected[i].size, ours[i].size);
    EXPECT_EQ(expected[i].crc, ours[i].crc);
    // ffprobe counts frames of 1/30 s, we count 333,333 units: rounding to milliseconds may differ by one.
    EXPECT_NEAR(double(expected[i].startMs), double(ours[i].startMs), 1.0);
  }

  // Every seek starts at a codebook chunk, and the times go on as from the start.
  const std::vector<RecordedSample> all = graph.Sink(0)->Samples();
  const auto& index = source->Index();
  ASSERT_GE(index.size(), 3u);
  const struct {
    REFERENCE_TIME target;
    size_t entry;
  } seeks[] = {{100000, 0}, {index[2].videoTime + 1, 2}, {duration + 10000000, index.size() - 1}};
  for (const auto& seek : seeks) {
    SCOPED_TRACE(seek.target);
    ASSERT_TRUE(graph.SeekToEnd(seek.target));
    std::vector<RecordedSample> after = graph.Sink(0)->Samples();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(roq::kCodebook, after[0].bytes[0] | after[0].bytes[1] << 8);
    const REFERENCE_TIME entryTime = index[seek.entry].videoTime;
    EXPECT_EQ(entryTime - seek.target, after[0].start);
    const RecordedSample& last = after.back();
    EXPECT_EQ(all.back().start - seek.target, last.start);
  }
}

TEST_P(RoqRealFile, EveryCutEndsEveryStreamOrFailsTheOpen) {
  Bytes bytes = ReadWholeFile(FixturePath(GetParam()));
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(EveryTruncationEnds(bytes, OpenerFor<CRoQSplitterFilter>(), 150, 64));
}

TEST_P(RoqRealFile, EveryMutationEndsEveryStreamOrFailsTheOpen) {
  Bytes bytes = ReadWholeFile(FixturePath(GetParam()));
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(EveryMutationEnds(bytes, OpenerFor<CRoQSplitterFilter>(), 200));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RoqRealFile, ::testing::Values("mandelbrot_mono.roq", "mandelbrot_stereo.roq"));

struct Played {
  HRESULT open = E_FAIL;
  std::vector<RecordedSample> video, audio;
  LONGLONG duration = -1;
};

Played Play(const Bytes& file) {
  Played p;
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<MemoryOpened<CRoQSplitterFilter>> splitter = new MemoryOpened<CRoQSplitterFilter>(&hr);
  p.open = splitter->Open(file);
  if (FAILED(p.open)) return p;
  splitter->GetDuration(&p.duration);
  if (FAILED(graph.Add(splitter)) || FAILED(graph.ConnectSinks()) || !graph.RunToEnd()) return p;
  for (size_t i = 0; i < splitter->OutputPinCount(); ++i) {
    std::vector<RecordedSample> samples = graph.Sink(i)->Samples();
    (i == 0 && splitter->FindPinByTrack(0) ? p.video : p.audio) = samples;
  }
  return p;
}

TEST(RoqChunks, TimesFollowTheFramesAndAudioBytes) {
  const Bytes codebook = Chunk(roq::kCodebook, 0x0100, Bytes(6, 0));
  const Bytes frame = Chunk(roq::kFrame, 0, {0, 0});
  Played p = Play(Join({FileHeader(), PictureInfo(16, 16), codebook, frame, frame,
                        Chunk(roq::kStereoAudio, 0, Bytes(2205, 0)), codebook, frame}));
  ASSERT_EQ(S_OK, p.open);
  // Three frames: the duration counts frame chunks, of which the codebooks are not.
  EXPECT_EQ(1000000, p.duration);
  std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> times;
  for (const RecordedSample& s : p.video) times.push_back({s.start, s.stop});
  EXPECT_EQ((std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>>{
                {0, 0}, {0, 333333}, {333333, 666666}, {666666, 666666}, {666666, 1000000}}),
            times);
  ASSERT_EQ(1u, p.audio.size());
  // 2,205 stereo bytes: 50 ms.
  EXPECT_EQ(500000, p.audio[0].stop - p.audio[0].start);
  EXPECT_EQ(8u + 2205u, p.audio[0].bytes.size());
}

TEST(RoqChunks, ASizePastTheFileOrTheBoundEndsTheWalkWithoutItsMemory) {
  diag::ScopedCapture capture;
  const Bytes good = Join({FileHeader(), PictureInfo(16, 16), Chunk(roq::kCodebook, 0x0100, Bytes(6, 0)),
                           Chunk(roq::kFrame, 0, {0, 0})});
  for (uint32_t claimed : {0x7FFFFFF0u, 0xFFFFFFF0u, roq::kMaxChunkPayload + 1}) {
    SCOPED_TRACE(claimed);
    MemoryWatch watch;
    Played p = Play(Join({good, Chunk(roq::kMonoAudio, 0, Bytes(16, 0), claimed), Chunk(roq::kFrame, 0, {0, 0})}));
    ASSERT_EQ(S_OK, p.open);
    EXPECT_EQ(2u, p.video.size());
    EXPECT_TRUE(p.audio.empty());
    EXPECT_LT(watch.PeakGrowthMb(), 32u);
  }
  EXPECT_TRUE(capture.Has(L"roq", L"past the end of the file or the chunk bound"));
}

TEST(RoqChunks, RefusesOtherHeadersAndFilesWithoutStreams) {
  diag::ScopedCapture capture;
  Bytes wrong = Join({FileHeader(), PictureInfo(16, 16), Chunk(roq::kFrame, 0, {0, 0})});
  wrong[6] = 25;
  EXPECT_EQ(E_FAIL, Play(wrong).open);
  EXPECT_TRUE(capture.Has(L"roq", L"no RoQ file header"));
  // A zero picture size ends the walk before the video chunk makes a pin.
  EXPECT_EQ(E_FAIL, Play(Join({FileHeader(), PictureInfo(0, 16), Chunk(roq::kFrame, 0, {0, 0})})).open);
  EXPECT_TRUE(capture.Has(L"roq", L"zero dimension"));
}

}  // namespace
