// The main window's timers: the seek bar and time text, A-B repeat and section skip, the cursor hider, the
// spectrum, the delayed notices; and the seek bar's own seeks.
#include <filters/switcher/audio_switcher.h>
#include <mainwnd/player_main_dlg.h>
#include <subtitles/overlay/direct_orva_sub.h>

#include "main_window_panels.h"

namespace {
constexpr UINT_PTR kTimerPosition = 1, kTimerTimeText = 2, kTimerCursor = 4, kTimerPlayInfo = 5,
                   kTimerNoSoundCard = 7, kTimerMusicPosition = 10, kTimerMusicSpectrum = 11;
constexpr WORD kSeekPressed = 4, kSeekDragging = 5;
constexpr int kSpectrumSamples = 512;
}  // namespace

void CPlayerMainDlg::OnTimerTick(UINT_PTR id) {
  switch (id) {
    case kTimerPosition: TickPosition(); break;
    case kTimerTimeText: TickTimeText(); break;
    case kTimerCursor: OnCursorHideTimer(); break;
    case kTimerPlayInfo: TickPlayInformation(); break;
    case kTimerNoSoundCard: TickNoSoundCard(); break;
    case kTimerMusicPosition: TickMusicPosition(); break;
    case kTimerMusicSpectrum: TickMusicSpectrum(); break;
    default: break;
  }
}

void CPlayerMainDlg::TickPosition() {
  if (GetLoadState() != kMediaLoaded) return;
  PlaybackGraph& g = *m_graph;
  CPlayerSeekDlg* bar = ControlBar();
  const PlaybackSource source = GetPlaybackSource();
  if (source == kSourceFile || source == kSourceDevice) {
    if (source == kSourceFile && !m_fNotImage) return;
    LONGLONG position = 0, duration = 0;
    if (g.pMS) {
      g.pMS->GetCurrentPosition(&position);
      g.pMS->GetDuration(&duration);
    }
    if (m_rtDurationOverride >= 0) duration = m_rtDurationOverride;
    seek_pos_ = position;
    seek_range_ = duration;
    if (bar) {
      EnableSeekBar(source == kSourceFile && duration > 0);
      bar->SetRange(0, duration);
      // Without a download in progress the whole item can be sought.
      if (source == kSourceFile && !g.pAMOP && bar->GetAvailablePos() != duration) bar->SetAvailablePos(-1);
      bar->SetPos(position);
    }
    if (source == kSourceDevice) return;
    const REFERENCE_TIME repeat_to = AbRepeatSeekTarget(ab_repeat_, position, duration);
    if (repeat_to >= 0) SeekToTime(repeat_to, true);
    const SkipDecision skip = DecideSectionSkip(section_skip_, position, duration);
    if (skip.seekTo >= 0) SeekToTime(skip.seekTo, true);
    if (skip.close) SendMessage(WM_COMMAND, kCmdCloseMedia);
    return;
  }
  if (g.pCAP && bar) g.pCAP->SetStreamTime(bar->GetPos());
}

void CPlayerMainDlg::TickTimeText() {
  if (GetLoadState() != kMediaLoaded) return;
  CPlayerSeekDlg* bar = ControlBar();
  if (!bar) {
    // Without the panels the time is drawn in the window's own status strip.
    RECT client;
    GetClientRect(&client);
    RECT strip = {0, client.bottom - 20, client.right, client.bottom};
    InvalidateRect(&strip, FALSE);
    return;
  }
  LONGLONG stop = 0;
  bar->GetRange(nullptr, &stop);
  GUID format = TIME_FORMAT_MEDIA_TIME;
  if (m_graph->pMS) m_graph->pMS->GetTimeFormat(&format);
  if (GetPlaybackSource() != kSourceDevice) bar->UpdateTimeText(bar->GetPos(), stop, FALSE, &format);
  if (m_graph->pCAP && QueryGraphState() == State_Paused) m_graph->pCAP->PaintFrame(false);
}

void CPlayerMainDlg::TickPlayInformation() {
  if (GetLoadState() != kMediaLoaded || !m_graph->pGB) return;
  CPlayerSeekDlg* bar = ControlBar();
  CComPtr<IEnumFilters> filters;
  if (!bar || FAILED(m_graph->pGB->EnumFilters(&filters)) || !filters) return;
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    CLSID clsid = GUID_NULL;
    if (FAILED(filter->GetClassID(&clsid)) || clsid != CLSID_AudioSwitcher) continue;
    CComPtr<IAudioSwitcherFilter> switcher;
    if (FAILED(filter->QueryInterface(IID_IAudioSwitcherFilter, reinterpret_cast<void**>(&switcher))) || !switcher)
      return;
    if (!bar->IsSpectrumOn()) {
      switcher->EnableSampleCapture(false);
      return;
    }
    switcher->EnableSampleCapture(true);
    float samples[kSpectrumSamples];
    if (switcher->GetSampleBlock(samples, kSpectrumSamples, GetPosition()) == S_OK) bar->SetSpectrum(samples);
    return;
  }
}

// The notice of a missing sound card is one of the player's small dialogs; until it is wired in, the
// tick only ends the timer.
void CPlayerMainDlg::TickNoSoundCard() { KillTimer(kTimerNoSoundCard); }

void CPlayerMainDlg::ClearOverlayText() {
  KillTimer(9);
  m_strOSD.Empty();
  if (!m_fAudioOnly && GetLoadState() == kMediaLoaded) PutOverlayText(m_strOSD);
}

void CPlayerMainDlg::PutOverlayText(const CString& text) {
  if (!m_graph->pGB) return;
  CComPtr<IEnumFilters> filters;
  if (FAILED(m_graph->pGB->EnumFilters(&filters)) || !filters) return;
  wchar_t buffer[260];
  // Cut to what the filter's buffer holds.
  wcsncpy(buffer, text.GetString(), 259);
  buffer[259] = 0;
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    CComPtr<IDirectOrvaSub> overlay;
    if (FAILED(filter->QueryInterface(__uuidof(IDirectOrvaSub), reinterpret_cast<void**>(&overlay))) || !overlay)
      continue;
    // A filter draws no text until told to; the window's own setting already decided that it may.
    overlay->PutOsdEnabled(true);
    overlay->PutOsdText(buffer);
  }
}

void CPlayerMainDlg::OnSeekBarScroll(WPARAM wParam, LPARAM lParam) {
  CPlayerSeekDlg* bar = ControlBar();
  // Only the bar of this window seeks; the volume control sends the same message.
  if (!bar || reinterpret_cast<HWND>(lParam) != bar->m_hWnd) return;
  const WORD code = HIWORD(wParam);
  if (code != kSeekPressed && code != kSeekDragging) return;
  SeekToTime(bar->GetPos(), ::GetKeyState(VK_SHIFT) < 0);
}

void CPlayerMainDlg::ResetSeekBarAndFaces() {
  SetPlayFace(true);
  EnableSeekBar(false);
  if (CPlayerSeekDlg* bar = ControlBar()) bar->SetPos(0);
}

// Only a change repaints the bar (which starts disabled): the position timer asks every 40 ms.
void CPlayerMainDlg::EnableSeekBar(bool enable) {
  CPlayerSeekDlg* bar = ControlBar();
  if (!bar || seek_enabled_ == enable) return;
  bar->EnableSeek(enable);
  seek_enabled_ = enable;
}

void CPlayerMainDlg::SetPlayFace(bool showPlay) {
  if (CPlayerSeekDlg* bar = ControlBar()) bar->SetPlayButtonState(showPlay ? 1 : 0);
}
