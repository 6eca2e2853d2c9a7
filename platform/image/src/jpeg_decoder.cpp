// JPEG over libjpeg. A truncated or corrupt stream fails instead of being padded with grey.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
// jerror.h names the messages; it needs jpeglib.h first.
#include <jerror.h>

#include <csetjmp>
#include <vector>

#include "decoders.h"

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
  auto* e = reinterpret_cast<ErrorManager*>(info->err);
  info->err->format_message(info, e->message);
  longjmp(e->jump, 1);
}

// Warnings (level -1) that mean pixels are missing or invented (the library would paper over them
// with grey) fail the image; the others, such as stray bytes between markers, leave every pixel intact
// and the image shows, as other decoders show it.
void OnMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
      OnError(info);
      break;
    default:
      break;
  }
}

bool Run(CxImage& image, jpeg_decompress_struct& info, const uint8_t* data, size_t size, std::vector<uint8_t>& row) {
  jpeg_mem_src(&info, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return image.Fail("JPEG header is broken");
  if (!image.Allocate(info.image_width, info.image_height)) return false;
  bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&info);
  if (info.output_width != image.GetWidth() || info.output_height != image.GetHeight())
    return image.Fail("JPEG output size differs from its header");
  row.resize(static_cast<size_t>(info.output_width) * info.output_components);
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {row.data()};
    uint32_t y = info.output_scanline;
    if (jpeg_read_scanlines(&info, rows, 1) != 1) return image.Fail("JPEG pixels are truncated");
    uint32_t* out = image.Row(y);
    for (uint32_t x = 0; x < info.output_width; ++x) {
      const uint8_t* s = row.data() + static_cast<size_t>(x) * info.output_components;
      if (cmyk) {
        // Adobe writes inverted CMYK: the bytes are already 255 - ink.
        out[x] = Argb(0xFF, s[0] * s[3] / 255, s[1] * s[3] / 255, s[2] * s[3] / 255);
      } else {
        out[x] = Argb(0xFF, s[0], s[1], s[2]);
      }
    }
  }
  jpeg_finish_decompress(&info);
  return true;
}

}  // namespace

bool DecodeJpeg(CxImage& image, const uint8_t* data, size_t size) {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  std::vector<uint8_t> row;
  info.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = OnError;
  errors.pub.emit_message = OnMessage;
  jpeg_create_decompress(&info);
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    image.Fail("JPEG data is broken or truncated");
    return false;
  }
  bool ok = Run(image, info, data, size, row);
  jpeg_destroy_decompress(&info);
  return ok;
}
