// View modes, full screen, zoom, aspect, pan, always on top and the action after playback: the main window's commands of this concern.
#include <app/settings/player_settings.h>
#include <mainwnd/player_main_dlg.h>

namespace {
constexpr UINT kCmdFullScreen = 831;
constexpr UINT kCmdMaximize = 36006;
constexpr UINT kCmdAudioSync = 32816;
}  // namespace

// Returns true for an id in one of the ranges below, even when the action itself is declined, and
// false for an id that belongs to some other handler.
bool CPlayerMainDlg::OnViewCommand(UINT id) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (id == kCmdFullScreen) {
    const ViewShape shape = CurrentViewShape();
    // In the compact audio view without a visualization the screen does not switch, yet the
    // command still counts as handled and the focus still moves.
    if (!(shape.mode == kPlayerViewCompactAudio && !shape.visualization)) SwitchFullScreen();
    SetFocus();
    return true;
  }
  if (id == kCmdMaximize) {
    ToggleWorkAreaMaximize();
    return true;
  }
  if (id >= 832 && id <= 835) {
    static const wchar_t* const kTexts[] = {L"[절반 크기]", L"[원래 크기]", L"[1.5배 크기]", L"[두배 크기]"};
    static const double kFactors[] = {0.5, 1.0, 1.5, 2.0};
    // One index serves both tables, so they must keep the same order: id 834 gives index 2, the
    // 1.5 text and the factor 1.5.
    SetStatusMessage(kTexts[id - 832]);
    ShowOSDMessage(kTexts[id - 832]);
    FitWindowToVideoSize(kFactors[id - 832]);
    return true;
  }
  if (id >= 836 && id <= 838) {
    if (settings) settings->SetFrame = static_cast<int>(id - 836);
    // A change of frame mode drops earlier zooming and panning: scale 1.0 and position 0.5, the
    // middle.
    m_zoomX = m_zoomY = 1.0;
    m_posX = m_posY = 0.5;
    UpdateVideoPosition(false);
    return true;
  }
  if (id >= 855 && id <= 860) {
    ApplyAspectRatioCommand(id);
    return true;
  }
  if (id >= 861 && id <= 876) {
    ApplyPanScan(id);
    return true;
  }
  if (id >= 883 && id <= 885) {
    SetAlwaysOnTop(id);
    return true;
  }
  if (id >= 912 && id <= 917) {
    SetScheduledAction(id);
    return true;
  }
  if (id == kCmdAudioSync) {
    OpenAudioSyncDialog();
    return true;
  }
  return false;
}

void CPlayerMainDlg::ApplyAspectRatioCommand(UINT id) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  int rx = 1, ry = 1;
  const wchar_t* text = L"";
  // An id that AspectRatioCommand refuses ends here, before a message is shown or a setting
  // changed.
  if (!settings || !AspectRatioCommand(id, &rx, &ry, &text)) return;
  SetStatusMessage(text);
  ShowOSDMessage(text);
  settings->RateWidth = rx;
  settings->RateHeight = ry;
  UpdateVideoPosition(false);
  UpdateVideoPosition(true);
}

void CPlayerMainDlg::ApplyPanScan(UINT id) {
  if (GetLoadState() != kMediaLoaded) return;
  // The command works on a copy that is then written back. The angles are not part of it, so their
  // reset comes back as a flag.
  PanScan state{m_zoomX, m_zoomY, m_posX, m_posY, false};
  ApplyPanScanCommand(id, &state);
  m_zoomX = state.zoomX;
  m_zoomY = state.zoomY;
  m_posX = state.posX;
  m_posY = state.posY;
  if (state.resetAngles) m_angleX = m_angleY = m_angleZ = 0;
  UpdateVideoPosition(true);
}
