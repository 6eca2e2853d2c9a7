// The player's own audio decoder: AC-3, DTS, MPEG audio and PCM in; PCM in
// the user's speaker format or S/PDIF out. The audio kit does the work; the
// filter feeds it samples and hands its chunks to the output pin.
#pragma once

#include <dshow_base.h>

#include <filters/audio_decoder/audio_decoder_interfaces.h>
#include <filters/audio_decoder/com_decoder.h>

// {011D7FC1-4B7D-48A9-B795-2F615D9CB064}
inline constexpr CLSID CLSID_OrvaAC3Filter = {
    0x011D7FC1, 0x4B7D, 0x48A9, {0xB7, 0x95, 0x2F, 0x61, 0x5D, 0x9C, 0xB0, 0x64}};
// {AFC57835-2FD1-4541-A6D9-0DB71856E589}: another decoder of this kind, never chained behind.
inline constexpr IID IID_IOtherAc3Decoder = {
    0xAFC57835, 0x2FD1, 0x4541, {0xA6, 0xD9, 0x0D, 0xB7, 0x18, 0x56, 0xE5, 0x89}};

class DShowSink;
class CCpuMeter;

class COrvaAC3Filter : public CTransformFilter, public IOrvaAC3Filter {
 public:
  COrvaAC3Filter(LPUNKNOWN outer, HRESULT* phr);
  ~COrvaAC3Filter() override;
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) override;
  HRESULT CheckConnect(PIN_DIRECTION direction, IPin* pin) override;
  HRESULT BreakConnect(PIN_DIRECTION) override { return S_OK; }
  HRESULT CompleteConnect(PIN_DIRECTION, IPin*) override { return S_OK; }
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;

  // IOrvaAC3Filter
  STDMETHODIMP GetPlaybackTime(double* seconds) override;
  STDMETHODIMP GetCpuUsage(double* usage) override;
  STDMETHODIMP GetBuildInfo(char* text, int size) override;

  HRESULT CheckOutputType(const CMediaType* mt);
  COMDecoder* Decoder() { return &m_decoder; }

 private:
  bool SetInputFromMediaType(const CMediaType& mt);
  bool SetInputFromFormat(const SpeakerFormat& spk);
  bool ProcessChunk(const audio::Chunk& chunk);
  void DrainDecoder();
  void ResetDecoderChain();
  DShowSink* Sink();

  CCpuMeter* m_cpu;
  COMDecoder m_decoder;
};
