// Graph events and the end of media, transport and seeking, timers, and the status line.
#include <app/settings/player_settings.h>
#include <kor_resource_ids.h>
#include <mainwnd/live_requests.h>
#include <mainwnd/open_rules.h>
#include <dsutil/ds_util.h>
#include <mainwnd/player_main_dlg.h>
#include <splitters/base/splitter_interfaces.h>

#include "main_window_panels.h"

namespace {
// Counts the terminating null as well as the text.
constexpr UINT kOsdTextCapacity = 260;
}

// ---- graph events -------------------------------------------------------------------------------------

LRESULT CPlayerMainDlg::OnGraphEvent(WPARAM, LPARAM) {
  // Drains the queue without waiting, since GetEvent gets a timeout of 0. The load state is tested
  // again before each read, so a handler that closes the medium also ends the loop. The result is
  // that of the last FreeEventParams call, or 0 if no event was read.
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
      // The length can change after the open, so the playlist's copy from OnOpenCompleted is
      // renewed here.
      case EC_LENGTH_CHANGED:
        if (m_graph->pMS) {
          LONGLONG duration = 0;
          m_graph->pMS->GetDuration(&duration);
          playlist_.SetCurDuration(duration);
        }
        break;
      case EC_DEVICE_LOST:
        // A capture graph's devices are its capture filters; a device that came back (param2 1) is kept.
        if (GetPlaybackSource() == kSourceDevice && p2 == 0) SendMessage(WM_COMMAND, kCmdCloseMedia);
        break;
      case EC_DVD_DOMAIN_CHANGE: {
        m_iDvdDomain = static_cast<int>(p1);
        ShowDvdInfoText(DvdDomainText(m_iDvdDomain, m_nDvdTitle));
        LayoutChildren();
        break;
      }
      case EC_DVD_TITLE_CHANGE:
        if (GetPlaybackSource() == kSourceDvd) {
          m_nDvdTitle = static_cast<ULONG>(p1);
          // The title number is remembered in every domain but shown only while a title plays; the
          // domain change event picks it up later.
          if (m_iDvdDomain == DVD_DOMAIN_Title) ShowDvdInfoText(DvdDomainText(m_iDvdDomain, m_nDvdTitle));
        }
        break;
      case EC_DVD_CURRENT_HMSF_TIME:
        OnDvdCurrentTime(p1, p2);
        break;
      case EC_VIDEO_SIZE_CHANGED: {
        // Width is in the low word and height in the high word: 0x02D00500 is 1280 by 720. A zero
        // or negative side marks the medium as audio only, which also turns off on-video messages
        // and the picture controls.
        const short w = static_cast<short>(LOWORD(p1)), h = static_cast<short>(HIWORD(p1));
        m_fAudioOnly = !(w > 0 && h > 0);
        LayoutChildren();
        break;
      }
      case EC_BUFFERING_DATA:
        m_fBuffering = p1 != 0;
        break;
      case EC_STEP_COMPLETE:
        // Gives back the volume that was lowered for the step. StartPlayback does the same in case
        // play comes before this event.
        if (m_fFrameStepVolumeLowered && m_graph->pBA) m_graph->pBA->put_Volume(m_savedVolume);
        m_fFrameStepVolumeLowered = false;
        break;
      case EC_DVD_ERROR: {
        const CString text = DvdErrorText(p1);
        SendMessage(WM_COMMAND, kCmdCloseMedia);
        // Stored after the close has been handled, because SetStatusMessage empties this string.
        // The closed state's status line prefers it to m_strStatus.
        m_strLastStatus = text;
        break;
      }
      default:
        break;
    }
  }
  return result;
}

// Moves the seek bar from the time code in the event. If the total title time can't be read, total
// stays 0 and the bar is disabled.
void CPlayerMainDlg::OnDvdCurrentTime(LONG_PTR timeCode, LONG_PTR flags) {
  const double fps = DvdFramesPerSecond(flags);
  REFERENCE_TIME total = 0;
  DVD_HMSF_TIMECODE code{};
  ULONG codeFlags = 0;
  if (m_graph->pDVDI && SUCCEEDED(m_graph->pDVDI->GetTotalTitleTime(&code, &codeFlags))) {
    DWORD packed = 0;
    // The time code structure is four single bytes, hours first, so it fits the DWORD exactly. On
    // this little-endian platform 1:02:03 and frame 4 become 0x04030201, the same packing as the
    // event's own time code.
    memcpy(&packed, &code, sizeof(packed));
    total = HmsfToRefTime(packed, fps);
  }
  CPlayerSeekDlg* bar = ControlBar();
  if (!bar) return;
  EnableSeekBar(total > 0);
  bar->SetRange(0, total);
  bar->SetPos(HmsfToRefTime(static_cast<DWORD>(timeCode), fps));
}

// The play-information window is one of the player's dialogs; until it is wired in, its info line is
// not shown anywhere else.
void CPlayerMainDlg::ShowDvdInfoText(const CString&) {}

// TRUE means the exit command has already been handled, so the caller must not go on with its
// remaining steps.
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
  // The facts are gathered once, before any step runs, so a step that changes the playlist or the
  // load state does not alter the decision. Without settings, repeat and random count as off.
  const EndOfMediaFacts facts = {playlist_.GetCount(), playlist_.IsLastItem(), settings ? settings->RepeatStatus : 0,
                                 settings ? settings->RandomStatus : false, playlist_.IsShuffleDone()};
  for (EndOfMediaStep step : DecideEndOfMedia(facts)) {
    switch (step) {
      case EndOfMediaStep::kRunAfterPlaybackAction:
        if (RunAfterPlaybackAction()) return;
        break;
      case EndOfMediaStep::kPlayIfStopped:
        // A stopped graph is started by the play command. Otherwise the position goes back to zero
        // in place: a running graph simply carries on from there, and a paused one also needs the
        // play command.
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
        // Posted, not sent, so the next item is handled after this event loop has returned and not
        // from inside it.
        PostMessage(WM_COMMAND, kCmdNextItem);
        break;
      case EndOfMediaStep::kStopThenPlay:
        // Both are sent, so the stop handler has returned before play or pause looks at the state.
        SendMessage(WM_COMMAND, kCmdStop);
        SendMessage(WM_COMMAND, kCmdPlayPause);
        break;
      case EndOfMediaStep::kSetReachedEnd:
        // Makes the next play command start the item again from its beginning; a seek clears it
        // first.
        m_fEndOfStream = true;
        break;
      case EndOfMediaStep::kClose:
        SendMessage(WM_COMMAND, kCmdClose);
        break;
      case EndOfMediaStep::kClearShuffleHistory:
        playlist_.ClearShuffleHistory();
        break;
    }
  }
}

void CPlayerMainDlg::OnOpenCompleted() {
  // A completion that arrives in any other state, such as after a close, is ignored.
  if (GetLoadState() != kMediaLoading) return;
  FindStatisticsInterfaces();
  if (CPlayerSeekDlg* bar = ControlBar()) bar->RefreshLayout(TRUE);
  if (m_graph->pMS) {
    LONGLONG duration = 0;
    m_graph->pMS->GetDuration(&duration);
    seek_range_ = duration;
    playlist_.SetCurDuration(duration);
  }
  // Must come before the two calls below: the video size reads as zero and graph events stay
  // unread until the state is loaded.
  m_iMediaLoadState = kMediaLoaded;
  LayoutChildren();
  // Prompts a read of the events that queued up during the open, which OnGraphEvent left alone.
  PostMessage(kMainGraphNotify);
}

void CPlayerMainDlg::FindStatisticsInterfaces() {
  // Drops the interfaces of the previous graph first, so the searches below start from null and
  // nothing of the old graph is kept alive.
  m_pQualProp.Release();
  m_pBufferInfo.Release();
  CComPtr<IEnumFilters> filters;
  if (!m_graph->pGB || FAILED(m_graph->pGB->EnumFilters(&filters)) || !filters) return;
  // The loop releases the filter before each Next, because Next writes a new reference over the
  // pointer.
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    // The first filter that offers the interface wins; later ones are not asked.
    if (!m_pQualProp) filter->QueryInterface(IID_IQualProp, reinterpret_cast<void**>(&m_pQualProp));
    if (!m_pBufferInfo) {
      CComPtr<IBufferInfo> info;
      if (SUCCEEDED(filter->QueryInterface(__uuidof(IBufferInfo), reinterpret_cast<void**>(&info))) && info)
        m_pBufferInfo = info;
    }
  }
}

LRESULT CPlayerMainDlg::OnApplyStartPosition(WPARAM wParam, LPARAM lParam) {
  switch (wParam) {
    case 1:
      // lParam is a signed count of milliseconds, turned into 100-nanosecond units. It is widened
      // before the multiplication because 300000 ms gives 3,000,000,000, which overflows 32 bits.
      SeekToTime(static_cast<REFERENCE_TIME>(static_cast<LONG>(lParam)) * 10000, true);
      return 1;
    case 2: {
      auto* state = reinterpret_cast<IDvdState*>(lParam);
      // A reference that this process did not post is never touched.
      if (!TakeLiveRequest(state)) return 1;
      if (m_graph->pDVDC) m_graph->pDVDC->SetState(state, DVD_CMD_FLAG_Block, nullptr);
      // The request carries one reference, and this handler gives it up whether or not a DVD
      // control was there to take the state.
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
  // -1 stands for no graph to ask and differs from State_Stopped, which is 0. Callers that compare
  // with a state therefore treat a closed medium as none of them.
  if (GetLoadState() != kMediaLoaded || !m_graph->pMC) return -1;
  OAFilterState state = -1;
  // A timeout of 0 keeps the window from waiting for a state change that is still under way.
  m_graph->pMC->GetState(0, &state);
  return static_cast<int>(state);
}

// Runs or resumes a loaded medium, or asks for the current playlist item to be opened when nothing
// is loaded. While an open or a close is under way it changes nothing in the graph unless the end
// flag is set.
void CPlayerMainDlg::StartPlayback() {
  // The background music plays in its module, not in the graph.
  if (view_mode_ == kPlayerViewBackgroundMusic) {
    ApplyStoredAlwaysOnTop();
    return;
  }
  if (GetLoadState() == kMediaLoaded) {
    if (m_fEndOfStream && GetPlaybackSource() == kSourceFile) {
      // After the end the medium was closed; play opens the current item again from its start.
      m_fEndOfStream = false;
      SendMessage(WM_COMMAND, kCmdStop);
    }
  }
  // The state is read again because the stop above may have closed the medium. In that case the
  // branch below opens the item anew.
  if (GetLoadState() == kMediaLoaded) {
    ShowOSDMessage(L"[재생]");
    SetStatusMessage(L"[재생]");
    SetPlayFace(false);
    // Only a start from stopped resets the speed; resuming from pause keeps the chosen step.
    if (QueryGraphState() == State_Stopped) m_iSpeedLevel = 0;
    if (GetPlaybackSource() == kSourceDvd && m_graph->pDVDC) {
      // Sets the rate first and then lifts the pause, since a paused DVD would otherwise stay
      // paused.
      m_graph->pDVDC->PlayForwards(DvdRateFromStep(m_iSpeedLevel), DVD_CMD_FLAG_Block, nullptr);
      m_graph->pDVDC->Pause(FALSE);
    }
    if (GetPlaybackSource() == kSourceDevice) m_graph->pMC->Stop();
    m_graph->pMC->Run();
    // Setting a timer that already runs only restarts it, so repeated play commands do not pile up
    // timers.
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

// showMessage affects only the texts; the pause happens either way. In the music view the same
// command also resumes, as OnPlayPause relies on.
void CPlayerMainDlg::PausePlayback(bool showMessage) {
  if (view_mode_ == kPlayerViewBackgroundMusic) {
    ApplyStoredAlwaysOnTop();
    PauseOrResumeMusic();
    if (showMessage) ShowFeedback(L"[일시 정지]");
    return;
  }
  if (GetLoadState() != kMediaLoaded) return;
  if (showMessage) {
    ShowOSDMessage(L"[일시 정지]");
    SetStatusMessage(L"[일시 정지]");
  }
  SetPlayFace(true);
  ::Sleep(200);
  m_graph->pMC->Pause();
  SetTimer(1, 40);
  SetTimer(2, 500);
  SetTimer(5, 100);
  LayoutChildren();
  ApplyStoredAlwaysOnTop();
}

// Chooses between pause, play and opening something, from the current state. In the graph view the
// button face is set before the command is sent, and the command handler sets it again.
void CPlayerMainDlg::OnPlayPause() {
  if (view_mode_ == kPlayerViewBackgroundMusic) {
    // Playing and paused both go through the pause command, which pauses or resumes the module.
    const int state = GetMusicState();
    if (state == 3 || state == 2) {
      // The face is true for a pause and false for a resume, as in the graph branch below.
      SetPlayFace(state == 3);
      SendMessage(WM_COMMAND, kCmdPause);
    } else if (state == 1) {
      SetPlayFace(false);
      SendMessage(WM_COMMAND, kCmdPlay);
    }
    ApplyStoredAlwaysOnTop();
    return;
  }
  // Without this, QueryGraphState would report -1 during the open and a second open could be
  // requested.
  if (GetLoadState() == kMediaLoading) return;
  const int state = QueryGraphState();
  if (state == State_Running) {
    SetPlayFace(true);
    SendMessage(WM_COMMAND, kCmdPause);
  } else if (state == State_Stopped || state == State_Paused) {
    SetPlayFace(false);
    // Reached with -1, meaning nothing is loaded: an empty playlist brings up the file dialog,
    // otherwise the current item is requested.
    SendMessage(WM_COMMAND, kCmdPlay);
  } else if (playlist_.GetCount() == 0) {
    ShowOpenFilesDialog();
  } else if (OpenMediaData* request = playlist_.CreateOpenMediaData(0)) {
    RequestOpen(request);
  }
}

// In the background-music view stop and close end the module and leave the graph alone.
void CPlayerMainDlg::StopOrCloseMedia(bool stop) {
  if (view_mode_ == kPlayerViewBackgroundMusic) {
    CloseMusicModule();
  } else {
    RequestClose(stop);
  }
}

void CPlayerMainDlg::OnStopCommand() {
  StopOrCloseMedia(true);
  ApplyStoredAlwaysOnTop();
}
void CPlayerMainDlg::OnCloseCommand() { StopOrCloseMedia(false); }

void CPlayerMainDlg::OnNextItem() { StepChapterOrItem(true); }

void CPlayerMainDlg::OnPrevItem() { StepChapterOrItem(false); }

// Takes a position in 100-nanosecond units. Files are moved to a key frame when a list is
// available, and a DVD can be moved only inside a title; in other cases the graph stays where it
// is.
void CPlayerMainDlg::SeekToTime(REFERENCE_TIME position, bool toNextKeyFrame) {
  if (view_mode_ == kPlayerViewBackgroundMusic) {
    // The bar counts the module's seconds in this view.
    CPlayerSeekDlg* bar = ControlBar();
    SeekMusic(bar ? bar->GetPos() : position);
    return;
  }
  const int state = QueryGraphState();
  if (position < 0) position = 0;
  if (GetPlaybackSource() == kSourceFile && m_graph->pMS) {
    // Sent so that the graph has been told to pause before the position is set; a stopped graph
    // would not show the picture at the new place.
    if (state == State_Stopped) SendMessage(WM_COMMAND, kCmdPause);
    if (m_keyFrames.empty() || m_fRereadKeyFrames) ReadKeyFrames();
    if (!m_keyFrames.empty()) {
      const int index = FindKeyFrameIndex(position, m_keyFrames, toNextKeyFrame);
      // An index outside the list leaves the requested position as it is.
      if (index >= 0 && index < static_cast<int>(m_keyFrames.size())) position = m_keyFrames[index];
    }
    m_graph->pMS->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  } else if (GetPlaybackSource() == kSourceDvd && m_iDvdDomain == DVD_DOMAIN_Title && m_graph->pDVDC) {
    // The play command is handled before the jump, because the DVD navigator accepts a time jump
    // only while it is playing.
    if (state != State_Running) SendMessage(WM_COMMAND, kCmdPlay);
    const DWORD packed = RefTimeToHmsf(position);
    DVD_HMSF_TIMECODE code;
    // The reverse of the packing in OnDvdCurrentTime: four bytes copied back into the time code
    // fields.
    memcpy(&code, &packed, sizeof(code));
    m_graph->pDVDC->PlayAtTime(&code, DVD_CMD_FLAG_Flush | DVD_CMD_FLAG_Block, nullptr);
  }
  // After a seek, play should continue from the new position and not reopen the item from its
  // start.
  m_fEndOfStream = false;
}

void CPlayerMainDlg::ReadKeyFrames() {
  m_fRereadKeyFrames = true;
  // An empty list is a valid outcome and makes SeekToTime use the exact position.
  m_keyFrames.clear();
  CComPtr<IEnumFilters> filters;
  if (!m_graph->pGB || FAILED(m_graph->pGB->EnumFilters(&filters)) || !filters) return;
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    CComPtr<IKeyFrameInfo> info;
    if (FAILED(filter->QueryInterface(__uuidof(IKeyFrameInfo), reinterpret_cast<void**>(&info))) || !info) continue;
    UINT count = 0;
    // The first filter with key frame information decides; if it has none to give, no other filter
    // is asked.
    if (FAILED(info->CountKeyFrames(&count)) || count == 0) return;
    std::vector<LONGLONG> times(count);
    UINT read = count;
    // The times are taken only when the whole list was read, so the list is never left with
    // unfilled zero entries at its end.
    if (SUCCEEDED(info->GetKeyFrameTimes(&TIME_FORMAT_MEDIA_TIME, times.data(), &read)) && read == count)
      m_keyFrames.swap(times);
    return;
  }
}

REFERENCE_TIME CPlayerMainDlg::GetPosition() {
  LONGLONG pos = 0;
  if (GetLoadState() == kMediaLoaded && m_graph->pMS) m_graph->pMS->GetCurrentPosition(&pos);
  return pos;
}

REFERENCE_TIME CPlayerMainDlg::GetDuration() {
  LONGLONG duration = 0;
  if (GetLoadState() == kMediaLoaded && m_graph->pMS) m_graph->pMS->GetDuration(&duration);
  // A negative override means there is none. Zero counts as a real duration, and an override
  // applies even when nothing is loaded.
  return m_rtDurationOverride >= 0 ? m_rtDurationOverride : duration;
}

// A DVD or a capture source gets a fixed text in place of the given title. The chosen text is kept
// in media_title_ and passed to the panels, while the window caption follows its own setting.
void CPlayerMainDlg::SetMediaTitle(const CString& title) {
  CString shown = title;
  if (GetPlaybackSource() == kSourceDvd) shown = L"기본 DVD 미디어";
  if (GetPlaybackSource() == kSourceDevice) shown = L"사용자 라이브 방송 진행중..";
  media_title_ = shown;
  if (panels_) {
    // The title panel may not have its window yet. Audio-only media leave it blank, but the bar
    // still gets the text.
    if (panels_->Title().m_hWnd) panels_->Title().SetTitle(m_fAudioOnly ? CString() : shown);
    if (CPlayerSeekDlg* bar = ControlBar()) bar->SetTitleText(shown);
  }
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  CString caption;
  if (settings && settings->ShowTitlebar && !shown.IsEmpty()) {
    caption = shown;
  } else {
    // The resource text covers a missing setting, a hidden title bar and an empty title alike.
    caption.LoadString(IDS_MAIN_WINDOW_TITLE);
  }
  SetWindowText(caption);
}

// ---- timers -------------------------------------------------------------------------------------------

void CPlayerMainDlg::OnTimer(UINT_PTR id) {
  switch (id) {
    case 8:
      // Windows timers repeat, so this one is stopped to make it act once. The posted refresh then
      // redraws the line without the expired text.
      KillTimer(8);
      m_strStatus.Empty();
      PostMessage(UM_STATUS_REFRESH);
      break;
    case 9:
      ClearOverlayText();
      break;
    default:
      OnTimerTick(id);
      break;
  }
  Default();
}

// ---- status line and on-video messages ----------------------------------------------------------------

void CPlayerMainDlg::SetStatusMessage(const CString& text) {
  // Restarts the two seconds for each new text: with a second message after 1.5 seconds, that one
  // stays until 3.5 seconds.
  KillTimer(8);
  // Otherwise an older error text would hide this one in the closed state.
  m_strLastStatus.Empty();
  m_strStatus = text;
  SetTimer(8, 2000);
  PostMessage(UM_STATUS_REFRESH);
}

void CPlayerMainDlg::ShowOSDMessage(const CString& text) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  // Missing settings count as messages switched on. A refused text leaves the one already on the
  // video and its timer untouched.
  if ((settings && !settings->UseOSD) || m_fAudioOnly || GetLoadState() != kMediaLoaded || text.IsEmpty()) return;
  KillTimer(9);
  // The overlay takes at most 259 characters; a longer text is cut there.
  m_strOSD = text.Left(kOsdTextCapacity - 1);
  PutOverlayText(m_strOSD);
  SetTimer(9, 2000);
}

// Builds the line afresh from the state. For a loaded medium a pending message outranks both the
// buffering text and the download time.
LRESULT CPlayerMainDlg::OnStatusRefresh(WPARAM, LPARAM) {
  switch (GetLoadState()) {
    case kMediaLoaded: {
      CString text;
      bool progress_shown = false;
      CPlayerSeekDlg* bar = ControlBar();
      LONGLONG start = 0, stop = 0;
      if (bar) bar->GetRange(&start, &stop);
      long percent = 0;
      if (m_fBuffering && ReadBufferingProgress(&percent) && percent > 0) {
        text.Format(L"[버퍼링 중... (%d%%)]", static_cast<int>(percent));
        // A bar whose range has no length marks the stream as live.
        m_fLiveWM = bar && start == stop;
      } else if (m_graph->pAMOP) {
        LONGLONG total = 0, current = 0;
        if (SUCCEEDED(m_graph->pAMOP->QueryProgress(&total, &current))) {
          progress_shown = true;
          // While data is still arriving, the line shows how far it reaches. -1 tells the bar that
          // there is no partial range to draw, either because all has arrived or because the query
          // failed.
          if (current != stop && current != total) text = FormatHms(current);
          if (bar) bar->SetAvailablePos(current == total ? -1 : current);
        } else if (bar) {
          bar->SetAvailablePos(-1);
        }
      }
      if (!m_strStatus.IsEmpty()) text = m_strStatus;
      status_line_ = text;
      // Shown once: the refresh follows every move of the seek bar.
      if (!progress_shown && text != m_strOSD) ShowOSDMessage(text);
      break;
    }
    case kMediaClosing:
      status_line_ = L"정지";
      break;
    case kMediaClosed:
      status_line_ = !m_strLastStatus.IsEmpty() ? m_strLastStatus : m_strStatus;
      // In the music view the bar's time belongs to the module, so it is not blanked when the
      // graph is closed.
      if (view_mode_ != kPlayerViewBackgroundMusic)
        if (CPlayerSeekDlg* bar = ControlBar()) bar->SetTimeText(L" ");
      break;
    default:
      break;
  }
  if (panels_) panels_->SetStatusMessage(status_line_);
  Invalidate(FALSE);
  return 0;
}

// Asks the first filter that reports network status and returns its answer, even a failure,
// without trying others. percent is meaningful only when the result is true.
bool CPlayerMainDlg::ReadBufferingProgress(long* percent) {
  CComPtr<IEnumFilters> filters;
  if (!m_graph->pGB || FAILED(m_graph->pGB->EnumFilters(&filters)) || !filters) return false;
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    CComPtr<IAMNetworkStatus> status;
    if (FAILED(filter->QueryInterface(__uuidof(IAMNetworkStatus), reinterpret_cast<void**>(&status))) || !status)
      continue;
    return SUCCEEDED(status->get_BufferingProgress(percent));
  }
  return false;
}

// ---- picture size -------------------------------------------------------------------------------------

SIZE CPlayerMainDlg::GetVideoDisplaySize() {
  // A zero size means there is no picture to lay out: nothing loaded, audio only, or a source size
  // that isn't positive.
  SIZE size = {0, 0};
  if (GetLoadState() != kMediaLoaded || m_fAudioOnly) return size;
  long w = 0, h = 0;
  // The presenter's size is preferred, and IBasicVideo is asked only when there is no presenter.
  if (m_graph->pCAP) {
    const SIZE native = m_graph->pCAP->QueryVideoSize(false);
    w = native.cx;
    h = native.cy;
  } else if (m_graph->pBV) {
    m_graph->pBV->GetVideoSize(&w, &h);
  }
  if (w <= 0 || h <= 0) return size;
  const COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  const int rx = settings ? settings->RateWidth : 0, ry = settings ? settings->RateHeight : 0;
  // A ratio of 1:1 is a marker for the source's own aspect, so that is looked up only then. Other
  // ratios are passed on as they are, with 0:0 when there are no settings.
  size = DisplaySizeForAspect({w, h}, rx, ry, rx == 1 && ry == 1 ? SourcePictureAspect() : SIZE{0, 0});
  if (settings && settings->Monitor) {
    HDC screen = ::GetDC(nullptr);
    // Compares the screen's size in millimetres with its size in pixels, which shows whether its
    // pixels are square.
    size = CorrectForPixelShape(size, ::GetDeviceCaps(screen, HORZSIZE), ::GetDeviceCaps(screen, VERTSIZE),
                                ::GetDeviceCaps(screen, HORZRES), ::GetDeviceCaps(screen, VERTRES));
    ::ReleaseDC(nullptr, screen);
  }
  return size;
}
