// The background-music module of the background-music view: made on first use, playing addresses.
#include <mainwnd/player_main_dlg.h>

#include <mainwnd/transport_rules.h>
#include <skin/player_seek_dlg.h>

#include <cmath>

#include "bgm_module.h"
#include "main_window_panels.h"

namespace {
// The module's content and log servers, two each.
const wchar_t kMusicServers[] = L"bgm1.orvalonplayer.com;bgm2.orvalonplayer.com";
const wchar_t kMusicLogServers[] = L"log1.orvalonplayer.com;log2.orvalonplayer.com";
// The module's events, its GetState and music_state_ share these numbers, so they are compared and
// copied without conversion.
constexpr int kMusicIdle = 1, kMusicPaused = 2, kMusicPlaying = 3, kMusicEnded = 8;
constexpr UINT_PTR kTimerMusicPosition = 10, kTimerMusicSpectrum = 11;
constexpr int kMusicBands = 20;
}  // namespace

// False also when a module is already playing, so PlayMusic tests for that before it calls this.
bool CPlayerMainDlg::CreateMusicModule() {
  if (music_state_ == kMusicPlaying && music_ && music_->Exists()) return false;
  if (!music_) {
    BgmModule::Host host;
    host.window = m_hWnd;
    // The callback holds a plain pointer to this window, so the module must be released before the
    // window object goes.
    host.onState = [this](int state) { OnMusicModuleEvent(state); };
    music_ = std::make_shared<BgmModule>(host);
  }
  if (music_->Create(kMusicServers, kMusicLogServers)) return true;
  // A module that could not be created is dropped, so the next attempt starts with a new one.
  music_.reset();
  return false;
}

bool CPlayerMainDlg::PlayMusic(const CString& address) {
  // A playing module is reused for the new address; in any other state, paused included, Create
  // runs again first.
  if (!(music_state_ == kMusicPlaying && music_ && music_->Exists()) && !CreateMusicModule()) return false;
  music_->Open(address);
  // Without the panels there is no volume to read, and -10000 hundredths of a decibel stands for
  // silence.
  music_->SetVolume(MusicVolumeFromHundredthsOfDecibel(panels_ ? panels_->Bar().GetVolume() : -10000));
  music_->Play();
  music_state_ = kMusicPlaying;
  ApplyMusicEqualizer();
  return true;
}

void CPlayerMainDlg::PauseOrResumeMusic() {
  if (!music_) return;
  // In any other state neither branch applies and the call does nothing.
  if (music_state_ == kMusicPlaying) {
    music_->Pause();
    music_state_ = kMusicPaused;
  } else if (music_state_ == kMusicPaused) {
    music_->Play();
    music_state_ = kMusicPlaying;
  }
}

void CPlayerMainDlg::SeekMusic(LONGLONG seconds) {
  if (music_) music_->SetPosition(static_cast<double>(seconds));
}

void CPlayerMainDlg::OnMusicModuleEvent(int type) {
  // The timers start on the module's report, not in PlayMusic. A pause leaves them running.
  if (type == kMusicPlaying) {
    SetTimer(kTimerMusicPosition, 500, nullptr);
    SetTimer(kTimerMusicSpectrum, 100, nullptr);
  } else if (type == kMusicEnded) {
    KillTimer(kTimerMusicPosition);
    KillTimer(kTimerMusicSpectrum);
    // Not from inside the module's own call: releasing it there would free it under its feet.
    PostMessage(kMainMusicEnded);
  }
}

LRESULT CPlayerMainDlg::OnMusicEnded(WPARAM, LPARAM) {
  // Does nothing if the module was already released while the message waited in the queue.
  CloseMusicModule();
  return 0;
}

// Leaves the control bar alone, so that ExecuteClose can use it while it resets the controls
// itself. The idle state is set before the on-top setting is applied again.
void CPlayerMainDlg::ReleaseMusicModule() {
  if (!music_) return;
  KillTimer(kTimerMusicPosition);
  KillTimer(kTimerMusicSpectrum);
  music_->Stop();
  music_->Release();
  music_.reset();
  music_state_ = kMusicIdle;
  ApplyStoredAlwaysOnTop();
}

void CPlayerMainDlg::CloseMusicModule() {
  // With no module the bar may be showing another medium, so it is not reset.
  if (!music_) return;
  ReleaseMusicModule();
  if (CPlayerSeekDlg* bar = ControlBar()) {
    bar->SetPlayButtonState(TRUE);
    bar->EnableSeek(FALSE);
    bar->SetPos(0);
    bar->ResetDisplay();
    bar->RefreshLayout(FALSE);
  }
}

void CPlayerMainDlg::TickMusicPosition() {
  if (!music_ || !music_->Exists()) return;
  const int state = music_->GetState();
  if (state == kMusicPlaying) {
    const double duration = music_->GetDuration(), position = music_->GetPosition();
    CPlayerSeekDlg* bar = ControlBar();
    // A duration still at 0, or a position at the end, leaves the range and position as they were;
    // the time text is updated all the same.
    if (bar && duration > position) {
      // The bar counts whole seconds in this view.
      bar->EnableSeek(std::lround(duration) > 0);
      // Fractions are cut off: a duration of 200.7 and a position of 12.9 give a range of 0 to 200
      // and a position of 12.
      bar->SetRange(0, static_cast<LONGLONG>(duration));
      bar->SetPos(static_cast<LONGLONG>(position));
      bar->SetAvailablePos(-1);
    }
    if (bar) bar->UpdateTimeTextSeconds(duration, position);
  }
  // Takes over changes the module made by itself, which PauseOrResumeMusic then goes by.
  if (state != music_state_) music_state_ = state;
}

void CPlayerMainDlg::TickMusicSpectrum() {
  if (!music_ || !music_->Exists()) return;
  IBgmModule* module = music_->Object();
  int available = 0;
  // The call can succeed and still report no spectrum; the last levels then stay on the bar.
  if (FAILED(module->GetSpectrumAvailable(&available)) || !available) return;
  // Must come before the bands are read, so that they belong to the current moment.
  module->RefreshSpectrum();
  for (int i = 0; i < kMusicBands; ++i) {
    int value = 0;
    // A band that cannot be read counts as 0 instead of keeping its previous level.
    if (FAILED(module->GetBandValue(i, &value))) value = 0;
    music_levels_[i] = MusicSpectrumLevel(value);
  }
  if (CPlayerSeekDlg* bar = ControlBar()) bar->SetLevelBars(music_levels_);
}
