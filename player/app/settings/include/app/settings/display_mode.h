// A display mode as the settings and full-screen switching keep it: a packed record of 17 bytes.
#pragma once

#include <windows.h>

#pragma pack(push, 1)
struct dispmode {
  BYTE bValid;  // 1 when the record was filled
  INT32 size_cx;
  INT32 size_cy;
  INT32 bpp;
  INT32 freq;
};
#pragma pack(pop)

static_assert(sizeof(dispmode) == 17, "dispmode is stored byte for byte");
