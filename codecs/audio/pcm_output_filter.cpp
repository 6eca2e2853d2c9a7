/*
 * Negotiates buffers and delivers PCM for transform filters built on CPcmOutputFilter. The derived
 * class sets the output format, which DecideBufferSize needs for its sizes and DeliverPcm for its
 * frame size. DeliverPcm then cuts a run of frames into allocator buffers and shares the time span
 * out among them. Two flags wait for the next delivered sample: a discontinuity after a start or
 * flush, and a new media type after ChangeOutput.
 */
#include "pcm_output_filter.h"

#include <codecs/audio/audio_filters.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// About a tenth of a second a buffer, and never less than a long codec frame.
constexpr long kMinBufferFrames = 8192;
constexpr long kBuffers = 8;

// Gives GUID_NULL when there is no pin or no filter behind it. QueryPinInfo hands out a counted
// reference to the filter, hence the Release.
CLSID UpstreamClass(IPin* pin) {
  CLSID clsid = GUID_NULL;
  PIN_INFO info = {};
  if (pin && SUCCEEDED(pin->QueryPinInfo(&info)) && info.pFilter) {
    info.pFilter->GetClassID(&clsid);
    info.pFilter->Release();
  }
  return clsid;
}

}  // namespace

bool IsLibraryAudioFilter(const CLSID& clsid) {
  return clsid == CLSID_OrvalonAudioDecoder || clsid == CLSID_OrvalonAudioProcessor;
}

CPcmOutputFilter::CPcmOutputFilter(LPCTSTR name, LPUNKNOWN outer, REFCLSID clsid, HRESULT* phr)
    : CTransformFilter(name, outer, clsid) {
  HRESULT hr = S_OK;
  m_pInput = new (std::nothrow) CTransformInputPin(L"Input", this, &hr, L"In");
  m_pOutput = new (std::nothrow) CTransformOutputPin(L"Output", this, &hr, L"Out");
  if (!m_pInput || !m_pOutput) hr = E_OUTOFMEMORY;
  // The caller's result is written only on failure, so an error already stored there is not
  // overwritten with success.
  if (FAILED(hr) && phr) *phr = hr;
}

HRESULT CPcmOutputFilter::CheckConnect(PIN_DIRECTION direction, IPin* pin) {
  if (direction == PINDIR_INPUT && !TakesInputFrom(UpstreamClass(pin))) return VFW_E_NO_ACCEPTABLE_TYPES;
  return S_OK;
}

HRESULT CPcmOutputFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) {
  CheckPointer(allocator, E_POINTER);
  CheckPointer(props, E_POINTER);
  if (!m_outputValid) return E_UNEXPECTED;
  // At 48000 Hz a tenth of a second is 4800 frames, so the minimum of 8192 holds; at 192000 Hz it
  // is 19200.
  const long frames = std::max<long>(kMinBufferFrames, m_output.rate / 10);
  props->cBuffers = std::max(props->cBuffers, kBuffers);
  props->cbBuffer = std::max<long>(props->cbBuffer, frames * m_output.BlockAlign());
  if (props->cbAlign < 1) props->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual = {};
  HRESULT hr = allocator->SetProperties(props, &actual);
  if (FAILED(hr)) return hr;
  // One frame of room is enough, since DeliverPcm spreads its data over as many buffers as it
  // takes.
  return actual.cbBuffer >= m_output.BlockAlign() ? S_OK : E_FAIL;
}

HRESULT CPcmOutputFilter::StartStreaming() {
  m_discontinuity = true;
  return S_OK;
}

HRESULT CPcmOutputFilter::EndFlush() {
  {
    // The lock keeps DropHeld apart from a running Receive and is released before the base class
    // passes the flush on downstream.
    CAutoLock lock(&m_csReceive);
    DropHeld();
    m_discontinuity = true;
  }
  return CTransformFilter::EndFlush();
}

// Leaves m_output alone: the caller has to call SetOutput before delivering data in the new
// format, because DeliverPcm takes its frame size from there.
bool CPcmOutputFilter::ChangeOutput(const PcmFormat& format) {
  CMediaType type;
  IPin* peer = m_pOutput->GetConnected();
  if (!MakePcmMediaType(format, &type) || !peer || peer->QueryAccept(&type) != S_OK) return false;
  if (FAILED(m_pOutput->SetMediaType(&type))) return false;
  m_typeChanged = true;
  return true;
}

HRESULT CPcmOutputFilter::DeliverPcm(const uint8_t* data, size_t bytes, REFERENCE_TIME start, REFERENCE_TIME stop) {
  const size_t block = size_t(m_output.BlockAlign());
  if (!m_outputValid || block == 0 || bytes < block) return S_OK;
  const size_t frames = bytes / block;
  size_t done = 0;
  while (done < frames) {
    IMediaSample* sample = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* target = nullptr;
    const size_t room = size_t(std::max<long>(sample->GetSize(), 0)) / block;
    if (FAILED(sample->GetPointer(&target)) || !target || room == 0) {
      sample->Release();
      return E_FAIL;
    }
    // With room for 8192 frames, 20000 go out as 8192, 8192 and 3616.
    const size_t n = std::min(room, frames - done);
    memcpy(target, data + done * block, n * block);
    // Times of a part in proportion to its frames, so that the parts join exactly.
    REFERENCE_TIME partStart = start + REFERENCE_TIME((stop - start) * double(done) / double(frames));
    REFERENCE_TIME partStop = start + REFERENCE_TIME((stop - start) * double(done + n) / double(frames));
    // The last part ends on the given stop itself, free of rounding in the floating-point share.
    if (done + n == frames) partStop = stop;
    sample->SetActualDataLength(long(n * block));
    sample->SetTime(&partStart, &partStop);
    sample->SetSyncPoint(TRUE);
    sample->SetPreroll(FALSE);
    sample->SetDiscontinuity(m_discontinuity ? TRUE : FALSE);
    m_discontinuity = false;
    if (m_typeChanged) sample->SetMediaType(const_cast<CMediaType*>(&m_pOutput->CurrentMediaType()));
    m_typeChanged = false;
    hr = m_pOutput->Deliver(sample);
    sample->Release();
    // S_FALSE ends the delivery too: it is how a pin downstream says that it wants no more data.
    if (hr != S_OK) return hr;
    done += n;
  }
  return S_OK;
}
