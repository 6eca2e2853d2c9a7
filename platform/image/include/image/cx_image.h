// The image kit: BMP, GIF, ICO, JPEG and PNG decoded into 32-bit pixels, the format found from the
// content (never from the file name), drawn or turned into GDI bitmaps. Files are untrusted: a header
// that lies about sizes, palettes, offsets or frame bounds fails the load and leaves the image empty.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum CxImageFormat {
  CXIMAGE_FORMAT_UNKNOWN = 0,
  CXIMAGE_FORMAT_BMP = 1,
  CXIMAGE_FORMAT_GIF = 2,
  CXIMAGE_FORMAT_JPG = 3,
  CXIMAGE_FORMAT_PNG = 4,
  CXIMAGE_FORMAT_ICO = 5,
};

class CxImage {
 public:
  // Whatever a file claims, no image is larger than this (memory stays bounded).
  static constexpr uint32_t kMaxSide = 16384;
  static constexpr uint64_t kMaxPixels = 32u * 1024 * 1024;
  static constexpr uint64_t kMaxFileBytes = 64u * 1024 * 1024;

  CxImage() = default;
  // Loads the file; on failure the image is empty and GetLastError says why.
  bool Load(const wchar_t* path);
  bool Decode(const uint8_t* data, size_t size);
  // A device-independent bitmap in memory (header, palette, rows), as a clipboard or a renderer hands out.
  bool DecodeDib(const uint8_t* dib, size_t size);
  void Clear();

  // The pixels as a BMP (32-bit, alpha dropped) or a JPEG file; false, and no file left behind, when the
  // image is empty or the file cannot be written.
  bool Encode(CxImageFormat format, std::vector<uint8_t>& out, int jpegQuality = 90) const;
  bool Save(const wchar_t* path, CxImageFormat format, int jpegQuality = 90) const;

  bool IsValid() const { return width_ > 0 && height_ > 0; }
  uint32_t GetWidth() const { return width_; }
  uint32_t GetHeight() const { return height_; }
  CxImageFormat GetType() const { return type_; }
  // Some pixels are not fully opaque (alpha channel, transparent index, icon mask).
  bool HasAlpha() const { return has_alpha_; }
  // x, y from the top-left; rgbReserved is the alpha. A zero quad outside the image.
  RGBQUAD GetPixelColor(uint32_t x, uint32_t y) const;
  const std::string& GetLastError() const { return error_; }

  // A 32-bit top-down device-independent section; the caller owns it. Null when empty.
  HBITMAP MakeDib() const;
  // A bitmap compatible with the context (the screen when null); the caller owns it. Null when empty.
  HBITMAP MakeBitmap(HDC dc = nullptr) const;
  // Draws at x, y, stretched to cx × cy when they are positive; blended when the image has alpha.
  bool Draw(HDC dc, int x, int y, int cx = -1, int cy = -1) const;

  // The format the content shows, whatever the name says.
  static CxImageFormat DetectFormat(const uint8_t* data, size_t size);

  // For the decoders: whether a picture of this size is within the limits.
  static bool FitsLimits(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
  }
  // For the decoders: sets the size after checking it against the limits.
  bool Allocate(uint32_t width, uint32_t height);
  uint32_t* Row(uint32_t y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
  bool Fail(const char* why);
  void SetHasAlpha(bool alpha) { has_alpha_ = alpha; }

 private:
  BITMAPINFO Header() const;

  uint32_t width_ = 0, height_ = 0;
  CxImageFormat type_ = CXIMAGE_FORMAT_UNKNOWN;
  bool has_alpha_ = false;
  std::vector<uint32_t> pixels_;  // 0xAARRGGBB, rows top-down
  std::string error_;
};
