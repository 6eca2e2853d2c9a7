// A stand-in for a RealAudio codec library: the entry points the decoder
// looks up. A decode writes two bytes of PCM for each input byte (the byte
// twice) and logs the input, so that the order the decoder handed over shows.
#include "fake_codec_log.h"

#include <cstring>

namespace {
FakeAudioCodecLog g_log;
#pragma pack(push, 1)
struct Format {
  uint32_t sampleRate;
  uint16_t bits, channels, quality;
  uint32_t subPacketSize, codedFrameSize, opaqueLength;
  BYTE* opaque;
};
#pragma pack(pop)
}  // namespace

extern "C" {

__declspec(dllexport) FakeAudioCodecLog* WINAPI FakeAudioCodecLogOf() { return &g_log; }

__declspec(dllexport) HRESULT WINAPI RASetDLLAccessPath(const char* path) {
  strncpy(g_log.accessPath, path, sizeof g_log.accessPath - 1);
  return 0;
}

__declspec(dllexport) HRESULT WINAPI RAOpenCodec2(DWORD* instance, const char* folder) {
  strncpy(g_log.openFolder, folder, sizeof g_log.openFolder - 1);
  *instance = 0xA0D1;
  return 0;
}

__declspec(dllexport) HRESULT WINAPI RAInitDecoder(DWORD, Format* f) {
  g_log.sampleRate = f->sampleRate;
  g_log.bits = f->bits;
  g_log.channels = f->channels;
  g_log.quality = f->quality;
  g_log.subPacketSize = f->subPacketSize;
  g_log.codedFrameSize = f->codedFrameSize;
  g_log.opaqueLength = f->opaqueLength;
  memcpy(g_log.opaque, f->opaque, f->opaqueLength < 64 ? f->opaqueLength : 64);
  return 0;
}

__declspec(dllexport) HRESULT WINAPI RASetFlavor(DWORD, WORD flavour) {
  g_log.flavour = flavour;
  return 0;
}

__declspec(dllexport) HRESULT WINAPI RADecode(DWORD, BYTE* in, DWORD length, BYTE* out, DWORD* produced, DWORD) {
  ++g_log.decodes;
  if (g_log.failEvery && g_log.decodes % g_log.failEvery == 0) return E_FAIL;
  for (DWORD i = 0; i < length; ++i) {
    if (g_log.decodedBytes < sizeof g_log.decoded) g_log.decoded[g_log.decodedBytes++] = in[i];
    out[2 * i] = out[2 * i + 1] = in[i];
  }
  *produced = 2 * length;
  return 0;
}

__declspec(dllexport) HRESULT WINAPI RAFlush(DWORD, BYTE*, DWORD*) { return 0; }
__declspec(dllexport) HRESULT WINAPI RAGetFlavorProperty(DWORD, WORD, WORD, WORD*) { return 0; }

__declspec(dllexport) HRESULT WINAPI RAFreeDecoder(DWORD) {
  ++g_log.frees;
  return 0;
}

__declspec(dllexport) HRESULT WINAPI RACloseCodec(DWORD) {
  ++g_log.closes;
  return 0;
}

}  // extern "C"
