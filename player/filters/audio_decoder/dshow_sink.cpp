/*
 * Takes chunks from the decoder and delivers them downstream as timed media samples. Process first
 * settles the output type through ChangeFormat when the format differs from the last one, then
 * cuts the data into buffers and stamps each from a base time plus the frames sent since. A
 * failure is kept in m_hr for the caller.
 */
#include "dshow_sink.h"

#include <mmreg.h>

#include <algorithm>
#include <cstring>

#include <app/core/diagnostics.h>
#include <filters/audio_decoder/com_decoder.h>

#include "speaker_media_type.h"

DShowSink::DShowSink(CTransformFilter* filter, COMDecoder* decoder, HRESULT* phr)
    : CTransformOutputPin(L"DShowSink", filter, phr, L"Out"), m_decoder(decoder) {}

void DShowSink::ResetTimeline() {
  m_haveTime = false;
  m_base = 0;
  m_framesSinceBase = 0;
}

bool DShowSink::ChangeFormat(const audio::SpeakerFormat& spk) {
  IPin* peer = GetConnected();
  if (!peer) return false;
  CMediaType forms[2];
  bool made[2] = {};
  for (int i = 0; i < 2; ++i) made[i] = SpeakerToMediaType(spk, i == 0, forms[i]);
  // The connected type in either form needs no change: a renderer that takes no type change while it
  // streams refuses every sample that carries one, and the stream then never ends.
  for (int i = 0; i < 2; ++i) {
    if (made[i] && forms[i] == m_mt) {
      m_spk = spk;
      m_haveFormat = true;
      return true;
    }
  }
  for (int i = 0; i < 2; ++i) {
    // S_FALSE is a success code that means refusal, so only S_OK counts.
    if (made[i] && peer->QueryAccept(&forms[i]) == S_OK) {
      SetMediaType(&forms[i]);
      m_spk = spk;
      m_haveFormat = true;
      m_typePending = true;
      return true;
    }
  }
  return false;
}

bool DShowSink::Process(const audio::Chunk& chunk) {
  if (chunk.size == 0) return true;
  if (!m_haveFormat || chunk.spk != m_spk) {
    if (!ChangeFormat(chunk.spk)) {
      if (chunk.spk.format == audio::FORMAT_SPDIF) {
        // Downstream takes no S/PDIF: decode to PCM from here on.
        diag::Reject(L"audio decoder", L"downstream refuses S/PDIF at %d Hz; decoding to PCM", chunk.spk.sample_rate);
        m_decoder->refuse_spdif();
        // This chunk is dropped, but true keeps the stream going.
        return true;
      }
      diag::Reject(L"audio decoder", L"downstream refuses %S with channel mask %d", audio::FormatName(chunk.spk.format),
                   chunk.spk.mask);
      m_hr = VFW_E_TYPE_NOT_ACCEPTED;
      return false;
    }
  }
  const WAVEFORMATEX* wfe = reinterpret_cast<const WAVEFORMATEX*>(m_mt.pbFormat);
  const size_t block = wfe && wfe->nBlockAlign ? wfe->nBlockAlign : 1;
  const int rate = m_spk.sample_rate > 0 ? m_spk.sample_rate : 1;
  if (chunk.sync) {
    // The cast cuts toward zero, so half a unit is added away from zero to round to the nearest
    // 100 ns.
    m_base = REFERENCE_TIME(chunk.time * 10000000.0 + (chunk.time >= 0 ? 0.5 : -0.5));
    m_framesSinceBase = 0;
    m_haveTime = true;
  }
  const uint8_t* data = chunk.raw;
  // Only whole blocks go out: with 4-byte blocks, 1003 bytes give 1000.
  size_t left = chunk.size - chunk.size % block;
  while (left) {
    IMediaSample* sample = nullptr;
    HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) {
      m_hr = hr;
      return false;
    }
    size_t room = size_t(sample->GetSize());
    // Buffers are also cut to whole blocks, so no frame is split between samples.
    room -= room % block;
    BYTE* out = nullptr;
    if (room == 0 || FAILED(sample->GetPointer(&out)) || !out) {
      sample->Release();
      m_hr = E_FAIL;
      return false;
    }
    size_t n = std::min(left, room);
    std::memcpy(out, data, n);
    sample->SetActualDataLength(long(n));
    LONGLONG frames = LONGLONG(n / block);
    // Times come from the running total, so rounding does not build up and each stop equals the
    // next start. At 44100 Hz, 441 frames are 100000 units, or 10 ms.
    REFERENCE_TIME start = m_base + m_framesSinceBase * 10000000LL / rate;
    m_framesSinceBase += frames;
    REFERENCE_TIME stop = m_base + m_framesSinceBase * 10000000LL / rate;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(m_discontinuity ? TRUE : FALSE);
    m_discontinuity = false;
    if (m_typePending) {
      sample->SetMediaType(&m_mt);
      m_typePending = false;
    }
    hr = Deliver(sample);
    sample->Release();
    // S_FALSE from downstream also ends the delivery, not just failure codes.
    if (hr != S_OK) {
      m_hr = hr;
      return false;
    }
    data += n;
    left -= n;
  }
  return true;
}
