// The settings interfaces of the audio decoder filter, which the sound
// options page finds on any filter of the graph.
#pragma once

#include <dshow_base.h>

#include <audio/audio_processor.h>
#include <audio/speaker_format.h>

using audio::AudioProcessorState;
using audio::SpeakerFormat;
using audio::sample_matrix_t;

// {D5416A36-8F28-433D-9644-563855B33C5A}
inline constexpr IID IID_IOrvaAC3Filter = {0xD5416A36, 0x8F28, 0x433D, {0x96, 0x44, 0x56, 0x38, 0x55, 0xB3, 0x3C, 0x5A}};
// {C8986AAD-69E9-4907-A768-483C213B8C8B}
inline constexpr IID IID_IDecoder = {0xC8986AAD, 0x69E9, 0x4907, {0xA7, 0x68, 0x48, 0x3C, 0x21, 0x3B, 0x8C, 0x8B}};
// {6E9468C8-D978-47CE-BD02-7DC4EF0F27F1}
inline constexpr IID IID_IAudioProcessor = {
    0x6E9468C8, 0xD978, 0x47CE, {0xBD, 0x02, 0x7D, 0xC4, 0xEF, 0x0F, 0x27, 0xF1}};

// The order of methods is the vtable layout that callers are compiled against. Here and in the two
// interfaces below, inserting, moving or retyping a method breaks existing callers that ask for
// the same IID.
struct IOrvaAC3Filter : public IUnknown {
  STDMETHOD(GetPlaybackTime)(double* seconds) = 0;
  STDMETHOD(GetCpuUsage)(double* usage) = 0;
  STDMETHOD(GetBuildInfo)(char* text, int size) = 0;
};

// Spdif passthrough bits.
enum { SPDIF_PASSTHROUGH_MPA = 0x1000, SPDIF_PASSTHROUGH_AC3 = 0x2000, SPDIF_PASSTHROUGH_DTS = 0x4000 };

// Values cross as C++ bool, which is one byte, and not as the four-byte BOOL, so callers must pass
// a pointer to a real bool.
struct IDecoder : public IUnknown {
  STDMETHOD(GetInputFormat)(SpeakerFormat* spk) = 0;
  STDMETHOD(GetOutputFormat)(SpeakerFormat* spk) = 0;
  STDMETHOD(GetUserFormat)(SpeakerFormat* spk) = 0;
  // COMDecoder answers E_FAIL when the graph turns the format down.
  STDMETHOD(SetUserFormat)(SpeakerFormat spk) = 0;
  STDMETHOD(GetInputFormats)(int* formats) = 0;
  // Bit n admits format number n: a mask of 6 admits formats 1 and 2 and refuses the others.
  STDMETHOD(SetInputFormats)(int formats) = 0;
  STDMETHOD(GetQuerySpdif)(bool* value) = 0;
  STDMETHOD(SetQuerySpdif)(bool value) = 0;
  STDMETHOD(GetUseSpdif)(bool* value) = 0;
  STDMETHOD(SetUseSpdif)(bool value) = 0;
  STDMETHOD(GetSpdifPassthrough)(int* mask) = 0;
  // Takes the SPDIF_PASSTHROUGH bits combined: AC3 with DTS is 0x2000 + 0x4000 = 0x6000.
  STDMETHOD(SetSpdifPassthrough)(int mask) = 0;
  STDMETHOD(GetSpdifAsPcm)(bool* value) = 0;
  STDMETHOD(SetSpdifAsPcm)(bool value) = 0;
  STDMETHOD(GetUseAc3Encoder)(bool* value) = 0;
  STDMETHOD(SetUseAc3Encoder)(bool value) = 0;
  STDMETHOD(GetKeepStereoPcm)(bool* value) = 0;
  STDMETHOD(SetKeepStereoPcm)(bool value) = 0;
  STDMETHOD(GetCheckSpdifRate)(bool* value) = 0;
  STDMETHOD(SetCheckSpdifRate)(bool value) = 0;
  STDMETHOD(GetAllow48k)(bool* value) = 0;
  STDMETHOD(SetAllow48k)(bool value) = 0;
  STDMETHOD(GetAllow44k)(bool* value) = 0;
  STDMETHOD(SetAllow44k)(bool value) = 0;
  STDMETHOD(GetAllow32k)(bool* value) = 0;
  STDMETHOD(SetAllow32k)(bool value) = 0;
  STDMETHOD(GetSpdifStatus)(int* status) = 0;
  STDMETHOD(GetSyncerValue1)(double* value) = 0;
  STDMETHOD(SetSyncerValue1)(double value) = 0;
  STDMETHOD(GetSyncerValue2)(double* value) = 0;
  STDMETHOD(SetSyncerValue2)(double value) = 0;
  STDMETHOD(GetSyncSmoothing)(bool* value) = 0;
  STDMETHOD(SetSyncSmoothing)(bool value) = 0;
  STDMETHOD(GetSyncThreshold)(double* seconds) = 0;
  STDMETHOD(SetSyncThreshold)(double seconds) = 0;
  STDMETHOD(GetSyncStatistics)(double* timeMean, double* timeStdDev, double* correctionMean,
                               double* correctionStdDev) = 0;
  STDMETHOD(GetFrameCounts)(int* frames, int* errors) = 0;
  STDMETHOD(GetInfoText)(char* text, int size) = 0;
  // Takes the RESET bits below combined: matrix and delays together are 8 + 16 = 24.
  STDMETHOD(ResetSettings)(int groups) = 0;
};

// Groups of ResetSettings.
enum {
  // Also switches the use of S/PDIF off.
  RESET_USER_FORMAT = 1,
  // Covers gain control, mixer levels, DRC and bass; channel gains, matrix and delays have bits of
  // their own.
  RESET_PROCESSOR = 2,
  RESET_CHANNEL_GAINS = 4,
  RESET_MATRIX = 8,
  RESET_DELAYS = 16,
  RESET_SPDIF = 64,
  // Sets the seven lowest bits. ResetSettings tests only the named ones, so the unnamed 32 has no
  // effect there.
  RESET_ALL = 127,
};

// In COMDecoder these calls act on the live graph, so a change applies to audio processed after it
// and needs no restart.
struct IAudioProcessor : public IUnknown {
  STDMETHOD(GetAutoGain)(bool* value) = 0;
  STDMETHOD(SetAutoGain)(bool value) = 0;
  STDMETHOD(GetNormalize)(bool* value) = 0;
  STDMETHOD(SetNormalize)(bool value) = 0;
  STDMETHOD(GetAttack)(double* value) = 0;
  STDMETHOD(SetAttack)(double value) = 0;
  STDMETHOD(GetRelease)(double* value) = 0;
  STDMETHOD(SetRelease)(double value) = 0;
  STDMETHOD(GetAutoMatrix)(bool* value) = 0;
  // While this is on, the matrix follows the level and derive settings. Switching it off leaves
  // the last matrix as a starting point for manual changes.
  STDMETHOD(SetAutoMatrix)(bool value) = 0;
  STDMETHOD(GetNormalizeMatrix)(bool* value) = 0;
  STDMETHOD(SetNormalizeMatrix)(bool value) = 0;
  STDMETHOD(GetDeriveCenter)(bool* value) = 0;
  STDMETHOD(SetDeriveCenter)(bool value) = 0;
  STDMETHOD(GetDeriveSurround)(bool* value) = 0;
  STDMETHOD(SetDeriveSurround)(bool value) = 0;
  STDMETHOD(GetMasterGain)(double* value) = 0;
  STDMETHOD(SetMasterGain)(double value) = 0;
  // The automatic gain times the master gain: 0.5 and 2.0 give 1.0. Right after SetMasterGain it
  // equals the new master value, as the automatic part restarts at 1.0.
  STDMETHOD(GetCurrentGain)(double* value) = 0;
  STDMETHOD(GetCenterLevel)(double* value) = 0;
  STDMETHOD(SetCenterLevel)(double value) = 0;
  STDMETHOD(GetSurroundLevel)(double* value) = 0;
  STDMETHOD(SetSurroundLevel)(double value) = 0;
  STDMETHOD(GetLfeLevel)(double* value) = 0;
  STDMETHOD(SetLfeLevel)(double value) = 0;
  // Set A holds the mixer's input gains and set B its output gains, six values each.
  STDMETHOD(GetChannelGainsA)(double gains[6]) = 0;
  STDMETHOD(SetChannelGainsA)(const double gains[6]) = 0;
  STDMETHOD(GetChannelGainsB)(double gains[6]) = 0;
  STDMETHOD(SetChannelGainsB)(const double gains[6]) = 0;
  STDMETHOD(GetLevels)(double time, double input[6], double output[6]) = 0;
  STDMETHOD(GetMatrix)(sample_matrix_t* matrix) = 0;
  // Has an effect only after SetAutoMatrix(false); S_OK alone does not show that the matrix was
  // taken.
  STDMETHOD(SetMatrix)(const sample_matrix_t* matrix) = 0;
  STDMETHOD(GetDrc)(bool* value) = 0;
  STDMETHOD(SetDrc)(bool value) = 0;
  STDMETHOD(GetDrcPower)(double* value) = 0;
  STDMETHOD(SetDrcPower)(double value) = 0;
  STDMETHOD(GetDrcLevel)(double* value) = 0;
  STDMETHOD(GetBassRedirect)(bool* value) = 0;
  STDMETHOD(SetBassRedirect)(bool value) = 0;
  STDMETHOD(GetBassRedirectValue)(int* hz) = 0;
  STDMETHOD(SetBassRedirectValue)(int hz) = 0;
  STDMETHOD(GetDelay)(bool* value) = 0;
  STDMETHOD(SetDelay)(bool value) = 0;
  STDMETHOD(GetDelayUnits)(int* units) = 0;
  STDMETHOD(SetDelayUnits)(int units) = 0;
  STDMETHOD(GetDelays)(float delays[6]) = 0;
  STDMETHOD(SetDelays)(const float delays[6]) = 0;
  STDMETHOD(GetState)(AudioProcessorState* state, double time) = 0;
  STDMETHOD(SetState)(const AudioProcessorState* state) = 0;
};

// These let __uuidof find the IDs under MinGW. They repeat the IID constants above and must stay
// identical to them, or the two ways of asking for an interface would disagree.
__CRT_UUID_DECL(IOrvaAC3Filter, 0xD5416A36, 0x8F28, 0x433D, 0x96, 0x44, 0x56, 0x38, 0x55, 0xB3, 0x3C, 0x5A)
__CRT_UUID_DECL(IDecoder, 0xC8986AAD, 0x69E9, 0x4907, 0xA7, 0x68, 0x48, 0x3C, 0x21, 0x3B, 0x8C, 0x8B)
__CRT_UUID_DECL(IAudioProcessor, 0x6E9468C8, 0xD978, 0x47CE, 0xBD, 0x02, 0x7D, 0xC4, 0xEF, 0x0F, 0x27, 0xF1)
