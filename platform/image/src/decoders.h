// The format decoders behind CxImage. Each fills the image or fails it with a reason.
#pragma once

#include <image/cx_image.h>

bool DecodeBmp(CxImage& image, const uint8_t* data, size_t size);
bool DecodeIco(CxImage& image, const uint8_t* data, size_t size);
bool DecodeGif(CxImage& image, const uint8_t* data, size_t size);
bool DecodeJpeg(CxImage& image, const uint8_t* data, size_t size);
bool DecodePng(CxImage& image, const uint8_t* data, size_t size);

// A device-independent bitmap without its file header (BMP files and icon entries). In an icon the
// height counts the colour rows and the mask rows together, and the mask follows the colour rows.
bool DecodeDib(CxImage& image, const uint8_t* dib, size_t size, size_t pixelOffset, bool icon);
constexpr size_t kPixelsAfterPalette = static_cast<size_t>(-1);

inline uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint32_t Argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
}
