/*
 * Feeds hand-made samples into a DirectShow graph. The pin offers its single media type when
 * connecting, and the allocator is sized then. Push afterwards fills a buffer from that allocator
 * and delivers it on the caller's thread, so the pin must be connected and its allocator committed
 * first.
 */
#include "sample_pusher.h"

#include <cstring>

static const CLSID kSamplePusherClsid = {0x3e1c9a40, 0x77b2, 0x4d8e, {0x8a, 0x0f, 0x6c, 0x21, 0x95, 0x4b, 0xd3, 0x10}};

SamplePusherPin::SamplePusherPin(SamplePusher* filter, CCritSec* lock, const CMediaType& type, HRESULT* phr)
    : CBaseOutputPin(L"SamplePusherPin", filter, lock, phr, L"Out"), m_type(type) {}

HRESULT SamplePusherPin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *type = m_type;
  return S_OK;
}

HRESULT SamplePusherPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  // With a single buffer, a Push waits in GetDeliveryBuffer for as long as something downstream
  // still holds the previous sample.
  request->cBuffers = 1;
  request->cbBuffer = 256 * 1024;
  ALLOCATOR_PROPERTIES actual;
  return allocator->SetProperties(request, &actual);
}

SamplePusher::SamplePusher(const CMediaType& type) : CBaseFilter(L"SamplePusher", nullptr, &m_lock, kSamplePusherClsid) {
  HRESULT hr = S_OK;
  m_pin = new SamplePusherPin(this, &m_lock, type, &hr);
}

// The filter owns the pin; references to a pin are counted on its filter.
SamplePusher::~SamplePusher() { delete m_pin; }

HRESULT SamplePusher::Push(const std::vector<BYTE>& bytes, REFERENCE_TIME start, REFERENCE_TIME stop,
                           bool discontinuity) {
  IMediaSample* sample = nullptr;
  HRESULT hr = m_pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  if (!bytes.empty()) memcpy(data, bytes.data(), bytes.size());
  sample->SetActualDataLength(long(bytes.size()));
  if (start >= 0) sample->SetTime(&start, &stop);
  sample->SetDiscontinuity(discontinuity);
  sample->SetSyncPoint(TRUE);
  hr = m_pin->Deliver(sample);
  // Gives up only this method's reference, whether or not delivery succeeded.
  sample->Release();
  return hr;
}
