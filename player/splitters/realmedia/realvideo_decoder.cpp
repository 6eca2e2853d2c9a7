/*
 * Decodes RealVideo through an installed codec library and delivers pictures scaled to the output
 * size. CheckInputType loads the library and finds its entry points, InitCodec creates an instance
 * from the stream header, and ProcessInputSample hands it each frame with its slice table. Two
 * picture buffers are shared by the steps: the codec writes the first, while deinterlacing and
 * stretching each read one and write the other, with m_current naming the one to deliver.
 * StartStreaming sets up the instance and buffers and StopStreaming releases them, while the
 * library stays loaded.
 */
#include <splitters/realmedia/realvideo_decoder.h>

#include "real_codec_library.h"

#include <app/core/diagnostics.h>
#include <dsutil/ds_util.h>
#include <dsutil/frame_blit.h>
#include <dsutil/media_guids.h>
#include <splitters/realmedia/rm_file.h>

#include <dvdmedia.h>

#include <algorithm>
#include <cstring>
#include <new>

const CLSID CLSID_RealVideoDecoder = {0x238D0F23, 0x5DC9, 0x45A6, {0x9B, 0xE2, 0x66, 0x61, 0x60, 0xC3, 0x24, 0xDD}};

namespace {

#pragma pack(push, 1)
// These structures cross into the codec library by address. Field order, widths and one-byte
// packing are its binary interface and must not change.
struct InitParams {
  uint16_t eleven, width, height, zero;
  uint32_t zero2, subFormat, one, format;
};
// sizes points at count pairs of width and height.
struct PictureSizesMessage {
  uint32_t id, count;
  uint32_t* sizes;
};
struct HiveMessage {
  uint32_t id, zero;
};
// bytes counts the frame alone, without the slice table in front of it; slices points at that
// table's 8-byte entries.
struct TransformIn {
  uint32_t bytes, zero, slicesMinusOne;
  BYTE* slices;
  uint32_t zero2, timeMs;
};
// Filled by the codec. Bit 0 of flags says there is a picture to show, and width and height are
// that picture's own size, which may differ from the output's.
struct TransformOut {
  uint32_t flags, unused, timeMs, width, height;
};
#pragma pack(pop)

DWORD Code(const GUID& subtype) { return subtype.Data1; }

bool IsDecodable(const GUID& subtype) {
  for (DWORD c : {MAKEFOURCC('R', 'V', '2', '0'), MAKEFOURCC('R', 'V', '3', '0'), MAKEFOURCC('R', 'V', '4', '0'),
                  MAKEFOURCC('R', 'V', '4', '1')})
    if (subtype == dsguid::FourccSubtype(c)) return true;
  return false;
}

// n samples to m, 16.16 fixed point; the last output is the last sample.
void StretchLine(const BYTE* s, int n, int sourceStep, BYTE* d, int m, int destStep) {
  if (n == m) {
    for (int i = 0; i < m; ++i) d[i * destStep] = s[i * sourceStep];
    return;
  }
  // Source samples per output sample: 2 samples to 4 give 32768, half a sample. The outputs are
  // then the first sample, the midpoint, the second sample, and the second again as the fixed last
  // one.
  const uint32_t step = uint32_t(uint64_t(n) * 65536 / uint32_t(m));
  uint32_t p = 0;
  for (int k = 0; k < m - 1; ++k, p += step) {
    const uint32_t i = p >> 16, f = p & 0xFFFF;
    // At the last sample there is no neighbour, so it is blended with itself.
    const uint32_t next = i + 1 < uint32_t(n) ? i + 1 : i;
    // The weights add up to 65535, not 65536, and the 32767 makes up for it: a sample of 200 with
    // f = 0 gives 13139767 / 65536, which is 200 again.
    d[k * destStep] = BYTE(((65535 - f) * s[i * sourceStep] + f * s[next * sourceStep] + 32767) / 65536);
  }
  d[(m - 1) * destStep] = s[(n - 1) * sourceStep];
}

// One plane of w x h (pitch w) into outW x outH (pitch outW), no smaller than it: rows first, then columns.
void StretchPlane(const BYTE* s, int w, int h, BYTE* d, int outW, int outH, std::vector<BYTE>& rows) {
  // Holds the plane widened but not yet heightened, outW x h. The caller passes the same vector
  // for the three planes to save allocations.
  rows.resize(size_t(outW) * h);
  for (int y = 0; y < h; ++y) StretchLine(s + y * w, w, 1, rows.data() + y * outW, outW, 1);
  for (int x = 0; x < outW; ++x) StretchLine(rows.data() + x, h, outW, d + x, outH, outW);
}

// A picture of w x h in I420 within the buffer limit.
bool PictureFits(uint64_t w, uint64_t h) { return w * h * 3 / 2 <= CRealVideoDecoder::kMaxPictureBytes; }

}  // namespace

CRealVideoDecoder::CRealVideoDecoder(LPUNKNOWN outer, HRESULT* phr)
    : CBaseVideoFilter(L"CRealVideoDecoder", outer, phr, CLSID_RealVideoDecoder, 1) {}

CRealVideoDecoder::~CRealVideoDecoder() {
  FreeInstance();
  FreeLibrary();
}

// May be called repeatedly, as the instance is zeroed. It needs m_free, so it has to run while the
// library is still loaded.
void CRealVideoDecoder::FreeInstance() {
  if (m_instance && m_free) m_free(m_instance);
  m_instance = 0;
}

void CRealVideoDecoder::FreeLibrary() {
  // The function that frees the instance lives in the library, so the instance goes first.
  FreeInstance();
  // The leading :: picks the system function; without it the method would call itself.
  if (m_library) ::FreeLibrary(m_library);
  m_library = nullptr;
  m_customMessage = m_hiveMessage = nullptr;
  m_free = nullptr;
  m_init = nullptr;
  m_transform = nullptr;
}

// More than a test: before the input is connected, it replaces the loaded library and leaves the
// new one bound for StartStreaming to use.
HRESULT CRealVideoDecoder::CheckInputType(const CMediaType* type) {
  if (type->majortype != MEDIATYPE_Video || !IsDecodable(type->subtype)) return VFW_E_TYPE_NOT_ACCEPTED;
  if (type->formattype == FORMAT_VideoInfo2 && type->cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    // The aspect numbers must be at least the picture's dimensions. A 640x480 type with 4 by 3 is
    // turned down, one with 640 by 480 passes.
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(type->pbFormat);
    if (LONG(vih->dwPictAspectRatioX) < vih->bmiHeader.biWidth ||
        LONG(vih->dwPictAspectRatioY) < std::abs(vih->bmiHeader.biHeight))
      return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // A connected filter may have a running instance, which reloading the library would destroy. So
  // the format alone is judged from here on.
  if (m_pInput->IsConnected()) return S_OK;
  FreeLibrary();
  const DWORD code = Code(type->subtype);
  // A FourCC keeps its first character in the low byte, so bits 16 to 23 hold the third: RV40
  // gives '4' and the name drv43260.dll.
  const char third = char(code >> 16);
  wchar_t newName[16];
  swprintf(newName, 16, L"drv%c3260.dll", wchar_t(third));
  const wchar_t* oldName = code == MAKEFOURCC('R', 'V', '4', '1')   ? L"drvi.dll"
                           : code == MAKEFOURCC('R', 'V', '2', '0') ? L"drv2.dll"
                                                                    : L"drvc.dll";
  m_library = LoadRealCodecLibrary(ReadRealCodecFolders(), {oldName, newName});
  if (!m_library) {
    diag::Reject(L"realvideo", L"no codec library in the registered codec folders");
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Libraries export their functions under one of two prefixes, so the second is tried when the
  // first is absent.
  auto find = [this](const char* rv20, const char* rv40) {
    FARPROC f = GetProcAddress(m_library, rv20);
    return reinterpret_cast<void*>(f ? f : GetProcAddress(m_library, rv40));
  };
  m_customMessage = reinterpret_cast<MessageFn>(find("RV20toYUV420CustomMessage", "RV40toYUV420CustomMessage"));
  m_free = reinterpret_cast<FreeFn>(find("RV20toYUV420Free", "RV40toYUV420Free"));
  m_hiveMessage = reinterpret_cast<MessageFn>(find("RV20toYUV420HiveMessage", "RV40toYUV420HiveMessage"));
  m_init = reinterpret_cast<InitFn>(find("RV20toYUV420Init", "RV40toYUV420Init"));
  m_transform = reinterpret_cast<TransformFn>(find("RV20toYUV420Transform", "RV40toYUV420Transform"));
  if (!m_customMessage || !m_free || !m_hiveMessage || !m_init || !m_transform) {
    diag::Reject(L"realvideo", L"the codec library lacks an entry point");
    FreeLibrary();
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // A trial set-up with the real stream header: a stream the codec refuses is turned down at
  // connection rather than when playback starts.
  return SUCCEEDED(InitCodec(type)) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CRealVideoDecoder::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (m_pOutput && m_pOutput->IsConnected()) {
    BITMAPINFOHEADER proposed, current;
    // Once the output is connected its height is fixed. Signs are ignored, because a negative
    // height only marks a top-down picture.
    if (ExtractBitmapInfoHeader(out, &proposed) && ExtractBitmapInfoHeader(&m_pOutput->CurrentMediaType(), &current) &&
        std::abs(proposed.biHeight) != std::abs(current.biHeight))
      return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return CBaseVideoFilter::CheckTransform(in, out);
}

// Replaces the codec instance and records the largest picture it may write. SizePictureBuffers
// reads that size, so it has to come afterwards.
HRESULT CRealVideoDecoder::InitCodec(const CMediaType* type) {
  FreeInstance();
  if (!m_init) return E_FAIL;
  const size_t offset = type->formattype == FORMAT_VideoInfo ? sizeof(VIDEOINFOHEADER) : sizeof(VIDEOINFOHEADER2);
  RMVideoHeader h;
  // The stream header lies after the format's own: never read past the block.
  if (type->cbFormat < offset || !CopyVideoHeader(type->pbFormat + offset, type->cbFormat - offset, h))
    return E_FAIL;
  if (!PictureFits(h.width, h.height)) {
    diag::Reject(L"realvideo", L"a stream header of %ux%u pictures", unsigned(h.width), unsigned(h.height));
    return E_FAIL;
  }
  // The codec writes pictures of the size it is set up with, not of the input type's.
  m_codecWidth = h.width;
  m_codecHeight = h.height;
  InitParams init = {11, h.width, h.height, 0, 0, h.subFormat, 1, h.format};
  HRESULT hr = m_init(&init, &m_instance);
  if (FAILED(hr)) {
    // Whatever the failed call left there must not be passed to m_free later.
    m_instance = 0;
    return hr;
  }
  const DWORD code = Code(type->subtype);
  // With the characters stored low byte first, RV20 and RV30 compare as no greater than RV30,
  // while RV40 and RV41 are greater. So the message goes to the two older formats only.
  if (code <= MAKEFOURCC('R', 'V', '3', '0') && h.format >= 0x20200002) {
    // Three bits hold the number of sizes less one, so n is 1 to 8 and its pairs just fill the 16
    // entries.
    const uint32_t n = ((h.subFormat >> 16) & 7) + 1;
    uint32_t sizes[16] = {h.width, h.height};
    const BYTE* header = reinterpret_cast<const BYTE*>(&h);
    // Further sizes are single bytes in units of four pixels, from byte 34 of the header on: 44
    // stands for 176. Bytes the stream did not supply were zeroed by CopyVideoHeader and do not
    // raise the maxima below.
    for (uint32_t i = 2; i < 2 * n; ++i) sizes[i] = 4u * header[32 + i];
    for (uint32_t i = 2; i < 2 * n; i += 2) {
      m_codecWidth = std::max(m_codecWidth, sizes[i]);
      m_codecHeight = std::max(m_codecHeight, sizes[i + 1]);
    }
    PictureSizesMessage message = {0x24, n, sizes};
    return m_customMessage(&message, m_instance);
  }
  return hr;
}

HRESULT CRealVideoDecoder::StartStreaming() {
  if (FAILED(InitCodec(&m_pInput->CurrentMediaType()))) return E_FAIL;
  // Emptied, so that SizePictureBuffers fills them afresh instead of keeping the last run's
  // picture.
  for (std::vector<BYTE>& p : m_pictures) p.clear();
  m_current = 0;
  return SizePictureBuffers();
}

HRESULT CRealVideoDecoder::SizePictureBuffers() {
  // Each buffer takes the largest picture the codec may write and the output picture made from it.
  const uint64_t w = std::max<uint64_t>(m_codecWidth, uint64_t(std::max(m_width, 0)));
  const uint64_t h = std::max<uint64_t>(m_codecHeight, uint64_t(std::max(m_height, 0)));
  if (!PictureFits(w, h)) {
    diag::Reject(L"realvideo", L"pictures of %llux%llu", static_cast<unsigned long long>(w),
                 static_cast<unsigned long long>(h));
    return E_FAIL;
  }
  const size_t luma = size_t(w * h), bytes = size_t(w * h * 3 / 2);
  // Buffers only grow: when they are big enough their contents stay, since the codec may be in
  // mid-stream.
  if (m_pictures[0].size() >= bytes) return S_OK;
  for (std::vector<BYTE>& p : m_pictures) {
    try {
      // Chroma of 128 is neutral and the luma is zeroed below, so the buffers start out black.
      p.assign(bytes, 128);
    } catch (const std::bad_alloc&) {
      // Both go, even if only the second failed: ProcessInputSample takes an empty first buffer as
      // the sign that it cannot decode.
      for (std::vector<BYTE>& q : m_pictures) std::vector<BYTE>().swap(q);
      return E_OUTOFMEMORY;
    }
    memset(p.data(), 0, luma);
  }
  m_current = 0;
  return S_OK;
}

HRESULT CRealVideoDecoder::StopStreaming() {
  // Swapping with an empty vector gives the memory back, where clear would keep it reserved.
  for (std::vector<BYTE>& p : m_pictures) std::vector<BYTE>().swap(p);
  FreeInstance();
  return S_OK;
}

// Over half a second late turns skipping on, and only being on time turns it off. At 300 ms late
// the state stays as it was, so it does not flicker.
HRESULT CRealVideoDecoder::AlterQuality(Quality q) {
  if (q.Late > 5000000) m_late = true;
  else if (q.Late <= 0) m_late = false;
  return E_NOTIMPL;
}

HRESULT CRealVideoDecoder::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CAutoLock lock(&m_receiveLock);
  m_late = false;
  m_lastTimeMs = -1;
  if (m_instance && m_hiveMessage) {
    HiveMessage message = {0x14, 0};
    m_hiveMessage(&message, m_instance);
  }
  // Sample times are relative to the segment. This is added before decoding and taken off again
  // from the codec's times.
  m_segmentStart = start;
  return CBaseVideoFilter::NewSegment(start, stop, rate);
}

// Needs an output no smaller than the picture, which ProcessInputSample has checked.
void CRealVideoDecoder::Stretch(int w, int h, int outW, int outH) {
  // The smaller picture lies in the current buffer in its own layout; the result goes to the other.
  const BYTE* src = m_pictures[m_current].data();
  BYTE* dst = m_pictures[1 - m_current].data();
  std::vector<BYTE> rows;
  const size_t lumaIn = size_t(w) * h, lumaOut = size_t(outW) * outH;
  StretchPlane(src, w, h, dst, outW, outH, rows);
  // The chroma planes follow the luma, the second a quarter of its size later: for 320x240 they
  // start at 76800 and 96000.
  StretchPlane(src + lumaIn, w / 2, h / 2, dst + lumaOut, outW / 2, outH / 2, rows);
  StretchPlane(src + lumaIn * 5 / 4, w / 2, h / 2, dst + lumaOut * 5 / 4, outW / 2, outH / 2, rows);
  m_current = 1 - m_current;
}

HRESULT CRealVideoDecoder::ProcessInputSample(IMediaSample* sample) {
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return S_OK;
  const long length = sample->GetActualDataLength();
  if (length <= 0) return S_OK;
  REFERENCE_TIME start = 0, stop = 0;
  sample->GetTime(&start, &stop);
  const int32_t timeMs = int32_t((start + m_segmentStart) / 10000);
  // The first byte is the slice count less one, then come 8 bytes per slice: a 2 means three
  // slices, with the frame at byte 25.
  const size_t slices = size_t(data[0]) + 1, frameAt = 1 + 8 * slices;
  if (size_t(length) <= frameAt || !m_transform || !m_instance || m_pictures[0].empty()) return S_OK;
  // A larger input type taken on a sample grows the buffers before a picture is stretched into them.
  if (FAILED(SizePictureBuffers())) return S_OK;
  // When late, a frame exactly 1 ms after the last is skipped undecoded. Its time is still stored,
  // so a run at 1001, 1002 and 1003 after 1000 is skipped whole.
  if (m_late && timeMs == m_lastTimeMs + 1) {
    m_lastTimeMs = timeMs;
    return S_OK;
  }
  BYTE* frame = data + frameAt;
  TransformIn in = {uint32_t(size_t(length) - frameAt), 0, uint32_t(slices - 1), data + 1, 0, uint32_t(timeMs)};
  TransformOut out = {};
  // The previous sample may have left the other buffer current, but the codec writes to the first.
  m_current = 0;
  const HRESULT hr = m_transform(frame, m_pictures[0].data(), &in, &out, m_instance);
  uint32_t w = 0, h = 0;
  bool interlaced = false, flag2, flag3;
  ReadRV41PictureHeader(frame, size_t(length) - frameAt, w, h, interlaced, flag2, flag3);
  m_lastTimeMs = timeMs;
  // Preroll frames and those before time zero are decoded all the same, as later frames may build
  // on them; they are just not delivered.
  if (FAILED(hr) || sample->IsPreroll() == S_OK || start + m_segmentStart < 0 || !(out.flags & 1)) return S_OK;

  const int W = m_width, H = m_height;
  // A picture larger than the output has nowhere to go: it is dropped, never copied past the buffers.
  if (out.width > uint32_t(W) || out.height > uint32_t(H) || W < 2 || H < 2 ||
      (out.width && out.height && (out.width < 2 || out.height < 2))) {
    diag::Reject(L"realvideo", L"a decoded picture of %ux%u for an output of %dx%d", out.width, out.height, W, H);
    return S_OK;
  }
  CComPtr<IMediaSample> output;
  HRESULT result = AcquireResizedOutputSample(W, H, &output);
  if (FAILED(result)) return result;
  BYTE* dst = nullptr;
  if (FAILED(result = output->GetPointer(&dst))) return result;
  if (interlaced) {
    BYTE* s = m_pictures[0].data();
    BYTE* d = m_pictures[1].data();
    const size_t luma = size_t(W) * H;
    DeinterlaceByBlending(d, s, W, H, W, W);
    DeinterlaceByBlending(d + luma, s + luma, W / 2, H / 2, W / 2, W / 2);
    DeinterlaceByBlending(d + luma * 5 / 4, s + luma * 5 / 4, W / 2, H / 2, W / 2, W / 2);
    // Stretch then reads the blended picture and writes over the codec's.
    m_current = 1;
  }
  // A zero size from the codec asks for no scaling, and the buffer is delivered as it lies.
  if (out.width && out.height && (int(out.width) != W || int(out.height) != H))
    Stretch(int(out.width), int(out.height), W, H);
  // The time comes from the codec, as the picture it returns need not be the frame just fed in.
  // 5000 ms in a segment starting at 20000000 becomes 30000000.
  REFERENCE_TIME outStart = REFERENCE_TIME(out.timeMs) * 10000 - m_segmentStart, outStop = outStart + 1;
  output->SetTime(&outStart, &outStop);
  output->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
  CopyFrameFromBuffer(dst, m_pictures[m_current].data(), W, H, W, dsguid::FourccSubtype(MAKEFOURCC('I', '4', '2', '0')),
                      false);
  return m_pOutput->Deliver(output);
}
