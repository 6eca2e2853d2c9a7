/*
 * Brings incoming PCM to the format agreed for the output pin. SetMediaType stores the two
 * formats, and StartStreaming prepares the clock and converter from them. Receive then forwards
 * the bytes unchanged when the formats are equal, or converts them into m_pcm, which
 * DeliverConverted stamps and sends. A format change in mid-stream and the end of the stream both
 * drain the converter first.
 */
#include "audio_processor_filter.h"

#include <codecs/audio/audio_filters.h>

#include <algorithm>

COrvalonAudioProcessor::COrvalonAudioProcessor(LPUNKNOWN outer, HRESULT* phr)
    : CPcmOutputFilter(L"OrvalonPlayer Audio Processor", outer, CLSID_OrvalonAudioProcessor, phr) {}

bool COrvalonAudioProcessor::TakesInputFrom(const CLSID& upstream) const {
  return upstream != CLSID_OrvalonAudioProcessor;
}

HRESULT COrvalonAudioProcessor::CheckInputType(const CMediaType* type) {
  CheckPointer(type, E_POINTER);
  PcmFormat format;
  return ReadPcmMediaType(*type, &format) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Duplicates are dropped as the list grows: six channels of 16-bit at 48000 Hz give eight offers,
// namely 16-bit and float in six channels, the same in stereo, then those four at 44100 Hz.
std::vector<PcmFormat> COrvalonAudioProcessor::Offers(const PcmFormat& input) {
  std::vector<PcmFormat> offers;
  auto add = [&offers](PcmFormat f) {
    // CheckTransform refuses outputs above eight channels, so a wider input is offered folded to
    // eight and is then converted.
    if (f.channels > 8) {
      f.channels = 8;
      f.channelMask = DefaultChannelMask(8);
    }
    if (std::find(offers.begin(), offers.end(), f) == offers.end()) offers.push_back(f);
  };
  for (int rate : {input.rate, 48000, 44100}) {
    for (int channels : {input.channels, 2}) {
      for (PcmSampleKind kind : {input.kind, PcmSampleKind::kS16, PcmSampleKind::kF32}) {
        PcmFormat f = input;
        f.rate = rate;
        f.kind = kind;
        // An unchanged channel count keeps the input's own mask; otherwise the first offer could
        // differ from the input and PassThrough would fail.
        if (channels != input.channels) {
          f.channels = channels;
          f.channelMask = DefaultChannelMask(channels);
        }
        add(f);
      }
    }
  }
  return offers;
}

HRESULT COrvalonAudioProcessor::GetMediaType(int position, CMediaType* type) {
  CheckPointer(type, E_POINTER);
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  return Guarded([&] {
    const std::vector<PcmFormat> offers = Offers(m_input);
    if (size_t(position) >= offers.size()) return VFW_S_NO_MORE_ITEMS;
    return MakePcmMediaType(offers[size_t(position)], type) ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT COrvalonAudioProcessor::CheckTransform(const CMediaType* in, const CMediaType* out) {
  CheckPointer(in, E_POINTER);
  CheckPointer(out, E_POINTER);
  PcmFormat from, to;
  if (!ReadPcmMediaType(*in, &from) || !ReadPcmMediaType(*out, &to) || to.channels > 8) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT COrvalonAudioProcessor::SetMediaType(PIN_DIRECTION direction, const CMediaType* type) {
  PcmFormat format;
  if (!ReadPcmMediaType(*type, &format)) return VFW_E_TYPE_NOT_ACCEPTED;
  if (direction == PINDIR_INPUT)
    m_input = format;
  else
    SetOutput(format);
  return S_OK;
}

bool COrvalonAudioProcessor::ConfigureConverter() {
  // Equal formats bypass the converter, so its earlier setup is left alone.
  if (!Output() || PassThrough()) return true;
  AVChannelLayout layout = {};
  ChannelLayoutOf(m_input, &layout);
  const bool ok = m_converter.Configure(SampleFormatOf(m_input.kind), layout, m_input.rate, *Output());
  av_channel_layout_uninit(&layout);
  return ok;
}

HRESULT COrvalonAudioProcessor::StartStreaming() {
  return Guarded([&] {
    CPcmOutputFilter::StartStreaming();
    m_clock.Reset();
    return ConfigureConverter() ? S_OK : E_FAIL;
  });
}

HRESULT COrvalonAudioProcessor::TakeNewInput(const PcmFormat& format) {
  // What the resampler holds is of the old input: it goes out first.
  HRESULT hr = S_OK;
  // This must run before m_input changes, because PassThrough and the converter's setup still
  // describe the old input here.
  if (!PassThrough()) {
    m_pcm.clear();
    m_converter.Drain(m_pcm);
    hr = DeliverConverted();
  }
  // The output stays as the renderer took it: Wine's DirectSound renderer answers yes to any type
  // in QueryAccept, whether or not it can switch to it while it plays, so the change is converted here.
  m_input = format;
  if (!ConfigureConverter()) return E_FAIL;
  // A failed delivery of the old tail is reported only once the new format is in place.
  return hr;
}

void COrvalonAudioProcessor::DropHeld() {
  m_converter.Reset();
  m_clock.Reset();
}

HRESULT COrvalonAudioProcessor::DeliverConverted() {
  if (m_pcm.empty()) return S_OK;
  // With no time stamp to start from, output times count from zero.
  if (!m_clock.Anchored()) m_clock.Offer(0, Output()->rate);
  REFERENCE_TIME start = 0, stop = 0;
  // The clock advances in output frames: 4096 bytes of 16-bit stereo, at 4 bytes a frame, are
  // 1024.
  m_clock.Take(int64_t(m_pcm.size() / size_t(Output()->BlockAlign())), &start, &stop);
  HRESULT hr = DeliverPcm(m_pcm.data(), m_pcm.size(), start, stop);
  m_pcm.clear();
  return hr;
}

HRESULT COrvalonAudioProcessor::Receive(IMediaSample* sample) {
  if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(sample);
  return Guarded([&] {
    BYTE* data = nullptr;
    const long size = sample->GetActualDataLength();
    if (!Output() || FAILED(sample->GetPointer(&data)) || !data || size <= 0) return S_OK;
    AM_MEDIA_TYPE* changed = nullptr;
    // The sample hands over its own copy of the type, which is freed before either outcome is
    // acted on.
    if (sample->GetMediaType(&changed) == S_OK && changed) {
      PcmFormat format;
      const bool readable = ReadPcmMediaType(*changed, &format);
      DeleteMediaType(changed);
      if (!readable) return VFW_E_INVALIDMEDIATYPE;
      if (format != m_input) {
        HRESULT hr = TakeNewInput(format);
        if (FAILED(hr)) return hr;
      }
    }
    const size_t block = size_t(m_input.BlockAlign());
    // A trailing partial frame is dropped: 4098 bytes at 4 bytes a frame give 1024 frames, and 2
    // bytes are left out.
    const size_t frames = size_t(size) / block;
    if (frames == 0) return S_OK;
    REFERENCE_TIME start = 0, stop = 0;
    const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
    // The reset comes before this sample's stamp is offered, so the stamp survives it.
    if (sample->IsDiscontinuity() == S_OK) m_clock.Reset();
    if (PassThrough()) {
      if (!timed) start = stop = 0;
      // A stop not after the start is rebuilt from the length: 480 frames at 48000 Hz last 100000
      // units of 100 ns, or 10 ms.
      if (timed && stop <= start) stop = start + REFERENCE_TIME(frames) * 10000000 / m_input.rate;
      return DeliverPcm(data, frames * block, start, stop);
    }
    if (timed) m_clock.Offer(start, Output()->rate);
    const uint8_t* planes[1] = {data};
    // libswresample has no packed 24-bit format, so these samples are widened to 32 bits first.
    if (m_input.kind == PcmSampleKind::kS24) {
      Unpack24(data, frames * size_t(m_input.channels), m_unpacked);
      planes[0] = reinterpret_cast<const uint8_t*>(m_unpacked.data());
    }
    m_pcm.clear();
    if (!m_converter.Convert(planes, int(frames), m_pcm)) return S_OK;  // nothing made of this one; go on
    return DeliverConverted();
  });
}

HRESULT COrvalonAudioProcessor::EndOfStream() {
  // The result is ignored, so the end of stream goes downstream even when the last delivery fails.
  Guarded([&] {
    if (!Output() || PassThrough()) return S_OK;
    m_pcm.clear();
    m_converter.Drain(m_pcm);
    return DeliverConverted();
  });
  return CTransformFilter::EndOfStream();
}
