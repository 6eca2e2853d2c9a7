// Audio, picture and subtitle controls, streams and DVD menus: the main window's commands of this concern.
#include <mainwnd/player_main_dlg.h>

#include <app/settings/player_settings.h>

#include "bgm_module.h"
#include "main_window_panels.h"

// Sound and speed commands are carried out here, and an id not listed is offered to the picture,
// subtitle and stream handlers in turn until one takes it. The result says whether the id was
// taken, not whether anything changed. ResetControlsForClose drops what belongs to one item.
bool CPlayerMainDlg::s_volumeShown = false;

bool CPlayerMainDlg::OnControlCommand(UINT id) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  switch (id) {
    case 32997:
    case 32998:
      // The slider moves by its page; the volume follows it.
      if (panels_) {
        if (id == 32997) panels_->Bar().VolumeUp(); else panels_->Bar().VolumeDown();
      }
      ApplyVolume();
      return true;
    case 32999:
      if (panels_) panels_->Bar().ToggleMute();
      return true;
    case 36008:
    case 36009:
    case 36010: {
      int b = settings ? settings->BalVal : 0;
      // Steps of 5 are held within -100 to 100, so 98 goes up to 100; 36010 returns to the centre.
      b = id == 36008 ? std::max(b - 5, -100) : id == 36009 ? std::min(b + 5, 100) : 0;
      SetBalance(b);
      return true;
    }
    case 36000:
    case 36001:
    case 36002:
    case 36003:
      StepVolumeBoost(id);
      return true;
    case 36209:
    case 36210:
      OnEqualizerSwitch(id);
      return true;
    case 896:
      ResetPlaybackRate();
      return true;
    case 894:
    case 895:
      StepPlaybackRate(id);
      return true;
    default:
      break;
  }
  return OnPictureCommand(id) || OnSubtitleCommand(id) || OnStreamCommand(id);
}

void CPlayerMainDlg::ShowControlFeedback(const CString& text) {
  SetStatusMessage(text);
  ShowOSDMessage(text);
}

bool CPlayerMainDlg::InMusicView() const { return view_mode_ == kPlayerViewBackgroundMusic && music_; }

void CPlayerMainDlg::ResetControlsForClose() {
  m_fSubtitlesHidden = false;
  m_iSubtitleDelay = 0;
  stream_selects_.clear();
  // The bag is emptied but kept, as ChapterBag hands out the same one for the next item.
  if (chapter_bag_) chapter_bag_->RemoveAllChapters();
  ReleaseCaptureGraph();
}
