// Graph events and the end of media, transport and seeking, timers, and the status line.
#include <app/settings/player_settings.h>
#include <kor_resource_ids.h>
#include <mainwnd/live_requests.h>
#include <mainwnd/open_rules.h>
#include <mainwnd/player_main_dlg.h>

#include "main_window_panels.h"

namespace {
constexpr UINT kOsdTextCapacity = 260;
}

// ---- graph events -------------------------------------------------------------------------------------

LRESULT CPlayerMainDlg::OnGraphEvent(WPARAM, LPARAM) {
  LRESULT result = 0;
  long code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  // Only a loaded medium's events are read: while an open or a close runs, the other thread may be
  // releasing the event interface. Events queued meanwhile are read once the open has completed.
  while (GetLoadState() == kMediaLoaded && m_graph->pME && SUCCEEDED(m_graph->pME->GetEvent(&code, &p1, &p2, 0))) {
    // Only copied values are used below.
    result = m_graph->pME->FreeEventParams(code, p1, p2);
    switch (code) {
      case EC_COMPLETE:
        HandleEndOfMedia();
        break;
      case EC_VIDEO_SIZE_CHANGED: {
        const short w = static_cast<short>(LOWORD(p1)), h = static_cast<short>(HIWORD(p1));
        m_fAudioOnly = !(w > 0 && h > 0);
        LayoutChildren();
        break;
      }
      case EC_BUFFERING_DATA:
        m_fBuffering = p1 != 0;
        break;
      case EC_STEP_COMPLETE:
        if (m_fFrameStepVolumeLowered && m_graph->pBA) m_graph->pBA->put_Volume(m_savedVolume);
        m_fFrameStepVolumeLowered = false;
        break;
      case EC_DVD_ERROR: {
        const wchar_t* text = L"DVD: Unexpected error";
        switch (p1) {
          case 3: text = L"DVD: Invalid DVD 1.x Disc"; break;
          case 4: text = L"DVD: Invalid Disc Region"; break;
          case 5: text = L"DVD: Low Parental Level"; break;
          case 7: text = L"DVD: Incompatible System And Decoder Regions"; break;
          case 8: text = L"DVD: Incompatible Disc And Decoder Regions"; break;
        }
        SendMessage(WM_COMMAND, kCmdCloseMedia);
        m_strLastStatus = text;
        break;
      }
      default:
        break;
    }
  }
  return result;
}

BOOL CPlayerMainDlg::RunAfterPlaybackAction() {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  const UINT bit = settings ? ScheduledActionBit(settings->CommandLineSwitches) : 0;
  if (!bit) return FALSE;
  // Exit only (0x4) makes no platform call; the program exits in every case.
  RunScheduledPowerAction(bit, *power_);
  SendMessage(WM_COMMAND, kCmdExit);
  return TRUE;
}

void CPlayerMainDlg::HandleEndOfMedia() {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  const EndOfMediaFacts facts = {playlist_.GetCount(), playlist_.IsLastItem(), settings ? settings->RepeatStatus : 0,
                                 settings ? settings->RandomStatus : false, false};
  for (EndOfMediaStep step : DecideEndOfMedia(facts)) {
    switch (step) {
      case EndOfMediaStep::kRunAfterPlaybackAction:
        if (RunAfterPlaybackAction()) return;
        break;
      case EndOfMediaStep::kPlayIfStopped:
        if (GetLoadState() == kMediaLoaded && QueryGraphState() == State_Stopped) {
          SendMessage(WM_COMMAND, kCmdPlay);
        } else if (m_graph->pMS) {
          LONGLONG zero = 0;
          m_graph->pMS->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
          if (GetLoadState() == kMediaLoaded && QueryGraphState() == State_Paused) SendMessage(WM_COMMAND, kCmdPlay);
        }
        break;
      case EndOfMediaStep::kFullScreenEndCheck:
        break;  // full screen is a later part
      case EndOfMediaStep::kPostNextItem:
        PostMessage(WM_COMMAND, kCmdNextItem);
        break;
      case EndOfMediaStep::kStopThenPlay:
        SendMessage(WM_COMMAND, kCmdStop);
        SendMessage(WM_COMMAND, kCmdPlayPause);
        break;
      case EndOfMediaStep::kSetReachedEnd:
        m_fEndOfStream = true;
        break;
      case EndOfMediaStep::kClose:
        SendMessage(WM_COMMAND, kCmdClose);
        break;
      case EndOfMediaStep::kClearShuffleHistory:
        break;
    }
  }
}

void CPlayerMainDlg::OnOpenCompleted() {
  if (GetLoadState() != kMediaLoading) return;
  if (m_graph->pMS) {
    LONGLONG duration = 0;
    m_graph->pMS->GetDuration(&duration);
    seek_range_ = duration;
  }
  m_iMediaLoadState = kMediaLoaded;
  LayoutChildren();
  PostMessage(kMainGraphNotify);
}

LRESULT CPlayerMainDlg::OnApplyStartPosition(WPARAM wParam, LPARAM lParam) {
  switch (wParam) {
    case 1:
      SeekToTime(static_cast<REFERENCE_TIME>(static_cast<LONG>(lParam)) * 10000, true);
      return 1;
    case 2: {
      auto* state = reinterpret_cast<IDvdState*>(lParam);
      // A reference that this process did not post is never touched.
      if (!TakeLiveRequest(state)) return 1;
      if (m_graph->pDVDC) m_graph->pDVDC->SetState(state, DVD_CMD_FLAG_Block, nullptr);
      state->Release();
      return 1;
    }
    case 3:
      return 1;
    default:
      return 0;
  }
}

// ---- transport ----------------------------------------------------------------------------------------

int CPlayerMainDlg::QueryGraphState() {
  if (GetLoadState() != kMediaLoaded || !m_graph->pMC) return -1;
  OAFilterState state = -1;
  m_graph->pMC->GetState(0, &state);
  return static_cast<int>(state);
}

void CPlayerMainDlg::StartPlayback() {
  if (GetLoadState() == kMediaLoaded) {
    if (m_fEndOfStream && GetPlaybackSource() == kSourceFile) {
      // After the end the medium was closed; play opens the current item again from its start.
      m_fEndOfStream = false;
      SendMessage(WM_COMMAND, kCmdStop);
    }
  }
  if (GetLoadState() == kMediaLoaded) {
    ShowOSDMessage(L"[재생]");
    SetStatusMessage(L"[재생]");
    if (QueryGraphState() == State_Stopped) m_iSpeedLevel = 0;
    if (GetPlaybackSource() == kSourceDvd && m_graph->pDVDC) {
      m_graph->pDVDC->PlayForwards(1.0, DVD_CMD_FLAG_Block, nullptr);
      m_graph->pDVDC->Pause(FALSE);
    }
    m_graph->pMC->Run();
    SetTimer(1, 40);
    SetTimer(2, 500);
    SetTimer(5, 100);
    if (m_fFrameStepVolumeLowered && m_graph->pBA) m_graph->pBA->put_Volume(m_savedVolume);
    m_fFrameStepVolumeLowered = false;
  } else if (m_fEndOfStream || GetLoadState() == kMediaClosed) {
    m_fEndOfStream = false;
    if (OpenMediaData* request = playlist_.CreateOpenMediaData(0)) RequestOpen(request);
  }
  LayoutChildren();
  ApplyStoredAlwaysOnTop();
}

void CPlayerMainDlg::PausePlayback(bool showMessage) {
  if (GetLoadState() != kMediaLoaded) return;
  if (showMessage) {
    ShowOSDMessage(L"[일시 정지]");
    SetStatusMessage(L"[일시 정지]");
  }
  m_graph->pMC->Pause();
  SetTimer(1, 40);
  SetTimer(2, 500);
  SetTimer(5, 100);
  LayoutChildren();
  ApplyStoredAlwaysOnTop();
}

void CPlayerMainDlg::OnPlayPause() {
  if (GetLoadState() == kMediaLoading) return;
  const int state = QueryGraphState();
  if (state == State_Running) {
    SendMessage(WM_COMMAND, kCmdPause);
  } else if (state == State_Stopped || state == State_Paused) {
    SendMessage(WM_COMMAND, kCmdPlay);
  } else if (OpenMediaData* request = playlist_.CreateOpenMediaData(0)) {
    RequestOpen(request);
  }
}

void CPlayerMainDlg::OnStopCommand() {
  RequestClose(true);
  ApplyStoredAlwaysOnTop();
}
void CPlayerMainDlg::OnCloseCommand() { RequestClose(false); }

void CPlayerMainDlg::OnNextItem() { StepChapterOrItem(true); }

void CPlayerMainDlg::OnPrevItem() { StepChapterOrItem(false); }

void CPlayerMainDlg::SeekToTime(REFERENCE_TIME position, bool toNextKeyFrame) {
  const int state = QueryGraphState();
  if (position < 0) position = 0;
  if (GetPlaybackSource() == kSourceFile && m_graph->pMS) {
    if (state == State_Stopped) SendMessage(WM_COMMAND, kCmdPause);
    if (!m_keyFrames.empty()) {
      const int index = FindKeyFrameIndex(position, m_keyFrames, toNextKeyFrame);
      if (index >= 0 && index < static_cast<int>(m_keyFrames.size())) position = m_keyFrames[index];
    }
    m_graph->pMS->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  }
  m_fEndOfStream = false;
}

REFERENCE_TIME CPlayerMainDlg::GetPosition() {
  LONGLONG pos = 0;
  if (GetLoadState() == kMediaLoaded && m_graph->pMS) m_graph->pMS->GetCurrentPosition(&pos);
  return pos;
}

REFERENCE_TIME CPlayerMainDlg::GetDuration() {
  LONGLONG duration = 0;
  if (GetLoadState() == kMediaLoaded && m_graph->pMS) m_graph->pMS->GetDuration(&duration);
  return m_rtDurationOverride >= 0 ? m_rtDurationOverride : duration;
}

void CPlayerMainDlg::SetMediaTitle(const CString& title) {
  CString shown = title;
  if (GetPlaybackSource() == kSourceDvd) shown = L"기본 DVD 미디어";
  if (GetPlaybackSource() == kSourceDevice) shown = L"사용자 라이브 방송 진행중..";
  media_title_ = shown;
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  CString caption;
  if (settings && settings->ShowTitlebar && !shown.IsEmpty()) {
    caption = shown;
  } else {
    caption.LoadString(IDS_MAIN_WINDOW_TITLE);
  }
  SetWindowText(caption);
}

// ---- timers -------------------------------------------------------------------------------------------

void CPlayerMainDlg::OnTimer(UINT_PTR id) {
  switch (id) {
    case 1:
      if (GetLoadState() == kMediaLoaded && GetPlaybackSource() == kSourceFile && m_fNotImage) {
        seek_pos_ = GetPosition();
        seek_range_ = GetDuration();
      }
      break;
    case 2:
      if (GetLoadState() == kMediaLoaded) {
        RECT client;
        GetClientRect(&client);
        RECT strip = {0, client.bottom - 20, client.right, client.bottom};
        InvalidateRect(&strip, FALSE);
      }
      break;
    case 4:
      OnCursorHideTimer();
      break;
    case 8:
      KillTimer(8);
      m_strStatus.Empty();
      PostMessage(UM_STATUS_REFRESH);
      break;
    case 9:
      KillTimer(9);
      m_strOSD.Empty();
      break;
    default:
      break;
  }
  Default();
}

// ---- status line and on-video messages ----------------------------------------------------------------

void CPlayerMainDlg::SetStatusMessage(const CString& text) {
  KillTimer(8);
  m_strLastStatus.Empty();
  m_strStatus = text;
  SetTimer(8, 2000);
  PostMessage(UM_STATUS_REFRESH);
}

void CPlayerMainDlg::ShowOSDMessage(const CString& text) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if ((settings && !settings->UseOSD) || m_fAudioOnly || GetLoadState() != kMediaLoaded || text.IsEmpty()) return;
  KillTimer(9);
  // The overlay takes at most 259 characters; a longer text is cut there.
  m_strOSD = text.Left(kOsdTextCapacity - 1);
  SetTimer(9, 2000);
}

LRESULT CPlayerMainDlg::OnStatusRefresh(WPARAM, LPARAM) {
  switch (GetLoadState()) {
    case kMediaLoaded: {
      CString text;
      if (!m_strStatus.IsEmpty()) text = m_strStatus;
      status_line_ = text;
      break;
    }
    case kMediaClosing:
      status_line_ = L"정지";
      break;
    case kMediaClosed:
      status_line_ = !m_strLastStatus.IsEmpty() ? m_strLastStatus : m_strStatus;
      break;
    default:
      break;
  }
  if (panels_) panels_->SetStatusMessage(status_line_);
  Invalidate(FALSE);
  return 0;
}
