/*
 * Encodes one second of a 440 Hz tone to Ogg Vorbis in memory, decodes it through vorbisfile and
 * checks the format, length, title tag and pitch; a second test expects bytes that are not Ogg to
 * be refused. Memory and its three callbacks give vorbisfile a seekable file over a byte vector.
 * The vector and the Memory must outlive the OggVorbis_File that reads them.
 */
#include <gtest/gtest.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "test_support.h"

namespace {

const int kRate = 44100;
const long kFrames = kRate;  // one second

// Encodes a 440 Hz mono tone into an Ogg Vorbis stream in memory.
std::vector<unsigned char> EncodeTone() {
  std::vector<unsigned char> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, 1, kRate, 0.4f) != 0) return out;
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_comment_add_tag(&vc, "TITLE", "\xED\x85\x8C\xEC\x8A\xA4\xED\x8A\xB8");  // "테스트"
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1234);
  ogg_packet h1, h2, h3;
  vorbis_analysis_headerout(&vd, &vc, &h1, &h2, &h3);
  // The three header packets must come first and in this order; the flush below then ends their
  // page, so that audio starts on a new one.
  ogg_stream_packetin(&os, &h1);
  ogg_stream_packetin(&os, &h2);
  ogg_stream_packetin(&os, &h3);
  ogg_page og;
  // Copies at once, since the page points into the stream state's own buffers.
  auto emit = [&](ogg_page& p) {
    out.insert(out.end(), p.header, p.header + p.header_len);
    out.insert(out.end(), p.body, p.body + p.body_len);
  };
  while (ogg_stream_flush(&os, &og)) emit(og);

  long done = 0;
  bool eos = false;
  while (!eos) {
    // 44100 frames make 43 chunks of 1024 and one of 68; the next pass gets n = 0 and tells the
    // encoder that the input has ended.
    long n = std::min(1024L, kFrames - done);
    if (n > 0) {
      float** buf = vorbis_analysis_buffer(&vd, n);
      for (long i = 0; i < n; ++i) buf[0][i] = 0.5f * std::sin(2 * 3.14159265358979 * 440.0 * (done + i) / kRate);
      vorbis_analysis_wrote(&vd, n);
      done += n;
    } else {
      vorbis_analysis_wrote(&vd, 0);
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) {
          emit(og);
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

// pos stays between 0 and the size, or the subtraction in MemRead would wrap.
struct Memory {
  const std::vector<unsigned char>* bytes;
  size_t pos;
};
// Reads short near the end, as fread does: 8192 one-byte items with 5000 left copy 5000 and return
// 5000, and the next call returns 0.
size_t MemRead(void* ptr, size_t size, size_t n, void* src) {
  auto* m = static_cast<Memory*>(src);
  size_t want = size * n, left = m->bytes->size() - m->pos;
  if (want > left) want = left;
  memcpy(ptr, m->bytes->data() + m->pos, want);
  m->pos += want;
  return size ? want / size : 0;
}
int MemSeek(void* src, ogg_int64_t off, int whence) {
  auto* m = static_cast<Memory*>(src);
  ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : m->bytes->size();
  // A refused seek leaves pos alone; landing exactly on the size is allowed.
  if (base + off < 0 || base + off > ogg_int64_t(m->bytes->size())) return -1;
  m->pos = size_t(base + off);
  return 0;
}
long MemTell(void* src) {
  return long(static_cast<Memory*>(src)->pos);
}

TEST(vorbis, DecodesAnEncodedToneToItsLengthAndPitch) {
  std::vector<unsigned char> stream = EncodeTone();
  ASSERT_GT(stream.size(), 1000u);

  Memory mem{&stream, 0};
  ov_callbacks cb{MemRead, MemSeek, nullptr, MemTell};
  OggVorbis_File vf;
  ASSERT_EQ(ov_open_callbacks(&mem, &vf, nullptr, 0, cb), 0);
  vorbis_info* vi = ov_info(&vf, -1);
  EXPECT_EQ(vi->channels, 1);
  EXPECT_EQ(vi->rate, kRate);
  EXPECT_EQ(ov_pcm_total(&vf, -1), kFrames);
  vorbis_comment* vc = ov_comment(&vf, -1);
  ASSERT_NE(vorbis_comment_query(vc, "TITLE", 0), nullptr);
  EXPECT_STREQ(vorbis_comment_query(vc, "TITLE", 0), "\xED\x85\x8C\xEC\x8A\xA4\xED\x8A\xB8");

  std::vector<float> pcm;
  int section = 0;
  for (;;) {
    float** chans;
    long n = ov_read_float(&vf, &chans, 4096, &section);
    ASSERT_GE(n, 0);
    if (n == 0) break;
    // The samples belong to vorbisfile and last only until the next read, hence the copy.
    pcm.insert(pcm.end(), chans[0], chans[0] + n);
  }
  ov_clear(&vf);
  EXPECT_EQ(long(pcm.size()), kFrames);
  EXPECT_NEAR(deptest::ToneFrequency(pcm, 1000, 40000, 1, kRate), 440.0, 2.0);
}

TEST(vorbis, RejectsAStreamThatIsNotVorbis) {
  std::vector<unsigned char> junk(5000, 0x55);
  Memory mem{&junk, 0};
  ov_callbacks cb{MemRead, MemSeek, nullptr, MemTell};
  OggVorbis_File vf;
  EXPECT_NE(ov_open_callbacks(&mem, &vf, nullptr, 0, cb), 0);
}

}  // namespace
