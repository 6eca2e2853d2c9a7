/*
 * Puts one decoding graph, m_graph, behind two sets of callers. The streaming side feeds chunks in
 * through process and takes results out through get_chunk, while settings code reads and writes
 * the same graph through COM getters and setters. Calls that change the graph open a Busy scope
 * and calls that only read it hold m_lock. The mask of accepted input formats, m_formats, lives
 * outside the graph as an atomic. Setters that feed the mixing matrix have it recalculated at
 * once, and ResetSettings edits a snapshot of the processor state and writes it back in one go.
 */
#include <filters/audio_decoder/com_decoder.h>

#include <cstring>
#include <string>

#include "line_breaks.h"

using audio::SpdifSettings;

COMDecoder::COMDecoder(IUnknown* owner) : m_owner(owner) {}

// ---- the kit's filter

void COMDecoder::reset() {
  // The reset goes through a Busy scope like other changes, because settings calls can reach the
  // graph while the stream runs.
  Busy busy(this);
  m_graph.reset();
}

bool COMDecoder::query_input(const SpeakerFormat& spk) const {
  // The range test has to come before the shift, since shifting by a negative or too large count
  // is undefined. The mask is atomic, so a format that is switched off is refused without waiting
  // for the lock.
  if (spk.format < 0 || spk.format >= audio::FORMAT_COUNT || !(m_formats & (1 << spk.format))) return false;
  CAutoLock lock(&m_lock);
  return m_graph.query_input(spk);
}

bool COMDecoder::set_input(const SpeakerFormat& spk) {
  Busy busy(this);
  return m_graph.set_input(spk);
}

SpeakerFormat COMDecoder::get_input() const {
  CAutoLock lock(&m_lock);
  return m_graph.get_input();
}

bool COMDecoder::process(const audio::Chunk& chunk) {
  Busy busy(this);
  return m_graph.process(chunk);
}

SpeakerFormat COMDecoder::get_output() const {
  CAutoLock lock(&m_lock);
  return m_graph.get_output();
}

bool COMDecoder::is_empty() const {
  CAutoLock lock(&m_lock);
  return m_graph.is_empty();
}

bool COMDecoder::get_chunk(audio::Chunk& chunk) {
  // It reads like a getter but is not const, so it opens a Busy scope where the const queries hold
  // only the lock.
  Busy busy(this);
  return m_graph.get_chunk(chunk);
}

// DShowSink::Process calls this when the connected pin takes no S/PDIF, so it runs in the middle
// of handing out a chunk.
void COMDecoder::refuse_spdif() {
  Busy busy(this);
  m_graph.refuse_spdif();
}

// ---- IDecoder
// Getters take the lock as well: the streaming thread rewrites these fields
// while it decodes, and a torn read would show a format that never existed.

#define GETTER(name, type, expr)          \
  STDMETHODIMP COMDecoder::name(type* v) { \
    if (v) {                              \
      CAutoLock lock(&m_lock);            \
      *v = (expr);                        \
    }                                     \
    return S_OK;                          \
  }

// In each of these getters a null pointer is accepted: nothing is written and the result is still
// S_OK. The expression is evaluated inside the lock, so a structure such as SpeakerFormat is
// copied whole.
GETTER(GetInputFormat, SpeakerFormat, m_graph.get_input())
GETTER(GetOutputFormat, SpeakerFormat, m_graph.get_output())
GETTER(GetUserFormat, SpeakerFormat, m_graph.get_user())
GETTER(GetInputFormats, int, m_formats.load())
GETTER(GetQuerySpdif, bool, m_graph.spdif().query_sink)
GETTER(GetUseSpdif, bool, m_graph.spdif().use_spdif)
GETTER(GetSpdifPassthrough, int, m_graph.spdif().passthrough)
GETTER(GetSpdifAsPcm, bool, m_graph.spdif().as_pcm)
GETTER(GetUseAc3Encoder, bool, m_graph.spdif().use_encoder)
GETTER(GetKeepStereoPcm, bool, m_graph.spdif().keep_stereo_pcm)
GETTER(GetCheckSpdifRate, bool, m_graph.spdif().check_rate)
GETTER(GetAllow48k, bool, m_graph.spdif().allow_48)
GETTER(GetAllow44k, bool, m_graph.spdif().allow_44)
GETTER(GetAllow32k, bool, m_graph.spdif().allow_32)
GETTER(GetSpdifStatus, int, m_graph.spdif_status())
GETTER(GetSyncerValue1, double, m_graph.syncer.value1)
GETTER(GetSyncerValue2, double, m_graph.syncer.value2)
GETTER(GetSyncSmoothing, bool, m_graph.syncer.smoothing)
GETTER(GetSyncThreshold, double, m_graph.syncer.threshold)

STDMETHODIMP COMDecoder::SetUserFormat(SpeakerFormat spk) {
  Busy busy(this);
  // Setting the format already in use leaves the graph alone, so a settings page can write back
  // unchanged values without calling set_user again.
  if (spk == m_graph.get_user()) return S_OK;
  return m_graph.set_user(spk) ? S_OK : E_FAIL;
}

STDMETHODIMP COMDecoder::SetInputFormats(int formats) {
  // No Busy scope is needed for a single atomic store. The graph is not told, so the new mask
  // counts from the next query_input on.
  m_formats = formats;
  return S_OK;
}

// Changes one S/PDIF setting, named by a pointer to member, so that bool and int fields share one
// body. T is deduced from both arguments, so the value must have exactly the field's type.
template <typename T>
HRESULT COMDecoder::SetSpdifField(T SpdifSettings::*field, T value) {
  Busy busy(this);
  // The graph takes the settings only as a whole, so the current ones are copied, one field is
  // replaced and all are handed back. Reading and writing stay in the same Busy scope, or a change
  // made in between would be overwritten.
  SpdifSettings settings = m_graph.spdif();
  settings.*field = value;
  m_graph.set_spdif(settings);
  return S_OK;
}

STDMETHODIMP COMDecoder::SetQuerySpdif(bool v) { return SetSpdifField(&SpdifSettings::query_sink, v); }
STDMETHODIMP COMDecoder::SetUseSpdif(bool v) { return SetSpdifField(&SpdifSettings::use_spdif, v); }
STDMETHODIMP COMDecoder::SetSpdifPassthrough(int v) { return SetSpdifField(&SpdifSettings::passthrough, v); }
STDMETHODIMP COMDecoder::SetSpdifAsPcm(bool v) { return SetSpdifField(&SpdifSettings::as_pcm, v); }
STDMETHODIMP COMDecoder::SetUseAc3Encoder(bool v) { return SetSpdifField(&SpdifSettings::use_encoder, v); }
STDMETHODIMP COMDecoder::SetKeepStereoPcm(bool v) { return SetSpdifField(&SpdifSettings::keep_stereo_pcm, v); }
STDMETHODIMP COMDecoder::SetCheckSpdifRate(bool v) { return SetSpdifField(&SpdifSettings::check_rate, v); }
STDMETHODIMP COMDecoder::SetAllow48k(bool v) { return SetSpdifField(&SpdifSettings::allow_48, v); }
STDMETHODIMP COMDecoder::SetAllow44k(bool v) { return SetSpdifField(&SpdifSettings::allow_44, v); }
STDMETHODIMP COMDecoder::SetAllow32k(bool v) { return SetSpdifField(&SpdifSettings::allow_32, v); }

// The four syncer setters write straight into the graph's syncer; unlike the S/PDIF settings, they
// pass through no settings copy.
STDMETHODIMP COMDecoder::SetSyncerValue1(double v) {
  Busy busy(this);
  m_graph.syncer.value1 = v;
  return S_OK;
}
STDMETHODIMP COMDecoder::SetSyncerValue2(double v) {
  Busy busy(this);
  m_graph.syncer.value2 = v;
  return S_OK;
}
STDMETHODIMP COMDecoder::SetSyncSmoothing(bool v) {
  Busy busy(this);
  m_graph.syncer.smoothing = v;
  return S_OK;
}
STDMETHODIMP COMDecoder::SetSyncThreshold(double v) {
  Busy busy(this);
  m_graph.syncer.threshold = v;
  return S_OK;
}

STDMETHODIMP COMDecoder::GetSyncStatistics(double* timeMean, double* timeStdDev, double* correctionMean,
                                           double* correctionStdDev) {
  // One lock covers all four figures, so they describe the same moment.
  CAutoLock lock(&m_lock);
  m_graph.syncer.Statistics(timeMean, timeStdDev, correctionMean, correctionStdDev);
  return S_OK;
}

STDMETHODIMP COMDecoder::GetFrameCounts(int* frames, int* errors) {
  CAutoLock lock(&m_lock);
  m_graph.frame_counts(frames, errors);
  return S_OK;
}

STDMETHODIMP COMDecoder::GetInfoText(char* text, int size) {
  // Without a usable buffer there is nothing to write, and the call still counts as a success.
  if (!text || size <= 0) return S_OK;
  std::string info;
  {
    // The text is copied to a local string under the lock, and the line-break conversion runs
    // after the lock is released, so formatting does not hold up decoding.
    CAutoLock lock(&m_lock);
    info = m_graph.info_text();
  }
  CopyWithLineBreaks(info.c_str(), text, size);
  return S_OK;
}

// Puts the chosen groups of settings back to defaults. Bits that are not set leave their part as
// the snapshot found it, so one call can reset the delays and keep the gains.
STDMETHODIMP COMDecoder::ResetSettings(int groups) {
  Busy busy(this);
  AudioProcessorState state;
  // The full state is read first because SetState below writes all of it; fields of groups that
  // were not chosen must carry their current values.
  m_graph.proc.GetState(state, 0);
  // This group acts on the graph directly and not through the snapshot.
  if (groups & RESET_USER_FORMAT) {
    SpeakerFormat user;
    user.format = audio::FORMAT_PCM16;
    user.mask = audio::MODE_STEREO;
    // The sample rate is kept, so only the sample type, the channels and the level return to
    // defaults.
    user.sample_rate = m_graph.get_user().sample_rate;
    // Full scale for 16-bit samples, matching FORMAT_PCM16 above.
    user.level = 32767.0;
    m_graph.set_user(user);
    SpdifSettings s = m_graph.spdif();
    s.use_spdif = false;
    m_graph.set_spdif(s);
  }
  // Automatic gain and automatic matrix come on, DRC and bass redirection go off, and the levels
  // return to 1.0, which leaves a signal unscaled.
  if (groups & RESET_PROCESSOR) {
    state.auto_gain = true;
    state.normalize = false;
    state.attack = 100.0;
    state.release = 50.0;
    state.auto_matrix = true;
    state.normalize_matrix = state.expand_stereo = state.voice_control = true;
    state.master = 1.0;
    state.clev = state.slev = state.lfelev = 1.0;
    state.drc = false;
    state.drc_power = 0;
    state.bass_redir = false;
    state.bass_freq = 0;
  }
  // Both gain sets return to 1.0 for all six channels.
  if (groups & RESET_CHANNEL_GAINS)
    for (int i = 0; i < 6; ++i) state.input_gains[i] = state.output_gains[i] = 1.0;
  if (groups & RESET_DELAYS) {
    state.delay = false;
    state.delay_units = 0;
    for (float& d : state.delays) d = 0;
  }
  // After clearing, only left to left and right to right remain at 1.0, so these two channels pass
  // unchanged and the others are silent in this matrix.
  if (groups & RESET_MATRIX) {
    std::memset(state.matrix, 0, sizeof state.matrix);
    state.matrix[audio::CH_L][audio::CH_L] = 1.0;
    state.matrix[audio::CH_R][audio::CH_R] = 1.0;
  }
  // One write applies the groups edited in the snapshot together, so no chunk is processed with
  // half of them reset.
  m_graph.proc.SetState(state);
  if (groups & RESET_SPDIF) {
    m_formats = kDefaultInputFormats;
    m_graph.set_spdif(m_graph.spdif());
  }
  return S_OK;
}

// ---- IAudioProcessor

GETTER(GetAutoGain, bool, m_graph.proc.agc.auto_gain)
GETTER(GetNormalize, bool, m_graph.proc.agc.normalize)
GETTER(GetAttack, double, m_graph.proc.agc.attack)
GETTER(GetRelease, double, m_graph.proc.agc.release)
GETTER(GetAutoMatrix, bool, m_graph.proc.mixer.auto_matrix)
GETTER(GetNormalizeMatrix, bool, m_graph.proc.mixer.normalize_matrix)
GETTER(GetDeriveCenter, bool, m_graph.proc.mixer.expand_stereo)
GETTER(GetDeriveSurround, bool, m_graph.proc.mixer.voice_control)
GETTER(GetMasterGain, double, m_graph.proc.mixer.master)
GETTER(GetCurrentGain, double, m_graph.proc.agc.gain * m_graph.proc.mixer.master)
GETTER(GetCenterLevel, double, m_graph.proc.mixer.clev)
GETTER(GetSurroundLevel, double, m_graph.proc.mixer.slev)
GETTER(GetLfeLevel, double, m_graph.proc.mixer.lfelev)
GETTER(GetDrc, bool, m_graph.proc.agc.drc)
GETTER(GetDrcPower, double, m_graph.proc.agc.drc_power)
GETTER(GetDrcLevel, double, m_graph.proc.agc.drc_level)
GETTER(GetBassRedirect, bool, m_graph.proc.bass.enabled)
GETTER(GetBassRedirectValue, int, m_graph.proc.bass.freq)
GETTER(GetDelay, bool, m_graph.proc.delay.enabled)
GETTER(GetDelayUnits, int, m_graph.proc.delay.units)
#undef GETTER

void COMDecoder::RecalcMatrix() {
  // A matrix the user entered by hand must survive changes of the levels, so it is recalculated
  // only in automatic mode.
  if (m_graph.proc.mixer.auto_matrix) m_graph.proc.mixer.CalcMatrix();
}

// The field is assigned before the follow-up step runs, so RecalcMatrix sees the new value. An
// empty last argument leaves just an empty statement.
#define SETTER(name, type, field, after) \
  STDMETHODIMP COMDecoder::name(type v) { \
    Busy busy(this);                     \
    field = v;                           \
    after;                               \
    return S_OK;                         \
  }

// Switching the automatic matrix on calculates it at once; switching it off keeps the last
// calculated one in place. SetMasterGain returns the automatic gain to 1.0 as its follow-up step.
SETTER(SetAutoGain, bool, m_graph.proc.agc.auto_gain, )
SETTER(SetNormalize, bool, m_graph.proc.agc.normalize, )
SETTER(SetAttack, double, m_graph.proc.agc.attack, )
SETTER(SetRelease, double, m_graph.proc.agc.release, )
SETTER(SetAutoMatrix, bool, m_graph.proc.mixer.auto_matrix, RecalcMatrix())
SETTER(SetNormalizeMatrix, bool, m_graph.proc.mixer.normalize_matrix, RecalcMatrix())
SETTER(SetDeriveCenter, bool, m_graph.proc.mixer.expand_stereo, RecalcMatrix())
SETTER(SetDeriveSurround, bool, m_graph.proc.mixer.voice_control, RecalcMatrix())
SETTER(SetMasterGain, double, m_graph.proc.mixer.master, m_graph.proc.agc.gain = 1.0)
SETTER(SetCenterLevel, double, m_graph.proc.mixer.clev, RecalcMatrix())
SETTER(SetSurroundLevel, double, m_graph.proc.mixer.slev, RecalcMatrix())
SETTER(SetLfeLevel, double, m_graph.proc.mixer.lfelev, RecalcMatrix())
SETTER(SetDrc, bool, m_graph.proc.agc.drc, )
SETTER(SetDrcPower, double, m_graph.proc.agc.drc_power, )
SETTER(SetDelay, bool, m_graph.proc.delay.enabled, )
#undef SETTER

STDMETHODIMP COMDecoder::GetChannelGainsA(double gains[6]) {
  if (gains) {
    CAutoLock lock(&m_lock);
    // The size is spelled out because an array parameter is really a pointer, and sizeof gains
    // would give the pointer's size.
    std::memcpy(gains, m_graph.proc.mixer.input_gains, sizeof(double) * 6);
  }
  return S_OK;
}
STDMETHODIMP COMDecoder::SetChannelGainsA(const double gains[6]) {
  // Array setters report a null pointer as an error, unlike the getters, because there is no value
  // to apply.
  if (!gains) return E_POINTER;
  Busy busy(this);
  std::memcpy(m_graph.proc.mixer.input_gains, gains, sizeof(double) * 6);
  return S_OK;
}
STDMETHODIMP COMDecoder::GetChannelGainsB(double gains[6]) {
  if (gains) {
    CAutoLock lock(&m_lock);
    std::memcpy(gains, m_graph.proc.mixer.output_gains, sizeof(double) * 6);
  }
  return S_OK;
}
STDMETHODIMP COMDecoder::SetChannelGainsB(const double gains[6]) {
  if (!gains) return E_POINTER;
  Busy busy(this);
  std::memcpy(m_graph.proc.mixer.output_gains, gains, sizeof(double) * 6);
  return S_OK;
}

STDMETHODIMP COMDecoder::GetLevels(double time, double input[6], double output[6]) {
  // Both level sets are read under one lock for the same time. Either pointer may be null when
  // only one side is wanted.
  CAutoLock lock(&m_lock);
  if (input) m_graph.proc.in_levels.Get(time, input);
  if (output) m_graph.proc.out_levels.Get(time, output);
  return S_OK;
}

STDMETHODIMP COMDecoder::GetMatrix(sample_matrix_t* matrix) {
  if (matrix) {
    CAutoLock lock(&m_lock);
    std::memcpy(matrix, m_graph.proc.mixer.matrix, sizeof(sample_matrix_t));
  }
  return S_OK;
}

STDMETHODIMP COMDecoder::SetMatrix(const sample_matrix_t* matrix) {
  if (!matrix) return E_POINTER;
  Busy busy(this);
  // In automatic mode the caller's matrix is ignored and the result is still S_OK, so the mode has
  // to be switched off first.
  if (!m_graph.proc.mixer.auto_matrix) std::memcpy(m_graph.proc.mixer.matrix, matrix, sizeof(sample_matrix_t));
  return S_OK;
}

STDMETHODIMP COMDecoder::SetBassRedirect(bool v) {
  Busy busy(this);
  // The bass stage is reset only on the change from off to on, before it is enabled. Setting it on
  // again while it runs does not disturb it.
  if (v && !m_graph.proc.bass.enabled) m_graph.proc.bass.Reset();
  m_graph.proc.bass.enabled = v;
  return S_OK;
}

STDMETHODIMP COMDecoder::SetBassRedirectValue(int hz) {
  Busy busy(this);
  // The stage is given the output sample rate along with the frequency, taken at the time of this
  // call.
  m_graph.proc.bass.SetFreq(hz, m_graph.get_output().sample_rate);
  return S_OK;
}

STDMETHODIMP COMDecoder::SetDelayUnits(int units) {
  Busy busy(this);
  // Like the bass frequency, the unit is passed with the current output sample rate.
  m_graph.proc.delay.SetUnits(units, m_graph.get_output().sample_rate);
  return S_OK;
}

STDMETHODIMP COMDecoder::GetDelays(float delays[6]) {
  if (delays) {
    CAutoLock lock(&m_lock);
    std::memcpy(delays, m_graph.proc.delay.delays, sizeof(float) * 6);
  }
  return S_OK;
}

STDMETHODIMP COMDecoder::SetDelays(const float delays[6]) {
  if (!delays) return E_POINTER;
  Busy busy(this);
  std::memcpy(m_graph.proc.delay.delays, delays, sizeof(float) * 6);
  return S_OK;
}

STDMETHODIMP COMDecoder::GetState(AudioProcessorState* state, double time) {
  if (state) {
    CAutoLock lock(&m_lock);
    m_graph.proc.GetState(*state, time);
  }
  return S_OK;
}

STDMETHODIMP COMDecoder::SetState(const AudioProcessorState* state) {
  if (!state) return E_POINTER;
  Busy busy(this);
  // Replaces the processor state as a whole; a caller that wants to change one field should start
  // from GetState.
  m_graph.proc.SetState(*state);
  return S_OK;
}
