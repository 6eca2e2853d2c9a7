// Audio controls: volume, mute, balance, boost, the equalisers, the playback rate and the audio delay.
#include <mainwnd/player_main_dlg.h>

#include <app/core/orvalon_config.h>
#include <app/settings/player_settings.h>
#include <dsutil/ds_util.h>
#include <filters/switcher/audio_switcher.h>
#include <graph/filters/time_sync_filter.h>

#include "bgm_module.h"
#include "decoder_parameters.h"
#include "main_window_panels.h"

#include <algorithm>
#include <cmath>

#include <dsound.h>

namespace {

// The percentage the volume text shows for a volume in hundredths of a decibel.
int VolumePercent(long hundredthsOfDecibel) {
  // Ten to the power (v / 5000 + 2): 0 gives 100, -5000 gives 10, and -10000 gives 1, which is
  // shown as 0 so that the lowest volume reads as silent.
  const int p = static_cast<int>(std::pow(10.0, hundredthsOfDecibel / 5000.0 + 2));
  return p > 99 ? 100 : p <= 1 ? 0 : p;
}

CString VolumeText(int percent) {
  CString text;
  text.Format(L"[볼륨 : %d%%]", percent);
  return text;
}

// The renderer's balance for -100 (left) to 100 (right).
long BalanceValue(int b) {
  // The louder side stays at full level and the other is attenuated on the volume's logarithmic
  // scale. For b = 50, a is 50 and the result 1505; for -50 it is -1505. The floor of 1 keeps
  // log10 away from zero at either end, where the result reaches 10000 or -10000.
  const int a = std::max(100 - std::abs(b), 1);
  const long e = static_cast<long>((std::log10(static_cast<double>(a)) - 2) * 5000 * (b <= 0 ? 1 : -1));
  return e > 9999 ? 10000 : e < -9999 ? -10000 : e;
}

// Indexed by band in step with a preset's gains. The ids skip 2439, so they cannot be computed as
// the first one plus the band.
constexpr int kEqualizerParameters[kEqualizerBands] = {2433, 2434, 2435, 2436, 2437, 2438, 2440, 2441, 2442, 2443};

}  // namespace

// The music view takes its volume as a percentage from the settings; the other views take it from
// the control bar in hundredths of a decibel. In both, a volume change lifts an active mute,
// except on the first application, so a mute restored at start survives.
void CPlayerMainDlg::ApplyVolume() {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  CPlayerSeekDlg* bar = panels_ ? &panels_->Bar() : nullptr;
  if (view_mode_ == kPlayerViewBackgroundMusic) {
    if (!music_) return;
    int p = settings ? settings->VolumnVal : 0;
    if (p <= 1) p = 0;
    if (bar && bar->IsMuted() && s_volumeShown) bar->ToggleMute();
    music_->SetVolume(p);
    ShowControlFeedback(VolumeText(p));
    s_volumeShown = true;
    return;
  }
  if (bar && bar->IsMuted() && s_volumeShown) bar->ToggleMute();
  // Without a control bar the graph is set to -10000, which is silence.
  const long volume = bar ? bar->GetVolume() : -10000;
  if (GetLoadState() == kMediaLoaded && m_graph->pBA) m_graph->pBA->put_Volume(volume);
  // The first application, at start, is silent.
  if (!s_volumeShown) {
    s_volumeShown = true;
    return;
  }
  ShowControlFeedback(VolumeText(VolumePercent(volume)));
}

// Muting a loaded graph only lowers the renderer to -10000. The control bar keeps its own volume,
// and unmuting reads it back from there; in the music view ApplyVolume restores it from the
// settings.
void CPlayerMainDlg::SetMute(bool mute) {
  const CString text = mute ? L"[소리 없음]" : L"[소리 있음]";
  if (InMusicView()) {
    music_->SetMute(mute);
    if (!mute) ApplyVolume();
  } else if (GetLoadState() == kMediaLoaded && m_graph->pBA) {
    m_graph->pBA->put_Volume(mute ? -10000 : panels_ ? panels_->Bar().GetVolume() : -10000);
  }
  // The control bar restores the stored mute while the window is made: that is no user's command.
  if (m_bInitialized) ShowControlFeedback(text);
}

// The clamped balance is stored even when nothing is loaded. The setting and the text keep the
// user's sign; only the value sent to the renderer is reversed on Vista.
void CPlayerMainDlg::SetBalance(int b) {
  b = std::clamp(b, -100, 100);
  if (COrvalonPlayerAppSettings* settings = CurrentAppSettings()) settings->BalVal = b;
  long e = BalanceValue(b);
  if (COrvalonConfig::GetInstance()->GetOsKind() == kOsWinVista) e = -e;
  if (GetLoadState() == kMediaLoaded && m_graph->pBA) m_graph->pBA->put_Balance(e);
  CString text;
  if (b < 0) {
    text.Format(L"[소리 발란스 %d%% 왼쪽 설정]", -b);
  } else if (b == 0) {
    text = L"[소리 발란스 초기화 설정]";
  } else {
    text.Format(L"[소리 발란스 %d%% 오른쪽 설정]", b);
  }
  ShowControlFeedback(text);
  if (panels_ && panels_->Eq().m_hWnd) panels_->Eq().SyncBalanceSlider();
}

// Moves the boost in steps of 10 within 0 to 100, so 95 goes up to 100; an id other than the three
// listed sets 100. The setting changes even without loaded media, and only the switcher update
// needs a graph.
void CPlayerMainDlg::StepVolumeBoost(UINT id) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (!settings) return;
  float& boost = settings->Boost;
  switch (id) {
    case 36000: boost = std::min(boost + 10, 100.0f); break;
    case 36001: boost = std::max(boost - 10, 0.0f); break;
    case 36002: boost = 0; break;
    default: boost = 100; break;
  }
  if (GetLoadState() != kMediaLoaded) return;
  CComQIPtr<IAudioSwitcherFilter> switcher = FindFilterByClsid(CLSID_AudioSwitcher, m_graph->pGB);
  // The switcher takes all three level values together, so the current normalize and recover flags
  // are read first and written back unchanged. If they cannot be read, nothing is sent.
  bool normalize = false, recover = false;
  float old = 0;
  if (switcher && SUCCEEDED(switcher->GetLevelSettings(&normalize, &recover, &old)))
    switcher->SetLevelSettings(normalize, recover, boost);
}

void CPlayerMainDlg::ApplyEqualizer() {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (GetLoadState() != kMediaLoaded || !settings) return;
  ForEachFilterWith<IDecoderParameters>(m_graph->pGB, [settings](IDecoderParameters* decoder) {
    // A decoder that answers the switch parameter with anything but 0 gets no gains.
    if (decoder->SetParameter(2431, settings->EQ_use ? 1 : 0) != 0) return true;
    // A preset index the array does not hold sends no gains.
    const int preset = settings->EQ_PresetID;
    if (preset < 0 || preset >= settings->eqPresets.GetCount()) return true;
    for (int band = 0; band < kEqualizerBands; ++band)
      decoder->SetParameter(kEqualizerParameters[band], settings->eqPresets[preset].gains[band]);
    // Sent once the ten gains are in place, and left out when the preset index is out of range.
    decoder->SetParameter(2457, 1);
    return true;
  });
}

void CPlayerMainDlg::ApplyMusicEqualizer() {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (!music_ || !settings) return;
  music_->SetEqualizerOn(settings->fbgmequse);
  // The tenth band is never kept: it is flat.
  const int bands[10] = {settings->bgm30val,  settings->bgm60val, settings->bgm120val, settings->bgm250val,
                         settings->bgm500val, settings->bgm1Kval, settings->bgm2Kval,  settings->bgm4Kval,
                         settings->bgm8Kval,  0};
  // The settings hold tenths with the opposite sign: a stored 35 becomes a gain of -3.5. The
  // preamp below is converted the same way.
  for (int i = 0; i < 10; ++i) music_->SetBandGain(i, -bands[i] / 10.0f);
  music_->SetPreamp(-settings->bgmpreampval / 10.0f);
}

// 36209 flips the equaliser of the decoders in the graph, any other id that of the background
// music. The setting flips even when nothing plays, and the bar's indicator is updated to match.
void CPlayerMainDlg::OnEqualizerSwitch(UINT id) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (!settings) return;
  bool on = false;
  if (id == 36209) {
    on = settings->EQ_use = !settings->EQ_use;
    ApplyEqualizer();
    if (panels_) {
      panels_->Bar().SetEqState(on);
      if (panels_->Eq().m_hWnd) panels_->Eq().SetEqOnOff(on);
    }
  } else {
    on = settings->fbgmequse = !settings->fbgmequse;
    if (music_) music_->SetEqualizerOn(on);
    if (panels_) panels_->Bar().SetBgmEqState(on);
  }
  ShowControlFeedback(on ? L"EQ 켬" : L"EQ 끔");
}

void CPlayerMainDlg::ResetPlaybackRate() {
  if (GetLoadState() != kMediaLoaded) return;
  // SendMessage returns only after the play command has been handled, so the rate is set after
  // that attempt to start the graph.
  if (QueryGraphState() != State_Running) SendMessage(WM_COMMAND, kCmdPlay);
  HRESULT hr = E_FAIL;
  if (GetPlaybackSource() == kSourceDvd) {
    if (m_graph->pDVDC) hr = m_graph->pDVDC->PlayForwards(1.0, DVD_CMD_FLAG_Block, nullptr);
  } else if (m_graph->pMS) {
    hr = m_graph->pMS->SetRate(1.0);
  }
  // hr starts as a failure, so the speed level returns to 0 only when a rate interface exists and
  // accepted the normal rate.
  if (SUCCEEDED(hr)) m_iSpeedLevel = 0;
  ShowControlFeedback(L"[기본 재생 속도]");
}

void CPlayerMainDlg::ApplyPlaybackRate(double rate) {
  if (GetPlaybackSource() == kSourceDvd) {
    if (m_graph->pDVDC) m_graph->pDVDC->PlayForwards(rate, DVD_CMD_FLAG_Block, nullptr);
  } else if (m_graph->pMS) {
    m_graph->pMS->SetRate(rate);
  }
}

// The speed level is the exponent of the rate: from 0, id 895 gives level 1 and rate 2, while
// another id gives -1 and rate 0.5. Level -3 plays at 0.125, -4 pauses instead, and a step below
// that is ignored. Stepping up from -4 resumes at 0.125. For a capture device the same commands
// change the TV channel.
void CPlayerMainDlg::StepPlaybackRate(UINT id) {
  if (GetLoadState() != kMediaLoaded || m_fLiveWM) return;
  if (GetPlaybackSource() == kSourceDevice) {
    StepTvChannel(id);
    return;
  }
  const CString text = id == 895 ? L"[재생속도 빠르게]" : L"[재생속도 느리게]";
  const int step = m_iSpeedLevel + (id == 895 ? 1 : -1);
  if (step < -4) return;
  ShowControlFeedback(text);
  if (step == -4) {
    if (QueryGraphState() != State_Paused) SendMessage(WM_COMMAND, kCmdPause);
  } else {
    double rate = std::pow(2.0, step);
    if (std::fabs(rate - 1) < 0.01) rate = 1;
    if (QueryGraphState() != State_Running) SendMessage(WM_COMMAND, kCmdPlay);
    ApplyPlaybackRate(rate);
  }
  m_iSpeedLevel = step;
}

void CPlayerMainDlg::StepTvChannel(UINT id) {
  if (QueryGraphState() != State_Running) SendMessage(WM_COMMAND, kCmdPlay);
  ShowControlFeedback(id == 895 ? L"[재생속도 빠르게]" : L"[재생속도 느리게]");
  IAMTVTuner* tuner = capture_.tuner;
  long low = 0, high = 0, channel = 0, video = 0, audio = 0;
  if (!tuner || FAILED(tuner->ChannelMinMax(&low, &high)) || FAILED(tuner->get_Channel(&channel, &video, &audio)))
    return;
  channel += id == 895 ? 1 : -1;
  // A step past either end of the tuner's range is dropped, not wrapped round; the feedback text
  // has already been shown by then.
  if (channel < low || channel > high) return;
  tuner->put_Channel(channel, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT);
  // The last argument receives whether a signal was found; video only serves as its storage and is
  // not read afterwards.
  tuner->AutoTune(channel, &video);
}

// Hands each time-sync filter the argument times 1000, so 3 is sent as 3000. The range check comes
// before the product, which therefore stays within 10,000,000 either way and cannot overflow an
// int. Because the check sits inside the callback, the result is true when no media is loaded or
// the graph has no such filter.
bool CPlayerMainDlg::SetAudioSyncOffset(int seconds) {
  if (GetLoadState() != kMediaLoaded) return true;
  bool result = true;
  ForEachFilterWith<IOrvaTimeSync>(m_graph->pGB, [&](IOrvaTimeSync* sync) {
    if (seconds < -10000 || seconds > 10000 || FAILED(sync->SetOffset(seconds * 1000))) {
      result = false;
      return false;
    }
    return true;
  });
  return result;
}

// The first time-sync filter found gives the answer; no media, no such filter or a failed read
// gives 0.
int CPlayerMainDlg::GetAudioSyncOffset() {
  int offset = 0;
  if (GetLoadState() != kMediaLoaded) return 0;
  ForEachFilterWith<IOrvaTimeSync>(m_graph->pGB, [&](IOrvaTimeSync* sync) {
    if (FAILED(sync->GetOffset(&offset))) offset = 0;
    return false;
  });
  return offset;
}

namespace {

// The outside audio decoder's speaker code for the system's speaker layout; 0 when it cannot be read.
DWORD DecoderSpeakerCode(HWND window) {
  HMODULE library = ::LoadLibraryW(L"dsound.dll");
  if (!library) return 0;
  using Create = HRESULT(WINAPI*)(LPCGUID, IDirectSound**, IUnknown*);
  auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(::GetProcAddress(library, "DirectSoundCreate")));
  DWORD code = 0;
  IDirectSound* sound = nullptr;
  DWORD config = 0;
  // The chain stops at the first failing step and leaves the code at 0. A DirectSound object may
  // exist by then, which is why its release stands outside this block.
  if (create && SUCCEEDED(create(nullptr, &sound, nullptr)) && sound &&
      SUCCEEDED(sound->SetCooperativeLevel(window, DSSCL_NORMAL)) && SUCCEEDED(sound->GetSpeakerConfig(&config))) {
    // The macro strips the speaker geometry from the upper bits, leaving the layout to compare.
    // Layouts without a case, stereo among them, count as 2.
    switch (DSSPEAKER_CONFIG(config)) {
      case DSSPEAKER_DIRECTOUT: code = 6; break;
      case DSSPEAKER_MONO: code = 1; break;
      case DSSPEAKER_QUAD: code = 4; break;
      case DSSPEAKER_5POINT1:
      case DSSPEAKER_7POINT1: code = 5; break;
      default: code = 2; break;
    }
  }
  // The object's code lives in the library, so it must be released before the library is unloaded.
  if (sound) sound->Release();
  ::FreeLibrary(library);
  return code;
}

}  // namespace

// Runs only with the automatic speaker setting on. The key is machine-wide, so an account without
// write access to it leaves here with nothing changed.
void CPlayerMainDlg::ConfigureDecoderSpeakers() {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (!settings || !settings->AutoSpkGen) return;
  const DWORD code = DecoderSpeakerCode(m_hWnd);
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\InterVideo\\Common\\AudioDec", 0, nullptr, 0,
                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  DWORD stored = 0, type = 0, size = sizeof(stored);
  // A larger number already stored is kept: 6 stays when the system reports 2, while 2 is replaced
  // by 5. A missing value or one of another type is overwritten.
  const bool higher = ::RegQueryValueExW(key, L"AUDIO", nullptr, &type, reinterpret_cast<BYTE*>(&stored), &size) ==
                          ERROR_SUCCESS && type == REG_DWORD && stored > code;
  if (!higher)
    ::RegSetValueExW(key, L"AUDIO", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&code), sizeof(code));
  ::RegCloseKey(key);
}
