// The codec table's rows and the configurations it builds, and the bounds a
// decoding session keeps on sizes, threads and broken input.
#include <gtest/gtest.h>

#include <codecs/session/picture_converter.h>
#include <codecs/session/video_decode_session.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(VideoCodecTable, FindsDecodersByFourccWithoutCase) {
  const struct {
    uint32_t fourcc;
    const char* name;  // null: no decoder
  } cases[] = {
      {MakeFourcc('a', 'v', 'c', '1'), "H.264"},        {MakeFourcc('H', '2', '6', '4'), "H.264"},
      {MakeFourcc('h', 'v', 'c', '1'), "HEVC"},         {MakeFourcc('x', 'v', 'i', 'd'), "MPEG-4 Part 2"},
      {MakeFourcc('D', 'I', 'V', '3'), "MS MPEG-4 v3"}, {MakeFourcc('F', 'L', 'V', '1'), "Sorenson Spark"},
      {MakeFourcc('W', 'V', 'C', '1'), "VC-1"},         {kFourccMpeg2Video, "MPEG-2 video"},
      {MakeFourcc('a', 'v', '0', '1'), "AV1"},          {MakeFourcc('R', 'V', '4', '0'), "RealVideo 4"},
      {MakeFourcc('a', 'p', 'c', 'n'), "ProRes"},       {MakeFourcc('a', 'p', '4', 'h'), "ProRes"},
      {MakeFourcc('Y', 'V', '1', '2'), nullptr},        {MakeFourcc('v', 'c', 'r', 'd'), nullptr},
  };
  for (const auto& c : cases) {
    const VideoCodecRow* row = FindVideoCodec(c.fourcc);
    if (!c.name) {
      EXPECT_EQ(nullptr, row) << std::string(reinterpret_cast<const char*>(&c.fourcc), 4);
    } else {
      ASSERT_NE(nullptr, row) << c.name;
      EXPECT_STREQ(c.name, row->name);
    }
  }
}

// Parameter sets behind 16-bit sizes, as the splitters' MPEG-2 video info blocks carry them.
const Bytes kSizedSets = {0, 4, 0x67, 0x64, 0x00, 0x1F, 0, 2, 0x68, 0xEB};

TEST(VideoCodecTable, BuildsAnAvcRecordFromSizedParameterSets) {
  VideoStreamFormat f;
  f.fourcc = MakeFourcc('a', 'v', 'c', '1');
  f.fromSequenceHeader = true;
  f.nalLengthSize = 4;
  f.config = kSizedSets;
  Bytes out;
  ASSERT_TRUE(BuildVideoExtradata(*FindVideoCodec(f.fourcc), f, out));
  EXPECT_EQ((Bytes{1, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0, 4, 0x67, 0x64, 0x00, 0x1F, 1, 0, 2, 0x68, 0xEB}), out);

  // Samples with start codes get the sets with start codes.
  f.nalLengthSize = 0;
  ASSERT_TRUE(BuildVideoExtradata(*FindVideoCodec(f.fourcc), f, out));
  EXPECT_EQ((Bytes{0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1F, 0, 0, 0, 1, 0x68, 0xEB}), out);

  // A size running past the block is refused, not read beyond it.
  f.config = {0, 9, 0x67, 0x64, 0x00};
  EXPECT_FALSE(BuildVideoExtradata(*FindVideoCodec(f.fourcc), f, out));
}

// An ISO visual sample entry of the given type holding the boxes.
Bytes SampleEntry(const char* type, const Bytes& boxes) {
  Bytes entry(86, 0);
  const uint32_t size = uint32_t(entry.size() + boxes.size());
  entry[0] = uint8_t(size >> 24), entry[1] = uint8_t(size >> 16), entry[2] = uint8_t(size >> 8), entry[3] = uint8_t(size);
  memcpy(&entry[4], type, 4);
  entry.insert(entry.end(), boxes.begin(), boxes.end());
  return entry;
}

TEST(VideoCodecTable, TakesTheConfigurationBoxOfAnIsoSampleEntry) {
  const Bytes hvcC = {0, 0, 0, 12, 'h', 'v', 'c', 'C', 1, 2, 3, 4};
  const Bytes other = {0, 0, 0, 9, 'p', 'a', 's', 'p', 7};
  VideoStreamFormat f;
  f.fourcc = MakeFourcc('h', 'v', 'c', '1');
  f.config = SampleEntry("hvc1", [&] {
    Bytes b = other;
    b.insert(b.end(), hvcC.begin(), hvcC.end());
    return b;
  }());
  Bytes out;
  ASSERT_TRUE(BuildVideoExtradata(*FindVideoCodec(f.fourcc), f, out));
  EXPECT_EQ((Bytes{1, 2, 3, 4}), out);

  // A box claiming more than the entry holds ends the search.
  f.config = SampleEntry("hvc1", {0, 0, 1, 0, 'h', 'v', 'c', 'C', 1});
  ASSERT_TRUE(BuildVideoExtradata(*FindVideoCodec(f.fourcc), f, out));
  EXPECT_TRUE(out.empty());

  // The entry is the container's, never a decoder's own configuration.
  f.fourcc = MakeFourcc('m', 'p', '4', 'v');
  f.config = SampleEntry("mp4v", other);
  ASSERT_TRUE(BuildVideoExtradata(*FindVideoCodec(f.fourcc), f, out));
  EXPECT_TRUE(out.empty());
}

TEST(VideoDecodeSession, RefusesOversizedPicturesAndBoundsItsThreads) {
  VideoDecodeSession session;
  VideoStreamFormat f;
  f.fourcc = MakeFourcc('H', '2', '6', '4');
  std::string reason;
  for (auto [w, h] : {std::pair{16385, 16}, {16, 16385}, {8192, 8193}}) {
    f.width = w, f.height = h;
    EXPECT_FALSE(session.Open(f, {}, &reason)) << w << "x" << h;
    EXPECT_EQ("the picture size is out of bounds", reason);
  }
  f.fourcc = MakeFourcc('Y', 'V', '1', '2');
  f.width = 320, f.height = 240;
  EXPECT_FALSE(session.Open(f, {}, &reason));

  f.fourcc = MakeFourcc('H', '2', '6', '4');
  VideoDecodeOptions options;
  options.threads = 64;
  ASSERT_TRUE(session.Open(f, options, &reason)) << reason;
  EXPECT_EQ(kMaxDecodeThreads, session.Threads());
  options.threads = 0;
  ASSERT_TRUE(session.Open(f, options));
  EXPECT_GE(session.Threads(), 1);
  EXPECT_LE(session.Threads(), kMaxDecodeThreads);
}

TEST(VideoDecodeSession, GarbageIsConcealedAndDecodingGoesOn) {
  for (uint32_t fourcc : {MakeFourcc('H', '2', '6', '4'), MakeFourcc('X', 'V', 'I', 'D'), kFourccMpeg2Video,
                          MakeFourcc('H', 'E', 'V', 'C'), MakeFourcc('V', 'P', '8', '0'), MakeFourcc('A', 'V', '0', '1')}) {
    VideoDecodeSession session;
    VideoStreamFormat f;
    f.fourcc = fourcc;
    f.width = 64, f.height = 48;
    ASSERT_TRUE(session.Open(f, {})) << fourcc;
    uint32_t seed = fourcc;
    Bytes packet(3000);
    int pictures = 0;
    auto sink = [&pictures](const VideoPicture& p) {
      EXPECT_LE(p.width, kMaxPictureSide);
      ++pictures;
      return true;
    };
    for (int i = 0; i < 50; ++i) {
      for (uint8_t& b : packet) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
      // Start codes now and then, so that the parsers and decoders get past their headers' checks.
      packet[0] = packet[1] = 0, packet[2] = 1;
      EXPECT_TRUE(session.Decode(packet.data(), packet.size(), i * 400000, (i + 1) * 400000, sink));
    }
    EXPECT_TRUE(session.Drain(sink));
    session.Flush();
  }
}

// NV12 into planar 4:2:0 buffers as DirectShow lays them out: with widths whose chroma rows do not
// start on a vector boundary (QCIF, PAL DV, 854 wide) libswscale's vector writes must not fault, and
// every sample lands where it belongs.
TEST(PictureConverter, SplitsNv12ChromaIntoPlanarRowsOfAnyWidth) {
  const struct {
    int width, height;
  } sizes[] = {{176, 144}, {720, 576}, {854, 480}, {640, 360}};
  for (const auto& size : sizes) {
    const int w = size.width, h = size.height;
    Bytes nv12(LayoutImageBytes(PixelLayout::kNV12, w, h));
    for (size_t i = 0; i < nv12.size(); ++i) nv12[i] = uint8_t(i * 7 + i / 997);
    const PictureView in = LayoutPlanes(PixelLayout::kNV12, nv12.data(), w, h, false);
    for (PixelLayout to : {PixelLayout::kYV12, PixelLayout::kI420}) {
      // One byte in, so that the buffer itself starts off the boundary too.
      Bytes buffer(LayoutImageBytes(to, w, h) + 1);
      const PictureView out = LayoutPlanes(to, buffer.data() + 1, w, h, false);
      PictureConverter converter;
      ASSERT_TRUE(converter.Convert(PixelLayout::kNV12, in, w, h, to, out)) << w << "x" << h;
      for (int y = 0; y < h; ++y)
        ASSERT_EQ(0, memcmp(out.data[0] + y * out.stride[0], in.data[0] + y * in.stride[0], size_t(w))) << w << " row " << y;
      for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
          const uint8_t* uv = in.data[1] + y * in.stride[1] + 2 * x;
          ASSERT_EQ(uv[0], out.data[1][y * out.stride[1] + x]) << w << " U " << x << "," << y;
          ASSERT_EQ(uv[1], out.data[2][y * out.stride[2] + x]) << w << " V " << x << "," << y;
        }
    }
  }
}

}  // namespace

