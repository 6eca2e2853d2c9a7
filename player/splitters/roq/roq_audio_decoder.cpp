/*
 * Turns each RoQ audio chunk into 16-bit PCM by adding signed, squared steps to a running
 * predictor. The predictor's start value travels in the chunk header's argument, so nothing
 * carries over between chunks and a skipped one does not disturb those after it. The output type
 * and the buffer size are derived from the input pin's wave format, and the transform reads that
 * format again for the channel count.
 */
#include <splitters/roq/roq_audio_decoder.h>

#include <splitters/roq/roq_chunk.h>

#include "roq_decoder_support.h"

#include <app/core/diagnostics.h>
#include <dsutil/media_guids.h>

#include <mmreg.h>

#include <cstring>

const CLSID CLSID_RoQAudioDecoder = {0x226FAF85, 0xE358, 0x4502, {0x8C, 0x98, 0xF4, 0x22, 0x4B, 0xE7, 0x69, 0x53}};

namespace {

const GUID kRoqAudio = dsguid::FourccSubtype(MAKEFOURCC('R', 'o', 'Q', 'A'));

// Null stands for a format block of another kind or one too short to read; the callers turn it
// into E_UNEXPECTED.
const WAVEFORMATEX* WaveFormat(const CMediaType& type) {
  return type.formattype == FORMAT_WaveFormatEx && type.FormatLength() >= sizeof(WAVEFORMATEX)
             ? reinterpret_cast<const WAVEFORMATEX*>(type.Format())
             : nullptr;
}

}  // namespace

namespace roq {

bool DecodeDpcm(uint16_t argument, int channels, const BYTE* payload, size_t size, int16_t* samples) {
  int predictor[2];
  if (channels == 1) {
    predictor[0] = int16_t(argument);
  } else if (channels == 2) {
    // In stereo each byte of the argument is the high byte of one channel's start value: 0x10F0
    // starts the first channel at 4096 and the second at -4096.
    predictor[0] = int(int8_t(argument >> 8)) * 256;
    predictor[1] = int(int8_t(argument & 0xFF)) * 256;
  } else {
    return false;
  }
  for (size_t i = 0; i < size; ++i) {
    // A byte is a sign bit and a 7-bit magnitude: 0x03 adds 9, 0x83 subtracts 9, and the largest
    // step is 127 * 127 = 16129. Each byte gives one sample, so the caller must provide room for
    // size samples.
    const int magnitude = payload[i] & 0x7F;
    // Stereo bytes alternate, the even ones belonging to the first channel.
    int& p = predictor[channels == 2 ? i & 1 : 0];
    p += payload[i] & 0x80 ? -magnitude * magnitude : magnitude * magnitude;
    // The low 16 bits, as the format does: a predictor that leaves the range wraps.
    samples[i] = int16_t(uint16_t(p));
    // The next step starts from the wrapped value, so the predictor stays within 16 bits however
    // long the chunk is.
    p = samples[i];
  }
  return true;
}

}  // namespace roq

CRoQAudioDecoder::CRoQAudioDecoder(LPUNKNOWN outer, HRESULT* phr)
    : CTransformFilter(L"CRoQAudioDecoder", outer, CLSID_RoQAudioDecoder) {
  if (phr) *phr = S_OK;
}

HRESULT CRoQAudioDecoder::CheckInputType(const CMediaType* in) {
  return in && in->majortype == MEDIATYPE_Audio && in->subtype == kRoqAudio ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CRoQAudioDecoder::CheckTransform(const CMediaType* in, const CMediaType* out) {
  return SUCCEEDED(CheckInputType(in)) && out && out->majortype == MEDIATYPE_Audio &&
                 out->subtype == MEDIASUBTYPE_PCM
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CRoQAudioDecoder::GetMediaType(int position, CMediaType* type) {
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  CheckPointer(type, E_POINTER);
  const WAVEFORMATEX* in = WaveFormat(m_pInput->CurrentMediaType());
  if (!in) return E_UNEXPECTED;
  *type = m_pInput->CurrentMediaType();
  type->subtype = MEDIASUBTYPE_PCM;
  auto* wfe = reinterpret_cast<WAVEFORMATEX*>(type->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  if (!wfe) return E_OUTOFMEMORY;
  const WORD channels = in->nChannels, bits = in->wBitsPerSample;
  const DWORD rate = in->nSamplesPerSec;
  memset(wfe, 0, sizeof(WAVEFORMATEX));
  wfe->wFormatTag = WAVE_FORMAT_PCM;
  wfe->nChannels = channels;
  wfe->nSamplesPerSec = rate;
  wfe->wBitsPerSample = bits;
  // Two channels of 16 bits make a 4-byte block, and at 22,050 samples a second 88,200 bytes a
  // second.
  wfe->nBlockAlign = WORD(bits * channels / 8);
  wfe->nAvgBytesPerSec = wfe->nBlockAlign * rate;
  return S_OK;
}

HRESULT CRoQAudioDecoder::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  CheckPointer(allocator, E_POINTER);
  CheckPointer(request, E_POINTER);
  const WAVEFORMATEX* in = WaveFormat(m_pInput->CurrentMediaType());
  if (!in) return E_UNEXPECTED;
  // Eight buffers of a second each.
  const LONG second = LONG(DWORD(in->nChannels) * in->wBitsPerSample * in->nSamplesPerSec / 8);
  return roq::RequestBuffers(allocator, request, 8, second);
}

// S_FALSE makes the base class drop the output sample and carry on, while a failure code goes back
// upstream.
HRESULT CRoQAudioDecoder::Transform(IMediaSample* in, IMediaSample* out) {
  roq::TakeOutputSampleType(out, m_pOutput);
  BYTE* data = nullptr;
  const long length = in->GetActualDataLength();
  REFERENCE_TIME start = 0, stop = 0;
  const HRESULT timed = in->GetTime(&start, &stop);
  // Nothing to play: no output (rather than an undecoded buffer).
  if (FAILED(in->GetPointer(&data)) || !data || length <= 0 || in->IsPreroll() == S_OK ||
      (SUCCEEDED(timed) && start < 0))
    return S_FALSE;
  BYTE* pcm = nullptr;
  if (FAILED(out->GetPointer(&pcm)) || !pcm || out->GetSize() < 1) return E_FAIL;
  if (length < long(roq::kChunkHeaderSize)) {
    diag::Reject(L"roq", L"audio sample of %ld bytes holds no chunk header", length);
    return S_FALSE;
  }
  const roq::ChunkHeader chunk = roq::ParseChunkHeader(data);
  // A header that claims more than the sample holds is cut to what is there. The length test above
  // keeps the subtraction from going below zero.
  const size_t payload = std::min<size_t>(chunk.size, size_t(length) - roq::kChunkHeaderSize);
  // Every payload byte becomes two PCM bytes, so 3000 bytes need 6000. A chunk that does not fit
  // is refused before anything is written.
  if (size_t(out->GetSize()) < payload * 2) {
    diag::Reject(L"roq", L"audio chunk of %u bytes does not fit an output buffer of %ld", unsigned(payload),
                 out->GetSize());
    return E_FAIL;
  }
  const WAVEFORMATEX* wfe = WaveFormat(m_pInput->CurrentMediaType());
  if (!wfe || !roq::DecodeDpcm(chunk.argument, wfe->nChannels, data + roq::kChunkHeaderSize, payload,
                               reinterpret_cast<int16_t*>(pcm)))
    return E_UNEXPECTED;
  if (SUCCEEDED(timed)) out->SetTime(&start, &stop);
  out->SetActualDataLength(long(payload * 2));
  return S_OK;
}
