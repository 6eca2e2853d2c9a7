/*
 * Passes the selected audio input on to the renderer, remapping channels, lowering the rate to
 * 44100, applying a gain and keeping blocks for a spectrum on the way. BuildOutputType decides the
 * output format and stores the channel mix for it, OnOutputTypeChanged makes the rate converters,
 * and TransformSample then runs the stages in that order. OnOutputConnected records the renderer's
 * format, which limits the inputs accepted later and the channel count sent out. m_csSettings
 * guards the settings, matrix and mixes; m_csCapture guards the capture ring.
 */
#include <filters/switcher/audio_switcher.h>

#include <mmreg.h>
#include <ks.h>
#include <ksmedia.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <filters/create_filter.h>

#include "sample_mixing.h"

namespace {

constexpr GUID kSubtypePcm = {WAVE_FORMAT_PCM, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kSubtypeFloat = {WAVE_FORMAT_IEEE_FLOAT, 0x0000, 0x0010,
                                {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr int kFftSize = 1024;

// sizeof(WAVEFORMATEX) - 2 is 16 bytes, a PCM format stored without cbSize, so that field may be
// absent.
const WAVEFORMATEX* WaveFormat(const CMediaType& mt) {
  if (mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX) - 2) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
}

const GUID* SubFormat(const CMediaType& mt) {
  const WAVEFORMATEX* wfe = WaveFormat(mt);
  if (!wfe || wfe->wFormatTag != WAVE_FORMAT_EXTENSIBLE || mt.cbFormat < sizeof(WAVEFORMATEXTENSIBLE)) return nullptr;
  return &reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wfe)->SubFormat;
}

bool IsPcmType(const CMediaType& mt) {
  const WAVEFORMATEX* wfe = WaveFormat(mt);
  if (!wfe) return false;
  const GUID* sub = SubFormat(mt);
  return wfe->wFormatTag == WAVE_FORMAT_PCM || (sub && *sub == kSubtypePcm);
}

bool IsFloatType(const CMediaType& mt) {
  const WAVEFORMATEX* wfe = WaveFormat(mt);
  if (!wfe) return false;
  const GUID* sub = SubFormat(mt);
  return wfe->wFormatTag == WAVE_FORMAT_IEEE_FLOAT || (sub && *sub == kSubtypeFloat);
}

// The input channels summed into output channel `o` when `in` channels go out as `out`: mono feeds every
// output, every input feeds a mono output, otherwise channels pair by position and the rest stay silent.
DWORD MappedChannels(int in, int out, int o) {
  // 6 inputs into 1 output give 0x3F; 2 into 6 give 1, 2 and then 0 for the other four.
  if (in == 1) return 1;
  if (out == 1) return in >= 32 ? 0xFFFFFFFF : (1u << in) - 1;
  return o < in ? 1u << o : 0;
}

}  // namespace

CUnknown* WINAPI CAudioSwitcherFilter::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  return CreateFilter<CAudioSwitcherFilter>(outer, phr);
}

// m_fft holds three arrays of kFftSize doubles: the input, then the real and the imaginary
// results.
CAudioSwitcherFilter::CAudioSwitcherFilter(LPUNKNOWN outer, HRESULT* phr)
    : CStreamSwitcherFilter(outer, phr, CLSID_AudioSwitcher), m_ring(kCaptureBlocks), m_fft(3 * kFftSize) {
  ClearCapture();
}

CAudioSwitcherFilter::~CAudioSwitcherFilter() = default;

STDMETHODIMP CAudioSwitcherFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IAudioSwitcherFilter) return GetInterface(static_cast<IAudioSwitcherFilter*>(this), ppv);
  return CStreamSwitcherFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAudioSwitcherFilter::CheckInputType(const CMediaType* mt) {
  const WAVEFORMATEX* wfe = mt ? WaveFormat(*mt) : nullptr;
  // Tested first to give its own error: more than two channels under a plain tag say nothing of
  // their speaker layout.
  if (wfe && wfe->nChannels > 2 && wfe->wFormatTag != WAVE_FORMAT_EXTENSIBLE) return VFW_E_INVALIDMEDIATYPE;
  if (!wfe || mt->majortype != MEDIATYPE_Audio) return VFW_E_TYPE_NOT_ACCEPTED;
  if (wfe->nChannels < 1 || wfe->nSamplesPerSec == 0) return VFW_E_TYPE_NOT_ACCEPTED;
  WORD bits = wfe->wBitsPerSample;
  WORD tag = wfe->wFormatTag;
  if ((bits == 8 || bits == 16 || bits == 24 || bits == 32) &&
      (tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT || tag == WAVE_FORMAT_DOLBY_AC3_SPDIF ||
       tag == WAVE_FORMAT_EXTENSIBLE))
    return S_OK;
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAudioSwitcherFilter::CheckInputPinType(const CMediaType* mt) {
  const HRESULT hr = CheckInputType(mt);
  if (hr != S_OK || m_connectedChannels == 0 || !(IsPcmType(*mt) || IsFloatType(*mt))) return hr;
  // Once the renderer has connected, an input of another sample format would change the renderer's
  // type at a switch, which it does not follow: such an input is refused, so that a converter joins it.
  const WAVEFORMATEX* wfe = WaveFormat(*mt);
  // With a 16-bit PCM renderer a 24-bit input is refused, but a 16-bit one with six channels
  // passes, since channel counts are mapped later. While m_connectedChannels is 0, before a
  // connection or with an AC3 one, there is no such limit.
  return wfe->wBitsPerSample == m_connectedBits && IsFloatType(*mt) == m_connectedFloat ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Returns a copy, so a sample is processed with one consistent set even if a setter runs
// meanwhile.
CAudioSwitcherFilter::Settings CAudioSwitcherFilter::CurrentSettings() {
  CAutoLock lock(&m_csSettings);
  return m_settings;
}

// Works out the output type for an input and turns the input's buffer size in *bufferSize into the
// output's. The sample format is kept here and only channels and rate change, which lets
// TransformSample use one format for both sides.
CMediaType CAudioSwitcherFilter::BuildOutputType(const CMediaType& inputType, long* bufferSize) {
  const WAVEFORMATEX* in = WaveFormat(inputType);
  // AC3 frames are compressed data and no samples to mix, so they are left to the base class.
  if (!TransformingInput() || !GetSwitcherOutput() || !in || in->nChannels < 1 ||
      in->wFormatTag == WAVE_FORMAT_DOLBY_AC3_SPDIF)
    return CStreamSwitcherFilter::BuildOutputType(inputType, bufferSize);
  CMediaType out = inputType;
  const int n = in->nChannels;
  int outChannels = n;
  {
    CAutoLock lock(&m_csSettings);
    // More channels than the matrix has rows cannot be remapped: they pass as they are.
    if (m_settings.custom && n >= 1 && n <= kMaxSpeakers) {
      std::vector<SpeakerMix>& mix = m_mix[n - 1];
      mix.clear();
      DWORD inputBits = n >= 32 ? 0xFFFFFFFF : (1u << n) - 1;
      // Row n - 1 gives for each speaker the inputs summed into it; speakers without any are left
      // out. Stereo with a row of 1, 2, 0, 3 and then zeros gives three outputs for speakers 1, 2
      // and 8, a mask of 0xB and, at 16 bits, 6 bytes a frame. Going up through the bits keeps the
      // channels in the order the mask requires.
      for (int s = 0; s < kMaxSpeakers; ++s)
        if (m_matrix[n - 1][s] & inputBits) mix.push_back({1u << s, m_matrix[n - 1][s]});
      // With an empty mix the type stays the input's, and TransformSample, finding no entries for
      // its channels, sends silence.
      if (!mix.empty()) {
        WAVEFORMATEXTENSIBLE wfx = {};
        std::memcpy(&wfx, in, sizeof(WAVEFORMATEX));
        wfx.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        wfx.Format.cbSize = 22;
        wfx.Samples.wValidBitsPerSample = in->wBitsPerSample;
        const GUID* inSub = SubFormat(inputType);
        wfx.SubFormat = in->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? kSubtypeFloat : inSub ? *inSub : kSubtypePcm;
        DWORD mask = 0;
        for (const SpeakerMix& m : mix) mask |= m.speaker;
        wfx.dwChannelMask = mask;
        wfx.Format.nChannels = WORD(mix.size());
        wfx.Format.nBlockAlign = WORD(in->wBitsPerSample * mix.size() / 8);
        wfx.Format.nAvgBytesPerSec = wfx.Format.nBlockAlign * in->nSamplesPerSec;
        out.SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof wfx);
        outChannels = int(mix.size());
      }
    }
    const int connected = m_connectedChannels;
    // Another channel count than the renderer connected with is mapped onto its channels.
    if (!(m_settings.custom && n <= kMaxSpeakers) && connected > 0 && connected != n &&
        (IsPcmType(inputType) || IsFloatType(inputType))) {
      // The renderer's channel layout in the input's sample format.
      const bool isFloat = IsFloatType(inputType), extensible = m_connectedExtensible;
      // Six channels at 48000 and 16 bits for a stereo renderer become 2 channels, 4 bytes a frame
      // and 192000 bytes a second.
      WAVEFORMATEXTENSIBLE wfx = {};
      wfx.Format.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
      wfx.Format.nChannels = WORD(connected);
      wfx.Format.nSamplesPerSec = in->nSamplesPerSec;
      wfx.Format.wBitsPerSample = in->wBitsPerSample;
      wfx.Format.nBlockAlign = WORD(in->wBitsPerSample * connected / 8);
      wfx.Format.nAvgBytesPerSec = wfx.Format.nBlockAlign * in->nSamplesPerSec;
      if (extensible) {
        wfx.Format.cbSize = 22;
        wfx.Samples.wValidBitsPerSample = in->wBitsPerSample;
        wfx.dwChannelMask = m_connectedMask;
        wfx.SubFormat = isFloat ? kSubtypeFloat : kSubtypePcm;
      }
      out.SetFormat(reinterpret_cast<BYTE*>(&wfx), extensible ? sizeof wfx : sizeof(WAVEFORMATEX));
      outChannels = connected;
    }
    if (m_settings.resample && in->nSamplesPerSec > 44100 && in->wBitsPerSample <= 16) {
      WAVEFORMATEX* o = reinterpret_cast<WAVEFORMATEX*>(out.pbFormat);
      o->nSamplesPerSec = 44100;
      o->nAvgBytesPerSec = o->nBlockAlign * 44100;
    }
  }
  // Room for the channel stage, which writes every input frame before the rate stage shortens them.
  int bytes = std::max(1, in->wBitsPerSample / 8);
  if (bufferSize) *bufferSize = *bufferSize / (n * bytes) * outChannels * bytes;
  return out;
}

// A null type clears everything. AC3 counts as 0 channels, which switches off both the mapping in
// BuildOutputType and the check in CheckInputPinType.
void CAudioSwitcherFilter::OnOutputConnected(const CMediaType* connectionType) {
  const WAVEFORMATEX* wfe = connectionType ? WaveFormat(*connectionType) : nullptr;
  const bool extensible = wfe && wfe->wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
                          connectionType->cbFormat >= sizeof(WAVEFORMATEXTENSIBLE);
  m_connectedExtensible = extensible;
  m_connectedMask = extensible ? reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wfe)->dwChannelMask : 0;
  m_connectedBits = wfe ? wfe->wBitsPerSample : 0;
  m_connectedFloat = connectionType && IsFloatType(*connectionType);
  m_connectedChannels = wfe && wfe->wFormatTag != WAVE_FORMAT_DOLBY_AC3_SPDIF ? wfe->nChannels : 0;
}

// Makes one converter for each output channel, because the rate stage follows the channel stage.
// The old ones are dropped along with any state they kept of the earlier stream.
void CAudioSwitcherFilter::OnOutputTypeChanged(const CMediaType& inputType, const CMediaType& outputType) {
  m_resamplers.clear();
  const WAVEFORMATEX* in = WaveFormat(inputType);
  const WAVEFORMATEX* out = WaveFormat(outputType);
  if (!in || !out) return;
  for (int i = 0; i < out->nChannels; ++i)
    m_resamplers.emplace_back(new (std::nothrow) CChannelResampler(out->wBitsPerSample / 8, int(in->nSamplesPerSec),
                                                                  int(out->nSamplesPerSec), true));
}

HRESULT CAudioSwitcherFilter::TransformSample(IMediaSample* in, IMediaSample* out) {
  // The sample's own input: a switch may already have selected another one.
  CStreamSwitcherInputPin* pin = TransformingInput();
  CStreamSwitcherOutputPin* output = GetSwitcherOutput();
  if (!pin || !output) return CStreamSwitcherFilter::TransformSample(in, out);
  const CMediaType inType = pin->CurrentMediaType();
  const CMediaType outType = output->CurrentMediaType();
  const WAVEFORMATEX* wfi = WaveFormat(inType);
  const WAVEFORMATEX* wfo = WaveFormat(outType);
  if (!wfi || !wfo || wfi->nChannels < 1 || wfo->nChannels < 1 || wfi->nSamplesPerSec == 0)
    return CStreamSwitcherFilter::TransformSample(in, out);
  const Settings settings = CurrentSettings();

  const int bytes = wfi->wBitsPerSample / 8;
  const int inChannels = wfi->nChannels, outChannels = wfo->nChannels;
  const int inRate = int(wfi->nSamplesPerSec), outRate = int(wfo->nSamplesPerSec);
  int len = bytes > 0 ? in->GetActualDataLength() / (bytes * inChannels) : 0;
  // The output buffer bounds what the channel stage may write.
  if (bytes > 0) len = std::min(len, int(out->GetSize() / (bytes * outChannels)));
  // 1920 frames from 48000 to 44100 give 1764. The product is 64 bits wide, since 48696 frames
  // would already overflow an int.
  int lenOut = int(int64_t(len) * outRate / inRate);

  REFERENCE_TIME start, stop;
  if (SUCCEEDED(in->GetTime(&start, &stop))) {
    start += settings.offset;
    stop += settings.offset;
    m_nextStart = start;
    m_nextStop = stop;
  } else {
    // Without a time stamp the sample follows on from the previous one; m_nextStart already
    // contains the offset.
    start = m_nextStart;
    stop = m_nextStop;
  }
  out->SetTime(&start, &stop);
  // In units of 100 ns: 1920 frames at 48000 last 400000. Input frames are counted against the
  // input rate, as the rate stage does not change how long they play.
  REFERENCE_TIME duration = int64_t(len) * 10000000 / inRate;
  m_nextStart += duration;
  m_nextStop += duration;

  const bool isPcm = IsPcmType(inType), isFloat = IsFloatType(inType);
  if (!isPcm && !isFloat) return CStreamSwitcherFilter::TransformSample(in, out);

  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  HRESULT hr = in->GetPointer(&src);
  if (FAILED(hr)) return hr;
  hr = out->GetPointer(&dst);
  if (FAILED(hr)) return hr;
  if (!src || !dst || len < 1 || lenOut < 1) return S_FALSE;

  const SampleFormat format = SampleFormatOf(isFloat, wfi->wBitsPerSample);
  const size_t size = size_t(out->GetSize());
  if (settings.custom && inChannels <= kMaxSpeakers) {
    std::vector<SpeakerMix> mix;
    {
      CAutoLock lock(&m_csSettings);
      // Copied under the lock, because BuildOutputType clears and refills this vector.
      mix = m_mix[inChannels - 1];
    }
    // The mix writes every sample of its frames: only what lies past them starts as silence.
    size_t mixed = 0;
    // A mix of another size does not belong to this output type; mixed stays 0 and the whole
    // buffer goes out silent.
    if (int(mix.size()) == outChannels) {
      const int srcStep = inChannels * bytes, dstStep = outChannels * bytes;
      mixed = std::min(size, size_t(len) * dstStep);
      DWORD masks[kMaxSpeakers];
      for (int i = 0; i < outChannels; ++i) masks[i] = mix[size_t(i)].channels;
      MixChannelsFrames(format, masks, outChannels, inChannels, src, srcStep, dst, dstStep, len);
    }
    std::memset(dst + mixed, 0, size - mixed);
  } else if (inChannels != outChannels && outChannels <= kMaxSpeakers) {
    // The renderer keeps the channels it connected with: another count is mapped onto them.
    const int srcStep = inChannels * bytes, dstStep = outChannels * bytes;
    const size_t mixed = std::min(size, size_t(len) * dstStep);
    DWORD masks[kMaxSpeakers];
    for (int i = 0; i < outChannels; ++i) masks[i] = MappedChannels(inChannels, outChannels, i);
    MixChannelsFrames(format, masks, outChannels, inChannels, src, srcStep, dst, dstStep, len);
    std::memset(dst + mixed, 0, size - mixed);
  } else {
    std::memset(dst, 0, size);
    hr = CStreamSwitcherFilter::TransformSample(in, out);
    if (hr != S_OK) return hr;
  }

  // Runs only if the output type was really built for 44100 and has a converter per channel, since
  // the setting alone may be newer than the type.
  if (settings.resample && inRate > 44100 && outRate == 44100 && wfi->wBitsPerSample <= 16 && isPcm &&
      int(m_resamplers.size()) == outChannels) {
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size_t(len) * bytes]);
    if (buffer) {
      int produced = lenOut;
      for (int i = 0; i < outChannels; ++i) {
        std::memset(buffer.get(), 0, size_t(len) * bytes);
        for (int f = 0; f < len; ++f)
          std::memcpy(buffer.get() + f * bytes, dst + (f * outChannels + i) * bytes, size_t(bytes));
        // The buffer is both source and target: at a falling rate lenOut is below len, so the
        // result fits. A missing converter counts as 0 frames, which ends in S_FALSE below.
        int made = m_resamplers[size_t(i)] ? m_resamplers[size_t(i)]->ConvertSamples(buffer.get(), len, buffer.get(), lenOut) : 0;
        // Goes back into channel i's own positions, so channels still to be converted keep their
        // samples.
        for (int f = 0; f < made; ++f)
          std::memcpy(dst + (f * outChannels + i) * bytes, buffer.get() + f * bytes, size_t(bytes));
        produced = std::min(produced, made);
      }
      // Only what the converters produced goes out: positions past it would hold input-rate samples.
      lenOut = produced;
    }
  }

  // A fixed gain, whatever the level: boost 100 gives a factor of 1.5, boost 0 a factor of 1.
  if (settings.normalize) ScaleSamples(format, dst, size_t(outChannels) * lenOut, 1.0 + settings.boost / 200.0);

  out->SetActualDataLength(outChannels * lenOut * bytes);
  if (lenOut < 1) return S_FALSE;
  Capture(dst, int(format), wfo->wBitsPerSample, outChannels, lenOut, start, stop);
  return S_OK;
}

// Only copies the data; the transform waits until GetSampleBlock asks for the block, which keeps
// it out of TransformSample.
void CAudioSwitcherFilter::Capture(const BYTE* data, int format, int bits, int channels, int frames,
                                   REFERENCE_TIME start, REFERENCE_TIME stop) {
  CAutoLock lock(&m_csCapture);
  if (!m_capture) return;
  // The first channel of what the block holds, in its own format.
  const int bytes = bits / 8;
  const int step = channels * bytes;
  const int n = std::min(frames, kFftSize);
  CaptureBlock& block = m_ring[size_t(m_writeIndex)];
  // Sample times count from the segment start; the ring holds the sum of both for GetSampleBlock
  // to compare.
  block.start = m_segmentStart + start;
  block.stop = m_segmentStart + stop;
  block.ready = false;
  block.format = format;
  block.frames = n;
  block.first.resize(size_t(n) * bytes);
  for (int i = 0; i < n; ++i) std::memcpy(&block.first[size_t(i) * bytes], data + i * step, size_t(bytes));
  m_writeIndex = (m_writeIndex + 1) % kCaptureBlocks;
}

// The caller holds m_csCapture, since both the block and the shared m_fft are written.
void CAudioSwitcherFilter::ComputeSpectrum(CaptureBlock& block) {
  // Short blocks are padded with silence.
  double* real = m_fft.data();
  double* re = real + kFftSize;
  double* im = re + kFftSize;
  const SampleFormat f = SampleFormat(block.format);
  const int bytes = block.frames ? int(block.first.size()) / block.frames : 0;
  for (int i = 0; i < kFftSize; ++i)
    real[i] = i < block.frames ? SampleValue(f, &block.first[size_t(i) * bytes]) * 32767.0 : 0.0;
  ComputeFft(kFftSize, false, real, nullptr, re, im);
  // Bin 0, the constant part, is left out, so values[0] is bin 1.
  for (int k = 1; k <= kCaptureValues; ++k) {
    float r = float(re[k]), i = float(im[k]);
    float power = r * r + i * i;
    // The fourth root of the power, cut to a whole number: parts of 300 and 400 give 250000, then
    // 500, then 22.
    block.values[k - 1] = float(int(std::sqrt(std::sqrt(double(power)))));
  }
  block.ready = true;
}

// Blocks become ready with zero values, so no spectrum is computed for them, and their times of 0
// make GetSampleBlock stop there. Apart from the constructor, callers hold m_csCapture.
void CAudioSwitcherFilter::ClearCapture() {
  for (CaptureBlock& b : m_ring) {
    std::memset(b.values, 0, sizeof b.values);
    b.start = b.stop = 0;
    b.ready = true;
    b.format = 0;
    b.frames = 0;
    b.first.clear();
  }
  m_writeIndex = 0;
}

HRESULT CAudioSwitcherFilter::ForwardEndFlush() {
  CStreamSwitcherOutputPin* out = GetSwitcherOutput();
  return out ? out->DeliverEndFlush() : E_FAIL;
}

HRESULT CAudioSwitcherFilter::ForwardNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  {
    CAutoLock lock(&m_csCapture);
    // Old blocks carry times of the earlier segment; clearing them under the same lock as the new
    // start keeps the two from mixing.
    ClearCapture();
    m_segmentStart = start;
  }
  return CStreamSwitcherFilter::ForwardNewSegment(start, stop, rate);
}

STDMETHODIMP CAudioSwitcherFilter::Enable(long index, DWORD flags) { return CStreamSwitcherFilter::Enable(index, flags); }

// A format without a mask still succeeds, with 0 in *mask; a missing or unconnected input gives
// E_UNEXPECTED.
STDMETHODIMP CAudioSwitcherFilter::GetInputChannelMask(DWORD* mask) {
  CheckPointer(mask, E_POINTER);
  *mask = 0;
  CStreamSwitcherInputPin* pin = GetSelectedInput();
  if (!pin || !pin->IsConnected()) return E_UNEXPECTED;
  CMediaType mt = pin->CurrentMediaType();
  const WAVEFORMATEX* wfe = WaveFormat(mt);
  if (wfe && wfe->wFormatTag == WAVE_FORMAT_EXTENSIBLE && mt.cbFormat >= sizeof(WAVEFORMATEXTENSIBLE))
    *mask = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wfe)->dwChannelMask;
  return S_OK;
}

STDMETHODIMP CAudioSwitcherFilter::GetSpeakerMatrix(bool* custom, DWORD matrix[kMaxSpeakers][kMaxSpeakers]) {
  CAutoLock lock(&m_csSettings);
  if (custom) *custom = m_settings.custom;
  if (matrix) std::memcpy(matrix, m_matrix, sizeof m_matrix);
  return S_OK;
}

STDMETHODIMP CAudioSwitcherFilter::SetSpeakerMatrix(bool custom, const DWORD matrix[kMaxSpeakers][kMaxSpeakers]) {
  CheckPointer(matrix, E_POINTER);
  {
    CAutoLock lock(&m_csSettings);
    // While stopped, even an equal matrix is applied again. The lock is not held across
    // ChangeWhilePaused, because a sample in TransformSample needs it to finish.
    if (!IsStopped() && custom == m_settings.custom && std::memcmp(matrix, m_matrix, sizeof m_matrix) == 0) return S_OK;
  }
  // No sample is in flight while the matrix changes: the input is deselected around it.
  return ChangeWhilePaused([&] {
    CStreamSwitcherInputPin* selected = GetSelectedInput();
    SwitchToInput(nullptr);
    {
      CAutoLock lock(&m_csSettings);
      m_settings.custom = custom;
      std::memcpy(m_matrix, matrix, sizeof m_matrix);
    }
    SwitchToInput(selected);
  });
}

STDMETHODIMP_(int) CAudioSwitcherFilter::GetInputChannelCount() {
  CStreamSwitcherInputPin* pin = GetSelectedInput();
  if (!pin) return 0;
  CMediaType mt = pin->CurrentMediaType();
  const WAVEFORMATEX* wfe = WaveFormat(mt);
  return wfe ? wfe->nChannels : 0;
}

STDMETHODIMP_(bool) CAudioSwitcherFilter::GetResampleTo44100() { return CurrentSettings().resample; }

STDMETHODIMP CAudioSwitcherFilter::SetResampleTo44100(bool resample) {
  if (CurrentSettings().resample == resample) return S_OK;
  // The rate is part of the output type, so the change is made while paused, unlike the offset and
  // level settings, which the next sample simply picks up.
  return ChangeWhilePaused([&] {
    CAutoLock lock(&m_csSettings);
    m_settings.resample = resample;
  });
}

STDMETHODIMP_(REFERENCE_TIME) CAudioSwitcherFilter::GetTimeOffset() { return CurrentSettings().offset; }

STDMETHODIMP CAudioSwitcherFilter::SetTimeOffset(REFERENCE_TIME offset) {
  CAutoLock lock(&m_csSettings);
  m_settings.offset = offset;
  return S_OK;
}

STDMETHODIMP CAudioSwitcherFilter::GetLevelSettings(bool* normalize, bool* recover, float* boost) {
  Settings s = CurrentSettings();
  if (normalize) *normalize = s.normalize;
  if (recover) *recover = s.recover;
  if (boost) *boost = s.boost;
  return S_OK;
}

STDMETHODIMP CAudioSwitcherFilter::SetLevelSettings(bool normalize, bool recover, float boost) {
  CAutoLock lock(&m_csSettings);
  m_settings.normalize = normalize;
  m_settings.recover = recover;
  m_settings.boost = boost;
  return S_OK;
}

// Walks back from the newest block to one that starts at or before `time`. With blocks from 300 to
// 400 and 400 to 500, time 350 skips the newer and takes the older, while 600 takes the newer.
STDMETHODIMP CAudioSwitcherFilter::GetSampleBlock(float* values, int count, REFERENCE_TIME time) {
  CAutoLock lock(&m_csCapture);
  if (!m_capture) return S_FALSE;
  if (!values || count < 0) return E_POINTER;
  count = std::min(count, kCaptureValues);
  int index = m_writeIndex;
  for (int visited = 0; visited < kCaptureBlocks - 1; ++visited) {
    index = index == 0 ? kCaptureBlocks - 1 : index - 1;
    CaptureBlock& b = m_ring[size_t(index)];
    // Cleared blocks have times of 0, and behind one there is nothing older to find.
    if (b.start <= 0 || b.stop <= 0) return S_FALSE;
    if (b.stop < time || b.start <= time) {
      if (!b.ready) ComputeSpectrum(b);
      std::memcpy(values, b.values, sizeof(float) * size_t(count));
      return S_OK;
    }
  }
  return S_FALSE;
}

STDMETHODIMP CAudioSwitcherFilter::EnableSampleCapture(bool enable) {
  CAutoLock lock(&m_csCapture);
  if (enable != m_capture) {
    m_capture = enable;
    ClearCapture();
  }
  return S_OK;
}
