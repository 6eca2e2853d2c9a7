// Picture times after a seek, with packets cut as MPEG program and transport streams carry video:
// anywhere in a picture, each stamped with the time of the first picture that begins in it, the
// first ones perhaps without a stamp. Every picture keeps the time it has in the stream.
#include <gtest/gtest.h>

#include <windows.h>

#include <codecs/session/video_decode_session.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "demuxed_stream.h"

namespace {

std::string FixturePathUtf8(const char* name) {
  const std::wstring wide = std::wstring(VIDEO_FIXTURE_DIR) + L"\\" + std::wstring(name, name + strlen(name));
  char path[MAX_PATH * 3];
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, path, sizeof path, nullptr, nullptr);
  return path;
}

uint64_t LumaHash(const AVFrame* f) {
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < f->height; ++y)
    for (int x = 0; x < f->width; ++x) h = (h ^ f->data[0][y * f->linesize[0] + x]) * 1099511628211ull;
  return h;
}

struct Shown {
  uint64_t hash;
  int64_t start;
};

TEST(VideoDecodeSession, AfterASeekPicturesKeepTheStreamsTimesWhateverThePacketsLookLike) {
  const codectest::DemuxedStream s = codectest::Demux(FixturePathUtf8("mpeg2.mkv"), AVMEDIA_TYPE_VIDEO);
  ASSERT_GT(s.offsets.size(), 60u);
  constexpr int64_t kPicture = 400000;
  VideoStreamFormat f;
  f.fourcc = kFourccMpeg2Video;
  f.width = s.parameters->width, f.height = s.parameters->height;
  f.frameDuration = kPicture;
  f.fromSequenceHeader = true;
  f.config.assign(s.parameters->extradata, s.parameters->extradata + s.parameters->extradata_size);
  VideoDecodeSession session;
  ASSERT_TRUE(session.Open(f, {}));
  // The whole stream, a picture a packet: the pictures in presentation order, whose times are the
  // container's in that order.
  std::vector<int64_t> order = s.times;
  std::sort(order.begin(), order.end());
  std::map<uint64_t, int64_t> truth;
  auto record = [&truth, &order](const VideoPicture& p) {
    if (truth.size() < order.size()) truth[LumaHash(p.frame)] = order[truth.size()];
    return true;
  };
  for (size_t i = 0; i < s.offsets.size(); ++i) {
    const size_t end = i + 1 < s.offsets.size() ? s.offsets[i + 1] : s.bytes.size();
    session.Decode(s.bytes.data() + s.offsets[i], end - s.offsets[i], s.times[i], VideoPicture::kNoTime, record);
  }
  session.Drain(record);
  ASSERT_GT(truth.size(), 60u);

  const struct {
    size_t picture;       // the picture the seek lands in, in decode order
    double startInPicture;  // where in it the packets begin, as a part of it
    int unstampedPackets;   // at the front, without a stamp
    size_t packetSize;
  } cases[] = {{24, 0, 1, 2048}, {24, 0, 3, 700}, {24, 0.5, 0, 2048}, {30, 0.3, 2, 1500}, {24, 0, 0, 3000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "from picture " << c.picture << " at " << c.startInPicture << ", "
                                      << c.unstampedPackets << " unstamped, packets of " << c.packetSize);
    // What played before the seek must not lend its times.
    session.Decode(s.bytes.data(), s.offsets[10], s.times[0], VideoPicture::kNoTime, [](const VideoPicture&) { return true; });
    session.Flush();
    std::vector<Shown> shown;
    int untimed = 0;
    auto sink = [&](const VideoPicture& p) {
      if (p.start == VideoPicture::kNoTime)
        ++untimed;
      else
        shown.push_back({LumaHash(p.frame), p.start});
      return true;
    };
    const size_t begin =
        s.offsets[c.picture] + size_t(c.startInPicture * double(s.offsets[c.picture + 1] - s.offsets[c.picture]));
    codectest::CutAsMpegPackets(s, begin, c.packetSize, c.unstampedPackets,
                                [&](const uint8_t* data, size_t size, bool stamped, int64_t time) {
                                  session.Decode(data, size, stamped ? time : VideoPicture::kNoTime,
                                                 VideoPicture::kNoTime, sink);
                                });
    session.Drain(sink);
    ASSERT_GT(shown.size(), 20u);
    EXPECT_EQ(untimed, 0);
    std::string fault;
    for (size_t i = 0; i < shown.size() && fault.empty(); ++i) {
      const auto known = truth.find(shown[i].hash);
      if (i > 0 && shown[i].start <= shown[i - 1].start)
        fault = "picture " + std::to_string(i) + " at " + std::to_string(shown[i].start) + " after " +
                std::to_string(shown[i - 1].start);
      else if (known != truth.end() && std::llabs(known->second - shown[i].start) > kPicture)
        fault = "picture " + std::to_string(i) + " at " + std::to_string(shown[i].start) + ", in the stream at " +
                std::to_string(known->second);
    }
    EXPECT_EQ(fault, "");
  }
}

}  // namespace
