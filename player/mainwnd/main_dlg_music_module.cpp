// The background-music module of the background-music view: made on first use, playing addresses.
#include <mainwnd/player_main_dlg.h>

#include "bgm_module.h"
#include "main_window_panels.h"

namespace {
// The module's content and log servers, two each.
const wchar_t kMusicServers[] = L"bgm1.orvalonplayer.com;bgm2.orvalonplayer.com";
const wchar_t kMusicLogServers[] = L"log1.orvalonplayer.com;log2.orvalonplayer.com";
constexpr int kMusicPlaying = 3;
}  // namespace

bool CPlayerMainDlg::CreateMusicModule() {
  if (music_state_ == kMusicPlaying && music_ && music_->Exists()) return false;
  if (!music_) {
    BgmModule::Host host;
    host.window = m_hWnd;
    host.onState = [this](int state) { OnMusicStateEvent(state); };
    music_ = std::make_shared<BgmModule>(host);
  }
  if (music_->Create(kMusicServers, kMusicLogServers)) return true;
  music_.reset();
  return false;
}

bool CPlayerMainDlg::PlayMusic(const CString& address) {
  if (!(music_state_ == kMusicPlaying && music_ && music_->Exists()) && !CreateMusicModule()) return false;
  music_->Open(address);
  music_->SetVolume(MusicVolumeFromHundredthsOfDecibel(panels_ ? panels_->Bar().GetVolume() : -10000));
  music_->Play();
  music_state_ = kMusicPlaying;
  ApplyMusicEqualizer();
  return true;
}

void CPlayerMainDlg::OnMusicStateEvent(int state) { music_state_ = state; }
