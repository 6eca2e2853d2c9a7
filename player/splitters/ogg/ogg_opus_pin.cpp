// The Opus pin: its type from the OpusHead header, which the decoder reads
// behind the wave format, and packet times from their frame counts and from
// granule positions less the pre-skip.
#include "ogg_output_pin.h"

#include <app/core/diagnostics.h>
#include <dsutil/media_guids.h>
#include <splitters/base/opus_packet.h>

#include <mmreg.h>

#include <cstring>
#include <new>

namespace {

constexpr size_t kOpusHeadBytes = 19;
constexpr WORD kOpusFormatTag = 0x704F;
constexpr int64_t kOpusRate = 48000;          // what a granule position counts, whatever rate the source had
constexpr size_t kMaxOpusHeadBytes = 0xFFFF;  // cbSize's range

}  // namespace

bool COggOpusOutputPin::IsHeader(const BYTE* data, size_t length) {
  return length >= 8 && (memcmp(data, "OpusHead", 8) == 0 || memcmp(data, "OpusTags", 8) == 0);
}

COggOpusOutputPin* COggOpusOutputPin::Create(const BYTE* header, size_t length, LPCWSTR name, CBaseFilter* filter,
                                             CCritSec* lock, HRESULT* phr) {
  if (length < kOpusHeadBytes || length > kMaxOpusHeadBytes) {
    diag::Reject(L"ogg", L"an Opus identification header of %u bytes gets no pin", unsigned(length));
    return nullptr;
  }
  const int version = header[8], channels = header[9];
  if (version >> 4 != 0 || channels == 0) {
    diag::Reject(L"ogg", L"an Opus stream of version %d with %d channels gets no pin", version, channels);
    return nullptr;
  }
  CMediaType type;
  type.InitMediaType();
  type.majortype = MEDIATYPE_Audio;
  type.subtype = dsguid::FourccSubtype(kOpusFormatTag);
  type.formattype = FORMAT_WaveFormatEx;
  type.SetSampleSize(256000);
  std::vector<BYTE> block(sizeof(WAVEFORMATEX) + length);
  WAVEFORMATEX wfe = {};
  wfe.wFormatTag = kOpusFormatTag;
  wfe.nChannels = WORD(channels);
  wfe.nSamplesPerSec = DWORD(kOpusRate);
  wfe.cbSize = WORD(length);
  memcpy(block.data(), &wfe, sizeof wfe);
  memcpy(block.data() + sizeof wfe, header, length);
  type.SetFormat(block.data(), ULONG(block.size()));

  auto* pin = new (std::nothrow) COggOpusOutputPin({type}, name, filter, lock, phr);
  if (!pin) return nullptr;
  pin->m_preSkip = header[10] | header[11] << 8;
  return pin;
}

REFERENCE_TIME COggOpusOutputPin::GranuleToTime(int64_t granule) {
  return ScaleTime(granule - m_preSkip, 10000000, kOpusRate);
}

HRESULT COggOpusOutputPin::UnwrapPacket(OggPacket* packet, const BYTE* data, int length) {
  CAutoLock lock(&m_assemblyLock);
  if (IsHeader(data, size_t(length))) {
    // The decoder has OpusHead from the format; the stream's first sample is the pre-skip before 0.
    if (memcmp(data, "OpusHead", 8) == 0) m_runningTime = GranuleToTime(0);
    return S_FALSE;
  }
  const int64_t samples = OpusPacketSamples(data, size_t(length));
  if (samples == 0) return S_FALSE;
  packet->syncPoint = TRUE;
  packet->start = m_runningTime;
  packet->stop = packet->start + ScaleTime(samples, 10000000, kOpusRate);
  packet->CopyPayload(data, size_t(length));
  return S_OK;
}
