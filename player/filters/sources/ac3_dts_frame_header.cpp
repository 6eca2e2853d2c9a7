/*
 * Turns the sync bytes and packed codes at the start of a raw stream into a frame size, a bit rate
 * and a sample rate. ReadAc3DtsHeader clears the result, picks the format by its sync word and
 * passes the bytes that matter to ReadDts or ReadAc3, which look the rates up in the tables. The
 * result counts only after a return of true, since a rejected DTS header leaves some fields
 * filled.
 */
#include "ac3_dts_frame_header.h"

#include <app/core/diagnostics.h>

namespace {

const int kDtsSampleRates[16] = {0, 8000, 16000, 32000, 0, 0, 11025, 22050, 44100, 0, 0, 12000, 24000, 48000, 0, 0};
const int kDtsBitRates[32] = {32000,   56000,   64000,   96000,   112000,  128000,  192000,  224000,
                              256000,  320000,  384000,  448000,  512000,  576000,  640000,  754500,
                              960000,  1024000, 1152000, 1280000, 1344000, 1408000, 1411200, 1472000,
                              1509750, 1920000, 2048000, 3072000, 3840000, 0,       0,       0};
const int kAc3SampleRates[4] = {48000, 44100, 32000, 48000};
// Two neighbouring size codes share each entry, so codes 0 to 37 need 19 rates.
const int kAc3BitRates[19] = {32000,  40000,  48000,  56000,  64000,  80000,  96000,  112000, 128000, 160000,
                              192000, 224000, 256000, 320000, 384000, 448000, 512000, 576000, 640000};

bool ReadDts(const BYTE* h, Ac3DtsStreamInfo& info) {
  info.dts = true;
  // The 14-bit field holds the size less one: with h[1] & 3 = 0, h[2] = 0x7D and h[3] = 0xB0 it
  // reads 2011, so the frame has 2012 bytes.
  info.bytesPerFrame = (((h[1] & 3) << 12) | (h[2] << 4) | (h[3] >> 4)) + 1;
  info.samplesPerSecond = kDtsSampleRates[(h[4] >> 2) & 15];
  const int rateCode = ((h[4] & 3) << 3) | (h[5] >> 5);
  info.bitRate = kDtsBitRates[rateCode];
  // Codes 29-31 name no rate: no frame time can be formed from them.
  if (info.bitRate == 0) {
    diag::Reject(L"dtsac3", L"DTS bit-rate code %d has no rate", rateCode);
    return false;
  }
  return true;
}

bool ReadAc3(BYTE b, Ac3DtsStreamInfo& info) {
  const int sizeCode = b & 0x3F;
  if (sizeCode >= 38) {
    diag::Reject(L"dtsac3", L"AC-3 frame-size code %d is reserved", sizeCode);
    return false;
  }
  info.dts = false;
  info.samplesPerSecond = kAc3SampleRates[b >> 6];
  // Size code 28 picks entry 14, 384000 bit/s; that is 48000 bytes a second and 1536 bytes a
  // frame.
  info.bitRate = kAc3BitRates[sizeCode / 2];
  // 32 ms a frame at any sample rate (the source's own timing rule).
  info.bytesPerFrame = (info.bitRate + 4) / 8 * 32 / 1000;
  return true;
}

}  // namespace

bool ReadAc3DtsHeader(const BYTE* head, size_t size, Ac3DtsStreamInfo& info) {
  info = Ac3DtsStreamInfo();
  if (size >= 12 && head[0] == 0x7F && head[1] == 0xFE && head[2] == 0x80 && head[3] == 0x01)
    return ReadDts(head + 4, info);
  if (size >= 5 && head[0] == 0x0B && head[1] == 0x77) return ReadAc3(head[4], info);
  // Swapped byte pairs: the rate and size byte is the second of its pair.
  if (size >= 6 && head[0] == 0x77 && head[1] == 0x0B) return ReadAc3(head[5], info);
  diag::Reject(L"dtsac3", L"no AC-3 or DTS header at the start of the file");
  return false;
}
