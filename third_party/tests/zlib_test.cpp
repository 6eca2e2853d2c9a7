/*
 * Checks zlib both ways: generated data must survive compression and inflation unchanged, and a
 * fixed stream must inflate to its known text but be refused when cut short.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

namespace {

// Runs of 256 repetitive bytes alternate with 256 pseudo-random ones, so that about half of the
// data packs well; the fixed seed gives the same bytes on every run.
std::vector<unsigned char> Sample() {
  std::vector<unsigned char> data(65536);
  unsigned x = 12345;
  for (size_t i = 0; i < data.size(); ++i) {
    x = x * 1103515245 + 12345;
    data[i] = (i % 512 < 256) ? static_cast<unsigned char>(i % 7) : static_cast<unsigned char>(x >> 24);
  }
  return data;
}

TEST(zlib, DeflatedDataInflatesToTheOriginal) {
  auto data = Sample();
  uLongf packedSize = compressBound(data.size());
  std::vector<unsigned char> packed(packedSize);
  ASSERT_EQ(compress2(packed.data(), &packedSize, data.data(), data.size(), 9), Z_OK);
  EXPECT_LT(packedSize, data.size());

  std::vector<unsigned char> out(data.size());
  z_stream zs{};
  ASSERT_EQ(inflateInit(&zs), Z_OK);
  zs.next_in = packed.data();
  zs.avail_in = packedSize;
  zs.next_out = out.data();
  zs.avail_out = out.size();
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(zs.total_out, data.size());
  inflateEnd(&zs);
  EXPECT_EQ(out, data);
}

// "hello hello hello hello\n", made with Python's zlib.compress.
TEST(zlib, InflatesAKnownStreamAndRejectsACutOne) {
  const unsigned char packed[] = {0x78, 0x9c, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x57, 0xc8,
                                  0x40, 0x27, 0xb9, 0x00, 0x70, 0xbe, 0x08, 0xbb};
  unsigned char out[64];
  uLongf outSize = sizeof out;
  ASSERT_EQ(uncompress(out, &outSize, packed, sizeof packed), Z_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), outSize), "hello hello hello hello\n");

  outSize = sizeof out;
  // Without its last 4 bytes the stream lacks its Adler-32 checksum, though the compressed text is
  // complete.
  EXPECT_NE(uncompress(out, &outSize, packed, sizeof packed - 4), Z_OK);
}

}  // namespace
