/*
 * Edits the audio output settings and passes them to the filters of a running graph. The
 * constructor collects the audio processors, decoders and switcher from the graph, OnInitDialog
 * fills the controls from the settings, and Apply stores the controls before it updates the
 * collected filters. Without a graph the page still works, but Apply changes the settings only.
 * Renderer rows and renderer_names_ run in parallel, and a speaker row number is saved as it is.
 */
#include <dialogs/options/sound_page.h>

#include <app/combo_width.h>
#include <app/settings/player_settings.h>
#include <graph/filter_registry_lock.h>
#include <dialogs/options/page_controls.h>
#include <dsutil/ds_util.h>

#include <cwchar>

namespace {
constexpr UINT kTemplate = 143;
enum : int {
  kRenderer = 1021, kAutoChannels = 1028, kSpeakers = 1029, kDrc = 1030, kDrcLevel = 1121, kNormalize = 1032,
  kBoost = 11020, kInternalAc3 = 1123,
};
constexpr SpeakerRow kSpeakerLayouts[kSpeakerRowCount] = {
    {L"1/0 - 모노", 2, 0},           {L"2/0 - 스테레오", 5, 0},         {L"3/0 - 3 프론트", 7, 0},
    {L"2/1 - 서라운드", 13, 0},      {L"2/2 - QUADRO", 29, 0},          {L"3/2 - 5 채널", 31, 0},
    {L"1/0 + SW 1.1 모노", 34, 0},   {L"2/0 + SW 2.1 스테레오", 37, 0}, {L"3/0 + SW 3.1 프론트", 39, 0},
    {L"2/1 + SW 3.1 서라운드", 45, 0}, {L"3/1 + SW 4.1 서라운드", 47, 0}, {L"2/2 + SW 4.1 QUADRO", 61, 0},
    {L"3/2 + SW 5.1 채널", 63, 0},   {L"돌비 서라운드/ProLogic", 5, 1}, {L"돌비 ProLogic II", 5, 2},
    {L"S/PDIF 출력", 0, 0},
};
// {18C16B08-6497-420E-AD14-22D21C2CEAB7}
constexpr CLSID kAudioSwitcherClsid = {0x18C16B08, 0x6497, 0x420E, {0xAD, 0x14, 0x22, 0xD2, 0x1C, 0x2C, 0xEA, 0xB7}};

// Shows the friendly name followed by a number from the filter data in hex. The display name is
// used when the property bag cannot be opened.
CString RendererRowText(IMoniker* moniker, const CString& display_name) {
  CComPtr<IPropertyBag> bag;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))))
    return display_name;
  CString friendly;
  VARIANT value;
  ::VariantInit(&value);
  // The type is checked before the string is read, and the text is copied before the variant is
  // cleared.
  if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR) friendly = value.bstrVal;
  ::VariantClear(&value);
  CString text = friendly;
  // Eight bytes are required because the second 32-bit word, bytes 4 to 7, is read. A value of
  // 0x200000 adds "(00200000)" to the name.
  if (SUCCEEDED(bag->Read(L"FilterData", &value, nullptr)) && value.vt == (VT_ARRAY | VT_UI1) &&
      value.parray->rgsabound[0].cElements >= 8) {
    const DWORD merit = static_cast<const DWORD*>(value.parray->pvData)[1];
    text.Format(L"%s (%08x)", friendly.GetString(), merit);
  }
  ::VariantClear(&value);
  return text;
}
}  // namespace

// An invalid row gives row 1, stereo. So does kSpdifRow, because S/PDIF output is switched by a
// flag and has no speaker mask.
const SpeakerRow& SpeakerRowAt(int row) { return kSpeakerLayouts[row >= 0 && row < kSpdifRow ? row : 1]; }

// Position 0 is 0 dB, never "-0".
double DrcLevelOfPosition(int position) { return position == 0 ? 0.0 : position / -5.0; }

// The slider runs opposite to the level, five positions to one dB, and the cast cuts toward zero.
// A level of -2.5 gives position 12, which DrcLevelOfPosition reads back as -2.4.
int DrcPositionOfLevel(double level) { return static_cast<int>(level * -5); }

BEGIN_MESSAGE_MAP(COptionSoundDlg, COptionPage)
END_MESSAGE_MAP()

COptionSoundDlg::COptionSoundDlg(IFilterGraph* graph) : COptionPage(kTemplate) {
  if (!graph) return;
  CComPtr<IEnumFilters> filters;
  if (SUCCEEDED(graph->EnumFilters(&filters))) {
    // The smart pointer must be empty before its address is passed again, so the loop step
    // releases the previous filter.
    for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
      CComPtr<IAudioProcessor> processor;
      // A filter that offers both interfaces lands in both lists.
      if (SUCCEEDED(filter->QueryInterface(IID_IAudioProcessor, reinterpret_cast<void**>(&processor))))
        processors_.push_back(processor);
      CComPtr<IDecoder> decoder;
      if (SUCCEEDED(filter->QueryInterface(IID_IDecoder, reinterpret_cast<void**>(&decoder))))
        decoders_.push_back(decoder);
    }
  }
  if (IBaseFilter* found = FindFilterByClsid(kAudioSwitcherClsid, graph)) {
    found->QueryInterface(IID_IAudioSwitcherFilter, reinterpret_cast<void**>(&switcher_));
  }
}

void COptionSoundDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, kAutoChannels, auto_channels_);
  DDX_Check(dx, kDrc, drc_);
  DDX_Slider(dx, kDrcLevel, drc_position_);
  DDX_Check(dx, kNormalize, normalize_);
  DDX_Slider(dx, kBoost, boost_);
  DDX_Check(dx, kInternalAc3, internal_ac3_);
}

BOOL COptionSoundDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const COrvalonPlayerAppSettings& s = *CurrentAppSettings();
  auto_channels_ = s.AutoSpkGen;

  SendDlgItemMessage(kRenderer, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"시스템 기본 설정"));
  // Index 0 pairs the system default row with an empty name. Each later row adds one name, so the
  // rows have to keep the order in which they were added.
  renderer_names_.Add(L"");
  int selection = 0;
  // Lives until the method ends, so the device enumeration below runs under it.
  CFilterRegistryReadLock turn;
  CComPtr<ICreateDevEnum> devices;
  CComPtr<IEnumMoniker> monikers;
  // An empty category makes CreateClassEnumerator return S_FALSE without an enumerator, hence the
  // test for S_OK and not just for success.
  if (SUCCEEDED(::CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                   reinterpret_cast<void**>(&devices))) &&
      devices->CreateClassEnumerator(CLSID_AudioRendererCategory, &monikers, 0) == S_OK) {
    for (CComPtr<IMoniker> moniker; monikers->Next(1, &moniker, nullptr) == S_OK; moniker.Release()) {
      CString name;
      LPOLESTR display = nullptr;
      // The display name is allocated by the callee and has to be freed here once copied.
      if (SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &display)) && display) {
        name = display;
        ::CoTaskMemFree(display);
      }
      const CString text = RendererRowText(moniker, name);
      const int row = static_cast<int>(SendDlgItemMessage(kRenderer, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString())));
      renderer_names_.Add(name);
      // The saved setting is compared with the display name, not the visible text. Without a match
      // the system default stays selected.
      if (selection == 0 && name == s.AudioFilterConf) selection = row;
    }
  }
  SendDlgItemMessage(kRenderer, CB_SETCURSEL, static_cast<WPARAM>(selection));
  FitComboDroppedWidth(GetDlgItem(kRenderer), nullptr);

  normalize_ = s.Normalize;
  boost_ = static_cast<int>(s.Boost);
  SetSliderRange(this, kBoost, 0, 100);
  internal_ac3_ = s.UseInternalAC3;
  for (const SpeakerRow& row : kSpeakerLayouts)
    SendDlgItemMessage(kSpeakers, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.text));
  // A saved row outside the table shows stereo.
  SendDlgItemMessage(kSpeakers, CB_SETCURSEL, static_cast<WPARAM>(s.ac3sc >= 0 && s.ac3sc < kSpeakerRowCount ? s.ac3sc : 1));
  drc_ = s.ac3drc;
  drc_level_ = wcstod(s.DrcVal, nullptr);
  // Ranges must be set before UpdateData moves the sliders, since a trackbar limits positions to
  // its current range, 0 to 100 by default. Here -100 means +20 dB and 104 means -20.8 dB.
  SetSliderRange(this, kDrcLevel, -100, 104);
  drc_position_ = DrcPositionOfLevel(drc_level_);
  UpdateData(FALSE);
  return TRUE;
}

void COptionSoundDlg::Apply() {
  UpdateData(TRUE);
  COrvalonPlayerAppSettings& s = *CurrentAppSettings();
  const int renderer = ComboSelection(this, kRenderer);
  // No selection is stored as an empty name, the same as the system default.
  s.AudioFilterConf = renderer >= 0 && renderer < renderer_names_.GetSize() ? renderer_names_[renderer] : CString();
  s.AutoSpkGen = auto_channels_ != 0;
  s.Normalize = normalize_ != 0;
  s.UseInternalAC3 = internal_ac3_ != 0;
  s.Boost = static_cast<float>(boost_);
  if (switcher_) {
    // The first three calls send settings that this page does not edit, so the switcher gets their
    // current values along with the new levels.
    switcher_->SetSpeakerMatrix(s.CustChConf, s.spkMap);
    switcher_->SetResampleTo44100(s.f441);
    // Converts milliseconds to units of 100 ns: 250 becomes 2,500,000. The cast comes first so
    // that the product is computed in 64 bits.
    switcher_->SetTimeOffset(s.Shift ? static_cast<REFERENCE_TIME>(s.TimeShift) * 10000 : 0);
    switcher_->SetLevelSettings(s.Normalize, s.NormalizeRe, s.Boost);
  }
  drc_level_ = DrcLevelOfPosition(drc_position_);
  // Position 12 is saved as "-2.400000", which OnInitDialog parses again with wcstod.
  s.DrcVal.Format(L"%.6f", drc_level_);
  s.ac3drc = drc_ != 0;
  s.ac3sc = ComboSelection(this, kSpeakers);
  for (auto& processor : processors_) {
    processor->SetAutoMatrix(true);
    processor->SetDrc(drc_ != 0);
    processor->SetDrcPower(drc_level_);
  }
  const SpeakerRow& row = SpeakerRowAt(s.ac3sc);
  for (auto& decoder : decoders_) {
    // S/PDIF needs only the flag, so the decoder's speaker format is left alone.
    if (s.ac3sc == kSpdifRow) {
      decoder->SetUseSpdif(true);
      continue;
    }
    SpeakerFormat speakers;
    speakers.level = 1.0;
    // Reads the decoder's present format first, so that what it fills in and the lines below do
    // not replace is handed back unchanged.
    decoder->GetUserFormat(&speakers);
    speakers.format = 2;
    speakers.mask = row.mask;
    speakers.sample_rate = 0;
    speakers.relation = row.relation;
    decoder->SetUseSpdif(false);
    decoder->SetUserFormat(speakers);
  }
}
