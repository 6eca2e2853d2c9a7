// The uncompressed formats the player's video filters offer downstream, in their order of preference:
// planar and packed YUV, the RGB formats, then the RGB formats again as bit fields.
#pragma once

#include <dshow_base.h>

#include <cstddef>

struct VideoOutputFormat {
  const GUID* subtype;
  WORD planes;
  WORD bitCount;
  DWORD compression;
};

inline const VideoOutputFormat kVideoOutputFormats[] = {
    {&MEDIASUBTYPE_YV12, 3, 12, MAKEFOURCC('Y', 'V', '1', '2')},
    {&MEDIASUBTYPE_I420, 3, 12, MAKEFOURCC('I', '4', '2', '0')},
    {&MEDIASUBTYPE_IYUV, 3, 12, MAKEFOURCC('I', 'Y', 'U', 'V')},
    {&MEDIASUBTYPE_YUY2, 1, 16, MAKEFOURCC('Y', 'U', 'Y', '2')},
    {&MEDIASUBTYPE_ARGB32, 1, 32, BI_RGB},
    {&MEDIASUBTYPE_RGB32, 1, 32, BI_RGB},
    {&MEDIASUBTYPE_RGB24, 1, 24, BI_RGB},
    {&MEDIASUBTYPE_RGB565, 1, 16, BI_RGB},
    {&MEDIASUBTYPE_RGB555, 1, 16, BI_RGB},
    {&MEDIASUBTYPE_ARGB32, 1, 32, BI_BITFIELDS},
    {&MEDIASUBTYPE_RGB32, 1, 32, BI_BITFIELDS},
    {&MEDIASUBTYPE_RGB24, 1, 24, BI_BITFIELDS},
    {&MEDIASUBTYPE_RGB565, 1, 16, BI_BITFIELDS},
    {&MEDIASUBTYPE_RGB555, 1, 16, BI_BITFIELDS},
};
constexpr size_t kVideoOutputFormatCount = sizeof(kVideoOutputFormats) / sizeof(kVideoOutputFormats[0]);

inline bool IsPlanar420(const GUID& subtype) {
  return subtype == MEDIASUBTYPE_YV12 || subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_IYUV;
}
