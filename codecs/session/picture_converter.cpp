/*
 * Converts pictures between pixel layouts at unchanged size, and computes how each layout lies in
 * a buffer. Callers describe the destination with LayoutPlanes; both Convert overloads then end in
 * Scale, which copies rows when the formats match and otherwise runs libswscale. ConvertTurned
 * adds a right-angle turn by TurnPicture, before or after a conversion depending on the output
 * layout. The libswscale context and the work buffers live in the object and are reused from call
 * to call, so one converter must not serve two threads at once.
 */
#include <codecs/session/picture_converter.h>
#include <codecs/session/picture_turn.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// YV12 and I420 share one format, so Scale treats a conversion between them as a plain copy; the
// swapped plane pointers from LayoutPlanes put U and V in their places.
AVPixelFormat FormatOf(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::kNV12: return AV_PIX_FMT_NV12;
    case PixelLayout::kYV12:  // the same planes, V before U in memory: the views point at each
    case PixelLayout::kI420: return AV_PIX_FMT_YUV420P;
    case PixelLayout::kYUY2: return AV_PIX_FMT_YUYV422;
    case PixelLayout::kUYVY: return AV_PIX_FMT_UYVY422;
    case PixelLayout::kYVYU: return AV_PIX_FMT_YVYU422;
    // DirectShow names RGB by the packed value, libavutil by byte order: in memory the bytes run
    // blue, green, red, then an unused one.
    case PixelLayout::kRGB32: return AV_PIX_FMT_BGR0;
    case PixelLayout::kRGB24: return AV_PIX_FMT_BGR24;
    case PixelLayout::kRGB565: return AV_PIX_FMT_RGB565LE;
    case PixelLayout::kRGB555: return AV_PIX_FMT_RGB555LE;
  }
  return AV_PIX_FMT_NONE;
}

bool IsRgb(PixelLayout layout) {
  return layout == PixelLayout::kRGB32 || layout == PixelLayout::kRGB24 || layout == PixelLayout::kRGB565 ||
         layout == PixelLayout::kRGB555;
}

// Views hold their planes in libswscale's order already (U before V).
void SwsPlanes(const PictureView& view, uint8_t* data[4], int stride[4]) {
  for (int i = 0; i < 3; ++i) data[i] = view.data[i], stride[i] = view.stride[i];
  // libswscale takes arrays of four planes; the null fourth one also ends the loop in RowsAligned.
  data[3] = nullptr, stride[3] = 0;
}

}  // namespace

int LayoutBitsPerPixel(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::kNV12:
    case PixelLayout::kYV12:
    case PixelLayout::kI420: return 12;
    case PixelLayout::kYUY2:
    case PixelLayout::kUYVY:
    case PixelLayout::kYVYU:
    case PixelLayout::kRGB565:
    case PixelLayout::kRGB555: return 16;
    case PixelLayout::kRGB24: return 24;
    case PixelLayout::kRGB32: return 32;
  }
  return 0;
}

int LayoutPitch(PixelLayout layout, int width) {
  switch (layout) {
    case PixelLayout::kNV12:
    case PixelLayout::kYV12:
    case PixelLayout::kI420: return width;
    case PixelLayout::kYUY2:
    case PixelLayout::kUYVY:
    case PixelLayout::kYVYU: return width * 2;
    // Whole 32-bit words per row: three RGB24 pixels are 72 bits, (72 + 31) / 32 = 3 words, so 12
    // bytes.
    default: return (width * LayoutBitsPerPixel(layout) + 31) / 32 * 4;
  }
}

size_t LayoutImageBytes(PixelLayout layout, int pitchPixels, int height) {
  const size_t rows = size_t(std::abs(height));
  const size_t pitch = size_t(LayoutPitch(layout, pitchPixels));
  // Chroma rows round up so an odd last luma row keeps its colour. With pitch 16 and 5 rows: 80
  // bytes of luma plus 2 * 8 * 3 of chroma, 128 in all.
  if (LayoutBitsPerPixel(layout) == 12) return pitch * rows + 2 * (pitch / 2) * ((rows + 1) / 2);
  return pitch * rows;
}

// The sign of height is ignored; only bottomUp chooses the row order, and only for RGB. The view
// points into the caller's buffer and owns nothing.
PictureView LayoutPlanes(PixelLayout layout, uint8_t* buffer, int pitchPixels, int height, bool bottomUp) {
  PictureView v;
  const int rows = std::abs(height);
  const int pitch = LayoutPitch(layout, pitchPixels);
  v.data[0] = buffer;
  v.stride[0] = pitch;
  if (layout == PixelLayout::kNV12) {
    v.data[1] = buffer + ptrdiff_t(pitch) * rows;
    v.stride[1] = pitch;
  } else if (layout == PixelLayout::kYV12 || layout == PixelLayout::kI420) {
    // In memory order: the second plane is V for YV12, U for I420.
    uint8_t* second = buffer + ptrdiff_t(pitch) * rows;
    // Pitch 16 and 5 rows put the second plane at byte 80 and the third at 80 + 8 * 3 = 104.
    uint8_t* third = second + ptrdiff_t(pitch / 2) * ((rows + 1) / 2);
    v.data[1] = layout == PixelLayout::kI420 ? second : third;
    v.data[2] = layout == PixelLayout::kI420 ? third : second;
    v.stride[1] = v.stride[2] = pitch / 2;
  } else if (bottomUp && IsRgb(layout)) {
    // Row 0 of the view is the last one stored: with pitch 12 and 4 rows it starts at byte 36, and
    // each step down the picture goes back 12 bytes.
    v.data[0] = buffer + ptrdiff_t(pitch) * (rows - 1);
    v.stride[0] = -pitch;
  }
  return v;
}

namespace {

// The rows of a picture of one layout, bit for bit.
void CopyPlanes(AVPixelFormat format, PixelLayout layout, const uint8_t* const in[4], const int inStride[4],
                uint8_t* const out[4], const int outStride[4], int width, int height) {
  const int planes = format == AV_PIX_FMT_YUV420P ? 3 : format == AV_PIX_FMT_NV12 ? 2 : 1;
  for (int p = 0; p < planes; ++p) {
    const int rows = p == 0 ? height : (height + 1) / 2;
    // Only the picture's own bytes are copied, never the padding up to the stride, since the two
    // sides may have different strides. An NV12 chroma row holds U and V pairs, so a width of 5
    // takes 3 pairs, 6 bytes.
    const int bytes = p == 0 ? (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_NV12
                                    ? width
                                    : width * LayoutBitsPerPixel(layout) / 8)
                    : format == AV_PIX_FMT_NV12 ? (width + 1) / 2 * 2 : (width + 1) / 2;
    for (int y = 0; y < rows; ++y)
      memcpy(out[p] + ptrdiff_t(y) * outStride[p], in[p] + ptrdiff_t(y) * inStride[p], size_t(bytes));
  }
}

// libswscale's unscaled converters store whole vectors into the destination rows with aligned
// writes (NV12 into planar 4:2:0 faults on a row that starts off a 16-byte boundary).
constexpr uintptr_t kVectorAlign = 16;

// Start and stride must both be multiples of 16, or later rows drift off the boundary: with a
// stride of 24, row 1 is already 8 bytes off. The absolute value lets bottom-up pictures pass the
// same test.
bool RowsAligned(uint8_t* const data[4], const int stride[4]) {
  for (int p = 0; p < 4 && data[p]; ++p)
    if (uintptr_t(data[p]) % kVectorAlign || uintptr_t(std::abs(stride[p])) % kVectorAlign) return false;
  return true;
}

}  // namespace

PictureConverter::~PictureConverter() {
  sws_freeContext(m_context);
  for (AlignedBuffer* buffer : {&m_scratch, &m_unturned, &m_turned}) av_free(buffer->data);
}

// Growing discards the old contents, so callers reserve before they write. After a failed
// allocation the size is 0 and the pointer null, which lets a later call try again and leaves the
// destructor nothing to free.
bool PictureConverter::AlignedBuffer::Reserve(size_t needed) {
  if (needed <= bytes) return true;
  av_free(data);
  data = static_cast<uint8_t*>(av_malloc(needed));
  bytes = data ? needed : 0;
  return data != nullptr;
}

bool PictureConverter::Scale(int fromFormat, const uint8_t* const in[4], const int inStride[4], int width, int height,
                             PixelLayout to, const PictureView& out) {
  if (width <= 0 || height <= 0) return false;
  const AVPixelFormat target = FormatOf(to);
  uint8_t* dst[4];
  int dstStride[4];
  SwsPlanes(out, dst, dstStride);
  if (fromFormat == target) {
    // The same layout: rows copied as they are, bit for bit.
    CopyPlanes(target, to, in, inStride, dst, dstStride, width, height);
    return true;
  }
  // Returns the same context while size and formats stay the same, otherwise frees it and makes
  // another; the result must therefore replace m_context, even when it is null.
  m_context = sws_getCachedContext(m_context, width, height, AVPixelFormat(fromFormat), width, height, target,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!m_context) return false;
  if (RowsAligned(dst, dstStride)) return sws_scale(m_context, in, inStride, 0, height, dst, dstStride) > 0;
  // Rows off the vector boundary: the picture is made in an aligned one of our own, then copied.
  uint8_t* scratch[4];
  int scratchStride[4];
  // The size and the plane pointers below must be computed with the same alignment, or the planes
  // would not fit the buffer.
  const int bytes = av_image_get_buffer_size(target, width, height, int(kVectorAlign));
  if (bytes <= 0) return false;
  if (!m_scratch.Reserve(size_t(bytes))) return false;
  if (av_image_fill_arrays(scratch, scratchStride, m_scratch.data, target, width, height, int(kVectorAlign)) < 0 ||
      sws_scale(m_context, in, inStride, 0, height, scratch, scratchStride) <= 0)
    return false;
  CopyPlanes(target, to, scratch, scratchStride, dst, dstStride, width, height);
  return true;
}

bool PictureConverter::Convert(const AVFrame& frame, PixelLayout layout, const PictureView& out) {
  return Scale(frame.format, frame.data, frame.linesize, frame.width, frame.height, layout, out);
}

bool PictureConverter::ConvertTurned(const AVFrame& frame, int degrees, PixelLayout layout, const PictureView& out) {
  if (degrees == 0) return Convert(frame, layout, out);
  const int width = frame.width, height = frame.height;
  // Checked here because the pitch and buffer sizes are computed before Scale or TurnPicture would
  // refuse an empty picture.
  if (width <= 0 || height <= 0) return false;
  // Turned in a layout of planes: the output's own, else planar 4:2:0 converted after the turn.
  const PixelLayout planes = LayoutTurnsByPlanes(layout) ? layout : PixelLayout::kI420;
  PictureView unturned;
  if (frame.format == FormatOf(planes)) {
    // Already in that layout (most decoders' 4:2:0): turned straight from the decoder's picture.
    for (int p = 0; p < 3; ++p) unturned.data[p] = frame.data[p], unturned.stride[p] = frame.linesize[p];
  } else {
    // Rows of 32 pixels over: chroma rows too stay on the vector boundary, so libswscale writes in place.
    const int pitch = (width + 31) & ~31;
    // A width of 1080 gives a pitch of 1088, and chroma rows of 544 bytes, a multiple of 16.
    if (!m_unturned.Reserve(LayoutImageBytes(planes, pitch, height))) return false;
    unturned = LayoutPlanes(planes, m_unturned.data, pitch, height, false);
    if (!Convert(frame, planes, unturned)) return false;
  }
  // The turn writes straight into the caller's picture, so no second buffer is needed.
  if (planes == layout) return TurnPicture(planes, unturned, width, height, degrees, out);
  // Zero has already returned, so among the supported angles this means 90 or 270; TurnPicture
  // refuses any other before it touches a pixel.
  const bool quarter = degrees != 180;
  const int turnedWidth = quarter ? height : width, turnedHeight = quarter ? width : height;
  // Kept apart from m_scratch: the last Convert reads this picture while Scale may reallocate and
  // fill m_scratch for an unaligned destination.
  if (!m_turned.Reserve(LayoutImageBytes(planes, turnedWidth, turnedHeight))) return false;
  const PictureView turned = LayoutPlanes(planes, m_turned.data, turnedWidth, turnedHeight, false);
  return TurnPicture(planes, unturned, width, height, degrees, turned) &&
         Convert(planes, turned, turnedWidth, turnedHeight, layout, out);
}

bool PictureConverter::Convert(PixelLayout from, const PictureView& in, int width, int height, PixelLayout to,
                               const PictureView& out) {
  uint8_t* src[4];
  int srcStride[4];
  SwsPlanes(in, src, srcStride);
  return Scale(FormatOf(from), src, srcStride, width, height, to, out);
}
