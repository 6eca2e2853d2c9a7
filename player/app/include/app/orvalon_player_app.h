// The player's application object: start-up in InitInstance, shutdown in ExitInstance.
#pragma once

#include <afx.h>

#include <app/settings/player_settings.h>

// Posted by the playlist model to its window; registered by name when the program loads.
extern const UINT UM_PLAYLIST_UPDATE;

// Application commands.
constexpr UINT kCommandAbout = 942;
constexpr UINT kCommandExit = 816;

// The main window's view mode for a stored "Run_Mode": 3 and 2 as they are, 1 for every other value.
int PlayerViewModeFromRunMode(int run_mode);

// The full path of the program file with everything after its last "." replaced by "ini".
CString GetIniPath();

class COrvalonPlayerApp : public CWinApp {
 public:
  using Settings = COrvalonPlayerAppSettings;

  COrvalonPlayerApp();
  ~COrvalonPlayerApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;

  BOOL SaveSettings();
  static bool HasIniProfile();
  BOOL UseIniProfile();
  static bool GetAppDataFolder(CString& folder);
  void SendFileList(HWND window);

  CStringList m_cmdLnFiles{10};
  HANDLE m_hStartupEvent = nullptr;
  Settings m_settings;

 protected:
  enum StartupEventResult { kStartupEventFailed, kStartupEventCreated, kStartupEventExisted };
  void ParsePlayerCommandLine();
  StartupEventResult CreateStartupEvent();
  void HandOverToRunningInstance();
  void OnAbout();

  DECLARE_MESSAGE_MAP()

 private:
  bool BindResourceLibrary();
  void RecordProgramPath();
  void TakeStartingLock();
  void ReleaseStartingLock();

  HINSTANCE previous_resource_ = nullptr;
  HMODULE resource_library_ = nullptr;
  bool ole_initialized_ = false;
  HANDLE starting_lock_ = nullptr;
  bool starting_lock_owned_ = false;
};
