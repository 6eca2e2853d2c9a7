// PNG over libpng, expanded to 8-bit BGRA.
#include <png.h>

#include <cstring>
#include <vector>

#include "decoders.h"

namespace {

struct Source {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t n) {
  auto* s = static_cast<Source*>(png_get_io_ptr(png));
  // png_error does not return: it ends in OnError's jump, so the copy runs only when n bytes are
  // left. pos never exceeds size, so the subtraction cannot wrap.
  if (n > s->size - s->pos) png_error(png, "truncated");
  memcpy(out, s->data + s->pos, n);
  s->pos += n;
}

void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// An error inside libpng jumps out of here to DecodePng and skips destructors, which is why the
// caller owns rows.
bool Run(CxImage& image, png_structp png, png_infop info, std::vector<png_bytep>& rows) {
  png_set_user_limits(png, CxImage::kMaxSide, CxImage::kMaxSide);
  png_set_chunk_malloc_max(png, 8 * 1024 * 1024);
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  int colorType = png_get_color_type(png, info);
  // Taken from the file's own colour type, before the filler below gives every row a fourth byte.
  bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  if (!image.Allocate(width, height)) return false;
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  // Adds an opaque fourth byte where there is no alpha; together with the steps above, each kind
  // of PNG comes out as four bytes a pixel.
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) return image.Fail("PNG row layout is unexpected");
  rows.resize(height);
  // libpng writes straight into the image's rows, so the row size has to match first: width 4
  // needs 16 bytes.
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = reinterpret_cast<png_bytep>(image.Row(y));
  png_read_image(png, rows.data());
  // Reads on to the end chunk, so a file cut after its pixels fails too.
  png_read_end(png, nullptr);
  image.SetHasAlpha(alpha);
  return true;
}

}  // namespace

bool DecodePng(CxImage& image, const uint8_t* data, size_t size) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!png) return image.Fail("PNG decoder cannot start");
  png_infop info = png_create_info_struct(png);
  Source source{data, size, 0};
  std::vector<png_bytep> rows;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return image.Fail("PNG decoder cannot start");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return image.Fail("PNG data is broken or truncated");
  }
  png_set_read_fn(png, &source, ReadFromMemory);
  bool ok = Run(image, png, info, rows);
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}
