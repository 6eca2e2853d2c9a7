// The player's audio stream switcher: chooses one audio stream, remaps its
// channels through the user's speaker matrix, brings audio above 44100 Hz
// down to 44100 Hz on request, shifts times by the audio delay, applies the
// boost, and keeps spectrum blocks for the main window's display.
#pragma once

#include <filters/switcher/channel_resampler.h>
#include <filters/switcher/stream_switcher.h>

#include <atomic>
#include <memory>
#include <vector>

// {18C16B08-6497-420E-AD14-22D21C2CEAB7}
inline constexpr CLSID CLSID_AudioSwitcher = {
    0x18C16B08, 0x6497, 0x420E, {0xAD, 0x14, 0x22, 0xD2, 0x1C, 0x2C, 0xEA, 0xB7}};

constexpr int kMaxSpeakers = 18;
using SpeakerMatrix = DWORD[kMaxSpeakers][kMaxSpeakers];

// {CEDB2890-53AE-4231-91A3-B0AAFCD1DBDE}
struct IAudioSwitcherFilter : public IUnknown {
  STDMETHOD(GetInputChannelMask)(DWORD* mask) = 0;
  STDMETHOD(GetSpeakerMatrix)(bool* custom, DWORD matrix[kMaxSpeakers][kMaxSpeakers]) = 0;
  STDMETHOD(SetSpeakerMatrix)(bool custom, const DWORD matrix[kMaxSpeakers][kMaxSpeakers]) = 0;
  STDMETHOD_(int, GetInputChannelCount)() = 0;
  STDMETHOD_(bool, GetResampleTo44100)() = 0;
  STDMETHOD(SetResampleTo44100)(bool resample) = 0;
  STDMETHOD_(REFERENCE_TIME, GetTimeOffset)() = 0;
  STDMETHOD(SetTimeOffset)(REFERENCE_TIME offset) = 0;
  STDMETHOD(GetLevelSettings)(bool* normalize, bool* recover, float* boost) = 0;
  STDMETHOD(SetLevelSettings)(bool normalize, bool recover, float boost) = 0;
  STDMETHOD(GetSampleBlock)(float* values, int count, REFERENCE_TIME time) = 0;
  STDMETHOD(EnableSampleCapture)(bool enable) = 0;
};
__CRT_UUID_DECL(IAudioSwitcherFilter, 0xCEDB2890, 0x53AE, 0x4231, 0x91, 0xA3, 0xB0, 0xAA, 0xFC, 0xD1, 0xDB, 0xDE)
inline constexpr IID IID_IAudioSwitcherFilter = {
    0xCEDB2890, 0x53AE, 0x4231, {0x91, 0xA3, 0xB0, 0xAA, 0xFC, 0xD1, 0xDB, 0xDE}};

struct SpeakerMix {
  DWORD speaker;  // 1 << s
  DWORD channels; // input channels added into it
};

class CAudioSwitcherFilter : public CStreamSwitcherFilter, public IAudioSwitcherFilter {
 public:
  CAudioSwitcherFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CAudioSwitcherFilter() override;
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT CheckInputPinType(const CMediaType* mt) override;
  HRESULT TransformSample(IMediaSample* in, IMediaSample* out) override;
  CMediaType BuildOutputType(const CMediaType& inputType, long* bufferSize) override;
  void OnOutputTypeChanged(const CMediaType& inputType, const CMediaType& outputType) override;
  void OnOutputConnected(const CMediaType* connectionType) override;
  HRESULT ForwardEndFlush() override;
  HRESULT ForwardNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  STDMETHODIMP Enable(long index, DWORD flags) override;

  // IAudioSwitcherFilter
  STDMETHODIMP GetInputChannelMask(DWORD* mask) override;
  STDMETHODIMP GetSpeakerMatrix(bool* custom, DWORD matrix[kMaxSpeakers][kMaxSpeakers]) override;
  STDMETHODIMP SetSpeakerMatrix(bool custom, const DWORD matrix[kMaxSpeakers][kMaxSpeakers]) override;
  STDMETHODIMP_(int) GetInputChannelCount() override;
  STDMETHODIMP_(bool) GetResampleTo44100() override;
  STDMETHODIMP SetResampleTo44100(bool resample) override;
  STDMETHODIMP_(REFERENCE_TIME) GetTimeOffset() override;
  STDMETHODIMP SetTimeOffset(REFERENCE_TIME offset) override;
  STDMETHODIMP GetLevelSettings(bool* normalize, bool* recover, float* boost) override;
  STDMETHODIMP SetLevelSettings(bool normalize, bool recover, float boost) override;
  STDMETHODIMP GetSampleBlock(float* values, int count, REFERENCE_TIME time) override;
  STDMETHODIMP EnableSampleCapture(bool enable) override;

  static constexpr int kCaptureBlocks = 400;
  static constexpr int kCaptureValues = 512;

 private:
  // A block's spectrum is worked out when first asked for: the display asks for far fewer blocks than
  // a stream with no clock delivers.
  struct CaptureBlock {
    float values[kCaptureValues];
    REFERENCE_TIME start, stop;
    bool ready;               // values hold the spectrum of the samples below
    int format, frames;       // the samples' SampleFormat and how many the block kept (at most the transform's size)
    std::vector<BYTE> first;  // the first channel's samples, as they were
  };
  // What the streaming thread reads of the settings, copied once per sample.
  struct Settings {
    bool custom = false;
    bool resample = false;
    REFERENCE_TIME offset = 0;
    bool normalize = false;
    bool recover = false;
    float boost = 0;
  };
  Settings CurrentSettings();
  void Capture(const BYTE* data, int format, int bits, int channels, int frames, REFERENCE_TIME start,
               REFERENCE_TIME stop);
  void ClearCapture();
  void ComputeSpectrum(CaptureBlock& block);

  CCritSec m_csSettings;  // the matrix, the mix lists and every setting
  SpeakerMatrix m_matrix = {};
  std::vector<SpeakerMix> m_mix[kMaxSpeakers];
  Settings m_settings;

  // The channels the renderer connected with (0: not connected). A renderer need not take another
  // channel count in the middle of the stream, so an input of another count is mapped onto these.
  std::atomic<int> m_connectedChannels{0};
  std::atomic<bool> m_connectedExtensible{false};
  std::atomic<DWORD> m_connectedMask{0};
  // Its sample format (bits, float or integer): the switcher maps channels and rates, not sample formats.
  std::atomic<int> m_connectedBits{0};
  std::atomic<bool> m_connectedFloat{false};

  // Shared by the inputs: used only under the switcher's transform lock.
  REFERENCE_TIME m_nextStart = 0, m_nextStop = 1;
  std::vector<std::unique_ptr<CChannelResampler>> m_resamplers;

  CCritSec m_csCapture;  // the ring and its write index
  std::vector<CaptureBlock> m_ring;
  int m_writeIndex = 0;
  bool m_capture = true;
  REFERENCE_TIME m_segmentStart = 0;
  std::vector<double> m_fft;  // input, real and imaginary output of the spectrum transform
};

// The radix-2 transform of the spectrum display: nothing happens unless n is a power of two of at least 2.
void ComputeFft(int n, bool inverse, const double* realIn, const double* imagIn, double* realOut, double* imagOut);
