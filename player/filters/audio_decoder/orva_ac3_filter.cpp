/*
 * Connects the decoder to DirectShow: it negotiates media types, turns incoming samples into
 * chunks and sends the decoded chunks through the sink, which is the output pin. Data runs from
 * Receive through ProcessChunk, which feeds the decoder and empties it into the sink before
 * returning. Wherever the stream ends or breaks, DrainDecoder has to run before ResetDecoderChain,
 * or the audio still held in the decoder is lost; flushes, new segments and starts reset without
 * draining. The output types offered depend on the current input format and the user's settings,
 * so the input pin must be connected first.
 */
#include <filters/audio_decoder/orva_ac3_filter.h>

#include <mmreg.h>

#include <new>

#include <filters/create_filter.h>

#include <app/core/diagnostics.h>
#include <dsutil/ds_util.h>

#include "cpu_meter.h"
#include "dshow_sink.h"
#include "line_breaks.h"
#include "speaker_media_type.h"

namespace {

constexpr int kOutputBuffers = 10;
constexpr long kOutputBufferSize = 49152;
// Filters walked upstream looking for another decoder of this kind; graphs are far shallower.
constexpr int kUpstreamDepth = 32;

// True when no filter upstream of the pin is a decoder of this kind (a null
// pin, or one whose filter is unknown, has none).
bool NoDecoderUpstream(IPin* pin, int depth = 0) {
  // Pins at depths 0 to 32 are examined; anything beyond counts as having no such decoder, which
  // also bounds the recursion.
  if (!pin || depth > kUpstreamDepth) return true;
  IBaseFilter* filter = GetPinFilter(pin);
  if (!filter) return true;
  CComQIPtr<IOrvaAC3Filter> ours(filter);
  if (ours) return false;
  CComPtr<IUnknown> other;
  if (SUCCEEDED(filter->QueryInterface(IID_IOtherAc3Decoder, reinterpret_cast<void**>(&other)))) return false;
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins))) return true;
  // The release in the loop header also runs on continue; CComPtr expects to be empty when its
  // address is passed to Next again.
  for (CComPtr<IPin> p; pins->Next(1, &p, nullptr) == S_OK; p.Release()) {
    PIN_DIRECTION dir;
    if (FAILED(p->QueryDirection(&dir)) || dir != PINDIR_INPUT) continue;
    CComPtr<IPin> upstream;
    // One match on any branch settles the answer, so a filter with several inputs is searched
    // branch by branch until a decoder turns up.
    if (SUCCEEDED(p->ConnectedTo(&upstream)) && !NoDecoderUpstream(upstream, depth + 1)) return false;
  }
  return true;
}

}  // namespace

CUnknown* WINAPI COrvaAC3Filter::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  return CreateFilter<COrvaAC3Filter>(outer, phr);
}

// The decoder gets the filter's owner, so references to its interfaces count on the filter.
// Creating both pins here keeps the base class from making its own default pair, which Sink relies
// on. When an allocation fails, the constructor reports E_OUTOFMEMORY and leaves before the
// settings are reset.
COrvaAC3Filter::COrvaAC3Filter(LPUNKNOWN outer, HRESULT* phr)
    : CTransformFilter(L"OrvaAC3Filter", outer, CLSID_OrvaAC3Filter),
      m_cpu(new (std::nothrow) CCpuMeter),
      m_decoder(GetOwner()) {
  HRESULT hr = S_OK;
  m_pInput = new (std::nothrow) CTransformInputPin(L"CTransformInputPin", this, &hr, L"In");
  m_pOutput = new (std::nothrow) DShowSink(this, &m_decoder, &hr);
  if (!m_pInput || !m_pOutput || !m_cpu) {
    if (phr) *phr = E_OUTOFMEMORY;
    return;
  }
  if (FAILED(hr) && phr) *phr = hr;
  m_decoder.ResetSettings(RESET_ALL);
}

COrvaAC3Filter::~COrvaAC3Filter() { delete m_cpu; }

// The cast holds because the constructor puts a DShowSink into m_pOutput.
DShowSink* COrvaAC3Filter::Sink() { return static_cast<DShowSink*>(m_pOutput); }

STDMETHODIMP COrvaAC3Filter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IOrvaAC3Filter) return GetInterface(static_cast<IOrvaAC3Filter*>(this), ppv);
  if (riid == IID_IDecoder) return GetInterface(static_cast<IDecoder*>(&m_decoder), ppv);
  if (riid == IID_IAudioProcessor) return GetInterface(static_cast<IAudioProcessor*>(&m_decoder), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT COrvaAC3Filter::CheckInputType(const CMediaType* mt) {
  SpeakerFormat spk;
  if (!mt || !MediaTypeToSpeaker(*mt, spk) || !m_decoder.query_input(spk)) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT COrvaAC3Filter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (CheckInputType(in) != S_OK || CheckOutputType(out) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// Once connected, the current type is the sole one accepted. Before that, the candidate must equal
// an entry that GetMediaType lists. The loop stops at the first result other than S_OK, which
// covers both the end of the list and an unconnected input.
HRESULT COrvaAC3Filter::CheckOutputType(const CMediaType* mt) {
  if (!mt) return VFW_E_TYPE_NOT_ACCEPTED;
  if (m_pOutput->IsConnected()) return *mt == m_pOutput->CurrentMediaType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  for (int i = 0;; ++i) {
    CMediaType listed;
    if (GetMediaType(i, &listed) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    if (listed == *mt) return S_OK;
  }
}

// Count and size replace whatever props held on entry. An alignment the caller asked for is kept,
// and one below 1 is raised to 1 because DirectShow allocators reject zero.
HRESULT COrvaAC3Filter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) {
  CheckPointer(allocator, E_POINTER);
  CheckPointer(props, E_POINTER);
  props->cBuffers = kOutputBuffers;
  props->cbBuffer = kOutputBufferSize;
  if (props->cbAlign < 1) props->cbAlign = 1;
  return SetAllocatorPropertiesAtLeast(allocator, props);
}

HRESULT COrvaAC3Filter::GetMediaType(int position, CMediaType* mt) {
  CheckPointer(mt, E_POINTER);
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  SpeakerFormat input = m_decoder.get_input();
  // A compressed input type may carry no rate; the frames will tell, and the type changes then.
  int inputRate = input.sample_rate > 0 ? input.sample_rate : 48000;
  bool spdif = false;
  m_decoder.GetUseSpdif(&spdif);
  if (spdif) {
    // Positions 0 and 1 are the plain and the extensible S/PDIF type; the PCM list then starts at
    // 2. With S/PDIF on and a stereo PCM16 user format, position 2 is the plain PCM type and
    // position 3 ends the list.
    if (position < 2) {
      SpeakerFormat s;
      s.format = audio::FORMAT_SPDIF;
      s.sample_rate = inputRate;
      return SpeakerToMediaType(s, position == 1, *mt) ? S_OK : E_FAIL;
    }
    position -= 2;
  }
  SpeakerFormat user;
  m_decoder.GetUserFormat(&user);
  if (user.mask == 0) user.mask = audio::MODE_STEREO;
  if (user.sample_rate == 0) user.sample_rate = inputRate;
  // Mono and stereo PCM16 are fully described by the plain form, so one type is enough. Other
  // formats are offered as extensible first, then plain: 5.1 float without S/PDIF fills positions
  // 0 and 1.
  bool single = user.format == audio::FORMAT_PCM16 && (user.mask == audio::MODE_MONO || user.mask == audio::MODE_STEREO);
  int count = single ? 1 : 2;
  if (position >= count) return VFW_S_NO_MORE_ITEMS;
  bool extensible = !single && position == 0;
  return SpeakerToMediaType(user, extensible, *mt) ? S_OK : E_FAIL;
}

HRESULT COrvaAC3Filter::SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) {
  if (direction == PINDIR_INPUT)
    return CheckInputType(mt) == S_OK && SetInputFromMediaType(*mt) ? S_OK : E_FAIL;
  return CheckOutputType(mt) == S_OK ? S_OK : E_FAIL;
}

HRESULT COrvaAC3Filter::CheckConnect(PIN_DIRECTION direction, IPin* pin) {
  if (direction == PINDIR_INPUT && !NoDecoderUpstream(pin)) {
    diag::Reject(L"audio decoder", L"another decoder of this kind is upstream");
    return E_FAIL;
  }
  return S_OK;
}

bool COrvaAC3Filter::SetInputFromMediaType(const CMediaType& mt) {
  SpeakerFormat spk;
  if (!MediaTypeToSpeaker(mt, spk)) return false;
  return SetInputFromFormat(spk);
}

bool COrvaAC3Filter::SetInputFromFormat(const SpeakerFormat& spk) {
  // SetMediaType has already checked the format, but a type change arriving in Receive has not
  // been, so the test is made here for both.
  if (!m_decoder.query_input(spk)) {
    diag::Reject(L"audio decoder", L"input %S at %d Hz is not accepted", audio::FormatName(spk.format),
                 spk.sample_rate);
    return false;
  }
  return m_decoder.set_input(spk);
}

bool COrvaAC3Filter::ProcessChunk(const audio::Chunk& chunk) {
  // The meter marks the decoding call alone: handing out the chunks it made costs
  // nothing, and under Wine each reading of the thread times is a server round trip.
  m_cpu->Start();
  bool ok = m_decoder.process(chunk);
  m_cpu->Stop();
  if (!ok) return false;
  audio::Chunk out;
  // The decoder is emptied before more input goes in. If the sink fails, the loop stops and the
  // chunks not yet fetched stay in the decoder.
  while (m_decoder.get_chunk(out))
    if (!Sink()->Process(out)) return false;
  return true;
}

// Pushes an empty chunk marked as end of stream, so that the decoder gives up what it still holds.
// The result is dropped: callers go on with their reset or format change regardless.
void COrvaAC3Filter::DrainDecoder() {
  audio::Chunk end;
  end.spk = m_decoder.get_output();
  end.eos = true;
  ProcessChunk(end);
}

void COrvaAC3Filter::ResetDecoderChain() {
  m_decoder.reset();
  m_cpu->Reset();
}

HRESULT COrvaAC3Filter::Receive(IMediaSample* sample) {
  AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
  if (props->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(sample);
  AM_MEDIA_TYPE* pmt = nullptr;
  if (sample->GetMediaType(&pmt) == S_OK && pmt) {
    // The copy is made first because DeleteMediaType frees the sample's type. Audio buffered in
    // the old format is then sent out before the input changes.
    CMediaType mt(*pmt);
    DeleteMediaType(pmt);
    DrainDecoder();
    if (!SetInputFromMediaType(mt)) return VFW_E_INVALIDMEDIATYPE;
  }
  // Read after a possible type change, so the chunk below carries the new format.
  SpeakerFormat input = m_decoder.get_input();
  if (sample->IsDiscontinuity() == S_OK) {
    Sink()->SendDiscontinuity();
    DrainDecoder();
    ResetDecoderChain();
  }
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return E_FAIL;
  audio::Chunk chunk;
  chunk.spk = input;
  chunk.raw = data;
  long length = sample->GetActualDataLength();
  // A null pointer or a length of zero or less becomes an empty chunk.
  chunk.size = data && length > 0 ? size_t(length) : 0;
  REFERENCE_TIME start = 0, stop = 0;
  HRESULT hr = sample->GetTime(&start, &stop);
  // A start time is enough to stamp the chunk; the stop time is not used. Times go from 100 ns
  // units to seconds, so 5000000 becomes 0.5.
  if (hr == S_OK || hr == VFW_S_NO_STOP_TIME) {
    chunk.sync = true;
    chunk.time = double(start) / 10000000.0;
  }
  // The sink's result is cleared first so that what is read afterwards belongs to this sample.
  // ProcessChunk's own result is ignored, so a decoding error does not stop the stream, while a
  // failed delivery is returned upstream.
  Sink()->ClearResult();
  ProcessChunk(chunk);
  hr = Sink()->LastResult();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT COrvaAC3Filter::EndOfStream() {
  DrainDecoder();
  ResetDecoderChain();
  return CTransformFilter::EndOfStream();
}

HRESULT COrvaAC3Filter::BeginFlush() {
  // The flush goes downstream before the lock is taken. A Receive blocked in delivery holds
  // m_csReceive, and the flush is what releases it; locking first could deadlock.
  HRESULT hr = CTransformFilter::BeginFlush();
  if (FAILED(hr)) return hr;
  CAutoLock lock(&m_csReceive);
  ResetDecoderChain();
  Sink()->ResetTimeline();
  return S_OK;
}

HRESULT COrvaAC3Filter::EndFlush() {
  CAutoLock lock(&m_csReceive);
  return CTransformFilter::EndFlush();
}

HRESULT COrvaAC3Filter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CAutoLock lock(&m_csReceive);
  ResetDecoderChain();
  Sink()->ResetTimeline();
  return CTransformFilter::NewSegment(start, stop, rate);
}

HRESULT COrvaAC3Filter::StartStreaming() {
  ResetDecoderChain();
  Sink()->ResetTimeline();
  return S_OK;
}

HRESULT COrvaAC3Filter::StopStreaming() { return S_OK; }

STDMETHODIMP COrvaAC3Filter::Pause() {
  CAutoLock lock(&m_csFilter);
  return CTransformFilter::Pause();
}

STDMETHODIMP COrvaAC3Filter::Run(REFERENCE_TIME start) {
  // Success codes other than S_OK are flattened to S_OK; failures pass through.
  HRESULT hr = CTransformFilter::Run(start);
  return SUCCEEDED(hr) ? S_OK : hr;
}

STDMETHODIMP COrvaAC3Filter::GetPlaybackTime(double* seconds) {
  CheckPointer(seconds, E_POINTER);
  *seconds = 0;
  // The clock and the start time are read under the filter lock, so a state change cannot swap one
  // between the two reads. Without a clock the answer stays 0.
  CAutoLock lock(&m_csFilter);
  REFERENCE_TIME now;
  if (m_pClock && SUCCEEDED(m_pClock->GetTime(&now))) *seconds = double(now - m_tStart) / 10000000.0;
  return S_OK;
}

STDMETHODIMP COrvaAC3Filter::GetCpuUsage(double* usage) {
  CheckPointer(usage, E_POINTER);
  *usage = m_cpu->Usage();
  return S_OK;
}

STDMETHODIMP COrvaAC3Filter::GetBuildInfo(char* text, int size) {
  CopyWithLineBreaks(audio::DvdGraph::build_info(), text, size);
  return S_OK;
}
