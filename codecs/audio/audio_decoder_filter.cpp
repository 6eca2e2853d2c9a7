#include "audio_decoder_filter.h"

#include <codecs/audio/audio_filters.h>

#include <app/core/diagnostics.h>

COrvalonAudioDecoder::COrvalonAudioDecoder(LPUNKNOWN outer, HRESULT* phr)
    : CPcmOutputFilter(L"OrvalonPlayer Audio Decoder", outer, CLSID_OrvalonAudioDecoder, phr) {}

HRESULT COrvalonAudioDecoder::CheckConnect(PIN_DIRECTION direction, IPin* pin) {
  if (direction == PINDIR_INPUT && pin) {
    // A source that offers a DVD form leaves the layout to the stream, whatever its other forms say
    // (the raw AC-3 source's WAVE form always says stereo). This decoder fixes its output when it
    // connects, before any frame has come: a stereo stream would go out as six channels and a
    // mixer behind would lower it for the four silent ones, 5.1 would be mixed down unasked. A
    // decoder that reads the layout and mixes to the user's speakers takes such a source.
    IEnumMediaTypes* types = nullptr;
    bool placeholder = false;
    if (SUCCEEDED(pin->EnumMediaTypes(&types)) && types) {
      for (AM_MEDIA_TYPE* type = nullptr; !placeholder && types->Next(1, &type, nullptr) == S_OK; type = nullptr) {
        placeholder = LeavesLayoutToStream(*type);
        DeleteMediaType(type);
      }
      types->Release();
    }
    if (placeholder) return VFW_E_NO_ACCEPTABLE_TYPES;
  }
  return CPcmOutputFilter::CheckConnect(direction, pin);
}

HRESULT COrvalonAudioDecoder::CheckInputType(const CMediaType* type) {
  CheckPointer(type, E_POINTER);
  return Guarded([&] {
    AudioStreamConfig config;
    std::wstring why;
    if (!DescribeAudioType(*type, &config, &why)) {
      // Types of no row are other decoders' business; a row's type with a bad format block is named.
      if (config.name[0]) diag::Reject(L"audio decoder", L"%hs: %ls", config.name, why.c_str());
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    AudioDecodeSession probe;
    if (!probe.Open(config, &why)) {
      diag::Reject(L"audio decoder", L"%hs: %ls", config.name, why.c_str());
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
  });
}

std::vector<PcmSampleKind> COrvalonAudioDecoder::OfferedKinds() const {
  std::vector<PcmSampleKind> kinds{m_native.kind};
  for (PcmSampleKind k : {PcmSampleKind::kF32, PcmSampleKind::kS24, PcmSampleKind::kS16})
    if (k != m_native.kind) kinds.push_back(k);
  return kinds;
}

HRESULT COrvalonAudioDecoder::GetMediaType(int position, CMediaType* type) {
  CheckPointer(type, E_POINTER);
  if (!m_pInput->IsConnected() || m_native.channels <= 0 || m_native.rate <= 0) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  return Guarded([&] {
    const std::vector<PcmSampleKind> kinds = OfferedKinds();
    if (size_t(position) >= kinds.size()) return VFW_S_NO_MORE_ITEMS;
    PcmFormat format = m_native;
    format.kind = kinds[size_t(position)];
    return MakePcmMediaType(format, type) ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT COrvalonAudioDecoder::CheckTransform(const CMediaType* in, const CMediaType* out) {
  CheckPointer(in, E_POINTER);
  CheckPointer(out, E_POINTER);
  PcmFormat format;
  if (!ReadPcmMediaType(*out, &format)) return VFW_E_TYPE_NOT_ACCEPTED;
  // Rate and channels are the stream's; other forms are the audio processor's work.
  if (format.rate != m_native.rate || format.channels != m_native.channels || format.kind == PcmSampleKind::kF64)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT COrvalonAudioDecoder::SetMediaType(PIN_DIRECTION direction, const CMediaType* type) {
  return Guarded([&] {
    if (direction == PINDIR_INPUT) {
      if (!DescribeAudioType(*type, &m_config)) return VFW_E_TYPE_NOT_ACCEPTED;
      AudioDecodeSession probe;
      if (!probe.Open(m_config)) return VFW_E_TYPE_NOT_ACCEPTED;
      m_native = probe.NativeFormat();
      return S_OK;
    }
    PcmFormat format;
    if (!ReadPcmMediaType(*type, &format)) return VFW_E_TYPE_NOT_ACCEPTED;
    SetOutput(format);
    return S_OK;
  });
}

HRESULT COrvalonAudioDecoder::StartStreaming() {
  return Guarded([&] {
    CPcmOutputFilter::StartStreaming();
    std::wstring why;
    if (!Output() || !m_session.Open(m_config, &why)) {
      diag::Reject(L"audio decoder", L"the decoder does not open: %ls", why.c_str());
      return E_FAIL;
    }
    m_session.SetOutputFormat(*Output());
    m_session.SetFormatChange([this](const PcmFormat& wanted) { return ChangeOutput(wanted); });
    return S_OK;
  });
}

HRESULT COrvalonAudioDecoder::StopStreaming() {
  CAutoLock lock(&m_csReceive);
  m_session.Close();
  return S_OK;
}

AudioDecodeSession::Sink COrvalonAudioDecoder::Delivery(HRESULT* result) {
  return [this, result](const uint8_t* data, size_t bytes, REFERENCE_TIME start, REFERENCE_TIME stop) {
    *result = DeliverPcm(data, bytes, start, stop);
    return *result == S_OK;
  };
}

HRESULT COrvalonAudioDecoder::Receive(IMediaSample* sample) {
  if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(sample);
  return Guarded([&] {
    BYTE* data = nullptr;
    const long size = sample->GetActualDataLength();
    if (FAILED(sample->GetPointer(&data)) || !data || size <= 0) return S_OK;
    // A break in the stream (a lost stretch) starts the times afresh; a seek has flushed the decoder too.
    if (sample->IsDiscontinuity() == S_OK) m_session.RestartTimes();
    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT times = sample->GetTime(&start, &stop);
    HRESULT result = S_OK;
    if (times == S_OK)
      m_session.Decode(data, size_t(size), start, stop, Delivery(&result));
    else
      m_session.Decode(data, size_t(size), SUCCEEDED(times), start, Delivery(&result));
    return result;
  });
}

HRESULT COrvalonAudioDecoder::EndOfStream() {
  HRESULT hr = Guarded([&] {
    HRESULT result = S_OK;
    m_session.Drain(Delivery(&result));
    return result;
  });
  (void)hr;  // the end of stream goes downstream whatever the last delivery did
  return CTransformFilter::EndOfStream();
}
