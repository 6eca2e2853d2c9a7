// BMP and JPEG files from the kit's pixels; the alpha channel is dropped (a capture is opaque).
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "decoders.h"

namespace {

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// Writes the low byte first, as BMP files require, whatever the byte order of the machine.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool EncodeBmp(const CxImage& image, std::vector<uint8_t>& out) {
  const uint32_t w = image.GetWidth(), h = image.GetHeight();
  // The size limits on an image keep this far below 32 bits. The 54 bytes added later are the
  // 14-byte file header and the 40-byte bitmap header: a 3 × 2 image has 24 bytes of pixels and
  // makes a file of 78.
  const uint32_t bits = 4 * w * h;
  out.clear();
  out.reserve(54 + bits);
  out.push_back('B');
  out.push_back('M');
  PutU32(out, 54 + bits);
  PutU32(out, 0);
  PutU32(out, 54);
  PutU32(out, 40);
  PutU32(out, w);
  PutU32(out, h);  // bottom-up, as every reader expects
  PutU16(out, 1);
  PutU16(out, 32);
  PutU32(out, BI_RGB);
  PutU32(out, bits);
  PutU32(out, 2835);
  PutU32(out, 2835);
  PutU32(out, 0);
  PutU32(out, 0);
  // Starts with the last row, to match the positive height in the header. The test comes before
  // the decrement, so the unsigned counter stops after row 0.
  for (uint32_t y = h; y-- > 0;)
    for (uint32_t x = 0; x < w; ++x) {
      const RGBQUAD c = image.GetPixelColor(x, y);
      out.push_back(c.rgbBlue);
      out.push_back(c.rgbGreen);
      out.push_back(c.rgbRed);
      out.push_back(0);
    }
  return true;
}

// The library's error manager must stay the first member: OnJpegError gets a pointer to it and
// casts that to the whole struct.
struct JpegErrors {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// The library requires this handler not to return, and its default one ends the process. The jump
// goes back to the setjmp in EncodeJpeg instead.
void OnJpegError(j_common_ptr info) { longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }

bool EncodeJpeg(const CxImage& image, std::vector<uint8_t>& out, int quality) {
  jpeg_compress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = OnJpegError;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Built before setjmp, so a jump back does not skip its construction or its destructor.
  std::vector<uint8_t> row(static_cast<size_t>(image.GetWidth()) * 3);
  // Set before the first library call that can fail. After an error, execution resumes here with a
  // nonzero result.
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = image.GetWidth();
  info.image_height = image.GetHeight();
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // Has to follow jpeg_set_defaults, which would reset the quality. Values outside 1..100 are
  // clamped: 0 becomes 1 and 150 becomes 100.
  jpeg_set_quality(&info, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    for (uint32_t x = 0; x < info.image_width; ++x) {
      const RGBQUAD c = image.GetPixelColor(x, info.next_scanline);
      row[3 * x] = c.rgbRed;
      row[3 * x + 1] = c.rgbGreen;
      row[3 * x + 2] = c.rgbBlue;
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  // Pointer and size are final only after jpeg_finish_compress. The library allocates the buffer
  // but leaves freeing it to the caller.
  out.assign(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  free(buffer);
  return true;
}

}  // namespace

bool CxImage::DecodeDib(const uint8_t* dib, size_t size) {
  Clear();
  error_.clear();
  if (!dib || size == 0) return Fail("no data");
  if (size > kMaxFileBytes) return Fail("bitmap is larger than the kit accepts");
  // The leading :: selects the free function; without it the name would find this member.
  if (!::DecodeDib(*this, dib, size, kPixelsAfterPalette, false) || !IsValid()) {
    if (error_.empty()) error_ = "bitmap could not be decoded";
    Clear();
    return false;
  }
  type_ = CXIMAGE_FORMAT_BMP;
  return true;
}

bool CxImage::Encode(CxImageFormat format, std::vector<uint8_t>& out, int jpegQuality) const {
  // Cleared first, so a refused format or a failed encoding leaves the output empty.
  out.clear();
  if (!IsValid()) return false;
  if (format == CXIMAGE_FORMAT_BMP) return EncodeBmp(*this, out);
  if (format == CXIMAGE_FORMAT_JPG) return EncodeJpeg(*this, out, jpegQuality);
  return false;
}

bool CxImage::Save(const wchar_t* path, CxImageFormat format, int jpegQuality) const {
  std::vector<uint8_t> bytes;
  // Encoding comes before the file is opened, so an image that cannot be encoded does not wipe an
  // existing file.
  if (!path || !*path || !Encode(format, bytes, jpegQuality)) return false;
  HANDLE file = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  ::CloseHandle(file);
  // The handle is closed by now; it was opened without sharing, so deleting any earlier would
  // fail.
  if (!ok) ::DeleteFileW(path);
  return ok;
}
