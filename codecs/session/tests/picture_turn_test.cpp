// Pictures turned on their way out of the converter: every sample of each turnable layout lands
// where the turn puts it, for odd sizes too, and packed 4:2:2 output gets the turned picture.
#include <gtest/gtest.h>

#include <codecs/session/picture_converter.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

// A picture whose every sample tells its plane and place.
Frame MakeFrame(AVPixelFormat format, int width, int height) {
  Frame f(av_frame_alloc());
  f->format = format, f->width = width, f->height = height;
  if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
  const bool rgb = format == AV_PIX_FMT_BGR0;
  for (int p = 0; p < (rgb ? 1 : 3); ++p) {
    const int rows = p == 0 ? height : (height + 1) / 2;
    const int bytes = rgb ? width * 4 : p == 0 ? width : (width + 1) / 2;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < bytes; ++x) f->data[p][y * f->linesize[p] + x] = uint8_t(p * 50 + x * 7 + y * 31);
  }
  return f;
}

// Where sample (x, y) of a plane `w` by `h` shows after the turn.
void Forward(int degrees, int w, int h, int x, int y, int& tx, int& ty) {
  if (degrees == 90) tx = h - 1 - y, ty = x;
  else if (degrees == 180) tx = w - 1 - x, ty = h - 1 - y;
  else tx = y, ty = w - 1 - x;
}

TEST(PictureConverter, TurnsEverySampleOfEachLayoutWhereTheTurnPutsIt) {
  const struct {
    PixelLayout layout;
    AVPixelFormat source;
    int planes, bytes[2];  // planes compared, bytes a sample in each (the second one's chroma)
  } layouts[] = {
      {PixelLayout::kI420, AV_PIX_FMT_YUV420P, 3, {1, 1}},
      {PixelLayout::kYV12, AV_PIX_FMT_YUV420P, 3, {1, 1}},
      {PixelLayout::kNV12, AV_PIX_FMT_YUV420P, 1, {1, 0}},  // chroma interleaved: checked below
      {PixelLayout::kRGB32, AV_PIX_FMT_BGR0, 1, {4, 0}},
  };
  const struct {
    int width, height;
  } sizes[] = {{9, 5}, {16, 6}, {70, 33}};
  for (const auto& l : layouts)
    for (const auto& size : sizes)
      for (int degrees : {90, 180, 270}) {
        const int w = size.width, h = size.height;
        Frame frame = MakeFrame(l.source, w, h);
        ASSERT_TRUE(frame);
        const bool quarter = degrees != 180;
        const int ow = quarter ? h : w, oh = quarter ? w : h;
        // Rows padded as DirectShow surfaces pad them: a chroma row of an odd width fits its pitch.
        const int pitch = (ow + 31) & ~31;
        Bytes buffer(LayoutImageBytes(l.layout, pitch, oh));
        const PictureView out = LayoutPlanes(l.layout, buffer.data(), pitch, oh, false);
        PictureConverter converter;
        ASSERT_TRUE(converter.ConvertTurned(*frame, degrees, l.layout, out));
        for (int p = 0; p < (l.layout == PixelLayout::kNV12 ? 2 : l.planes); ++p) {
          const int pw = p == 0 ? w : (w + 1) / 2, ph = p == 0 ? h : (h + 1) / 2;
          const int bytes = p == 0 ? l.bytes[0] : 1;
          for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
              int tx, ty;
              Forward(degrees, pw, ph, x, y, tx, ty);
              for (int b = 0; b < bytes; ++b) {
                // NV12 holds U and V side by side in its second plane.
                const int planeIn = l.layout == PixelLayout::kNV12 && p == 1 ? 1 : p;
                const uint8_t expected = frame->data[planeIn][y * frame->linesize[planeIn] + x * bytes + b];
                const uint8_t got = l.layout == PixelLayout::kNV12 && p == 1
                                        ? out.data[1][ty * out.stride[1] + tx * 2]
                                        : out.data[p][ty * out.stride[p] + tx * bytes + b];
                ASSERT_EQ(expected, got) << int(l.layout) << " " << w << "x" << h << " turned " << degrees
                                         << " plane " << p << " at " << x << "," << y;
              }
            }
        }
      }
}

TEST(PictureConverter, PackedOutputGetsTheTurnedPicture) {
  for (PixelLayout layout : {PixelLayout::kYUY2, PixelLayout::kUYVY}) {
    for (int degrees : {90, 180, 270}) {
      constexpr int w = 24, h = 10;
      Frame frame = MakeFrame(AV_PIX_FMT_YUV420P, w, h);
      ASSERT_TRUE(frame);
      const int ow = degrees == 180 ? w : h, oh = degrees == 180 ? h : w;
      Bytes buffer(LayoutImageBytes(layout, ow, oh));
      const PictureView out = LayoutPlanes(layout, buffer.data(), ow, oh, false);
      PictureConverter converter;
      ASSERT_TRUE(converter.ConvertTurned(*frame, degrees, layout, out));
      const int lumaAt = layout == PixelLayout::kYUY2 ? 0 : 1;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          int tx, ty;
          Forward(degrees, w, h, x, y, tx, ty);
          ASSERT_EQ(frame->data[0][y * frame->linesize[0] + x], out.data[0][ty * out.stride[0] + tx * 2 + lumaAt])
              << int(layout) << " turned " << degrees << " at " << x << "," << y;
        }
    }
  }
}

TEST(PictureConverter, AnyOtherAngleIsRefused) {
  Frame frame = MakeFrame(AV_PIX_FMT_YUV420P, 8, 8);
  ASSERT_TRUE(frame);
  Bytes buffer(LayoutImageBytes(PixelLayout::kI420, 8, 8));
  const PictureView out = LayoutPlanes(PixelLayout::kI420, buffer.data(), 8, 8, false);
  PictureConverter converter;
  for (int degrees : {45, -90, 360})
    EXPECT_FALSE(converter.ConvertTurned(*frame, degrees, PixelLayout::kI420, out)) << degrees;
}

}  // namespace
