// The audio kit's decoding graph behind a lock, presented as the kit's filter
// and as the two settings interfaces. The window thread changes settings
// while the streaming thread decodes: every change and every processing
// call takes the lock.
#pragma once

#include <dshow_base.h>

#include <atomic>

#include <audio/dvd_graph.h>
#include <filters/audio_decoder/audio_decoder_interfaces.h>

// Settings calls and decoding calls meet here: both work on one audio::DvdGraph, and the lock
// keeps a setting from changing halfway through a processing call. On the streaming side the owner
// sets an input format, passes in a chunk with process, then takes results with get_chunk until
// that returns false. On the settings side, callers reach IDecoder and IAudioProcessor through the
// owner's QueryInterface. The object has no lifetime of its own: references taken on it are
// counted on the owner, which holds it as a member.
class COMDecoder : public audio::Filter, public IDecoder, public IAudioProcessor {
 public:
  // QueryInterface and the reference counts go to the owner.
  explicit COMDecoder(IUnknown* owner);

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_owner->QueryInterface(riid, ppv); }
  // A caller that holds an IDecoder or IAudioProcessor pointer thereby keeps the whole owner
  // alive, not just this part of it.
  STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }

  // The kit's filter.
  void reset() override;
  // Answers whether a format would be accepted without switching to it; the filter asks this while
  // media types are still being negotiated.
  bool query_input(const SpeakerFormat& spk) const override;
  bool set_input(const SpeakerFormat& spk) override;
  SpeakerFormat get_input() const override;
  // The lock covers one call, not the sequence of process and the get_chunk calls after it, so a
  // setting can change between two chunks made from the same input.
  bool process(const audio::Chunk& chunk) override;
  SpeakerFormat get_output() const override;
  bool is_empty() const override;
  // False means that nothing is left to hand out, which is what ends the filter's loop after
  // process.
  bool get_chunk(audio::Chunk& chunk) override;
  // The sink could not take S/PDIF.
  void refuse_spdif();

  // IDecoder
  STDMETHODIMP GetInputFormat(SpeakerFormat* spk) override;
  STDMETHODIMP GetOutputFormat(SpeakerFormat* spk) override;
  STDMETHODIMP GetUserFormat(SpeakerFormat* spk) override;
  // The filter builds its list of output types from this format, so it has to be set before the
  // output pin connects to shape that connection. A mask or rate of 0 is filled in there with
  // stereo and the input's rate. A compressed format such as FORMAT_AC3 is refused with E_FAIL.
  STDMETHODIMP SetUserFormat(SpeakerFormat spk) override;
  STDMETHODIMP GetInputFormats(int* formats) override;
  STDMETHODIMP SetInputFormats(int formats) override;
  STDMETHODIMP GetQuerySpdif(bool* value) override;
  STDMETHODIMP SetQuerySpdif(bool value) override;
  STDMETHODIMP GetUseSpdif(bool* value) override;
  // Turning this on puts two S/PDIF types ahead of the PCM ones in the filter's output list; the
  // PCM types stay available behind them.
  STDMETHODIMP SetUseSpdif(bool value) override;
  STDMETHODIMP GetSpdifPassthrough(int* mask) override;
  STDMETHODIMP SetSpdifPassthrough(int mask) override;
  STDMETHODIMP GetSpdifAsPcm(bool* value) override;
  STDMETHODIMP SetSpdifAsPcm(bool value) override;
  STDMETHODIMP GetUseAc3Encoder(bool* value) override;
  STDMETHODIMP SetUseAc3Encoder(bool value) override;
  STDMETHODIMP GetKeepStereoPcm(bool* value) override;
  STDMETHODIMP SetKeepStereoPcm(bool value) override;
  STDMETHODIMP GetCheckSpdifRate(bool* value) override;
  STDMETHODIMP SetCheckSpdifRate(bool value) override;
  STDMETHODIMP GetAllow48k(bool* value) override;
  STDMETHODIMP SetAllow48k(bool value) override;
  STDMETHODIMP GetAllow44k(bool* value) override;
  STDMETHODIMP SetAllow44k(bool value) override;
  STDMETHODIMP GetAllow32k(bool* value) override;
  STDMETHODIMP SetAllow32k(bool value) override;
  STDMETHODIMP GetSpdifStatus(int* status) override;
  STDMETHODIMP GetSyncerValue1(double* value) override;
  STDMETHODIMP SetSyncerValue1(double value) override;
  STDMETHODIMP GetSyncerValue2(double* value) override;
  STDMETHODIMP SetSyncerValue2(double value) override;
  STDMETHODIMP GetSyncSmoothing(bool* value) override;
  STDMETHODIMP SetSyncSmoothing(bool value) override;
  STDMETHODIMP GetSyncThreshold(double* seconds) override;
  STDMETHODIMP SetSyncThreshold(double seconds) override;
  STDMETHODIMP GetSyncStatistics(double* timeMean, double* timeStdDev, double* correctionMean,
                                 double* correctionStdDev) override;
  STDMETHODIMP GetFrameCounts(int* frames, int* errors) override;
  STDMETHODIMP GetInfoText(char* text, int size) override;
  // Groups are reset independently. RESET_USER_FORMAT switches S/PDIF off but leaves the
  // passthrough mask and the master gain as they were; RESET_PROCESSOR brings a master gain of 2.0
  // back to 1.0. The filter's constructor passes RESET_ALL to reach its starting state.
  STDMETHODIMP ResetSettings(int groups) override;

  // IAudioProcessor
  STDMETHODIMP GetAutoGain(bool* value) override;
  STDMETHODIMP SetAutoGain(bool value) override;
  STDMETHODIMP GetNormalize(bool* value) override;
  STDMETHODIMP SetNormalize(bool value) override;
  STDMETHODIMP GetAttack(double* value) override;
  STDMETHODIMP SetAttack(double value) override;
  STDMETHODIMP GetRelease(double* value) override;
  STDMETHODIMP SetRelease(double value) override;
  STDMETHODIMP GetAutoMatrix(bool* value) override;
  STDMETHODIMP SetAutoMatrix(bool value) override;
  STDMETHODIMP GetNormalizeMatrix(bool* value) override;
  STDMETHODIMP SetNormalizeMatrix(bool value) override;
  STDMETHODIMP GetDeriveCenter(bool* value) override;
  STDMETHODIMP SetDeriveCenter(bool value) override;
  STDMETHODIMP GetDeriveSurround(bool* value) override;
  STDMETHODIMP SetDeriveSurround(bool value) override;
  STDMETHODIMP GetMasterGain(double* value) override;
  STDMETHODIMP SetMasterGain(double value) override;
  STDMETHODIMP GetCurrentGain(double* value) override;
  STDMETHODIMP GetCenterLevel(double* value) override;
  STDMETHODIMP SetCenterLevel(double value) override;
  STDMETHODIMP GetSurroundLevel(double* value) override;
  STDMETHODIMP SetSurroundLevel(double value) override;
  STDMETHODIMP GetLfeLevel(double* value) override;
  STDMETHODIMP SetLfeLevel(double value) override;
  STDMETHODIMP GetChannelGainsA(double gains[6]) override;
  STDMETHODIMP SetChannelGainsA(const double gains[6]) override;
  STDMETHODIMP GetChannelGainsB(double gains[6]) override;
  STDMETHODIMP SetChannelGainsB(const double gains[6]) override;
  STDMETHODIMP GetLevels(double time, double input[6], double output[6]) override;
  STDMETHODIMP GetMatrix(sample_matrix_t* matrix) override;
  STDMETHODIMP SetMatrix(const sample_matrix_t* matrix) override;
  STDMETHODIMP GetDrc(bool* value) override;
  STDMETHODIMP SetDrc(bool value) override;
  STDMETHODIMP GetDrcPower(double* value) override;
  STDMETHODIMP SetDrcPower(double value) override;
  STDMETHODIMP GetDrcLevel(double* value) override;
  STDMETHODIMP GetBassRedirect(bool* value) override;
  STDMETHODIMP SetBassRedirect(bool value) override;
  STDMETHODIMP GetBassRedirectValue(int* hz) override;
  STDMETHODIMP SetBassRedirectValue(int hz) override;
  STDMETHODIMP GetDelay(bool* value) override;
  STDMETHODIMP SetDelay(bool value) override;
  STDMETHODIMP GetDelayUnits(int* units) override;
  // Delays already stored are converted, not reinterpreted: 48 samples at 48 kHz read back as 1
  // once the unit is DELAY_MS.
  STDMETHODIMP SetDelayUnits(int units) override;
  STDMETHODIMP GetDelays(float delays[6]) override;
  STDMETHODIMP SetDelays(const float delays[6]) override;
  STDMETHODIMP GetState(AudioProcessorState* state, double time) override;
  STDMETHODIMP SetState(const AudioProcessorState* state) override;

  // The formats accepted after construction: PCM16 to PCM float, MPEG program stream, MPEG audio, AC3, DTS.
  static constexpr int kDefaultInputFormats = 30204;

 private:
  // Takes the lock and counts the call as busy for its length.
  class Busy {
   public:
    // The count goes up once the lock is held, so a thread still waiting for the lock is not
    // counted as busy.
    explicit Busy(COMDecoder* d) : m_d(d) {
      d->m_lock.Lock();
      ++d->m_busy;
    }
    ~Busy() {
      m_d->m_lock.Unlock();
      --m_d->m_busy;
    }

   private:
    COMDecoder* m_d;
  };
  // The setting to write is chosen by a pointer to member, which lets one body serve both bool and
  // int settings. T is deduced from both arguments, so the value must have exactly the field's
  // type.
  template <typename T>
  HRESULT SetSpdifField(T audio::SpdifSettings::*field, T value);
  void RecalcMatrix();

  IUnknown* m_owner;
  // Mutable so that const members such as get_input can take it too.
  mutable CCritSec m_lock;
  // Atomic because the end of a Busy scope lowers it after the lock has been given up.
  std::atomic<int> m_busy{0};
  std::atomic<int> m_formats{kDefaultInputFormats};
  // Declared last and so destroyed first, while the lock and the counters still exist.
  audio::DvdGraph m_graph;
};
