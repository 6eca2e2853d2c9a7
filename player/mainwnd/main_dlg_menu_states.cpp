// The check and enable state of the context menu's commands, set by id each time a popup opens, and
// the key table of the settings turned into commands.
#include <mainwnd/player_main_dlg.h>

#include <app/settings/player_settings.h>

namespace {

void Set(HMENU menu, UINT id, bool on) { ::EnableMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); }
void SetRange(HMENU menu, UINT first, UINT last, bool on) {
  for (UINT id = first; id <= last; ++id) Set(menu, id, on);
}
void Check(HMENU menu, UINT id, bool on) { ::CheckMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED)); }
// Both ends are included, and a value outside first..last clears the whole group: the 0 from
// AspectItem leaves 855 to 860 unchecked.
void Radio(HMENU menu, UINT first, UINT last, int checked) {
  for (UINT id = first; id <= last; ++id) Check(menu, id, static_cast<int>(id) == checked);
}

// The aspect item of the settings' ratio; 0 when the pair is none of them.
int AspectItem(int w, int h) {
  // Pairs are compared as stored, without reducing them: 4 and 3 give 857, while 8 and 6 match
  // nothing and give 0.
  const struct { int w, h, id; } pairs[] = {{0, 0, 855}, {1, 1, 856}, {4, 3, 857}, {16, 9, 858}, {185, 100, 859}, {235, 100, 860}};
  for (const auto& p : pairs)
    if (p.w == w && p.h == h) return p.id;
  return 0;
}

}  // namespace

// Items are addressed by command id, which Windows also looks for in submenus; an id the menu does
// not hold is passed over, so a popup with part of these commands can be given here.
void CPlayerMainDlg::UpdateMenuStates(HMENU menu) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (!menu || !settings) return;
  const bool loaded = GetLoadState() == kMediaLoaded;
  const bool video = loaded && !IsAudioOnly();
  const PlaybackSource source = GetPlaybackSource();
  const int state = QueryGraphState();
  const bool running_or_paused = state == State_Running || state == State_Paused;
  bool dvd_title = false;
  ULONG prohibited = 0;
  // If a DVD query fails, dvd_title stays false and prohibited stays 0, so the title commands are
  // greyed but no user operation counts as forbidden.
  if (loaded && source == kSourceDvd && m_graph->pDVDI) {
    DVD_DOMAIN domain;
    dvd_title = SUCCEEDED(m_graph->pDVDI->GetCurrentDomain(&domain)) && domain == DVD_DOMAIN_Title;
    m_graph->pDVDI->GetCurrentUOPS(&prohibited);
  }
  Check(menu, 32834, settings->RandomStatus);
  Check(menu, 32999, settings->MuteStatus);
  Check(menu, 839, settings->ShowEQ);
  Check(menu, 824, settings->ShowPlayList);
  Set(menu, 896, loaded);
  Set(menu, 32958, loaded && view_mode_ == kPlayerViewVideo);
  Set(menu, 32771, true);
  Set(menu, 806, video && running_or_paused && (m_graph->pCAP || m_graph->pWC || m_graph->pBV));
  Set(menu, 800, GetLoadState() != kMediaLoading);
  const bool items = loaded && (source == kSourceFile || source == kSourceDevice) && playlist_.GetCount() > 1;
  Set(menu, 35435, items);
  Set(menu, 35436, items);
  SetRange(menu, 832, 838, video);
  SetRange(menu, 855, 876, video);
  // SetFrame is an offset from the first item: 0 checks 836, 2 checks 838, and 3 would check none
  // of them.
  Radio(menu, 836, 838, 836 + settings->SetFrame);
  Radio(menu, 855, 860, AspectItem(settings->RateWidth, settings->RateHeight));
  SetRange(menu, 32897, 32903, video && m_graph->pCAP);
  Set(menu, 36114, video);
  Set(menu, 32816, video);
  Radio(menu, 883, 885, 883 + settings->Usetoponly);
  const bool steppable = video && source != kSourceDevice && (source != kSourceDvd || dvd_title) && !m_fLiveWM;
  bool frames = false;
  // Compared with S_OK because an unsupported format is reported as S_FALSE, which SUCCEEDED would
  // accept.
  if (steppable && m_graph->pMS) frames = m_graph->pMS->IsFormatSupported(&TIME_FORMAT_FRAME) == S_OK;
  // 891 can work through frame seeking or through the graph's step interface; 892 needs frame
  // seeking.
  Set(menu, 891, steppable && (frames || (m_graph->pFS && m_graph->pFS->CanStep(0, nullptr) == S_OK)));
  Set(menu, 892, steppable && frames);
  const bool rate = loaded && (source != kSourceDvd || dvd_title) && source != kSourceDevice && !m_fLiveWM;
  // The limits are tested before the step is taken: a file at level -3 still has 894 enabled and
  // at -4 has it grey, a DVD goes on to -10. 895 is grey from level 3 upwards.
  Set(menu, 894, rate && m_iSpeedLevel >= (source == kSourceDvd ? -10 : -3));
  Set(menu, 895, rate && m_iSpeedLevel <= 2);
  // 0x7C covers the five bits 0x04 to 0x40 tested below. With 0x10 set 914 is checked; with none
  // of them set 917 is, whatever the other switches hold.
  const UINT after = settings->CommandLineSwitches & 0x7C;
  Check(menu, 912, after & 0x04);
  Check(menu, 913, after & 0x08);
  Check(menu, 914, after & 0x10);
  Check(menu, 915, after & 0x20);
  Check(menu, 916, after & 0x40);
  Check(menu, 917, after == 0);
  // A file allows these while running or paused, a DVD just while it runs in its title domain.
  SetRange(menu, 35437, 35442,
           loaded && running_or_paused && (source == kSourceFile || (dvd_title && state == State_Running)));
  // Six neighbouring bits of the prohibited operations belong to six neighbouring ids: 922 tests
  // 0x400, 923 tests 0x800 and 927 tests 0x8000. A set bit greys the item.
  for (UINT id = 922; id <= 927; ++id) Set(menu, id, loaded && source == kSourceDvd && !(prohibited & (0x400u << (id - 922))));
  SetRange(menu, 33301, 33317, video);
  SetRange(menu, 36000, 36003, true);
  SetRange(menu, 36008, 36010, true);
  SetRange(menu, 978, 984, loaded && source == kSourceDvd);
  // The streams a filter plays are checked among the built stream items.
  CComPtr<IAMStreamSelect> select;
  long index = 0;
  // Stream items are numbered without gaps from 33100, so the first id that StreamOfItem refuses
  // ends the loop.
  for (UINT id = 33100; StreamOfItem(id, select, index); ++id) {
    DWORD flags = 0;
    // Either of the two low flags, enabled or exclusively enabled, counts as playing. If Info
    // fails, the item keeps its mark.
    if (SUCCEEDED(select->Info(index, nullptr, &flags, nullptr, nullptr, nullptr, nullptr, nullptr)))
      ::CheckMenuItem(menu, id, MF_BYCOMMAND | (flags & 3 ? MF_CHECKED : MF_UNCHECKED));
  }
}

// The bindings of the settings' key table; Escape leaves full screen or the maximised window, or hides the
// window and pauses, or ends the program.
bool CPlayerMainDlg::TranslateKeyTable(MSG* msg) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  // The key table comes first, so a binding on Escape replaces the handling below. True means the
  // message is used up and must not be dispatched again.
  if (settings && settings->hAccel && ::TranslateAcceleratorW(m_hWnd, settings->hAccel, msg)) return true;
  if (msg->message != WM_KEYDOWN || msg->wParam != VK_ESCAPE) return false;
  // One press undoes one level: a maximised window in full screen leaves full screen first and
  // stays open.
  if (m_fFullScreen) {
    SwitchFullScreen();
  } else if (m_fMaximized) {
    ToggleWorkAreaMaximize();
  } else if (GetLoadState() == kMediaLoaded) {
    // Posted, so both commands run after this key message is done, in this order.
    PostMessage(WM_COMMAND, 36005);
    PostMessage(WM_COMMAND, kCmdPause);
  } else {
    // Reached in every load state but loaded, so Escape during an open also ends the program.
    SendMessage(WM_COMMAND, kCmdExit);
  }
  return true;
}
