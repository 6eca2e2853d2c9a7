// "OrvalonPlayer Audio Decoder": compressed audio of the codec table to PCM
// (16-bit, 24-bit or float, as the renderer takes it) through one
// AudioDecodeSession; times continuous across packets, flush and new segment
// handled, decoding errors concealed.
#pragma once

#include "pcm_output_filter.h"

#include <codecs/audio/audio_decode_session.h>

class COrvalonAudioDecoder : public CPcmOutputFilter {
 public:
  COrvalonAudioDecoder(LPUNKNOWN outer, HRESULT* phr);

  HRESULT CheckConnect(PIN_DIRECTION direction, IPin* pin) override;
  HRESULT CheckInputType(const CMediaType* type) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;

 protected:
  // Never behind the library's own audio filters: their PCM would come round again without end.
  bool TakesInputFrom(const CLSID& upstream) const override { return !IsLibraryAudioFilter(upstream); }
  void DropHeld() override { m_session.Flush(); }

 private:
  // The sample kinds offered, the stream's own first.
  std::vector<PcmSampleKind> OfferedKinds() const;
  AudioDecodeSession::Sink Delivery(HRESULT* result);

  AudioStreamConfig m_config;
  PcmFormat m_native;
  AudioDecodeSession m_session;
};
