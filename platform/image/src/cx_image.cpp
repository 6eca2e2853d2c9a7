/*
 * Holds the image's state and connects the format decoders to GDI. Load reads a whole file into
 * memory and passes it to Decode, which empties the image, picks a decoder from the leading bytes
 * and lets it fill this object. The decoders size the image with Allocate, write through Row and
 * report errors through Fail, which empties it again. MakeDib, MakeBitmap and Draw then describe
 * the same top-down pixel array to GDI through Header.
 */
#include <image/cx_image.h>

#include <cstring>

#include "decoders.h"

// Leaves error_ alone, so that Decode and Fail can empty the image without losing the reason; a
// new load clears the text itself.
void CxImage::Clear() {
  width_ = height_ = 0;
  type_ = CXIMAGE_FORMAT_UNKNOWN;
  has_alpha_ = false;
  pixels_.clear();
  pixels_.shrink_to_fit();
}

// Returns false so that a decoder can write "return image.Fail(...)". It also drops pixels already
// allocated, so a failure halfway leaves no partial picture.
bool CxImage::Fail(const char* why) {
  Clear();
  error_ = why;
  return false;
}

// Pixels start as zero, which is transparent black, so whatever a decoder does not write stays
// that way. The size is stored only after the buffer exists, which keeps pixels_ at width_ *
// height_ entries.
bool CxImage::Allocate(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return Fail("image has no pixels");
  if (!FitsLimits(width, height)) return Fail("image is larger than the kit accepts");
  pixels_.assign(static_cast<size_t>(width) * height, 0);
  width_ = width;
  height_ = height;
  return true;
}

// Each length test comes before the bytes it covers are read. An icon has no real signature, only
// a zero word, a type of 1 or 2 and an entry count; requiring a count above zero also means
// DecodeIco has an entry to choose.
CxImageFormat CxImage::DetectFormat(const uint8_t* d, size_t n) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (n >= 8 && memcmp(d, kPng, 8) == 0) return CXIMAGE_FORMAT_PNG;
  if (n >= 6 && (memcmp(d, "GIF87a", 6) == 0 || memcmp(d, "GIF89a", 6) == 0)) return CXIMAGE_FORMAT_GIF;
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return CXIMAGE_FORMAT_JPG;
  if (n >= 2 && d[0] == 'B' && d[1] == 'M') return CXIMAGE_FORMAT_BMP;
  if (n >= 6 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || d[2] == 2) && d[3] == 0 && ReadU16(d + 4) > 0)
    return CXIMAGE_FORMAT_ICO;
  return CXIMAGE_FORMAT_UNKNOWN;
}

bool CxImage::Decode(const uint8_t* data, size_t size) {
  Clear();
  error_.clear();
  if (!data || size == 0) return Fail("no data");
  if (size > kMaxFileBytes) return Fail("file is larger than the kit accepts");
  CxImageFormat format = DetectFormat(data, size);
  bool ok = false;
  switch (format) {
    case CXIMAGE_FORMAT_BMP: ok = DecodeBmp(*this, data, size); break;
    case CXIMAGE_FORMAT_GIF: ok = DecodeGif(*this, data, size); break;
    case CXIMAGE_FORMAT_JPG: ok = DecodeJpeg(*this, data, size); break;
    case CXIMAGE_FORMAT_PNG: ok = DecodePng(*this, data, size); break;
    case CXIMAGE_FORMAT_ICO: ok = DecodeIco(*this, data, size); break;
    default: return Fail("unknown image format");
  }
  // A decoder that returns true without setting a size counts as failed too. Its own reason is
  // kept when it gave one.
  if (!ok || !IsValid()) {
    if (error_.empty()) error_ = "image could not be decoded";
    Clear();
    return false;
  }
  // This is the container's format: an icon whose chosen entry is a PNG still reports ICO.
  type_ = format;
  return true;
}

bool CxImage::Load(const wchar_t* path) {
  Clear();
  error_.clear();
  if (!path || !*path) return Fail("no file name");
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail("file cannot be opened");
  LARGE_INTEGER length{};
  std::vector<uint8_t> bytes;
  // The size is checked before the buffer is allocated, and the 64 MB limit also keeps the length
  // within the DWORD that ReadFile takes.
  bool read = GetFileSizeEx(file, &length) && length.QuadPart > 0 &&
              static_cast<uint64_t>(length.QuadPart) <= kMaxFileBytes;
  if (read) {
    bytes.resize(static_cast<size_t>(length.QuadPart));
    DWORD got = 0;
    read = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size();
  }
  CloseHandle(file);
  if (!read) return Fail("file is empty, too large or unreadable");
  return Decode(bytes.data(), bytes.size());
}

RGBQUAD CxImage::GetPixelColor(uint32_t x, uint32_t y) const {
  RGBQUAD q{};
  // Also covers an empty image, whose width and height are 0.
  if (x >= width_ || y >= height_) return q;
  uint32_t p = pixels_[static_cast<size_t>(y) * width_ + x];
  q.rgbBlue = static_cast<BYTE>(p);
  q.rgbGreen = static_cast<BYTE>(p >> 8);
  q.rgbRed = static_cast<BYTE>(p >> 16);
  q.rgbReserved = static_cast<BYTE>(p >> 24);
  return q;
}

BITMAPINFO CxImage::Header() const {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = static_cast<LONG>(width_);
  // A negative height tells GDI that the first row in memory is the top one, as in pixels_. Rows
  // of 32-bit pixels need no padding, so the array can be handed over as it is.
  bi.bmiHeader.biHeight = -static_cast<LONG>(height_);
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  return bi;
}

HBITMAP CxImage::MakeDib() const {
  if (!IsValid()) return nullptr;
  BITMAPINFO bi = Header();
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  // The fourth byte of a plain 32-bit bitmap is reserved: GDI's colour matches (the colour key) count it.
  if (bitmap && bits) {
    uint32_t* out = static_cast<uint32_t*>(bits);
    for (size_t i = 0; i < pixels_.size(); ++i) out[i] = pixels_[i] & 0x00FFFFFF;
  }
  return bitmap;
}

HBITMAP CxImage::MakeBitmap(HDC dc) const {
  if (!IsValid()) return nullptr;
  HDC screen = dc ? dc : GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, static_cast<int>(width_), static_cast<int>(height_));
  // Handed over a band of rows at a time, the fourth byte cleared, so that no second copy of a large
  // picture is ever made. Bands are scan lines of a bottom-up picture: scan line 0 is the last row.
  constexpr uint32_t kBandRows = 64;
  BITMAPINFO bi = Header();
  // Positive here, unlike in Header, because the bands below are counted from the bottom.
  bi.bmiHeader.biHeight = static_cast<LONG>(height_);
  std::vector<uint32_t> band(static_cast<size_t>(width_) * (height_ < kBandRows ? height_ : kBandRows));
  for (uint32_t top = 0; bitmap && top < height_; top += kBandRows) {
    const uint32_t rows = height_ - top < kBandRows ? height_ - top : kBandRows;
    for (uint32_t j = 0; j < rows; ++j) {
      const uint32_t* from = pixels_.data() + static_cast<size_t>(top + rows - 1 - j) * width_;
      uint32_t* to = band.data() + static_cast<size_t>(j) * width_;
      for (uint32_t x = 0; x < width_; ++x) to[x] = from[x] & 0x00FFFFFF;
    }
    const UINT first = height_ - top - rows;
    // A short count means part of the picture is missing, so the bitmap is given up; the null
    // handle also ends the loop.
    if (SetDIBits(screen, bitmap, first, rows, band.data(), &bi, DIB_RGB_COLORS) != static_cast<int>(rows)) {
      DeleteObject(bitmap);
      bitmap = nullptr;
    }
  }
  if (!dc) ReleaseDC(nullptr, screen);
  return bitmap;
}

bool CxImage::Draw(HDC dc, int x, int y, int cx, int cy) const {
  if (!IsValid() || !dc) return false;
  // Zero and negative sizes both select the image's own size, so a negative value cannot be used
  // to mirror the picture.
  if (cx <= 0) cx = static_cast<int>(width_);
  if (cy <= 0) cy = static_cast<int>(height_);
  BITMAPINFO bi = Header();
  if (!has_alpha_)
    return StretchDIBits(dc, x, y, cx, cy, 0, 0, width_, height_, pixels_.data(), &bi, DIB_RGB_COLORS, SRCCOPY) != 0;
  // AlphaBlend wants premultiplied colour.
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!section || !bits) {
    if (section) DeleteObject(section);
    return false;
  }
  uint32_t* out = static_cast<uint32_t*>(bits);
  for (size_t i = 0; i < pixels_.size(); ++i) {
    uint32_t p = pixels_[i], a = p >> 24;
    // With alpha 128, a red of 200 becomes 200 * 128 / 255 = 100. Without this step translucent
    // edges would come out too bright.
    uint32_t r = ((p >> 16) & 0xFF) * a / 255, g = ((p >> 8) & 0xFF) * a / 255, b = (p & 0xFF) * a / 255;
    out[i] = (a << 24) | (r << 16) | (g << 8) | b;
  }
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, section);
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  BOOL ok = AlphaBlend(dc, x, y, cx, cy, memory, 0, 0, width_, height_, blend);
  // GDI does not delete a bitmap that is selected into a context, so the old one goes back first.
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(section);
  return ok != FALSE;
}
