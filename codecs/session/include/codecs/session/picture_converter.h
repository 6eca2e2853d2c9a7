// Pictures from one pixel layout into another (libswscale), into the buffers
// DirectShow samples give: the decoder's output step and the raw video filter
// both go through it. A conversion to the same layout is a plain copy.
#pragma once

#include <cstddef>
#include <cstdint>

struct SwsContext;
struct AVFrame;

// The layouts samples carry, by their DirectShow names.
enum class PixelLayout { kNV12, kYV12, kI420, kYUY2, kUYVY, kYVYU, kRGB32, kRGB24, kRGB565, kRGB555 };

// One picture in memory: up to three planes, top row first (a negative stride walks a bottom-up picture),
// always Y, U, V (Y, UV for NV12) whatever their order in the buffer.
struct PictureView {
  uint8_t* data[3] = {};
  int stride[3] = {};
};

// Row length of the first plane as DirectShow buffers lay it out for a width of `widthInPixels`
// (RGB rows rounded to four bytes, as bitmaps are).
int LayoutPitch(PixelLayout layout, int widthInPixels);
int LayoutBitsPerPixel(PixelLayout layout);
// Bytes a picture of that size takes with the pitch above.
size_t LayoutImageBytes(PixelLayout layout, int pitchPixels, int height);
// The planes of a picture stored in one buffer; bottomUp stores the rows last row first (DIB RGB).
PictureView LayoutPlanes(PixelLayout layout, uint8_t* buffer, int pitchPixels, int height, bool bottomUp);

class PictureConverter {
 public:
  PictureConverter() = default;
  ~PictureConverter();
  PictureConverter(const PictureConverter&) = delete;
  PictureConverter& operator=(const PictureConverter&) = delete;

  // A decoded picture (any libavcodec pixel format) into the layout; false when it cannot convert.
  bool Convert(const AVFrame& frame, PixelLayout layout, const PictureView& out);
  // The same, turned clockwise by 0, 90, 180 or 270 degrees on the way (`out` is height by width
  // for a quarter turn).
  bool ConvertTurned(const AVFrame& frame, int degrees, PixelLayout layout, const PictureView& out);
  // A picture of one layout into another of the same size.
  bool Convert(PixelLayout from, const PictureView& in, int width, int height, PixelLayout to,
               const PictureView& out);

 private:
  bool Scale(int fromFormat, const uint8_t* const in[4], const int inStride[4], int width, int height, PixelLayout to,
             const PictureView& out);

  // A buffer on libavutil's alignment that only grows.
  struct AlignedBuffer {
    uint8_t* data = nullptr;
    size_t bytes = 0;
    bool Reserve(size_t needed);
  };

  SwsContext* m_context = nullptr;
  // An aligned picture for destinations whose rows libswscale cannot write in place.
  AlignedBuffer m_scratch;
  // The picture before its turn, and turned where the output layout does not turn by planes.
  AlignedBuffer m_unturned, m_turned;
};
