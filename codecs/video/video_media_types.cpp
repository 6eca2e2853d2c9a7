/*
 * Translates between DirectShow media types and the descriptions the video filters work with. One
 * table ties each uncompressed subtype to its pixel layout, bit count and compression code, and
 * both the lookups and the decoder's list of offers draw on it. DescribeVideoStream reads a
 * stream's type into a VideoStreamFormat, BuildVideoType writes a type from a table row, and
 * VideoTypeGeometry reads pitch and signed height back from such a type.
 */
#include "video_media_types.h"

#include <dsutil/ds_util.h>
#include <dsutil/media_guids.h>

#include <dvdmedia.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr DWORD kNv12 = MAKEFOURCC('N', 'V', '1', '2');
constexpr DWORD kYv12 = MAKEFOURCC('Y', 'V', '1', '2');
constexpr DWORD kI420 = MAKEFOURCC('I', '4', '2', '0');
constexpr DWORD kIyuv = MAKEFOURCC('I', 'Y', 'U', 'V');
constexpr DWORD kYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');
constexpr DWORD kUyvy = MAKEFOURCC('U', 'Y', 'V', 'Y');
constexpr DWORD kYvyu = MAKEFOURCC('Y', 'V', 'Y', 'U');

// The order matters: kDecoderOutputRows takes the first five rows by index. IYUV shares the I420
// layout and ARGB32 that of RGB32. RGB565 needs BI_BITFIELDS, since 16 bits with BI_RGB mean 555.
const VideoLayoutRow kRawRows[] = {
    {dsguid::FourccSubtype(kNv12), PixelLayout::kNV12, 12, kNv12},
    {dsguid::FourccSubtype(kYv12), PixelLayout::kYV12, 12, kYv12},
    {dsguid::FourccSubtype(kI420), PixelLayout::kI420, 12, kI420},
    {dsguid::FourccSubtype(kYuy2), PixelLayout::kYUY2, 16, kYuy2},
    {MEDIASUBTYPE_RGB32, PixelLayout::kRGB32, 32, BI_RGB},
    {dsguid::FourccSubtype(kIyuv), PixelLayout::kI420, 12, kIyuv},
    {dsguid::FourccSubtype(kUyvy), PixelLayout::kUYVY, 16, kUyvy},
    {dsguid::FourccSubtype(kYvyu), PixelLayout::kYVYU, 16, kYvyu},
    {MEDIASUBTYPE_ARGB32, PixelLayout::kRGB32, 32, BI_RGB},
    {MEDIASUBTYPE_RGB24, PixelLayout::kRGB24, 24, BI_RGB},
    {MEDIASUBTYPE_RGB565, PixelLayout::kRGB565, 16, BI_BITFIELDS},
    {MEDIASUBTYPE_RGB555, PixelLayout::kRGB555, 16, BI_RGB},
};

// Compares everything but Data1, the part that holds the code itself.
bool IsFourccGuid(const GUID& g) {
  const GUID base = dsguid::FourccSubtype(0);
  return g.Data2 == base.Data2 && g.Data3 == base.Data3 && memcmp(g.Data4, base.Data4, 8) == 0;
}

// Replaces what config held rather than adding to it.
void AppendBytes(VideoStreamFormat& f, const BYTE* begin, size_t size) { f.config.assign(begin, begin + size); }

}  // namespace

// In order of preference, as GetMediaType offers them. The rows are copied, so kRawRows has to be
// defined above.
const VideoLayoutRow kDecoderOutputRows[] = {kRawRows[0], kRawRows[1], kRawRows[2], kRawRows[3], kRawRows[4]};
const size_t kDecoderOutputRowCount = 5;

// Counts only the rows allowed for this width. With 854 the chroma rows have 427 samples, so YV12
// and I420 are passed over and position 1 is YUY2; with 852 it is YV12. NV12 stays, as it has no
// separate chroma planes.
const VideoLayoutRow* DecoderOutputRowFor(size_t position, int width) {
  const bool oddChromaRows = (width + 1) / 2 % 2 != 0;
  for (size_t i = 0; i < kDecoderOutputRowCount; ++i) {
    const PixelLayout layout = kDecoderOutputRows[i].layout;
    if (oddChromaRows && (layout == PixelLayout::kYV12 || layout == PixelLayout::kI420)) continue;
    if (position-- == 0) return &kDecoderOutputRows[i];
  }
  return nullptr;
}

// Null also serves as an answer: the decoder takes a subtype without a row as not uncompressed.
const VideoLayoutRow* FindLayoutRow(const GUID& subtype) {
  for (const VideoLayoutRow& row : kRawRows)
    if (row.subtype == subtype) return &row;
  return nullptr;
}

// The MPEG subtypes have GUIDs of their own without a code inside, so they are mapped by hand.
// Zero means unknown and sends DescribeVideoStream to biCompression.
DWORD StreamFourcc(const GUID& subtype) {
  if (subtype == MEDIASUBTYPE_MPEG1Payload || subtype == MEDIASUBTYPE_MPEG1Packet ||
      subtype == MEDIASUBTYPE_MPEG1Video)
    return kFourccMpeg1Video;
  if (subtype == MEDIASUBTYPE_MPEG2_VIDEO) return kFourccMpeg2Video;
  return IsFourccGuid(subtype) ? subtype.Data1 : 0;
}

// Fills f from the format block; after false, f may be partly filled and should not be used.
bool DescribeVideoStream(const CMediaType& type, VideoStreamFormat& f) {
  f = VideoStreamFormat();
  if (type.majortype != MEDIATYPE_Video || !type.pbFormat) return false;
  f.fourcc = StreamFourcc(type.subtype);
  const BYTE* block = type.pbFormat;
  const size_t size = type.cbFormat;
  BITMAPINFOHEADER bih;
  if (!ExtractBitmapInfoHeader(&type, &bih)) return false;
  if (!f.fourcc) f.fourcc = bih.biCompression;
  int w = 0, h = 0, ax = 0, ay = 0;
  ExtractVideoSizeAndAspect(&type, w, h, ax, ay);
  f.width = w, f.height = h, f.aspectX = ax, f.aspectY = ay;
  // The configuration bytes are taken only as far as the format block holds them.
  if (type.formattype == FORMAT_VideoInfo) {
    f.frameDuration = reinterpret_cast<const VIDEOINFOHEADER*>(block)->AvgTimePerFrame;
    // Codec configuration follows the bitmap header directly. That header ends at byte 88 here, so
    // a block of 120 bytes yields 32.
    const size_t at = offsetof(VIDEOINFOHEADER, bmiHeader) + sizeof(BITMAPINFOHEADER);
    if (size > at) AppendBytes(f, block + at, size - at);
  } else if (type.formattype == FORMAT_VideoInfo2) {
    f.frameDuration = reinterpret_cast<const VIDEOINFOHEADER2*>(block)->AvgTimePerFrame;
    const size_t at = offsetof(VIDEOINFOHEADER2, bmiHeader) + sizeof(BITMAPINFOHEADER);
    if (size > at) AppendBytes(f, block + at, size - at);
  } else if (type.formattype == FORMAT_MPEGVideo) {
    const size_t at = offsetof(MPEG1VIDEOINFO, bSequenceHeader);
    // Measured to the start of the sequence header, not by sizeof, which counts a first element
    // that may be absent. It also makes the length field readable.
    if (size < at) return false;
    const auto* info = reinterpret_cast<const MPEG1VIDEOINFO*>(block);
    f.frameDuration = info->hdr.AvgTimePerFrame;
    f.fromSequenceHeader = true;
    // The stated length is capped by what the block holds: 200 stated with 150 present gives 150.
    AppendBytes(f, block + at, std::min<size_t>(info->cbSequenceHeader, size - at));
  } else if (type.formattype == FORMAT_MPEG2Video) {
    const size_t at = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
    if (size < at) return false;
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(block);
    f.frameDuration = info->hdr.AvgTimePerFrame;
    f.fromSequenceHeader = true;
    // For H.264 with length prefixes dwFlags holds the size of the prefix; values above 4 cannot
    // be one and count as none.
    f.nalLengthSize = info->dwFlags <= 4 ? int(info->dwFlags) : 0;
    AppendBytes(f, block + at, std::min<size_t>(info->cbSequenceHeader, size - at));
  } else {
    return false;
  }
  return true;
}

// A negative height marks top-down rows and is kept in the header. The interlace flags and aspect
// ratio have a place only in VIDEOINFOHEADER2 and are dropped otherwise.
void BuildVideoType(CMediaType& type, const VideoLayoutRow& row, int width, int height, int aspectX, int aspectY,
                    REFERENCE_TIME frameTime, DWORD interlaceFlags, bool videoInfo2) {
  BITMAPINFOHEADER bih = {};
  bih.biSize = sizeof(BITMAPINFOHEADER);
  bih.biWidth = width;
  bih.biHeight = height;
  bih.biPlanes = 1;
  bih.biBitCount = row.bitCount;
  bih.biCompression = row.compression;
  bih.biSizeImage = DWORD(LayoutImageBytes(row.layout, width, height));
  type = CMediaType();
  type.majortype = MEDIATYPE_Video;
  type.subtype = row.subtype;
  type.bFixedSizeSamples = TRUE;
  type.SetSampleSize(bih.biSizeImage);
  if (videoInfo2) {
    VIDEOINFOHEADER2 vih = {};
    vih.bmiHeader = bih;
    // An unknown aspect ratio falls back to the picture's sides, so 0:0 with 320x-240 gives
    // 320:240.
    vih.dwPictAspectRatioX = DWORD(aspectX > 0 ? aspectX : width);
    vih.dwPictAspectRatioY = DWORD(aspectY > 0 ? aspectY : std::abs(height));
    vih.dwInterlaceFlags = interlaceFlags;
    vih.AvgTimePerFrame = frameTime;
    type.formattype = FORMAT_VideoInfo2;
    type.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof(vih));
  } else {
    VIDEOINFOHEADER vih = {};
    vih.bmiHeader = bih;
    vih.AvgTimePerFrame = frameTime;
    type.formattype = FORMAT_VideoInfo;
    type.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof(vih));
  }
  // Comes last because it works on the format block set just above.
  AppendRgbBitfieldMasks(&type);
}

// The width in the header is the row pitch in pixels and may exceed the picture's. The height
// keeps its sign, which callers need to tell bottom-up RGB from top-down. On false the outputs are
// left untouched.
bool VideoTypeGeometry(const CMediaType& type, int& pitchPixels, int& height) {
  BITMAPINFOHEADER bih;
  if (!ExtractBitmapInfoHeader(&type, &bih) || bih.biWidth <= 0 || bih.biHeight == 0) return false;
  pitchPixels = bih.biWidth;
  height = bih.biHeight;
  return true;
}
