// Windows bitmaps: the BMP file and the device-independent bitmap inside it and inside icons.
#include <climits>

#include "decoders.h"

namespace {

// One colour channel of a 16-bit or 32-bit pixel: where its bits lie and the largest value they
// can hold.
struct Field {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
};

// For the mask 0x03E0 the shift is 5 and the maximum is 31. A zero mask returns early, since the
// search for its lowest set bit would never end.
Field MakeField(uint32_t mask) {
  Field f;
  f.mask = mask;
  if (!mask) return f;
  while (!((mask >> f.shift) & 1)) ++f.shift;
  f.max = mask >> f.shift;
  return f;
}

// Stretches a channel to 0..255: in a 5-bit channel 31 gives 255 and 16 gives 16 * 255 / 31 = 131.
// A channel without a mask reads as 0, which also avoids dividing by its zero maximum.
uint8_t Scale(uint32_t value, const Field& f) {
  if (!f.mask) return 0;
  return static_cast<uint8_t>(((value & f.mask) >> f.shift) * 255 / f.max);
}

}  // namespace

// Checks the header, palette, pixel and mask extents against n before it allocates or reads any
// pixels, so the loops below need no bounds checks. The offset counts from the start of this
// header, not of the file; kPixelsAfterPalette puts the pixels straight after the palette.
bool DecodeDib(CxImage& image, const uint8_t* p, size_t n, size_t pixelOffset, bool icon) {
  if (n < 12) return image.Fail("bitmap header is truncated");
  uint32_t headerSize = ReadU32(p);
  int64_t width = 0, height = 0;
  uint32_t bpp = 0, compression = 0, colorsUsed = 0, paletteEntry = 4;
  size_t paletteStart = headerSize;
  uint32_t masks[3] = {0, 0, 0};
  // The 12-byte core header has 16-bit unsigned sizes, no compression field and palette entries of
  // three bytes instead of four.
  if (headerSize == 12) {
    width = ReadU16(p + 4);
    height = ReadU16(p + 6);
    bpp = ReadU16(p + 10);
    paletteEntry = 3;
  } else if (headerSize >= 40 && headerSize <= 124) {
    if (n < headerSize) return image.Fail("bitmap header is truncated");
    width = static_cast<int32_t>(ReadU32(p + 4));
    height = static_cast<int32_t>(ReadU32(p + 8));
    bpp = ReadU16(p + 14);
    compression = ReadU32(p + 16);
    colorsUsed = ReadU32(p + 32);
    if (compression == BI_BITFIELDS) {
      // The masks sit at byte 40 in both cases. In longer headers they are part of the header;
      // after a 40-byte one they are extra data, so the palette starts 12 bytes later.
      if (headerSize >= 52) {
        for (int i = 0; i < 3; ++i) masks[i] = ReadU32(p + 40 + 4 * i);
      } else {
        if (n < 52) return image.Fail("bitmap colour masks are truncated");
        for (int i = 0; i < 3; ++i) masks[i] = ReadU32(p + 40 + 4 * i);
        paletteStart += 12;
      }
    }
  } else {
    return image.Fail("unknown bitmap header size");
  }
  if (compression != BI_RGB && !(compression == BI_BITFIELDS && (bpp == 16 || bpp == 32)))
    return image.Fail("compressed bitmaps are not supported");
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return image.Fail("unsupported bits per pixel");
  bool topDown = height < 0;
  // The value is held in 64 bits, so even the lowest 32-bit height can be negated.
  if (height < 0) height = -height;
  // Must come before the limit checks and the stride sums, which count colour rows only: an icon
  // 32 pixels high stores 64 here.
  if (icon) height /= 2;
  if (width <= 0 || height <= 0) return image.Fail("bitmap has no pixels");
  if (width > CxImage::kMaxSide || height > CxImage::kMaxSide) return image.Fail("image is larger than the kit accepts");

  uint32_t colors = 0;
  if (bpp <= 8) {
    colors = colorsUsed ? colorsUsed : (1u << bpp);
    // Keeps the count within 256, the size of the palette array filled below.
    if (colors > (1u << bpp)) return image.Fail("palette count exceeds the bit depth");
  }
  uint64_t paletteEnd = paletteStart + static_cast<uint64_t>(colors) * paletteEntry;
  if (paletteEnd > n) return image.Fail("bitmap palette is truncated");
  uint64_t pixels = pixelOffset == kPixelsAfterPalette ? paletteEnd : pixelOffset;
  // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, giving (120 + 31) / 32 * 4 =
  // 16 bytes.
  uint64_t stride = ((static_cast<uint64_t>(width) * bpp + 31) / 32) * 4;
  uint64_t colourBytes = stride * static_cast<uint64_t>(height);
  // Comparing with n - pixels, after pixels > n has been ruled out, keeps the subtraction from
  // wrapping.
  if (pixels > n || colourBytes > n - pixels) return image.Fail("bitmap pixels are truncated");
  uint64_t maskStride = ((static_cast<uint64_t>(width) + 31) / 32) * 4;
  bool hasMask = icon && pixels + colourBytes + maskStride * height <= n;
  // A 32-bit icon may lack the mask because its fourth byte can carry the transparency; other
  // depths have no other source for it.
  if (icon && bpp < 32 && !hasMask) return image.Fail("icon mask is truncated");
  if (!image.Allocate(static_cast<uint32_t>(width), static_cast<uint32_t>(height))) return false;

  // Starts zeroed, so a pixel index beyond a short palette gives 0 instead of a stray value.
  uint32_t palette[256] = {};
  for (uint32_t i = 0; i < colors; ++i) {
    const uint8_t* e = p + paletteStart + static_cast<size_t>(i) * paletteEntry;
    palette[i] = Argb(0xFF, e[2], e[1], e[0]);
  }
  if (bpp == 16 && compression == BI_RGB) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }
  Field red = MakeField(masks[0]), green = MakeField(masks[1]), blue = MakeField(masks[2]);
  bool iconAlpha = false;
  for (int64_t row = 0; row < height; ++row) {
    const uint8_t* src = p + pixels + stride * row;
    uint32_t* out = image.Row(static_cast<uint32_t>(topDown ? row : height - 1 - row));
    for (int64_t x = 0; x < width; ++x) {
      uint32_t v = 0;
      switch (bpp) {
        // The leftmost pixel is in the highest bit: x = 10 reads bit 5 of byte 1. The 4-bit case
        // likewise takes the high half of the byte first.
        case 1: v = palette[(src[x >> 3] >> (7 - (x & 7))) & 1]; break;
        case 4: v = palette[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF]; break;
        case 8: v = palette[src[x]]; break;
        case 16: {
          uint32_t w = ReadU16(src + 2 * x);
          v = Argb(0xFF, Scale(w, red), Scale(w, green), Scale(w, blue));
          break;
        }
        case 24: v = Argb(0xFF, src[3 * x + 2], src[3 * x + 1], src[3 * x]); break;
        case 32:
          if (compression == BI_BITFIELDS) {
            uint32_t w = ReadU32(src + 4 * x);
            v = Argb(0xFF, Scale(w, red), Scale(w, green), Scale(w, blue));
          } else {
            // Only icons carry alpha in the fourth byte; plain bitmaps leave it undefined.
            uint8_t a = icon ? src[4 * x + 3] : 0xFF;
            if (icon && a) iconAlpha = true;
            v = Argb(a, src[4 * x + 2], src[4 * x + 1], src[4 * x]);
          }
          break;
      }
      out[x] = v;
    }
  }
  if (!icon) return true;
  // One nonzero alpha byte is enough to trust the channel. If all are zero, the icon would be
  // invisible, so the mask decides instead.
  if (bpp == 32 && iconAlpha) {
    image.SetHasAlpha(true);
    return true;
  }
  bool any = false;
  for (int64_t row = 0; row < height; ++row) {
    uint32_t* out = image.Row(static_cast<uint32_t>(topDown ? row : height - 1 - row));
    const uint8_t* mask = hasMask ? p + pixels + colourBytes + maskStride * row : nullptr;
    for (int64_t x = 0; x < width; ++x) {
      bool transparent = mask && ((mask[x >> 3] >> (7 - (x & 7))) & 1);
      // Replaces whatever alpha the pixel had: a set mask bit makes it transparent, a clear bit or
      // a missing mask makes it opaque.
      out[x] = (out[x] & 0x00FFFFFF) | (transparent ? 0 : 0xFF000000u);
      any = any || transparent;
    }
  }
  image.SetHasAlpha(any);
  return true;
}

bool DecodeBmp(CxImage& image, const uint8_t* data, size_t size) {
  if (size < 14 + 12) return image.Fail("bitmap file header is truncated");
  uint32_t offset = ReadU32(data + 10);
  if (offset < 14 || offset >= size) return image.Fail("bitmap pixel offset lies outside the file");
  // The file header is 14 bytes long, and the offset is reduced by the same amount because
  // DecodeDib counts from the bitmap header.
  return DecodeDib(image, data + 14, size - 14, offset - 14, false);
}

// Relies on DetectFormat having seen at least 6 bytes and a nonzero count, as Decode ensures;
// otherwise best could stay at -1.
bool DecodeIco(CxImage& image, const uint8_t* data, size_t size) {
  uint32_t count = ReadU16(data + 4);
  if (size < 6 + 16ull * count) return image.Fail("icon directory is truncated");
  // The largest entry, the deepest colour among equals.
  int best = -1;
  uint64_t bestArea = 0;
  uint32_t bestBits = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = data + 6 + 16 * i;
    // A side is stored in one byte, where 0 stands for 256.
    uint64_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
    uint32_t bits = ReadU16(e + 6);
    if (best < 0 || w * h > bestArea || (w * h == bestArea && bits > bestBits)) {
      best = static_cast<int>(i);
      bestArea = w * h;
      bestBits = bits;
    }
  }
  const uint8_t* e = data + 6 + 16 * best;
  uint32_t length = ReadU32(e + 8), offset = ReadU32(e + 12);
  // The offset is compared with size before it is subtracted from it, so the room left for the
  // entry cannot wrap.
  if (offset < 6 + 16ull * count || offset >= size || length > size - offset || length < 12)
    return image.Fail("icon entry lies outside the file");
  const uint8_t* entry = data + offset;
  if (CxImage::DetectFormat(entry, length) == CXIMAGE_FORMAT_PNG) return DecodePng(image, entry, length);
  return DecodeDib(image, entry, length, kPixelsAfterPalette, true);
}
