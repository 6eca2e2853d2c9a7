/*
 * Decodes a short Dirac stream through FFmpeg and compares a checksum of each picture with
 * reference values, so a single wrong pixel fails the test. Packets go from the demuxer to the
 * decoder, and after each one the finished pictures are collected in output order. A last empty
 * packet flushes those the decoder still holds.
 */
#include <gtest/gtest.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/md5.h>
}

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// MD5 of a decoded 4:2:0 picture with its planes packed, as ffmpeg's framemd5 prints it.
std::string PictureMd5(const AVFrame* f) {
  AVMD5* md5 = av_md5_alloc();
  av_md5_init(md5);
  for (int plane = 0; plane < 3; ++plane) {
    // Chroma planes have half the size, rounded up: 64x48 gives 32x24, and a width of 65 would
    // give 33.
    int w = plane ? (f->width + 1) / 2 : f->width, h = plane ? (f->height + 1) / 2 : f->height;
    // Rows are hashed one at a time because linesize may exceed the width, and the padding must
    // not enter the checksum.
    for (int y = 0; y < h; ++y) av_md5_update(md5, f->data[plane] + y * f->linesize[plane], w);
  }
  uint8_t digest[16];
  av_md5_final(md5, digest);
  av_free(md5);
  char hex[33];
  // Each call writes two digits and a terminator that the next call overwrites; the last
  // terminator lands in hex[32].
  for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

// frames.drc: two VC-2 pictures of 64x48; the MD5s are in fixtures/framemd5.txt.
TEST(dirac, DecodesFramesBitExactly) {
  // FFmpeg takes file names as UTF-8 on Windows.
  const std::string path = deptest::Utf8(deptest::FixturePath(L"frames.drc"));
  AVFormatContext* fmt = nullptr;
  ASSERT_EQ(avformat_open_input(&fmt, path.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
  ASSERT_EQ(fmt->nb_streams, 1u);
  const AVCodecParameters* par = fmt->streams[0]->codecpar;
  ASSERT_EQ(par->codec_id, AV_CODEC_ID_DIRAC);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DIRAC);
  ASSERT_NE(codec, nullptr);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ASSERT_GE(avcodec_parameters_to_context(ctx, par), 0);
  ASSERT_EQ(avcodec_open2(ctx, codec, nullptr), 0);

  std::vector<std::string> md5s;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // Receiving stops on any non-zero result, whether the decoder wants more input or has reached
  // its end.
  auto drain = [&] {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      EXPECT_EQ(frame->width, 64);
      EXPECT_EQ(frame->height, 48);
      EXPECT_EQ(frame->format, AV_PIX_FMT_YUV420P);
      md5s.push_back(PictureMd5(frame));
    }
  };
  while (av_read_frame(fmt, pkt) >= 0) {
    EXPECT_EQ(avcodec_send_packet(ctx, pkt), 0);
    // The decoder keeps its own reference to the data, so the packet can be reused for the next
    // read.
    av_packet_unref(pkt);
    drain();
  }
  // A null packet starts draining; without it, pictures held back for reordering would be missing
  // from the list.
  avcodec_send_packet(ctx, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);

  EXPECT_EQ(md5s, (std::vector<std::string>{"de7218132ed0aa96f9a0867a1bd4e030", "e0406b9868aaf6d81019d2cba4307108"}));
}

}  // namespace
