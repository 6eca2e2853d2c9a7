#include <app/orvalon_player_app.h>
#include <app/settings/command_line.h>

#include <commctrl.h>
#include <ole2.h>
#include <shlwapi.h>

#include <mainwnd/player_main_dlg.h>
#include <skin/skin_files.h>

#include "about_dialog.h"
#include <app/core/orvalon_config.h>
#include <app/core/program_paths.h>
#include <graph/fg_filter.h>
#include <graph/presenters/allocator_presenters.h>
#include <graph/presenters/direct3d_warm_up.h>

#include "player_windows.h"
#include <app/open_warm_up.h>
#include <graph/fg_manager_player.h>
#include <graph/renderer_merits.h>
#include <graph/registration_capture.h>

const UINT UM_PLAYLIST_UPDATE = ::RegisterWindowMessageW(L"UM_PLAYLIST_UPDATE-{A20F831D-A0B7-47a7-BD4D-82DF45DB3507}");

namespace {

const wchar_t kResourceLibrary[] = L"OrvalonPlayerResDLL_KOR.dll";
const wchar_t kMachinePlayerKey[] = L"Software\\Maravin\\OrvalonPlayer";
const wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The codec library the graph manager loads from the program folder.
CString CodecLibraryPath() {
  CString folder;
  return GetModuleFolder(folder) ? folder + L"OrvalonPlayer.dll" : CString();
}

}  // namespace

BEGIN_MESSAGE_MAP(COrvalonPlayerApp, CWinApp)
ON_COMMAND(kCommandAbout, &COrvalonPlayerApp::OnAbout)
ON_COMMAND(kCommandExit, &CWinApp::OnAppExit)
END_MESSAGE_MAP()

int PlayerViewModeFromRunMode(int run_mode) {
  return run_mode == 3 || run_mode == 2 ? run_mode : 1;
}

CString GetIniPath() {
  CString path = GetProgramFilePath();
  int dot = path.ReverseFind(L'.');
  return dot < 0 ? CString(L"ini") : path.Left(dot + 1) + L"ini";
}

COrvalonPlayerApp::COrvalonPlayerApp() { SetCurrentAppSettings(&m_settings); }

COrvalonPlayerApp::~COrvalonPlayerApp() {
  if (CurrentAppSettings() == &m_settings) SetCurrentAppSettings(nullptr);
  m_cmdLnFiles.RemoveAll();
}

bool COrvalonPlayerApp::HasIniProfile() {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(GetIniPath(), GetFileExInfoStandard, &data)) return false;
  return !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && (data.nFileSizeLow || data.nFileSizeHigh);
}

BOOL COrvalonPlayerApp::UseIniProfile() {
  free(const_cast<LPWSTR>(m_pszRegistryKey));
  m_pszRegistryKey = nullptr;
  free(const_cast<LPWSTR>(m_pszProfileName));
  m_pszProfileName = _wcsdup(GetIniPath());
  return TRUE;
}

bool COrvalonPlayerApp::GetAppDataFolder(CString& folder) {
  folder.Empty();
  CString app_data = QueryRegistryString(HKEY_CURRENT_USER, kShellFolders, L"AppData", MAX_PATH);
  if (app_data.IsEmpty()) return false;
  wchar_t joined[MAX_PATH] = {};
  if (!::PathCombineW(joined, app_data, L"OrvalonPlayer")) return false;
  folder = joined;
  return true;
}

BOOL COrvalonPlayerApp::SaveSettings() {
  m_settings.LoadSave(true);
  return TRUE;
}

// The resource library is taken from the program's own folder only, never through the search path.
bool COrvalonPlayerApp::BindResourceLibrary() {
  previous_resource_ = AfxGetResourceHandle();
  CString folder;
  if (!GetModuleFolder(folder)) return false;
  resource_library_ = ::LoadLibraryW(folder + kResourceLibrary);
  if (resource_library_) AfxSetResourceHandle(resource_library_);
  return resource_library_ != nullptr;
}

// The shell extension finds the player through this value; without the rights to the key nothing is written.
void COrvalonPlayerApp::RecordProgramPath() {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMachinePlayerKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  CString path = GetProgramFilePath();
  ::RegSetValueExW(key, L"OrvalonPlayerPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.GetString()),
                   static_cast<DWORD>((path.GetLength() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
}

BOOL COrvalonPlayerApp::InitInstance() {
  InstallRegistrationCaptureHooks();
  // The renderer choice makes our allocator-presenters through this.
  SetAllocatorPresenterFactory(&DSObjects::CreateAllocatorPresenterAndRenderer);

  ::InitCommonControls();
  CWinApp::InitInstance();

  if (FAILED(::OleInitialize(nullptr))) {
    AfxMessageBox(L"Ole 초기화 실패!", MB_OK);
    return FALSE;
  }
  ole_initialized_ = true;
  if (!AfxSocketInit()) {
    AfxMessageBox(L"네트웍 초기화 실패!", MB_OK);
    return FALSE;
  }

  // A missing library is not reported: creating the main window from it fails later and ends the start.
  BindResourceLibrary();

  COrvalonConfig::GetInstance()->Init();

  m_cmdLnFiles.RemoveAll();
  m_settings.LoadSave(false);
  m_settings.OpenMode = kOpenModeNone;
  ParsePlayerCommandLine();

  if (HasIniProfile()) {
    UseIniProfile();
  } else {
    m_settings.LoadSave(true);
  }

  CString app_data;
  if (GetAppDataFolder(app_data)) ::CreateDirectoryW(app_data, nullptr);

  m_settings.SetCommandLineFiles(m_cmdLnFiles);
  m_settings.LoadSave(false);

  StartupEventResult event = CreateStartupEvent();
  if (event == kStartupEventFailed) {
    AfxMessageBox(L"프로그램 구동중 오류가 발생했습니다.", MB_OK);
    return FALSE;
  }
  if (event == kStartupEventExisted && !m_settings.UseMutiInstance) {
    HandOverToRunningInstance();
    return FALSE;
  }

  // The renderless renderers draw through Direct3D 9: with media to open, its start runs beside the window
  // and the first graph. The VMR-7 choice tries its DirectDraw presenter before the Direct3D 9 one.
  if (!m_cmdLnFiles.IsEmpty() && m_settings.SetDShow >= 4 && m_settings.SetDShow <= 6)
    DSObjects::StartDirect3DWarmUp(m_settings.SetDShow == 4);
  StartOpenWarmUp(!m_cmdLnFiles.IsEmpty(), m_settings.UseInternalCodec ? CodecLibraryPath() : CString());
  if (!m_cmdLnFiles.IsEmpty()) StartRendererMeritsAhead(kRendererStartMerit);

  CWinApp::InitInstance();
  RecordProgramPath();
  AfxEnableControlContainer();

  CPlayerMainDlg* main = nullptr;
  {
    // The main window's panels share many skin pieces; they are decoded once while it is made.
    SkinImageCacheScope skin_images;
    main = CPlayerMainDlg::GetInstance()->CreatePlayerMainWindow(
        static_cast<PlayerViewMode>(PlayerViewModeFromRunMode(m_settings.Run_Mode)));
  }
  m_pMainWnd = main;
  if (!main || !::IsWindow(main->m_hWnd)) {
    m_pMainWnd = nullptr;
    return FALSE;
  }
  // The windows its commands open, and the options window's calls back into it.
  static PlayerCommandWindows windows(main);
  static PlayerOptionsHost options_host(main);
  main->SetCommandWindows(&windows);
  SetOptionsHost(&options_host);
  main->ShowWindow(SW_SHOW);
  SendFileList(main->m_hWnd);
  if (m_hStartupEvent) ::SetEvent(m_hStartupEvent);
  ReleaseStartingLock();
  return TRUE;
}

int COrvalonPlayerApp::ExitInstance() {
  m_settings.LoadSave(true);
  if (m_hStartupEvent) {
    ::CloseHandle(m_hStartupEvent);
    m_hStartupEvent = nullptr;
  }
  // After the event: a start that failed must not leave it to the next one.
  ReleaseStartingLock();
  DSObjects::EndDirect3DWarmUp();
  EndOpenWarmUp();
  EndRendererMeritsAhead();
  if (ole_initialized_) ::OleUninitialize();
  ole_initialized_ = false;
  if (previous_resource_) AfxSetResourceHandle(previous_resource_);
  if (resource_library_) {
    ::FreeLibrary(resource_library_);
    resource_library_ = nullptr;
  }
  return CWinApp::ExitInstance();
}

void COrvalonPlayerApp::OnAbout() {
  ShowAboutDialog();
}

void COrvalonPlayerApp::ParsePlayerCommandLine() {
  ParsedCommandLine parsed = ParseCommandLine(::GetCommandLineW(), m_settings.iExpDblClickAction, m_settings.OpenMode);
  m_settings.OpenMode = parsed.open_mode;
  m_settings.CommandLineSwitches |= parsed.switches;
  for (const CString& file : parsed.files) m_cmdLnFiles.AddTail(file);
}
