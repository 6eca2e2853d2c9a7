// The page "소리": the audio renderer, automatic channels, the normaliser and its amplification, the own
// AC3 decoder, dynamic range compression and the decoders' speaker layout. Apply stores them and pushes
// them into the audio switcher and the audio decoders of the open graph.
#pragma once

#include <atl.h>
#include <dshow_base.h>

#include <dialogs/options/option_page.h>
#include <filters/audio_decoder/audio_decoder_interfaces.h>
#include <filters/switcher/audio_switcher.h>

#include <vector>

class COptionSoundDlg : public COptionPage {
 public:
  // Keeps the audio interfaces of `graph` (none when null) until the page object is destroyed.
  explicit COptionSoundDlg(IFilterGraph* graph);
  void Apply() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  DECLARE_MESSAGE_MAP()

 private:
  CComPtr<IAudioSwitcherFilter> switcher_;
  CStringArray renderer_names_;
  std::vector<CComPtr<IAudioProcessor>> processors_;
  std::vector<CComPtr<IDecoder>> decoders_;
  int auto_channels_ = 0;
  int drc_ = 0;
  double drc_level_ = 0;
  int drc_position_ = 0;
  int normalize_ = 0;
  int boost_ = 0;
  int internal_ac3_ = 1;
};

// The speaker row's layout for the decoders; rows outside the table give stereo. Row 15 is S/PDIF.
struct SpeakerRow {
  const wchar_t* text;
  int mask;
  int relation;
};
constexpr int kSpeakerRowCount = 16;
constexpr int kSpdifRow = 15;
const SpeakerRow& SpeakerRowAt(int row);
// The DRC level in decibels of a slider position (the scale is inverted, 0.2 dB a step) and back.
double DrcLevelOfPosition(int position);
int DrcPositionOfLevel(double level);
