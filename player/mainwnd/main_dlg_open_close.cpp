// Open and close requests, the open itself and the close itself.
#include <app/settings/player_settings.h>
#include <graph/graph_builder_interfaces.h>
#include <app/core/media_address_probe.h>
#include <filters/sources/main_title_set.h>
#include <mainwnd/engine_graph_choice.h>
#include <mainwnd/graph_thread.h>
#include <mainwnd/live_requests.h>
#include <mainwnd/open_rules.h>
#include <mainwnd/player_main_dlg.h>
#include <mainwnd/subtitle_files.h>
#include <kor_resource_ids.h>

#include <algorithm>
#include <cmath>

namespace {

// A failure of the open: its text reaches the status line.
struct OpenFailure {
  CString text;
};

const wchar_t kAborted[] = L"Aborted";

CString FirstFile(const OpenFileData* request) {
  return request && !request->fns.IsEmpty() ? request->fns.GetHead() : CString();
}

int GraphKindOf(const CString& path) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  return settings ? settings->formats.GetGraphKind(path) : 0;
}

CString LowerExtension(const CString& path) {
  const int dot = path.ReverseFind(L'.');
  const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
  CString ext = dot > slash ? path.Mid(dot) : CString();
  ext.MakeLower();
  return ext;
}

}  // namespace

void CPlayerMainDlg::RequestOpen(OpenMediaData* request) {
  if (!request) return;
  if (GetLoadState() != kMediaClosed) RequestClose(false);
  m_iMediaLoadState = kMediaLoading;
  m_fPictureFlipped = false;

  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  OpenRequestKind kind = OpenRequestKind::kFile;
  int first_kind = 0;
  if (auto* file = dynamic_cast<OpenFileData*>(request)) {
    if (!file->fns.IsEmpty()) {
      first_kind = GraphKindOf(FirstFile(file));
      if (settings && settings->UseSub)
        FindSubtitleFiles(FirstFile(file), SubtitleSearchFolders(settings->SubtitlesPathes, settings->UseSubtitle),
                          file->subs);
    }
  } else if (dynamic_cast<OpenDVDData*>(request)) {
    kind = OpenRequestKind::kDvd;
  } else if (dynamic_cast<OpenDeviceData*>(request)) {
    kind = OpenRequestKind::kDevice;
  }
  ++open_serial_;
  const bool use_thread = settings ? settings->UseThread : true;
  if (OpensOnGraphThread(kind, first_kind, use_thread, m_pGraphThread != nullptr)) {
    RegisterLiveRequest(request);
    ++m_graph->opens_in_flight;
    if (m_pGraphThread->PostThreadMessage(kGraphThreadOpen, 0, reinterpret_cast<LPARAM>(request))) {
      s_openedOnGraphThread = 1;
      return;
    }
    --m_graph->opens_in_flight;
    TakeLiveRequest(request);
  }
  ExecuteOpen(request);
  s_openedOnGraphThread = 0;
}

void CPlayerMainDlg::ReplaceStuckGraphThread() {
  ::MessageBeep(MB_ICONWARNING);
  // The stuck open keeps its graph and its thread: releasing them from here could deadlock or crash on
  // a lock that thread holds. It finds its graph abandoned if it ever returns and releases it itself.
  m_graph->abandoned = true;
  m_graph = new PlaybackGraph;
  m_pGraphThread->SetMainWindow(nullptr);
  m_pGraphThread->PostThreadMessage(WM_QUIT, 0, 0);
  retired_threads_.push_back(m_pGraphThread);
  ReapEndedGraphThreads();
  m_pGraphThread = StartGraphThread(this);
  s_openedOnGraphThread = 0;
  ++abandoned_opens_;
  // The abandoned open no longer holds the state.
  m_iMediaLoadState = kMediaClosing;
}

void CPlayerMainDlg::RequestClose(bool stop) {
  if (GetLoadState() == kMediaClosing) return;
  ReapEndedGraphThreads();
  // An open handed to the graph thread is waited for until it has returned, not only until it left the
  // loading state: a failing open closes and releases its graph itself meanwhile.
  auto open_running = [this] { return GetLoadState() == kMediaLoading || m_graph->opens_in_flight > 0; };
  if (open_running()) {
    const bool ended = AbortUntilOpenEnds(open_running,
                                          [this] {
                                            if (GetLoadState() != kMediaLoading) return;
                                            m_fAbort = true;
                                            if (CComPtr<IGraphBuilder> graph = m_graph->Counted(m_graph->pGB))
                                              graph->Abort();
                                          },
                                          m_pGraphThread != nullptr, *close_clock_);
    if (!ended) ReplaceStuckGraphThread();
  }
  ++open_serial_;
  m_fAbort = false;
  m_strStatus.Empty();
  m_iMediaLoadState = kMediaClosing;
  ResetUiForClose();

  if (m_pGraphThread && s_openedOnGraphThread == 1) {
    // The graph is stopped here first: a renderer whose window sits in this one may need this thread while it
    // stops, and the close below runs while this thread only waits.
    if (CComPtr<IMediaControl> control = m_graph->Counted(m_graph->pMC)) control->Stop();
    HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    auto* event_address = new HANDLE(event);
    RegisterLiveRequest(event_address);
    if (m_pGraphThread->PostThreadMessage(kGraphThreadClose, stop ? 1 : 0, reinterpret_cast<LPARAM>(event_address))) {
      // Sent messages keep flowing, so that the graph thread may talk to this window meanwhile.
      while (::MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_SENDMESSAGE) != WAIT_OBJECT_0) {
        MSG msg;
        ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
      }
    } else {
      TakeLiveRequest(event_address);
      ExecuteClose(stop);
    }
    ::CloseHandle(event);
    delete event_address;
  } else {
    ExecuteClose(stop);
  }
  KillPlaybackTimers();
  // The presenter drew into this window over the hidden video view: its last frame stays on the screen
  // until the area is painted again.
  const RECT video = VideoArea();
  InvalidateRect(&video, FALSE);
  ::CoFreeUnusedLibraries();
  if (!stop) SetMediaTitle(L"");
  m_strLastStatus = stop ? L"[정지]" : L"[닫기]";
  PostMessage(UM_STATUS_REFRESH);
}

BOOL CPlayerMainDlg::ExecuteOpen(OpenMediaData* request) {
  // Everything the open builds goes into this graph; the window may give it up (see RequestClose).
  PlaybackGraph* g = m_graph;
  const bool counted = !OnWindowThread();
  BOOL opened = FALSE;
  // A failed playlist item is followed by the next one here, not by a nested open, so that a long list of
  // broken files cannot exhaust the stack.
  while (request) {
    OpenMediaData* next = nullptr;
    opened = OpenRequest(*g, request, next);
    request = next;
  }
  if (g->abandoned) {
    // The window has moved on: release what this thread built, on this thread, and touch nothing else.
    g->ReleaseAll();
    delete g;
    return FALSE;
  }
  // Last: a close waiting for this open goes on from here.
  if (counted) --g->opens_in_flight;
  return opened;
}

OpenMediaData* CPlayerMainDlg::NextItemAfterFailure() {
  playlist_.SetCurValid(false);
  CPlaylistItem failed;
  if (playlist_.GetCount() > 1 && playlist_.GetCurItem(failed) && playlist_.SelectNext()) {
    CPlaylistItem next;
    if (playlist_.GetCurItem(next) && next.m_id != failed.m_id) return playlist_.CreateOpenMediaData(0);
  }
  return nullptr;
}

BOOL CPlayerMainDlg::OpenRequest(PlaybackGraph& graph, OpenMediaData* request, OpenMediaData*& next) {
  next = nullptr;
  if (GetLoadState() == kMediaLoaded || GetLoadState() == kMediaClosing) {
    delete request;
    return FALSE;
  }
  m_iMediaLoadState = kMediaLoading;
  PostMessage(WM_KICKIDLE);
  PlaybackGraph* g = &graph;
  const unsigned serial = open_serial_;
  CString failure;
  auto abort_check = [this, g] {
    if (m_fAbort || g->abandoned) throw OpenFailure{kAborted};
  };
  auto* file = dynamic_cast<OpenFileData*>(request);
  try {
    abort_check();
    if (file) {
      if (file->fns.IsEmpty()) throw OpenFailure{L"파일을 찾을수 없습니다"};
      const CString first = FirstFile(file);
      const int root = first.Find(L":\\");
      if (root > 0) {
        const UINT type = ::GetDriveTypeW(first.Left(root + 2));
        WIN32_FIND_DATAW found;
        if (type == DRIVE_REMOVABLE || type == DRIVE_CDROM) {
          HANDLE h = ::FindFirstFileW(first, &found);
          if (h == INVALID_HANDLE_VALUE) throw OpenFailure{L"열기 실패"};
          ::FindClose(h);
        }
      }
    }
    abort_check();
    CreateGraphForMedia(*g, request);
    abort_check();
    if (file) {
      RenderMediaFiles(*g, file);
    } else if (auto* dvd = dynamic_cast<OpenDVDData*>(request)) {
      try {
        RenderDvd(*g, dvd);
      } catch (const OpenFailure&) {
        // A navigator that cannot read the folder (Wine's reads none) leaves the main title set to play
        // as a file: picture, sound and streams without the disc's menus.
        const std::wstring titleSet = MainTitleSetInformationFile(std::wstring(dvd->path.GetString()));
        if (titleSet.empty() || m_fAbort || g->abandoned) throw;
        g->ReleaseAll();
        OpenFileData asFile;
        asFile.fns.AddTail(CString(titleSet.c_str()));
        CreateGraphForMedia(*g, &asFile);
        abort_check();
        RenderMediaFiles(*g, &asFile);
      }
    } else if (auto* device = dynamic_cast<OpenDeviceData*>(request)) {
      try {
        BuildCaptureGraph(device);
        RenderCaptureStreams();
      } catch (const CString& text) {
        throw OpenFailure{text};
      }
    } else {
      throw OpenFailure{L"열기 실패"};
    }
    if (!dynamic_cast<OpenDeviceData*>(request)) SelectDefaultOgmStreams();
    // The graph manager hands the presenter over and forgets it.
    if (CComQIPtr<IGraphBuilder2> builder = g->pGB)
      builder->LookupGraphInterface(__uuidof(ISubPicAllocatorPresenter), reinterpret_cast<void**>(&g->pCAP), TRUE);
    abort_check();
    DetectAudioOnly(*g);
    abort_check();
    ApplyVolumeAndBalance(*g);
    abort_check();
    LoadRequestSubtitles(*g, *request);
    abort_check();
    CString title = request->title;
    if (title.IsEmpty() && file) {
      title = FirstFile(file);
      const int slash = title.ReverseFind(L'\\');
      if (slash >= 0) title = title.Mid(slash + 1);
    }
    // The renderer shows the first picture once the graph is paused; paused here, it shows while the window
    // goes through the open's end and the pause command, which sleeps before it pauses. A start position
    // would show the first picture before the asked one, and the engines' graphs keep their own order.
    if (file && file->rtStart <= 0 && !m_fEngineGraph && g->pMC) g->pMC->Pause();
    if (OnWindowThread()) {
      SetMediaTitle(title);
      OnOpenCompleted();
    } else {
      // Posted in order: the title is set before the open-completed command is handled.
      PostText(kMainSetTitle, title);
      PostMessage(WM_COMMAND, kCmdOpenCompleted);
    }
    // The window thread moves the state on; a close that begins meanwhile aborts this wait.
    while (GetLoadState() != kMediaLoaded && GetLoadState() != kMediaClosing) {
      abort_check();
      ::Sleep(50);
    }
    abort_check();
    PostMessage(WM_COMMAND, kCmdPause);
    PostMessage(WM_COMMAND, kCmdPlay);
    if (file && file->rtStart > 0)
      PostMessage(kMainStartPosition, 1, static_cast<LPARAM>(static_cast<LONG>(file->rtStart / 10000)));
    if (auto* dvd = dynamic_cast<OpenDVDData*>(request); dvd && dvd->pDvdState) {
      IDvdState* state = dvd->pDvdState;
      state->AddRef();
      RegisterLiveRequest(state);
      if (!PostMessage(kMainStartPosition, 2, reinterpret_cast<LPARAM>(state)) && TakeLiveRequest(state))
        state->Release();
    }
  } catch (const OpenFailure& f) {
    failure = f.text;
  }

  if (g->abandoned) {
    delete request;
    return FALSE;
  }
  // A step that failed because a close aborted it is the abort, not a broken item.
  if (!failure.IsEmpty() && m_fAbort) failure = kAborted;
  if (!failure.IsEmpty()) {
    ExecuteClose(false);
    const bool broken_item = file && failure != kAborted;
    if (OnWindowThread()) {
      // Showing the text empties the lasting one: the failure is made lasting after it, so that it
      // stays once the feedback's two seconds are over.
      SetStatusMessage(failure);
      m_strLastStatus = failure;
      if (broken_item) next = NextItemAfterFailure();
    } else {
      PostText(kMainOpenFailed, failure);
      // The playlist belongs to the window thread: it marks the item and opens the next.
      if (broken_item) PostMessage(kMainOpenItemFailed, serial);
    }
  } else if (OnWindowThread()) {
    playlist_.SetCurValid(true);
  }
  PostMessage(WM_KICKIDLE);
  if (failure.IsEmpty()) SwitchPowerSavingOff();
  delete request;
  return failure.IsEmpty();
}

void CPlayerMainDlg::CreateGraphForMedia(PlaybackGraph& g, OpenMediaData* request) {
  CComPtr<IGraphBuilder> graph;
  m_fRealMediaGraph = m_fShockwaveGraph = m_fQuicktimeGraph = m_fEngineGraph = false;
  if (auto* file = dynamic_cast<OpenFileData*>(request); file && !file->fns.IsEmpty()) {
    const CString first = FirstFile(file);
    const GraphKind kind = GraphKindForContent(static_cast<GraphKind>(GraphKindOf(first)), QueryContentType(first));
    if (kind != kGraphDirectShow) {
      // The engines draw in the video view, which their windows need shown.
      ::ShowWindowAsync(video_view_.m_hWnd, SW_SHOWNA);
      const EngineGraphResult made = CreateEngineGraph(kind, video_view_.m_hWnd, &graph);
      if (made == EngineGraphResult::kOutOfMemory) throw OpenFailure{L"에러"};
      if (made != EngineGraphResult::kCreated && kind == kGraphShockwave) throw OpenFailure{L"플래시 생성 실패"};
      // A RealMedia or QuickTime engine that is missing leaves the file to the DirectShow graph, whose
      // presenter draws into the main window where the view lies: the view would cover the picture.
      if (!graph) ::ShowWindowAsync(video_view_.m_hWnd, SW_HIDE);
      m_fRealMediaGraph = graph && kind == kGraphRealMedia;
      m_fShockwaveGraph = graph && kind == kGraphShockwave;
      m_fQuicktimeGraph = graph && kind == kGraphQuickTime;
    }
  }
  m_fEngineGraph = m_fRealMediaGraph || m_fShockwaveGraph || m_fQuicktimeGraph;
  if (!m_fEngineGraph && (FAILED(graph_factory_->CreateGraph(*request, m_hWnd, &graph)) || !graph))
    throw OpenFailure{L"필터 그래프 생성 실패"};
  g.SetGraph(graph);
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&g.pMC));
  graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&g.pME));
  graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&g.pMS));
  graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&g.pVW));
  graph->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&g.pBV));
  graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&g.pBA));
  graph->QueryInterface(IID_IVideoFrameStep, reinterpret_cast<void**>(&g.pFS));
  if (!g.pMC || !g.pME || !g.pMS || !g.pVW || !g.pBV || !g.pBA) throw OpenFailure{L"playback을 위한interfaces 조회 실패"};
  if (FAILED(g.pME->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hWnd), kMainGraphNotify, 0)))
    throw OpenFailure{L"타겟 윈도우 지정 실패"};
}

void CPlayerMainDlg::RenderMediaFiles(PlaybackGraph& g, OpenFileData* request) {
  if (request->fns.IsEmpty()) throw OpenFailure{L"열기 실패"};
  bool first = true;
  for (POSITION p = request->fns.GetHeadPosition(); p; first = false) {
    CString name = request->fns.GetNext(p);
    name.Trim();
    if (name.IsEmpty() && !first) continue;
    HRESULT hr = E_FAIL;
    if (IsSubtitleFile(name)) {
      // A subtitle opened as a medium plays the video of its name; the search finds the subtitle again.
      const CString media = FindMediaForSubtitle(name);
      if (!media.IsEmpty() && ::GetFileAttributesW(media) != INVALID_FILE_ATTRIBUTES)
        hr = g.pGB->RenderFile(media, nullptr);
    } else {
      const CString ext = LowerExtension(name);
      COrvalonPlayerAppSettings* settings = CurrentAppSettings();
      m_fNotImage = settings ? settings->formats.IsNotImageExtension(ext) : true;
      if (ext != L".exe") hr = g.pGB->RenderFile(name, nullptr);
    }
    if (FAILED(hr) && first) {
      if (hr == HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION))
        throw OpenFailure{L"재생 실패 : 다른 프로세스가 해당 파일을 사용중입니다."};
      throw OpenFailure{L"재생 실패"};
    }
    if (m_fEngineGraph) break;
  }
  CComPtr<IEnumFilters> filters;
  if (!g.pAMOP) g.pGB->QueryInterface(IID_IAMOpenProgress, reinterpret_cast<void**>(&g.pAMOP));
  if (!g.pAMOP && SUCCEEDED(g.pGB->EnumFilters(&filters))) {
    for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release())
      if (SUCCEEDED(filter->QueryInterface(IID_IAMOpenProgress, reinterpret_cast<void**>(&g.pAMOP)))) break;
  }
  if (g.abandoned) throw OpenFailure{kAborted};
  m_keyFrames.clear();
  m_iPlaybackMode = kSourceFile;
}

void CPlayerMainDlg::RenderDvd(PlaybackGraph& g, OpenDVDData* request) {
  const HRESULT hr = g.pGB->RenderFile(request->path, nullptr);
  CComPtr<IEnumFilters> filters;
  if (SUCCEEDED(g.pGB->EnumFilters(&filters))) {
    for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
      CComPtr<IDvdControl2> control;
      CComPtr<IDvdInfo2> info;
      if (SUCCEEDED(filter->QueryInterface(IID_IDvdControl2, reinterpret_cast<void**>(&control))) &&
          SUCCEEDED(filter->QueryInterface(IID_IDvdInfo2, reinterpret_cast<void**>(&info)))) {
        g.pDVDC = control;
        g.pDVDI = info;
        break;
      }
    }
  }
  if (hr == E_INVALIDARG) throw OpenFailure{L"DVD를 검색할 수 없습니다.다시 한번 확인해 보세요."};
  if (FAILED(hr) || hr == VFW_S_PARTIAL_RENDER || !g.pDVDC || !g.pDVDI) throw OpenFailure{L"재생 실패"};
  g.pDVDC->SetOption(DVD_ResetOnStop, FALSE);
  g.pDVDC->SetOption(DVD_HMSF_TimeCodeEvents, TRUE);
  m_iPlaybackMode = kSourceDvd;
}

void CPlayerMainDlg::DetectAudioOnly(PlaybackGraph& g) {
  bool audio_only = true;
  CComPtr<IEnumFilters> filters;
  if (!g.pWC && SUCCEEDED(g.pGB->EnumFilters(&filters))) {
    for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release())
      if (SUCCEEDED(filter->QueryInterface(IID_IVMRWindowlessControl9, reinterpret_cast<void**>(&g.pWC)))) break;
  }
  long w = 0, h = 0;
  if (g.pCAP) {
    // The presenter draws into the main window, over the video view's rectangle.
    const SIZE size = g.pCAP->QueryVideoSize(false);
    m_fAudioOnly = !(size.cx > 0 && size.cy > 0);
    return;
  }
  if (g.pWC) {
    long aw = 0, ah = 0;
    if (SUCCEEDED(g.pWC->GetNativeVideoSize(&w, &h, &aw, &ah)) && w > 0 && h > 0) audio_only = false;
  } else if (g.pBV && SUCCEEDED(g.pBV->GetVideoSize(&w, &h)) && w > 0 && h > 0) {
    audio_only = false;
  }
  m_fAudioOnly = audio_only;
  if (g.pWC) {
    // The windowless renderer draws straight into the main window, over the video view's rectangle.
    const RECT area = VideoArea();
    g.pWC->SetVideoPosition(nullptr, &area);
    return;
  }
  RECT r;
  ::GetClientRect(video_view_.m_hWnd, &r);
  if (!g.pVW) return;
  ::ShowWindowAsync(video_view_.m_hWnd, SW_SHOWNA);
  g.pVW->put_Owner(reinterpret_cast<OAHWND>(video_view_.m_hWnd));
  g.pVW->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  g.pVW->put_MessageDrain(reinterpret_cast<OAHWND>(m_hWnd));
  g.pVW->SetWindowPosition(0, 0, r.right, r.bottom);
  for (HWND child = ::GetWindow(video_view_.m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
    ::EnableWindow(child, FALSE);
}

void CPlayerMainDlg::ApplyVolumeAndBalance(PlaybackGraph& g) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (!g.pBA || !settings) return;
  // The volume slider's 0..100 as attenuation in hundredths of a decibel.
  const int volume = std::clamp(settings->VolumnVal, 0, 100);
  g.pBA->put_Volume(volume == 0 ? -10000 : static_cast<long>(2000.0 * std::log10(volume / 100.0)));
  const int b = std::clamp(settings->BalVal, -100, 100);
  double balance = (std::log10(std::max(100 - std::abs(b), 1)) - 2) * 5000;
  if (b > 0) balance = -balance;
  g.pBA->put_Balance(std::clamp(static_cast<long>(balance), -10000L, 10000L));
}

void CPlayerMainDlg::SwitchPowerSavingOff() {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  BOOL active = FALSE;
  // Only what this run switches off is remembered, and only when the switch took.
  if (settings && settings->ScreenSaveLock && !m_fScreenSaverOff &&
      ::SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0) && active)
    m_fScreenSaverOff = ::SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDCHANGE) != FALSE;
  active = FALSE;
  if (!m_fLowPowerOff && ::SystemParametersInfoW(SPI_GETLOWPOWERACTIVE, 0, &active, 0) && active)
    m_fLowPowerOff = ::SystemParametersInfoW(SPI_SETLOWPOWERACTIVE, 0, nullptr, SPIF_SENDCHANGE) != FALSE;
  active = FALSE;
  if (!m_fPowerOffOff && ::SystemParametersInfoW(SPI_GETPOWEROFFACTIVE, 0, &active, 0) && active)
    m_fPowerOffOff = ::SystemParametersInfoW(SPI_SETPOWEROFFACTIVE, 0, nullptr, SPIF_SENDCHANGE) != FALSE;
}

void CPlayerMainDlg::RestorePowerSaving() {
  if (m_fScreenSaverOff) ::SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDCHANGE);
  if (m_fLowPowerOff) ::SystemParametersInfoW(SPI_SETLOWPOWERACTIVE, 1, nullptr, SPIF_SENDCHANGE);
  if (m_fPowerOffOff) ::SystemParametersInfoW(SPI_SETPOWEROFFACTIVE, 1, nullptr, SPIF_SENDCHANGE);
  m_fScreenSaverOff = m_fLowPowerOff = m_fPowerOffOff = false;
}

void CPlayerMainDlg::ExecuteClose(bool) {
  PlaybackGraph& g = *m_graph;
  m_iMediaLoadState = kMediaClosing;
  StopGraph();
  // The module lives on the window's thread; a close there ends it too, the control bar aside.
  if (view_mode_ == kPlayerViewBackgroundMusic && OnWindowThread()) ReleaseMusicModule();
  m_iPlaybackMode = kSourceNone;
  m_iSpeedLevel = 0;
  m_fLiveWM = false;
  m_fEndOfStream = false;
  m_rtDurationOverride = -1;
  m_keyFrames.clear();
  if (g.pVW) {
    g.pVW->put_Visible(OAFALSE);
    g.pVW->put_Owner(0);
  }
  ResetControlsForClose();
  g.ReleaseAll();
  // The engine's windows are gone with its graph; the presenters draw where the view lay.
  if (m_fEngineGraph) ::ShowWindowAsync(video_view_.m_hWnd, SW_HIDE);
  m_fRealMediaGraph = m_fShockwaveGraph = m_fQuicktimeGraph = m_fEngineGraph = false;
  video_view_.SetVideoRect(0, 0, 0, 0);
  if (OnWindowThread()) video_view_.ShowAudioAnimation(false);
  if (COrvalonPlayerAppSettings* settings = CurrentAppSettings()) settings->CommandLineSwitches &= kSwitchesKeptByClose;
  m_iMediaLoadState = kMediaClosed;
  m_fRereadKeyFrames = false;
  ab_repeat_.on = false;
  RestorePowerSaving();
}

void CPlayerMainDlg::StopGraph() {
  // Called with the state still loaded, so that the graph is really stopped before it is taken apart.
  PlaybackGraph& g = *m_graph;
  if (g.pMC) {
    if (GetPlaybackSource() == kSourceDvd && g.pDVDC) g.pDVDC->SetOption(DVD_ResetOnStop, TRUE);
    g.pMC->Stop();
    if (GetPlaybackSource() == kSourceDvd && g.pDVDC) g.pDVDC->SetOption(DVD_ResetOnStop, FALSE);
    // Rewound once stopped: a seek of a running graph leaves the renderers holding a prerolled sample, and
    // the stop that follows can then wait for ever on a splitter thread blocked in a renderer.
    if (GetPlaybackSource() == kSourceFile && g.pMS) {
      LONGLONG zero = 0;
      g.pMS->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    }
    if (GetPlaybackSource() == kSourceFile && g.pGB) {
      // A network source is loaded again, so that the next play starts the stream anew.
      CComPtr<IEnumFilters> filters;
      if (SUCCEEDED(g.pGB->EnumFilters(&filters))) {
        for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
          CComPtr<IAMNetworkStatus> network;
          CComPtr<IFileSourceFilter> source;
          if (FAILED(filter->QueryInterface(__uuidof(IAMNetworkStatus), reinterpret_cast<void**>(&network))) ||
              FAILED(filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source))))
            continue;
          LPOLESTR name = nullptr;
          if (SUCCEEDED(source->GetCurFile(&name, nullptr)) && name) {
            if (name[0]) source->Load(name, nullptr);
            ::CoTaskMemFree(name);
          }
          break;
        }
      }
    }
  }
  m_iSpeedLevel = 0;
  if (m_fFrameStepVolumeLowered && g.pBA) g.pBA->put_Volume(m_savedVolume);
  m_fFrameStepVolumeLowered = false;
  m_fEndOfStream = false;
  if (OnWindowThread()) KillPlaybackTimers();
}

void CPlayerMainDlg::KillPlaybackTimers() {
  KillTimer(2);
  KillTimer(1);
  KillTimer(5);
}

void CPlayerMainDlg::ResetUiForClose() {
  CString title;
  title.LoadString(IDS_MAIN_WINDOW_TITLE);
  SetWindowText(title);
  seek_pos_ = seek_range_ = 0;
  ResetSeekBarAndFaces();
  m_pQualProp.Release();
  m_pBufferInfo.Release();
  video_view_.Invalidate();
  EmptyGraphMenus();
}
