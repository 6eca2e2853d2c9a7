// "OrvalonPlayer Audio Processor": PCM in, PCM out. Passes a format the
// renderer takes untouched; otherwise converts the sample format, resamples
// and mixes the channels (libswresample) into one it takes.
#pragma once

#include "pcm_output_filter.h"

#include <codecs/audio/sample_clock.h>

#include <vector>

class COrvalonAudioProcessor : public CPcmOutputFilter {
 public:
  COrvalonAudioProcessor(LPUNKNOWN outer, HRESULT* phr);

  HRESULT CheckInputType(const CMediaType* type) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
  HRESULT StartStreaming() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;

  // The formats offered for an input, most faithful first: the input itself, then other sample
  // formats, stereo, and the common rates.
  static std::vector<PcmFormat> Offers(const PcmFormat& input);

 protected:
  // Never behind another processor: the graph manager would chain them without end.
  bool TakesInputFrom(const CLSID& upstream) const override;
  void DropHeld() override;

 private:
  bool PassThrough() const { return Output() && *Output() == m_input; }
  HRESULT DeliverConverted();
  bool ConfigureConverter();
  // The upstream filter changed its format mid-stream.
  HRESULT TakeNewInput(const PcmFormat& format);

  PcmFormat m_input;
  PcmConverter m_converter;
  SampleClock m_clock;
  std::vector<int32_t> m_unpacked;
  std::vector<uint8_t> m_pcm;
};
