// Fragmented files made by ffmpeg (make_fragmented_fixtures.sh) through the MP4 splitter: every packet
// with the time, length, key flag and size ffprobe reads, the duration ffprobe gives, a seek that starts
// at the key frame before the target, and cut copies that play the fragments they still hold whole.
#include <gtest/gtest.h>

#include <splitters/mp4/mp4_splitter.h>

#include <app/core/diagnostics.h>
#include <splitters/testing/damaged_files.h>
#include <splitters/testing/splitter_graph.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace {

using namespace splitters::testing;

struct ProbedPacket {
  int stream;
  REFERENCE_TIME start, length;
  bool key;
  size_t size;
};

struct Probe {
  REFERENCE_TIME duration = 0;
  std::vector<ProbedPacket> packets;
  std::vector<ProbedPacket> Stream(int stream) const {
    std::vector<ProbedPacket> out;
    for (const ProbedPacket& p : packets)
      if (p.stream == stream) out.push_back(p);
    return out;
  }
};

std::wstring FixturePath(const char* name) {
  return std::wstring(MP4_FRAGMENTED_DIR) + L"\\" + std::wstring(name, name + strlen(name));
}

Probe ReadProbe(const char* name) {
  Probe probe;
  const Bytes text = ReadWholeFile(FixturePath(name) + L".probe");
  std::istringstream in(std::string(text.begin(), text.end()));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    if (line.rfind("duration ", 0) == 0) {
      std::string word;
      fields >> word >> probe.duration;
      continue;
    }
    ProbedPacket p{};
    std::string key;
    if (fields >> p.stream >> p.start >> p.length >> key >> p.size) {
      p.key = key == "K";
      probe.packets.push_back(p);
    }
  }
  return probe;
}

// Times agree to the 100 ns unit: ours go through floating point.
bool Near(REFERENCE_TIME a, REFERENCE_TIME b) { return std::llabs(a - b) <= 1; }

::testing::AssertionResult SamePackets(const std::vector<RecordedSample>& ours, const std::vector<ProbedPacket>& probed,
                                       bool keyFlagsAndLengths = true) {
  if (ours.size() != probed.size())
    return ::testing::AssertionFailure() << ours.size() << " packets, ffprobe reads " << probed.size();
  for (size_t i = 0; i < ours.size(); ++i) {
    const RecordedSample& o = ours[i];
    const ProbedPacket& p = probed[i];
    if (!Near(o.start, p.start) || o.bytes.size() != p.size ||
        (keyFlagsAndLengths && (o.sync != p.key || !Near(o.stop - o.start, p.length))))
      return ::testing::AssertionFailure() << "packet " << i << ": " << o.start << " +" << (o.stop - o.start)
                                           << (o.sync ? " K " : " _ ") << o.bytes.size() << ", ffprobe " << p.start
                                           << " +" << p.length << (p.key ? " K " : " _ ") << p.size;
  }
  return ::testing::AssertionSuccess();
}

class FragmentedFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(FragmentedFiles, PlayEveryPacketFfprobeReadsAndSeekToTheKeyFrameBefore) {
  const Probe probe = ReadProbe(GetParam());
  ASSERT_FALSE(probe.packets.empty());
  diag::ScopedCapture reasons;
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<CMP4SourceFilter> source = new CMP4SourceFilter(nullptr, &hr);
  ASSERT_EQ(S_OK, source->Load(FixturePath(GetParam()).c_str(), nullptr));
  EXPECT_FALSE(reasons.Has(L"mp4"));
  ASSERT_EQ(2u, source->OutputPinCount());
  LONGLONG duration = 0;
  ASSERT_EQ(S_OK, source->GetDuration(&duration));
  EXPECT_EQ(probe.duration, duration);
  ASSERT_EQ(S_OK, graph.Add(source));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  const std::vector<ProbedPacket> video = probe.Stream(0);
  EXPECT_TRUE(SamePackets(graph.Sink(0)->Samples(), video));
  // Every AAC frame is a key frame to ffprobe and lasts its 1024 samples, whatever the file says (ffmpeg
  // makes the first frame last until the next fragment's sound starts).
  EXPECT_TRUE(SamePackets(graph.Sink(1)->Samples(), probe.Stream(1), false));

  // The key frames the splitter lists are those ffprobe marks.
  std::vector<REFERENCE_TIME> probedKeys;
  for (const ProbedPacket& p : video)
    if (p.key) probedKeys.push_back(p.start);
  UINT count = 0;
  ASSERT_EQ(S_OK, source->CountKeyFrames(&count));
  std::vector<REFERENCE_TIME> keys(count);
  ASSERT_EQ(S_OK, source->GetKeyFrameTimes(&TIME_FORMAT_MEDIA_TIME, keys.data(), &count));
  ASSERT_EQ(probedKeys.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_TRUE(Near(probedKeys[i], keys[i])) << i;

  // 1.75 s into the file: the pictures start at the key frame of 1.2 s (in decoding order, the 11th
  // picture) and go on to the end.
  ASSERT_TRUE(graph.SeekToEnd(17500000));
  const std::vector<RecordedSample> after = graph.Sink(0)->Samples();
  size_t key = 0;
  for (size_t i = 0; i < video.size(); ++i)
    if (video[i].key && video[i].start <= 17500000) key = i;
  ASSERT_GT(key, 0u);
  ASSERT_EQ(video.size() - key, after.size());
  EXPECT_TRUE(after[0].sync);
  EXPECT_EQ(video[key].size, after[0].bytes.size());
  EXPECT_TRUE(Near(video[key].start - 17500000, after[0].start));
}

INSTANTIATE_TEST_SUITE_P(MadeByFfmpeg, FragmentedFiles,
                         ::testing::Values("keyframes.mp4", "tables_then_fragments.mp4", "default_base_moof.mp4",
                                           "frag_duration.mp4", "separate_moof.mp4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

TEST(FragmentedFile, ACutFilePlaysTheSamplesItHoldsWholeAndSaysWhatWasCut) {
  const Bytes whole = ReadWholeFile(FixturePath("keyframes.mp4"));
  ASSERT_GT(whole.size(), 4000u);
  const std::vector<ProbedPacket> probed = ReadProbe("keyframes.mp4").Stream(0);
  // Cut in the middle of the second fragment's media: the first fragment plays whole.
  for (size_t cut : {whole.size() / 2, whole.size() * 3 / 4}) {
    SCOPED_TRACE(cut);
    const Bytes bytes(whole.begin(), whole.begin() + long(cut));
    diag::ScopedCapture reasons;
    SplitterGraph graph;
    HRESULT hr = S_OK;
    CComPtr<MemoryOpened<CMP4SplitterFilter>> splitter = new MemoryOpened<CMP4SplitterFilter>(&hr);
    ASSERT_EQ(S_OK, splitter->Open(bytes));
    EXPECT_TRUE(reasons.Has(L"mp4", L"past the end of the file"));
    ASSERT_EQ(S_OK, graph.Add(splitter));
    ASSERT_EQ(S_OK, graph.ConnectSinks());
    ASSERT_TRUE(graph.RunToEnd());
    const std::vector<RecordedSample> video = graph.Sink(0)->Samples();
    ASSERT_FALSE(video.empty());
    ASSERT_LT(video.size(), probed.size());
    const std::vector<ProbedPacket> head(probed.begin(), probed.begin() + long(video.size()));
    EXPECT_TRUE(SamePackets(video, head));
  }
}

// The top-level boxes' offsets and types.
std::vector<std::pair<size_t, std::string>> TopLevelBoxes(const Bytes& bytes) {
  std::vector<std::pair<size_t, std::string>> boxes;
  for (size_t at = 0; at + 8 <= bytes.size();) {
    const size_t size = size_t(bytes[at]) << 24 | size_t(bytes[at + 1]) << 16 | size_t(bytes[at + 2]) << 8 | bytes[at + 3];
    boxes.push_back({at, std::string(bytes.begin() + long(at) + 4, bytes.begin() + long(at) + 8)});
    if (size < 8) break;
    at += size;
  }
  return boxes;
}

size_t VideoPackets(const Bytes& bytes) {
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<MemoryOpened<CMP4SplitterFilter>> splitter = new MemoryOpened<CMP4SplitterFilter>(&hr);
  if (splitter->Open(bytes) != S_OK || graph.Add(splitter) != S_OK || graph.ConnectSinks() != S_OK || !graph.RunToEnd())
    return 0;
  return graph.Sink(0)->Samples().size();
}

// ffmpeg ends the file with the fragment index: the fragments behind a media data box whose size runs
// past the file, where the walk of the boxes ends, still play by it.
TEST(FragmentedFile, TheFragmentIndexFindsTheFragmentsBehindABrokenBox) {
  Bytes bytes = ReadWholeFile(FixturePath("keyframes.mp4"));
  const size_t total = ReadProbe("keyframes.mp4").Stream(0).size();
  size_t media = 0;
  for (const auto& [at, type] : TopLevelBoxes(bytes))
    if (type == "mdat" && ++media == 2) bytes[at] = 0x7F;
  ASSERT_EQ(3u, media);  // three fragments
  EXPECT_EQ(total, VideoPackets(bytes));
  // Without the index the walk ends in the second media data box: the third fragment is lost.
  Bytes unindexed = bytes;
  unindexed[unindexed.size() - 12] = 'x';  // the index's last box
  const size_t played = VideoPackets(unindexed);
  EXPECT_GT(played, 0u);
  EXPECT_LT(played, total);
}

TEST(FragmentedFile, EveryCutAndMutationEnds) {
  for (const char* name : {"keyframes.mp4", "frag_duration.mp4"}) {
    const Bytes bytes = ReadWholeFile(FixturePath(name));
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(EveryTruncationEnds(bytes, OpenerFor<CMP4SplitterFilter>(), 100, 200)) << name;
    EXPECT_TRUE(EveryMutationEnds(bytes, OpenerFor<CMP4SplitterFilter>(), 150)) << name;
  }
}

}  // namespace
