/*
 * Round-trips an interlaced RGBA image through libpng in memory, then checks that a truncated copy
 * is rejected. Encoder and decoder reach the shared buffer type through callbacks. libpng reports
 * errors by jumping back to the setjmp point, so each use is an if whose first branch does the
 * work and whose fallback handles failure.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <vector>

namespace {

struct Buffer {
  std::vector<unsigned char> bytes;
  size_t readPos = 0;
};

void WriteToBuffer(png_structp png, png_bytep data, png_size_t n) {
  // Returns the pointer registered together with the callback.
  auto* b = static_cast<Buffer*>(png_get_io_ptr(png));
  b->bytes.insert(b->bytes.end(), data, data + n);
}
void ReadFromBuffer(png_structp png, png_bytep data, png_size_t n) {
  auto* b = static_cast<Buffer*>(png_get_io_ptr(png));
  // png_error does not return, so the copy below runs only when enough bytes remain. This is how
  // the truncated stream turns into an error.
  if (b->readPos + n > b->bytes.size()) png_error(png, "read past end");
  memcpy(data, b->bytes.data() + b->readPos, n);
  b->readPos += n;
}

const int kW = 7, kH = 5;

// The sum wraps at 256: Pixel(6, 4, 3) is 222 + 44 + 180 = 446, stored as 190. Alpha varies as
// well, so a lost or swapped channel shows.
unsigned char Pixel(int x, int y, int c) {
  return static_cast<unsigned char>(x * 37 + y * 11 + c * 60);
}

Buffer EncodeRgba() {
  Buffer out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<unsigned char> rows(kW * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 4; ++c) rows[(y * kW + x) * 4 + c] = Pixel(x, y, c);
  // setjmp returns 0 on the direct call and non-zero when libpng jumps back after an error.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, &out, WriteToBuffer, nullptr);
    png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> ptrs(kH);
    for (int y = 0; y < kH; ++y) ptrs[y] = &rows[y * kW * 4];
    // Takes the complete rows and runs all the Adam7 passes itself.
    png_write_image(png, ptrs.data());
    png_write_end(png, nullptr);
  } else {
    // An empty result marks failure; the round-trip test's size check catches it.
    out.bytes.clear();
  }
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(png, InterlacedRgbaImageDecodesToTheSamePixels) {
  Buffer in = EncodeRgba();
  ASSERT_GT(in.bytes.size(), 8u);
  // The first eight bytes must be the PNG signature.
  ASSERT_EQ(png_sig_cmp(in.bytes.data(), 0, 8), 0);

  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<unsigned char> pixels(kW * kH * 4);
  // A local changed after setjmp has no reliable value after a jump back unless it is volatile.
  volatile bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &in, ReadFromBuffer);
    png_read_info(png, info);
    EXPECT_EQ(png_get_image_width(png, info), png_uint_32(kW));
    EXPECT_EQ(png_get_image_height(png, info), png_uint_32(kH));
    // Must precede png_read_update_info, so that png_read_image knows to go through all the
    // passes.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    std::vector<png_bytep> ptrs(kH);
    // Four bytes per pixel without row padding, matching the 8-bit RGBA that was written.
    for (int y = 0; y < kH; ++y) ptrs[y] = &pixels[y * kW * 4];
    png_read_image(png, ptrs.data());
    ok = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  ASSERT_TRUE(ok);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 4; ++c) ASSERT_EQ(pixels[(y * kW + x) * 4 + c], Pixel(x, y, c)) << x << "," << y;
}

TEST(png, CutStreamFailsThroughTheErrorHandler) {
  Buffer in = EncodeRgba();
  // Half the bytes keep the signature and header but not the end of the stream.
  in.bytes.resize(in.bytes.size() / 2);
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, [](png_structp, png_const_charp) {});
  png_infop info = png_create_info_struct(png);
  std::vector<unsigned char> pixels(kW * kH * 4);
  volatile bool failed = false;
  // Whichever call below runs out of data lands in the else branch, so the test need not know
  // where the cut falls.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &in, ReadFromBuffer);
    png_read_info(png, info);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    std::vector<png_bytep> ptrs(kH);
    for (int y = 0; y < kH; ++y) ptrs[y] = &pixels[y * kW * 4];
    png_read_image(png, ptrs.data());
    png_read_end(png, nullptr);
  } else {
    failed = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  EXPECT_TRUE(failed);
}

}  // namespace
