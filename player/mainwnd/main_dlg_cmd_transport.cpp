// Frame step, jumps, repeat, A-B points, section skip and shuffle: the main window's commands of this concern.
#include <app/settings/player_settings.h>
#include <mainwnd/player_main_dlg.h>

#include "main_window_panels.h"

namespace {
// OnTransportCommand maps ids to frame steps, jumps, A-B points, section skip, repeat and shuffle,
// and returns false for ids it does not know. Positions come from the control bar when its window
// exists, otherwise from the graph, and are in 100-nanosecond units except in the background music
// view. Modes live in the settings, while the A-B points and section skip live in the window.
constexpr UINT kFrameForward = 891, kFrameBack = 892;
constexpr UINT kJumpFirst = 35437, kJumpLast = 35442;
constexpr UINT kRestart = 32915;
constexpr UINT kAbFirst = 32828, kAbLast = 32832;
constexpr UINT kSkipSwitch = 32820, kSkipDialog = 32821;
constexpr UINT kRepeatMode = 36208, kShuffle = 32834;
}  // namespace

bool CPlayerMainDlg::OnTransportCommand(UINT id) {
  if (id == kFrameForward || id == kFrameBack) {
    FrameStep(id == kFrameForward);
  } else if (id >= kJumpFirst && id <= kJumpLast) {
    Jump(id);
  } else if (id == kRestart) {
    ShowFeedback(L"[맨 처음으로 이동]");
    SeekToTime(0, true);
  } else if (id >= kAbFirst && id <= kAbLast) {
    // Points are taken from a medium's seek bar only; clearing works at any time.
    if ((id == 32828 || id == 32830) && GetLoadState() != kMediaLoaded) return true;
    CPlayerSeekDlg* bar = ControlBar();
    LONGLONG stop = 0;
    if (bar) bar->GetRange(nullptr, &stop);
    // Position and end are taken from the same source, bar or graph, so the two share one scale.
    ShowFeedback(ApplyAbRepeatCommand(id, ab_repeat_, bar ? bar->GetPos() : GetPosition(), bar ? stop : GetDuration()));
  } else if (id == kSkipSwitch) {
    ToggleSectionSkip();
  } else if (id == kSkipDialog) {
    OpenSectionSkipDialog();
  } else if (id == kRepeatMode) {
    CycleRepeatMode();
  } else if (id == kShuffle) {
    ToggleShuffle();
  } else {
    return false;
  }
  return true;
}

void CPlayerMainDlg::ShowFeedback(const CString& text) {
  SetStatusMessage(text);
  ShowOSDMessage(text);
}

// Null until the panels and the bar's own window exist, so every caller has to test it.
CPlayerSeekDlg* CPlayerMainDlg::ControlBar() {
  return panels_ && panels_->Bar().m_hWnd ? &panels_->Bar() : nullptr;
}

// Going forward uses the graph's frame stepper when there is one. Going back, or without a
// stepper, it seeks by frame number if the graph supports that format.
void CPlayerMainDlg::FrameStep(bool forward) {
  if (GetLoadState() != kMediaLoaded) return;
  PlaybackGraph& g = *m_graph;
  if (forward && g.pFS) {
    if (QueryGraphState() != State_Paused) PausePlayback(false);
    // The renderer's own volume comes back after the step (the bar's scale differs from the one the open
    // applied); a step still running has it lowered already.
    if (!m_fFrameStepVolumeLowered) {
      CPlayerSeekDlg* bar = ControlBar();
      // The bar's value is only a fallback: it stays when there is no audio interface or its
      // volume cannot be read.
      m_savedVolume = bar ? bar->GetVolume() : 0;
      if (g.pBA) g.pBA->get_Volume(&m_savedVolume);
    }
    m_fFrameStepVolumeLowered = true;
    // -10000 is silence for IBasicAudio, so the step makes no sound.
    if (g.pBA) g.pBA->put_Volume(-10000);
    g.pFS->Step(1, nullptr);
  } else if (g.pMS && g.pMS->IsFormatSupported(&TIME_FORMAT_FRAME) == S_OK) {
    if (QueryGraphState() != State_Paused) PausePlayback(false);
    if (SUCCEEDED(g.pMS->SetTimeFormat(&TIME_FORMAT_FRAME))) {
      LONGLONG frame = 0;
      if (SUCCEEDED(g.pMS->GetCurrentPosition(&frame))) {
        // Going back from frame 0 stays at 0.
        frame = forward ? frame + 1 : (frame > 0 ? frame - 1 : 0);
        g.pMS->SetPositions(&frame, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
      }
      // The media time format has to return even when the position could not be read, or later
      // seeks would take their times as frame numbers.
      g.pMS->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
    }
  }
  ShowFeedback(L"프레임 이동");
}

void CPlayerMainDlg::Jump(UINT id) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  // The six ids are three pairs, back then forward. For 35440 the offset is 3: 3 / 2 = 1 picks
  // SkipM, and the odd offset means forward.
  const int which = static_cast<int>(id - kJumpFirst) / 2;
  int d = !settings ? 0 : which == 0 ? settings->SkipS : which == 1 ? settings->SkipM : settings->SkipL;
  if (d < 0) d = 0;  // a broken setting jumps nowhere rather than the other way
  const bool forward = (id - kJumpFirst) % 2 == 1;
  CString text;
  text.Format(forward ? L"[%d초 앞으로 이동]" : L"[%d초 뒤로 이동]", d / 1000);
  // The setting is in milliseconds: 5000 becomes 50000000. Widening before the multiplication
  // matters, as an int would overflow above 214748 ms.
  const LONGLONG step = (forward ? 1 : -1) * static_cast<LONGLONG>(d) * 10000;
  CPlayerSeekDlg* bar = ControlBar();
  if (view_mode_ == kPlayerViewBackgroundMusic) {
    // The bar counts seconds in this view.
    if (bar) {
      // 50000000 / 10000000 moves the bar 5 seconds. The position is then read back, so the seek
      // goes where the bar really stands.
      bar->SetPos(bar->GetPos() + step / 10000000);
      SeekToTime(bar->GetPos(), forward);
    }
    ShowFeedback(text);
    return;
  }
  ShowFeedback(text);
  LONGLONG position = bar ? bar->GetPos() : GetPosition();
  LONGLONG available = bar ? bar->GetAvailablePos() : GetDuration();
  // A negative available position gives no usable limit, so the end of the bar's range takes its
  // place.
  if (bar && available < 0) bar->GetRange(nullptr, &available);
  SeekToTime(JumpTarget(position, step, available), forward);
}

void CPlayerMainDlg::CycleRepeatMode() {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (!settings) return;
  settings->RepeatStatus = NextRepeatMode(settings->RepeatStatus);
  // With shuffle on, the history of played items is dropped whenever the new mode is not 2.
  if (settings->RepeatStatus != 2 && settings->RandomStatus) Playlist().ClearShuffleHistory();
  if (CPlayerSeekDlg* bar = ControlBar()) bar->SetRepeatMode(settings->RepeatStatus);
  ShowFeedback(RepeatModeText(settings->RepeatStatus));
}

void CPlayerMainDlg::ToggleShuffle() {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (!settings) return;
  settings->RandomStatus = !settings->RandomStatus;
  if (CPlayerSeekDlg* bar = ControlBar()) bar->SetShuffleState(settings->RandomStatus);
  // Cleared on switching off as well as on, so the next shuffle does not continue an old round.
  Playlist().ClearShuffleHistory();
  ShowFeedback(settings->RandomStatus ? L"랜덤재생" : L"순차재생");
}

void CPlayerMainDlg::ToggleSectionSkip() {
  // The text is chosen before the flip, so it names the state being entered.
  ShowFeedback(section_skip_.on ? L"[구간 스킵 사용 안함]" : L"[구간 스킵 사용]");
  section_skip_.on = !section_skip_.on;
}

// Unlike ToggleSectionSkip, this sets the switch outright and shows no message.
void CPlayerMainDlg::SetSectionSkipFlags(bool enabled, bool skipStart, bool skipEnd) {
  section_skip_.on = enabled;
  section_skip_.skipStart = skipStart;
  section_skip_.skipEnd = skipEnd;
}

void CPlayerMainDlg::SetSectionSkipTimes(LONGLONG startSeconds, LONGLONG endSeconds) {
  // Lengths come from an edit box: a negative one skips nothing.
  section_skip_.startSeconds = startSeconds < 0 ? 0 : startSeconds;
  section_skip_.endSeconds = endSeconds < 0 ? 0 : endSeconds;
}

// Each pointer may be null, so a caller can ask for just the values it wants.
void CPlayerMainDlg::GetSectionSkipFlags(bool* enabled, bool* skipStart, bool* skipEnd) const {
  if (enabled) *enabled = section_skip_.on;
  if (skipStart) *skipStart = section_skip_.skipStart;
  if (skipEnd) *skipEnd = section_skip_.skipEnd;
}

// These are whole seconds, not the 100-nanosecond units used for seeking.
void CPlayerMainDlg::GetSectionSkipTimes(LONGLONG* startSeconds, LONGLONG* endSeconds) const {
  if (startSeconds) *startSeconds = section_skip_.startSeconds;
  if (endSeconds) *endSeconds = section_skip_.endSeconds;
}
