/*
 * Compresses a picture of four flat colours in memory with libjpeg, decompresses it and measures
 * the largest channel error. Both directions use the library's fixed call order: error handler,
 * create, memory source or destination, parameters, start, scanlines, finish, destroy. The same
 * colour function feeds the encoder and judges the decoder.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>
// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>

namespace {

const int kW = 32, kH = 16;
// Four flat 16x8 blocks: flat blocks survive JPEG compression nearly unchanged.
const unsigned char kColours[4][3] = {{255, 0, 0}, {0, 200, 0}, {20, 40, 220}, {128, 128, 128}};

// Two blocks across and two down: (20, 9) gives 1 * 2 + 1 = 3, the grey one.
const unsigned char* ColourAt(int x, int y) {
  return kColours[(y / 8) * 2 + (x / 16)];
}

std::vector<unsigned char> Encode() {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // Set before the create call, which may already report an error through it. The standard handler
  // ends the process on a fatal error.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // Starting from null makes the library allocate the output with malloc. Pointer and size are
  // final only after jpeg_finish_compress, and the caller frees the memory.
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  jpeg_mem_dest(&c, &mem, &memSize);
  c.image_width = kW;
  c.image_height = kH;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set first; the quality then adjusts
  // the default tables.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(kW * 3);
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < kW; ++x)
      for (int k = 0; k < 3; ++k) row[x * 3 + k] = ColourAt(x, c.next_scanline)[k];
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<unsigned char> out(mem, mem + memSize);
  free(mem);
  return out;
}

TEST(jpeg, DecodesFlatColourBlocksToTheirColours) {
  std::vector<unsigned char> file = Encode();
  ASSERT_GT(file.size(), 100u);

  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  // The library reads straight from this memory, so file must outlive the decompression.
  jpeg_mem_src(&d, file.data(), file.size());
  ASSERT_EQ(jpeg_read_header(&d, TRUE), JPEG_HEADER_OK);
  // Reading the header picks a default output space, so the choice must come after it and before
  // the start.
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  ASSERT_EQ(int(d.output_width), kW);
  ASSERT_EQ(int(d.output_height), kH);
  std::vector<unsigned char> row(kW * 3);
  int worst = 0;
  while (d.output_scanline < d.output_height) {
    // Taken before the read, which advances output_scanline.
    int y = d.output_scanline;
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&d, &r, 1);
    // Columns 2 to 13 and rows 2 to 5 of each block are compared, 48 of its 128 pixels.
    for (int x = 0; x < kW; ++x) {
      // Chroma is subsampled, so the block edges blur; check block interiors.
      if (x % 16 < 2 || x % 16 > 13 || y % 8 < 2 || y % 8 > 5) continue;
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(row[x * 3 + k] - ColourAt(x, y)[k]));
    }
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  EXPECT_LE(worst, 8);
}

}  // namespace
