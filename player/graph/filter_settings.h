// The player's picture and AC-3 settings given to each filter the connection engine inserts, through
// interfaces known only by their IIDs and method slots.
#pragma once

#include <afx.h>
#include <dshow_base.h>
#include <d3d9.h>
#include <vmr9.h>

class COrvalonPlayerAppSettings;

// The overlay mixer's pin interface (its header is not among the system headers here); only the
// aspect-ratio mode is used.
struct IMixerPinConfigLike : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetRelativePosition(DWORD, DWORD, DWORD, DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRelativePosition(DWORD*, DWORD*, DWORD*, DWORD*) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetZOrder(DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetZOrder(DWORD*) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetColorKey(void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetColorKey(void*, DWORD*) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBlendingParameter(DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBlendingParameter(DWORD*) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAspectRatioMode(int mode) = 0;
};
__CRT_UUID_DECL(IMixerPinConfigLike, 0x593CDDE1, 0x0759, 0x11D1, 0x9E, 0x69, 0x00, 0xC0, 0x4F, 0xD7, 0xC1, 0x5B)

// Clamps the picture settings in place, then configures the filter when it answers the outside video
// decoder's parameter interface or the AC-3 filter's processor and decoder interfaces.
void ApplyFilterSettings(COrvalonPlayerAppSettings& settings, IBaseFilter* filter);

// The interfaces the settings reach, by IID.
extern const IID IID_OutsideDecoderParameters;
extern const IID IID_AudioProcessorSlots;
extern const IID IID_DecoderSlots;

// The output speaker record of the AC-3 filter's decoder interface.
struct SpeakerRecord {
  int32_t format;
  int32_t mask;
  int32_t rate;
  int32_t relation;
  double level;
};
// Channel mask and relation for an `ac3sc` value other than 16.
void SpeakerLayoutFor(int ac3sc, int32_t& mask, int32_t& relation);
