// Life cycle of the main window: creation, initialisation, message routing, close and destruction.
#include <mainwnd/player_main_dlg.h>

#include <app/core/jregistry.h>
#include <app/crash/crash_alert_sequence.h>
#include <app/settings/player_settings.h>
#include <http/http_downloader.h>
#include <kor_resource_ids.h>
#include <mainwnd/graph_thread.h>
#include <mainwnd/live_requests.h>
#include <mainwnd/web_browser2.h>
#include <skin/skin_files.h>
#include <graph/outside_decoders.h>
#include <graph/presenters/allocator_presenters.h>

#include "instance_copy_data_reader.h"
#include "main_window_panels.h"

#include <algorithm>

namespace {
const wchar_t kPlayerKey[] = L"Software\\Maravin\\OrvalonPlayer";
constexpr UINT kHideWindowMessage = 0x2114;
}  // namespace

static_assert(kMainVideoSizeChanged == DSObjects::kVideoRectUpdateMessage, "the presenter's message");

std::atomic<int> CPlayerMainDlg::s_openedOnGraphThread{0};

BEGIN_MESSAGE_MAP(CPlayerMainDlg, CMagDialog)
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_TIMER()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_COPYDATA()
ON_MESSAGE(kMainGraphNotify, &CPlayerMainDlg::OnGraphEvent)
ON_MESSAGE(kMainStartPosition, &CPlayerMainDlg::OnApplyStartPosition)
ON_MESSAGE(kMainVideoSizeChanged, &CPlayerMainDlg::OnVideoSizeChanged)
ON_MESSAGE(UM_STATUS_REFRESH, &CPlayerMainDlg::OnStatusRefresh)
ON_MESSAGE(kMainOpenFailed, &CPlayerMainDlg::OnOpenFailedText)
ON_MESSAGE(kMainSetTitle, &CPlayerMainDlg::OnSetTitleText)
ON_MESSAGE(kMainUserNotice, &CPlayerMainDlg::OnUserNotice)
ON_MESSAGE(kMainShowMessage, &CPlayerMainDlg::OnShowMessage)
ON_MESSAGE(kMainOpenItemFailed, &CPlayerMainDlg::OnOpenItemFailed)
ON_MESSAGE(kMainMusicEnded, &CPlayerMainDlg::OnMusicEnded)
ON_MESSAGE(kDownloaderFinished, &CPlayerMainDlg::OnUpgradeInfoDownloaded)
ON_MESSAGE(kMainWebPage, &CPlayerMainDlg::OnWebPage)
ON_MESSAGE(kHideWindowMessage, &CPlayerMainDlg::OnHideWindow)
ON_COMMAND(kCmdOpenCompleted, &CPlayerMainDlg::OnOpenCompleted)
ON_COMMAND(kCmdPlay, &CPlayerMainDlg::OnPlayCommand)
ON_COMMAND(kCmdPause, &CPlayerMainDlg::OnPauseCommand)
ON_COMMAND(kCmdPlayPause, &CPlayerMainDlg::OnPlayPause)
ON_COMMAND(kCmdStop, &CPlayerMainDlg::OnStopCommand)
ON_COMMAND(kCmdClose, &CPlayerMainDlg::OnCloseCommand)
ON_COMMAND(kCmdCloseMedia, &CPlayerMainDlg::OnCloseCommand)
ON_COMMAND(kCmdExit, &CPlayerMainDlg::OnExitCommand)
ON_COMMAND(kCmdNextItem, &CPlayerMainDlg::OnNextItem)
ON_COMMAND(kCmdPrevItem, &CPlayerMainDlg::OnPrevItem)
// Commands, entry points and menus.
ON_WM_DROPFILES()
ON_WM_CONTEXTMENU()
ON_MESSAGE(WM_INITMENU, &CPlayerMainDlg::OnInitMenuMessage)
ON_MESSAGE(WM_INITMENUPOPUP, &CPlayerMainDlg::OnInitMenuPopupMessage)
// Views, layout, mouse and notification icon.
ON_WM_GETMINMAXINFO()
ON_WM_MOVE()
ON_WM_SHOWWINDOW()
ON_WM_SYSCOMMAND()
ON_WM_SETCURSOR()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_MBUTTONDOWN()
ON_WM_MBUTTONUP()
ON_WM_MBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
ON_WM_RBUTTONDBLCLK()
ON_WM_MOUSEWHEEL()
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_ACTIVATEAPP, &CPlayerMainDlg::OnViewActivateApp)
ON_MESSAGE(WM_NCLBUTTONDOWN, &CPlayerMainDlg::OnViewNcLButtonDown)
ON_REGISTERED_MESSAGE(CPlayerMainDlg::s_trayNotifyMessage, &CPlayerMainDlg::OnTrayNotify)
ON_REGISTERED_MESSAGE(CPlayerMainDlg::s_taskbarCreatedMessage, &CPlayerMainDlg::OnTaskbarCreated)
END_MESSAGE_MAP()

CPlayerMainDlg::CPlayerMainDlg()
    : CMagDialog(IDD_PLAYER_MAIN, nullptr),
      m_graph(new PlaybackGraph),
      graph_factory_(DefaultGraphFactory()),
      close_clock_(&window_clock_),
      power_(SystemPowerControl()) {}

CPlayerMainDlg::~CPlayerMainDlg() {
  if (m_hWnd) DestroyWindow();
  m_graph->ReleaseAll();
  delete m_graph;
}

CPlayerMainDlg* CPlayerMainDlg::GetInstance() {
  static CPlayerMainDlg instance;
  return &instance;
}

CPlayerMainDlg* CPlayerMainDlg::CreatePlayerMainWindow(PlayerViewMode mode) {
  view_mode_ = mode;
  if (m_hWnd || !Create(IDD_PLAYER_MAIN, CWnd::GetDesktopWindow())) return nullptr;
  RecordWindowHandle();
  if (COrvalonPlayerAppSettings* settings = CurrentAppSettings()) {
    const RECT& r = settings->SaveWinRect;
    if (r.right - r.left >= 200 && r.bottom - r.top >= 150) MoveWindow(&r);
  }
  ShowInitialView();
  return this;
}

// Later instances find the running window through this value; section and value names come from the
// resource library.
void CPlayerMainDlg::RecordWindowHandle() {
  CString section, name;
  section.LoadString(IDS_CFG_SECTION);
  name.LoadString(IDS_CFG_WINDOW_HANDLE);
  CJRegistry registry(kPlayerKey, HKEY_CURRENT_USER);
  registry.WriteDWORD(section, name, static_cast<DWORD>(reinterpret_cast<UINT_PTR>(m_hWnd)));
}

bool CPlayerMainDlg::OnWindowThread() const { return ::GetCurrentThreadId() == window_thread_id_; }

BOOL CPlayerMainDlg::OnInitDialog() {
  CMagDialog::OnInitDialog();
  window_thread_id_ = ::GetCurrentThreadId();
  ModifyStyle(0, WS_SYSMENU | WS_MAXIMIZEBOX | WS_MINIMIZEBOX);
  LoadWindowIcons();
  CString title;
  title.LoadString(IDS_MAIN_WINDOW_TITLE);
  SetWindowText(title);
  // It stays hidden while the windowless renderer draws its rectangle into the main window: rendering
  // into a child window shows no picture on this platform. The outside engines draw in it.
  if (!video_view_.CreateView(this, this, DefaultSkinFolder()))
    return TRUE;
  // The window opens at a size the picture and the status line fit.
  RECT r;
  GetWindowRect(&r);
  if (r.right - r.left < 320) MoveWindow(r.left, r.top, 400, 330, FALSE);
  panels_ = std::make_unique<MainWindowPanels>(this);
  panels_->Create();
  CreatePlaylistWindow();
  ApplyVolume();  // the first application is silent
  LayoutChildren();
  m_pGraphThread = StartGraphThread(this);
  DSObjects::SetPresenterMainWindow(m_hWnd);
  // A box raised on the graph thread would hold the open, which a close could then only abandon.
  SetUserNoticeHandler(&CPlayerMainDlg::PostUserNotice);
  m_strStatus.Empty();
  CExceptionHandler::RegisterHandler(this);
  m_bInitialized = TRUE;
  InitCommandsAndMenus();
  InitViews();
  CheckForUpgrade();
  StartUpPlay();
  return TRUE;
}

// The picture at its aspect, as large as fits and centred, in the coordinates of `area`'s corner.
RECT FittedVideoRect(const RECT& area, SIZE video) {
  const LONG w = area.right - area.left, h = area.bottom - area.top;
  if (w <= 0 || h <= 0 || video.cx <= 0 || video.cy <= 0) return {0, 0, std::max<LONG>(w, 0), std::max<LONG>(h, 0)};
  LONG fw = w, fh = static_cast<LONG>(static_cast<LONGLONG>(w) * video.cy / video.cx);
  if (fh > h) {
    fh = h;
    fw = static_cast<LONG>(static_cast<LONGLONG>(h) * video.cx / video.cy);
  }
  const LONG x = (w - fw) / 2, y = (h - fh) / 2;
  return {x, y, x + fw, y + fh};
}

// The status line is the strip below the video view.
constexpr int kStatusLineHeight = 20;

void CPlayerMainDlg::LayoutChildren() {
  RECT client;
  GetClientRect(&client);
  LayoutChildren(client.right, client.bottom);
}

void CPlayerMainDlg::OnSize(UINT type, int cx, int cy) {
  CMagDialog::OnSize(type, cx, cy);
  OnViewSize(type, cx, cy);
}

BOOL CPlayerMainDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  if (panels_ && panels_->OnCommand(id)) return TRUE;
  if (OnMediaCommand(id) || OnTransportCommand(id) || OnViewCommand(id) || OnControlCommand(id)) return TRUE;
  return CMagDialog::OnCommand(wParam, lParam);
}

void CPlayerMainDlg::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  RECT client;
  GetClientRect(&client);
  RECT strip = {0, client.bottom - kStatusLineHeight, client.right, client.bottom};
  RECT video = VideoArea();
  if (m_graph->pCAP && GetLoadState() == kMediaLoaded) {
    // The presenter covers the video area itself, black borders included.
    m_graph->pCAP->PaintFrame(true);
  } else if (m_graph->pWC && GetLoadState() == kMediaLoaded) {
    m_graph->pWC->RepaintVideo(m_hWnd, dc);
  } else {
    ::FillRect(dc, &video, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
  }
  PaintAroundPicture(dc);
  if (panels_) {
    ::EndPaint(m_hWnd, &ps);
    return;
  }
  ::SetBkColor(dc, RGB(0xD3, 0xD3, 0xD3));
  ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &strip, nullptr, 0, nullptr);
  ::SetBkMode(dc, TRANSPARENT);
  CString line = status_line_;
  if (GetLoadState() == kMediaLoaded && seek_range_ > 0) {
    CString time;
    const LONGLONG pos = seek_pos_ / 10000000, dur = seek_range_ / 10000000;
    time.Format(L"  %02d:%02d / %02d:%02d", static_cast<int>(pos / 60), static_cast<int>(pos % 60),
                static_cast<int>(dur / 60), static_cast<int>(dur % 60));
    line += time;
  }
  strip.left += 4;
  ::DrawTextW(dc, line, line.GetLength(), &strip, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
  ::EndPaint(m_hWnd, &ps);
}

// The paint covers the whole client area; erasing first would flash over the picture.
BOOL CPlayerMainDlg::OnEraseBkgnd(CDC*) { return TRUE; }

LRESULT CPlayerMainDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SYSCOMMAND) {
    const UINT command = static_cast<UINT>(wParam & 0xFFF0);
    // The screen saver and the monitor's power-off wait while the graph runs.
    if ((command == SC_SCREENSAVE || command == SC_MONITORPOWER) && QueryGraphState() == State_Running) return 0;
  }
  if (message == WM_POWERBROADCAST && wParam == PBT_APMQUERYSUSPEND) return BROADCAST_QUERY_DENY;
  if (message == WM_HSCROLL) OnSeekBarScroll(wParam, lParam);
  return CMagDialog::WindowProc(message, wParam, lParam);
}

BOOL CPlayerMainDlg::PreTranslateMessage(MSG* msg) {
  if (TranslateKeyTable(msg)) return TRUE;
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_SPACE) {
    PostMessage(WM_COMMAND, kCmdPlayPause);
    return TRUE;
  }
  return CMagDialog::PreTranslateMessage(msg);
}

void CPlayerMainDlg::HandleException(CString, EXCEPTION_POINTERS* pointers) {
  WriteCrashReportsAndShowAlert(pointers);
}

BOOL CPlayerMainDlg::OnCopyData(CWnd*, COPYDATASTRUCT* copy) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  CStringList files;
  // With the playlist window, a list that arrives before that window has its handle is refused here too.
  if (!copy || !settings || !ReadInstanceCopyData(*copy, files)) return FALSE;
  settings->SetCommandLineFiles(files);
  const ReceivedFilesAction action = ChooseReceivedFilesAction(settings->CommandLineSwitches, copy->dwData);
  // The disc switches of a start act on its own list only.
  settings->CommandLineSwitches &= ~(kSwitchDvdDrive | kSwitchAudioCdDrive);
  ActOnReceivedFiles(action);
  return TRUE;
}

// The received files sit in the settings record.
void CPlayerMainDlg::ActOnReceivedFiles(ReceivedFilesAction action) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (!settings || settings->slFiles.IsEmpty()) return;
  switch (action) {
    case ReceivedFilesAction::kOpenFirstAsDvd: {
      auto* request = new OpenDVDData;
      request->path = settings->slFiles.GetHead();
      RequestOpen(request);
      break;
    }
    case ReceivedFilesAction::kReplacePlaylistAndPlay:
      playlist_.AddPaths(settings->slFiles, true, true);
      playlist_.SelectFirst();
      if (OpenMediaData* request = playlist_.CreateOpenMediaData(settings->rtStart)) RequestOpen(request);
      break;
    case ReceivedFilesAction::kAddAndShowPlaylist:
      playlist_.AddPaths(settings->slFiles, false, true);
      break;
    case ReceivedFilesAction::kAddAndPlayFirstValid: {
      const int first_new = playlist_.GetCount();
      playlist_.AddPaths(settings->slFiles, false, true);
      playlist_.SetCurIndex(first_new);
      if (OpenMediaData* request = playlist_.CreateOpenMediaData(0)) RequestOpen(request);
      break;
    }
    case ReceivedFilesAction::kOpenFirstAlone: {
      auto* request = new OpenFileData;
      request->fns.AddTail(settings->slFiles.GetHead());
      RequestOpen(request);
      break;
    }
  }
}

// Only texts this process queued are shown and freed; the page itself opens through the browser part.
LRESULT CPlayerMainDlg::OnWebPage(WPARAM wParam, LPARAM lParam) {
  auto* address = reinterpret_cast<CString*>(wParam);
  auto* post = reinterpret_cast<CString*>(lParam);
  const bool own_address = TakeLiveRequest(address), own_post = TakeLiveRequest(post);
  if (own_address) OpenWebPage(*address, own_post ? *post : CString());
  if (own_address) delete address;
  if (own_post) delete post;
  return 0;
}

LRESULT CPlayerMainDlg::OnVideoSizeChanged(WPARAM, LPARAM) {
  LayoutChildren();
  return 0;
}

LRESULT CPlayerMainDlg::OnHideWindow(WPARAM, LPARAM) {
  ShowWindow(SW_HIDE);
  return Default();
}

void CPlayerMainDlg::OnClose() {
  RememberOrResumeLastPlay(true);
  ShowWindow(SW_HIDE);
  // A medium is closed in every view: its close also gives back the power settings the open took.
  if (view_mode_ == kPlayerViewBackgroundMusic) CloseMusicModule();
  RequestClose(false);
  DestroyWindow();
}

void CPlayerMainDlg::OnDestroy() {
  if (m_pGraphThread) {
    HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE* event_address = new HANDLE(event);
    RegisterLiveRequest(event_address);
    bool ended = false;
    if (m_pGraphThread->PostThreadMessage(kGraphThreadQuit, 0, reinterpret_cast<LPARAM>(event_address)))
      ended = ::WaitForSingleObject(event, 5000) == WAIT_OBJECT_0;
    if (ended) {
      delete event_address;
      ::CloseHandle(event);
      ::WaitForSingleObject(m_pGraphThread->m_hThread, 5000);
    } else {
      // A thread that does not answer is left alone, with what it holds (see ReplaceStuckGraphThread).
      TakeLiveRequest(event_address);
    }
    // Its object goes only once the thread has ended.
    retired_threads_.push_back(m_pGraphThread);
    m_pGraphThread = nullptr;
  }
  ReapEndedGraphThreads();
  DestroyPlaylistWindow();
  KillTimer(5);
  ReleaseMusicModule();
  EndViews();
  if (COrvalonPlayerAppSettings* settings = CurrentAppSettings()) settings->Run_Mode = view_mode_;
  CMagDialog::OnDestroy();
}

// Only a text this process queued is read and freed.
bool CPlayerMainDlg::TakePostedText(LPARAM lParam, CString& text) {
  auto* posted = reinterpret_cast<CString*>(lParam);
  if (!TakeLiveRequest(posted)) return false;
  text = *posted;
  delete posted;
  return true;
}

void CPlayerMainDlg::PostText(UINT message, const CString& text) {
  auto* copy = new CString(text);
  RegisterLiveRequest(copy);
  if (!PostMessage(message, 0, reinterpret_cast<LPARAM>(copy)) && TakeLiveRequest(copy)) delete copy;
}

LRESULT CPlayerMainDlg::OnOpenFailedText(WPARAM, LPARAM lParam) {
  CString text;
  if (TakePostedText(lParam, text)) {
    SetStatusMessage(text);
    m_strLastStatus = text;  // after the feedback, which empties it
  }
  return 0;
}

void CPlayerMainDlg::PostUserNotice(const wchar_t* text) {
  CPlayerMainDlg* window = GetInstance();
  if (window->m_hWnd && text) window->PostText(kMainUserNotice, text);
}

LRESULT CPlayerMainDlg::OnUserNotice(WPARAM, LPARAM lParam) {
  CString text;
  if (TakePostedText(lParam, text)) ::MessageBoxW(m_hWnd, text, L"OrvalonPlayer", MB_OK);
  return 0;
}

void CPlayerMainDlg::ShowMessageEverywhere(const CString& text) {
  if (!OnWindowThread()) {
    PostText(kMainShowMessage, text);
    return;
  }
  SetStatusMessage(text);
  ShowOSDMessage(text);
}

LRESULT CPlayerMainDlg::OnShowMessage(WPARAM, LPARAM lParam) {
  CString text;
  if (TakePostedText(lParam, text)) ShowMessageEverywhere(text);
  return 0;
}

LRESULT CPlayerMainDlg::OnOpenItemFailed(WPARAM wParam, LPARAM) {
  // Only while nothing has been asked since that open: a close or another open stops the walk down the list.
  if (static_cast<unsigned>(wParam) != open_serial_ || GetLoadState() != kMediaClosed) return 0;
  if (OpenMediaData* next = NextItemAfterFailure()) RequestOpen(next);
  return 0;
}

void CPlayerMainDlg::ReapEndedGraphThreads() {
  auto ended = std::remove_if(retired_threads_.begin(), retired_threads_.end(), [](CGraphThreadEx* thread) {
    if (!thread->HasEnded()) return false;
    delete thread;
    return true;
  });
  retired_threads_.erase(ended, retired_threads_.end());
}

int CPlayerMainDlg::RetiredGraphThreadCount() {
  ReapEndedGraphThreads();
  return static_cast<int>(retired_threads_.size());
}

LRESULT CPlayerMainDlg::OnSetTitleText(WPARAM, LPARAM lParam) {
  CString text;
  if (TakePostedText(lParam, text)) SetMediaTitle(text);
  return 0;
}
