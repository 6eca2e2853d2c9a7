// A stand-in for a RealVideo codec library: the five entry points the decoder
// calls. A transform fills the picture's planes with the coded frame's first
// three bytes (Y, U, V) and reports the time it was given.
#include "fake_codec_log.h"

#include <cstring>

namespace {
FakeVideoCodecLog g_log;
#pragma pack(push, 1)
struct Init {
  uint16_t fields[4];
  uint32_t zero, subFormat, one, format;
};
struct Message {
  uint32_t id, count;
  uint32_t* sizes;
};
struct In {
  uint32_t bytes, zero, slicesMinusOne;
  BYTE* slices;
  uint32_t zero2, timeMs;
};
struct Out {
  uint32_t flags, unused, timeMs, width, height;
};
#pragma pack(pop)
}  // namespace

extern "C" {

__declspec(dllexport) FakeVideoCodecLog* WINAPI FakeVideoCodecLogOf() { return &g_log; }

__declspec(dllexport) HRESULT WINAPI RV20toYUV420Init(Init* init, DWORD* instance) {
  memcpy(g_log.initFields, init->fields, sizeof g_log.initFields);
  g_log.initSubFormat = init->subFormat;
  g_log.initFormat = init->format;
  ++g_log.initCalls;
  *instance = 0x5EED;
  return 0;
}

__declspec(dllexport) HRESULT WINAPI RV20toYUV420Free(DWORD) {
  ++g_log.frees;
  return 0;
}

__declspec(dllexport) HRESULT WINAPI RV20toYUV420CustomMessage(Message* m, DWORD) {
  g_log.customId = m->id;
  g_log.customCount = m->count;
  for (uint32_t i = 0; i < 2 * m->count && i < 16; ++i) g_log.customSizes[i] = m->sizes[i];
  return 0;
}

__declspec(dllexport) HRESULT WINAPI RV20toYUV420HiveMessage(Message* m, DWORD) {
  if (m->id == 0x14) ++g_log.hiveMessages;
  return 0;
}

__declspec(dllexport) HRESULT WINAPI RV20toYUV420Transform(BYTE* coded, BYTE* picture, In* in, Out* out, DWORD) {
  ++g_log.transforms;
  g_log.lastTimeMs = in->timeMs;
  const uint32_t w = g_log.produceWidth ? g_log.produceWidth : g_log.initFields[1];
  const uint32_t h = g_log.produceHeight ? g_log.produceHeight : g_log.initFields[2];
  // A picture larger than the one set up at init is only reported, never written.
  if (w <= g_log.initFields[1] && h <= g_log.initFields[2] && in->bytes >= 3) {
    memset(picture, coded[0], w * h);
    memset(picture + w * h, coded[1], w * h / 4);
    memset(picture + w * h * 5 / 4, coded[2], w * h / 4);
    // A ramp along the first row shows how a smaller picture is stretched.
    for (uint32_t x = 0; x < w; ++x) picture[x] = BYTE(x * 8);
  }
  out->flags = 1;
  out->timeMs = in->timeMs;
  out->width = w;
  out->height = h;
  return 0;
}

}  // extern "C"
