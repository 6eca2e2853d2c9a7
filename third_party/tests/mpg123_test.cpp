/*
 * Decodes an MP3 held in memory with libmpg123, through custom read and seek callbacks, and
 * compares the samples with the length the library announced. The output format is pinned before
 * opening, a full scan fixes the length, and a read loop then collects the samples until the end
 * is signalled.
 */
#include <gtest/gtest.h>
#include <mpg123.h>

#include <cstring>
#include <vector>

#include "test_support.h"

namespace {

// Both callbacks keep pos at or below the size, so the subtraction for the remaining bytes cannot
// wrap.
struct Memory {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
};

// mpg123 ssize_t/off_t reader callbacks over a memory buffer.
mpg123_ssize_t MemRead(void* h, void* out, size_t n) {
  auto* m = static_cast<Memory*>(h);
  size_t left = m->bytes.size() - m->pos;
  // At the end this gives zero bytes, which the library takes as end of file.
  if (n > left) n = left;
  memcpy(out, m->bytes.data() + m->pos, n);
  m->pos += n;
  return mpg123_ssize_t(n);
}
off_t MemSeek(void* h, off_t off, int whence) {
  auto* m = static_cast<Memory*>(h);
  // A whence other than SEEK_SET or SEEK_CUR counts from the end.
  off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off_t(m->pos) : off_t(m->bytes.size());
  // The position just behind the last byte is allowed; a target outside the data fails and leaves
  // pos unchanged.
  if (base + off < 0 || base + off > off_t(m->bytes.size())) return -1;
  m->pos = size_t(base + off);
  return off_t(m->pos);
}

// tone.mp3: 44.1 kHz mono, 440 Hz, 0.3 s (see fixtures/make-fixtures.sh).
TEST(mpg123, DecodesAToneToItsAnnouncedLength) {
  Memory mem;
  mem.bytes = deptest::ReadFile(deptest::FixturePath(L"tone.mp3"));
  ASSERT_FALSE(mem.bytes.empty());
  ASSERT_EQ(mpg123_init(), MPG123_OK);
  int err = 0;
  mpg123_handle* mh = mpg123_new(nullptr, &err);
  ASSERT_NE(mh, nullptr);
  // Clearing the accepted formats and adding one forces 16-bit mono output, on which the cast to
  // int16_t below relies.
  ASSERT_EQ(mpg123_format_none(mh), MPG123_OK);
  ASSERT_EQ(mpg123_format(mh, 44100, MPG123_MONO, MPG123_ENC_SIGNED_16), MPG123_OK);
  ASSERT_EQ(mpg123_replace_reader_handle(mh, MemRead, MemSeek, nullptr), MPG123_OK);
  ASSERT_EQ(mpg123_open_handle(mh, &mem), MPG123_OK);
  // Scanning the whole stream makes the length exact rather than estimated, and needs the seek
  // callback.
  ASSERT_EQ(mpg123_scan(mh), MPG123_OK);
  off_t announced = mpg123_length(mh);

  std::vector<int16_t> pcm;
  for (;;) {
    unsigned char buf[8192];
    size_t got = 0;
    int rc = mpg123_read(mh, buf, sizeof buf, &got);
    // Stored before the code is examined, since the final call may deliver samples together with
    // MPG123_DONE. got counts bytes, not samples.
    pcm.insert(pcm.end(), reinterpret_cast<int16_t*>(buf), reinterpret_cast<int16_t*>(buf + got));
    if (rc == MPG123_DONE) break;
    // Announces the output format, normally on the first read, and is not an error.
    if (rc == MPG123_NEW_FORMAT) continue;
    ASSERT_EQ(rc, MPG123_OK) << mpg123_plain_strerror(rc);
  }
  mpg123_close(mh);
  mpg123_delete(mh);

  EXPECT_EQ(off_t(pcm.size()), announced);
  EXPECT_EQ(pcm.size(), 13230u);  // what ffmpeg decodes from the same file (gapless)
  EXPECT_NEAR(deptest::ToneFrequency(pcm, 2000, 9000, 1, 44100), 440.0, 6.0);
}

}  // namespace
