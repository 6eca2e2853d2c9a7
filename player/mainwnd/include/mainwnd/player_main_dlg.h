// The player's main window: one object for the life of the program, created from dialog template 3014.
// It turns commands and hand-overs into open and close requests for its graph thread, follows the graph's
// events, runs the timers and shows feedback in the status line and on the video.
#pragma once

#include <afx.h>
#include <app/crash/exception_handler.h>
#include <mainwnd/child_view.h>
#include <dsutil/dsm_bags.h>
#include <mainwnd/capture_graph_members.h>
#include <mainwnd/close_wait.h>
#include <mainwnd/command_windows.h>
#include <mainwnd/open_media_data.h>
#include <mainwnd/playback_graph.h>
#include <mainwnd/power_control.h>
#include <mainwnd/received_files_action.h>
#include <mainwnd/transport_rules.h>
#include <mainwnd/upgrade_check.h>
#include <mainwnd/view_geometry.h>
#include <app/settings/display_mode.h>
#include <playlist/window/orvalon_playlist_dlg.h>
#include <skin/cmd_ui_dialog.h>
#include <skin/mag_dialog.h>
#include <skin/player_seek_dlg.h>

#include <atomic>
#include <memory>
#include <vector>

class MainWindowPanels;
class BgmModule;
class CHttpDownloader;

// How the main window shows the player.
enum PlayerViewMode {
  kPlayerViewVideo = 1,
  kPlayerViewCompactAudio = 2,
  kPlayerViewBackgroundMusic = 3,
};

enum MediaOpenState { kMediaClosed = 0, kMediaLoading = 1, kMediaLoaded = 2, kMediaClosing = 3 };
enum PlaybackSource { kSourceNone = 0, kSourceFile = 1, kSourceDvd = 2, kSourceDevice = 3 };

// Messages into the main window.
enum MainWindowMessage : UINT {
  kMainGraphNotify = WM_APP + 1,
  kMainVideoSizeChanged = WM_APP + 2,  // from the presenter: the picture's size or aspect changed
  kMainStartPosition = WM_APP + 3,
  // Private: a text from the graph thread for the status line (lParam a CString* this process queued).
  kMainOpenFailed = WM_APP + 20,
  // Private: the title of an open running on the graph thread (lParam a CString* this process queued).
  kMainSetTitle = WM_APP + 21,
  // Private: a text for the status line and the video (lParam a CString* this process queued).
  kMainShowMessage = WM_APP + 23,
  // Private: a notice of the graph manager for a box on this thread (lParam a CString* this process queued).
  kMainUserNotice = WM_APP + 22,
  // Private: a playlist item failed to open on the graph thread (wParam the open's request number).
  kMainOpenItemFailed = WM_APP + 24,
  // Private: the music module reported its end; it is closed once its event has returned.
  kMainMusicEnded = WM_APP + 25,
  kMainWebPage = WM_USER + 100,  // wParam address text, lParam POST text; both queued by this process
};

// Commands of the main window that this part handles.
enum MainWindowCommand : UINT {
  kCmdPlay = 32771,
  kCmdPause = 32773,
  kCmdOpenCompleted = 32775,
  kCmdExit = 816,
  kCmdStop = 890,
  kCmdPlayPause = 889,
  kCmdNextItem = 921,
  kCmdPrevItem = 920,
  kCmdClose = 36113,
  kCmdCloseMedia = 32904,
};

class CGraphThreadEx;

// Which picture adjustment a value is for.
enum PictureAdjustKind { kPictureBrightness = 0, kPictureSaturation = 1, kPictureContrast = 2, kPictureHue = 3 };

// The picture at its aspect, as large as fits and centred, relative to `area`'s corner.
RECT FittedVideoRect(const RECT& area, SIZE video);

class CPlayerMainDlg : public CMagDialog, public IExceptionHandler, private IVideoViewHost {
 public:
  // The one main-window object, built on the first call.
  static CPlayerMainDlg* GetInstance();
  ~CPlayerMainDlg() override;

  // Creates the window (not shown yet) and records its handle for other instances; null on failure.
  CPlayerMainDlg* CreatePlayerMainWindow(PlayerViewMode mode);
  PlayerViewMode GetViewMode() const { return view_mode_; }

  // The crash handler: writes the crash reports, then shows the alert until the user closes it.
  void HandleException(CString text, EXCEPTION_POINTERS* pointers) override;

  // Open and close requests (window thread only). RequestOpen owns the request from here on.
  void RequestOpen(OpenMediaData* request);
  void RequestClose(bool stop);
  void StopOrCloseMedia(bool stop);
  // The open and the close themselves; on the graph thread or the window thread.
  BOOL ExecuteOpen(OpenMediaData* request);
  void ExecuteClose(bool stop);

  // Subtitle files: the media file that belongs to a subtitle file (or an empty text), and the hand-over
  // of a subtitle file to every overlay filter of the running graph (always TRUE).
  CString FindMediaForSubtitle(const CString& path) const;
  BOOL LoadSubtitleFile(const CString& path);

  // The start-up upgrade check: fetches the package description; when it offers a newer serial and the
  // user agrees (or it forces the upgrade), stages the listed files, starts the updater and closes.
  BOOL CheckForUpgrade();
  // What the finished description decides; true when the updater was started.
  bool ApplyUpgradeDescription(const CString& path);
  void SetUpgradeSeams(const UpgradeSeams& seams) { upgrade_seams_ = seams; }

  // Transport.
  int QueryGraphState();
  void StartPlayback();
  void PausePlayback(bool showMessage);
  void SeekToTime(REFERENCE_TIME position, bool toNextKeyFrame);
  REFERENCE_TIME GetPosition();
  REFERENCE_TIME GetDuration();
  void SetMediaTitle(const CString& title);

  // Feedback.
  void SetStatusMessage(const CString& text);
  void ShowOSDMessage(const CString& text);
  CString GetStatusLine() const { return status_line_; }
  CString GetMediaTitle() const { return media_title_; }

  MediaOpenState GetLoadState() const { return static_cast<MediaOpenState>(m_iMediaLoadState.load()); }
  PlaybackSource GetPlaybackSource() const { return static_cast<PlaybackSource>(m_iPlaybackMode.load()); }
  COrvalonPlaylistDlg& Playlist() { return playlist_; }
  CWnd& VideoView() { return video_view_; }
  bool IsAudioOnly() const { return m_fAudioOnly; }

  // Test seams: the graph object of every open, the clock of the close's abort loop, and the power and
  // session calls of the action scheduled after playback.
  void SetGraphFactory(IPlayerGraphFactory* factory) { graph_factory_ = factory ? factory : DefaultGraphFactory(); }
  void SetCloseClock(CloseClock* clock) { close_clock_ = clock ? clock : &window_clock_; }
  void SetPowerControl(IPowerControl* power) { power_ = power ? power : SystemPowerControl(); }
  bool HasGraphThread() const { return m_pGraphThread != nullptr; }
  // Opens that the window gave up on; their graphs are left to their own threads.
  int AbandonedOpenCount() const { return abandoned_opens_; }
  // Graph threads given up on that are still running; the objects of those that ended are deleted first.
  int RetiredGraphThreadCount();

 protected:
  CPlayerMainDlg();
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Enter and Esc do not close the player.
  void OnOK() override {}
  void OnCancel() override {}
  void OnClose();
  void OnDestroy();
  void OnTimer(UINT_PTR id);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  void OnSize(UINT type, int cx, int cy);
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  // The command table, by concern; each takes the ids it owns and says so.
  bool OnMediaCommand(UINT id);      // opening, entry points, windows, bookmarks, capture, menus
  bool OnTransportCommand(UINT id);  // frame step, jumps, repeat, A-B points, section skip, shuffle
  bool OnViewCommand(UINT id);       // view modes, full screen, zoom, aspect, pan, always on top, after playback
  bool OnControlCommand(UINT id);    // audio, picture and subtitle controls, streams, DVD menus
  // Commands, entry points and menus.
 public:
  void PlayCurrentPlaylistItem(REFERENCE_TIME start);
  void OpenFiles(bool play);
  void OpenFolder(bool play);
  void OpenUrl(bool play);
  void AddFilesAndPlay();
  void OpenFavourite(const CString& text, bool quiet);
  void RememberOrResumeLastPlay(bool save);
  BOOL AddSimilarFiles(const CString& path, bool clear);
  void OnDropFiles(HDROP drop);
  void AddFilesToFavourites();
  void AddFolderToFavourites();
  void CaptureFrameToFolder();
  // The frame on the screen into a file of the capture folder; its path, or an empty text.
  CString CaptureFrameToFile();
  bool ShowPopupAtCursor(HMENU menu);
  void BuildDriveMenu();
  void BuildFilterMenu();
  void BuildStreamMenu();
  void BuildAudioSwitcherMenu();
  void BuildAudioLanguageMenu();
  void BuildSubtitleLanguageMenu();
  void BuildAngleMenu();
  void BuildDvdNavigationMenu();
  void BuildBookmarkMenu();
  void AppendSplitterStreams(HMENU popup, UINT firstId, DWORD group);
  void ShowFilterProperties(UINT id);
  void UpdateMenuStates(HMENU menu);
  // The re-labelling, popup attaching and enabling of a menu about to open.
  void PrepareMenu(HMENU menu, bool popup);
  HMENU ContextMenu() const { return ::GetSubMenu(context_menu_, 0); }
  // The stream of a stream item (33100-33199) of the filter or stream popup built last: the filter's
  // stream-select interface and the stream's index in it; false for an id past the built list.
  bool StreamOfItem(UINT id, CComPtr<IAMStreamSelect>& select, long& index) const;
  void SetCommandWindows(CommandWindows* windows) { windows_ = windows ? windows : DefaultCommandWindows(); }
 protected:
  void OnContextMenu(CWnd* window, CPoint point);
  LRESULT OnInitMenuMessage(WPARAM wParam, LPARAM lParam);
  LRESULT OnInitMenuPopupMessage(WPARAM wParam, LPARAM lParam);

  // Views, layout, mouse and notification icon: what the panels and the other parts call.
 public:
  void SetViewMode(PlayerViewMode mode, bool force);
  void SwitchFullScreen();
  void ToggleWorkAreaMaximize();
  void SetAlwaysOnTop(UINT id);
  void SetScheduledAction(UINT id);
  void ApplyAlwaysOnTop(int mode);
  bool IsFullScreen() const { return m_fFullScreen; }
  bool IsWorkAreaMaximized() const { return m_fMaximized; }
  void UpdateVideoPosition(bool showInformation);
  double GetAutoFitZoom();
  void RepaintVideo();
  void ShowTrayIcon(bool show);
  bool IsTrayIconShown() const { return m_fTrayIcon; }
  void ShowPlaylistWindow(bool show);
  void OnCompactViewSelected() {}
  // The section-skip dialog, modal; it reads and writes the window's section-skip values.
  void OpenSectionSkipDialog();
  // The audio/video sync dialog, modal, on the audio time shift.
  void OpenAudioSyncDialog();
  // The picture's rectangle in the client area as last placed (empty without a picture).
  RECT GetPictureRect() const { return m_rcPicture; }

 protected:
  // Timers, seek bar, repeat and jumps.
 public:
  // The section skip, for its dialog.
  void SetSectionSkipFlags(bool enabled, bool skipStart, bool skipEnd);
  void SetSectionSkipTimes(LONGLONG startSeconds, LONGLONG endSeconds);
  void GetSectionSkipFlags(bool* enabled, bool* skipStart, bool* skipEnd) const;
  void GetSectionSkipTimes(LONGLONG* startSeconds, LONGLONG* endSeconds) const;
  const AbRepeatPoints& GetAbRepeat() const { return ab_repeat_; }
  // The picture's size on this monitor for layout and zoom; (0, 0) without a picture.
  SIZE GetVideoDisplaySize();
  CPlayerSeekDlg* ControlBar();
  int GetDvdDomain() const { return m_iDvdDomain; }
  bool IsBuffering() const { return m_fBuffering; }

 protected:
  void OnTimerTick(UINT_PTR id);
  // A press or a drag on the control bar's seek bar (WM_HSCROLL with the bar's handle).
  void OnSeekBarScroll(WPARAM wParam, LPARAM lParam);
  // Audio, picture, subtitle and stream controls, the capture graph and the background-music module.
 public:
  void ApplyVolume();
  void SetMute(bool mute);
  void SetBalance(int percent);
  void ApplyEqualizer();
  void ApplyMusicEqualizer();
  // The audio delay of the time-sync filters, for the sync dialog.
  bool SetAudioSyncOffset(int seconds);
  int GetAudioSyncOffset();
  void ConfigureDecoderSpeakers();
  int SetPictureAdjustment(int value, PictureAdjustKind kind);
  void ApplySubtitleSettings(bool hide, int delayStepMs);
  void ApplySubtitleRendererOptions();
  void ApplySubtitleCharacterSize();
  void BuildSubtitleLanguagePopup(bool track);
  void SelectSplitterStream(int n, int group);
  // After rendering (not for capture devices): the OGM splitter's streams of the user's languages.
  void SelectDefaultOgmStreams();
  // Removes filters that have pins but none connected (sources and the capture devices stay).
  void RemoveUnconnectedFilters();
  // The item's chapters, refilled by CollectChapters from the graph.
  IDSMChapterBag* ChapterBag();
  void CollectChapters();
  // The capture filters of a device request in the open graph; throws its failure as a text.
  void BuildCaptureGraph(OpenDeviceData* request);
  // The stream-select list the filter and stream popups built last: ids 33100-33199 select its entries.
  std::vector<CComPtr<IAMStreamSelect>>& StreamSelectList() { return stream_selects_; }
  // The background-music module: made on first use; false (and a box told the user why) when it cannot be.
  bool CreateMusicModule();
  bool PlayMusic(const CString& address);
  BgmModule* MusicModule() { return music_.get(); }
  int GetMusicState() const { return music_state_; }
  // The module's state event: playing starts its polling timers, the end closes it.
  void OnMusicModuleEvent(int type);
  // Stops and lets go of the module; the close also resets the control bar.
  void CloseMusicModule();
  void ReleaseMusicModule();
  // A playing module pauses, a paused one plays on.
  void PauseOrResumeMusic();
  void SeekMusic(LONGLONG seconds);
  // The module's 20 level bars as timer 11 read them last, 0 to 1.
  const float* MusicLevels() const { return music_levels_; }
  const CComPtr<IBaseFilter>& VideoCaptureFilter() const { return capture_.videoFilter; }
  const CComPtr<IBaseFilter>& AudioCaptureFilter() const { return capture_.audioFilter; }
  const CComPtr<IAMTVTuner>& TvTuner() const { return capture_.tuner; }

 protected:
  // A file list from another start of the player, or from this one's own command line.
  BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* copy);
  LRESULT OnGraphEvent(WPARAM wParam, LPARAM lParam);
  LRESULT OnApplyStartPosition(WPARAM wParam, LPARAM lParam);
  LRESULT OnStatusRefresh(WPARAM wParam, LPARAM lParam);
  LRESULT OnOpenFailedText(WPARAM wParam, LPARAM lParam);
  LRESULT OnSetTitleText(WPARAM wParam, LPARAM lParam);
  LRESULT OnWebPage(WPARAM wParam, LPARAM lParam);
  LRESULT OnHideWindow(WPARAM wParam, LPARAM lParam);
  LRESULT OnVideoSizeChanged(WPARAM wParam, LPARAM lParam);
  LRESULT OnUserNotice(WPARAM wParam, LPARAM lParam);
  LRESULT OnShowMessage(WPARAM wParam, LPARAM lParam);
  LRESULT OnOpenItemFailed(WPARAM wParam, LPARAM lParam);
  LRESULT OnUpgradeInfoDownloaded(WPARAM wParam, LPARAM lParam);
  // The graph manager's notices, from whichever thread opens: shown by the window thread.
  static void PostUserNotice(const wchar_t* text);
  void OnOpenCompleted();
  void OnPlayCommand() { StartPlayback(); }
  void OnPauseCommand() { PausePlayback(true); }
  void OnPlayPause();
  void OnStopCommand();
  void OnCloseCommand();
  void OnExitCommand() { SendMessage(WM_CLOSE); }
  void OnNextItem();
  void OnPrevItem();

  DECLARE_MESSAGE_MAP()

 private:
  friend class CGraphThreadEx;
  void RecordWindowHandle();
  void ActOnReceivedFiles(ReceivedFilesAction action);
  bool OnWindowThread() const;

  // One request into `g`; deletes it. On the window thread a failed playlist item leaves the next item's
  // request in `next`.
  BOOL OpenRequest(PlaybackGraph& g, OpenMediaData* request, OpenMediaData*& next);
  // Marks the current item invalid and selects the next valid one: its request, or null when there is none
  // other than the failed one.
  OpenMediaData* NextItemAfterFailure();
  void CreateGraphForMedia(PlaybackGraph& g, OpenMediaData* request);
  // What the video view asks of this window.
  int VideoViewLoadState() const override { return GetLoadState(); }
  bool VideoViewAudioOnly() const override { return m_fAudioOnly; }
  int VideoViewMode() const override { return view_mode_; }
  bool VideoViewFullScreen() const override { return m_fFullScreen; }
  bool VideoViewFullScreenBarShown() const override { return m_fFullScreen && m_fsBarShown; }
  bool VideoViewDeadEndReportShown() const override { return false; }
  bool VideoViewCursorHidden() const override { return m_fHideCursor; }
  void UpdateVideoPosition(int how) override { UpdateVideoPosition(how != 0); }
  void RenderMediaFiles(PlaybackGraph& g, OpenFileData* request);
  void RenderDvd(PlaybackGraph& g, OpenDVDData* request);
  void DetectAudioOnly(PlaybackGraph& g);
  void ApplyVolumeAndBalance(PlaybackGraph& g);
  void LoadRequestSubtitles(PlaybackGraph& g, const OpenMediaData& request);
  void HandSubtitleToOverlays(IGraphBuilder* graph, const CString& path);
  // Status line and video at once; from the graph thread through the window thread.
  void ShowMessageEverywhere(const CString& text);
  void StopGraph();
  void ResetUiForClose();
  void KillPlaybackTimers();
  void SwitchPowerSavingOff();
  void RestorePowerSaving();
  void HandleEndOfMedia();
  BOOL RunAfterPlaybackAction();
  void ReplaceStuckGraphThread();
  void ReapEndedGraphThreads();
  void LayoutChildren();
  // The video's rectangle in the client area: between the caption and the control bar when they exist.
  RECT VideoArea() const;
  // Posts a text to the window as a live request.
  void PostText(UINT message, const CString& text);
  static bool TakePostedText(LPARAM lParam, CString& text);

  // Commands, entry points and menus.
  void InitCommandsAndMenus();
  // Empties the popups built from the graph and lets go of its filters and pins; before every close.
  void EmptyGraphMenus();
  bool TranslateKeyTable(MSG* msg);
  void StepChapterOrItem(bool next);
  void StepPlaylistItem(bool next);
  void OpenNavigationItem(UINT id);
  void OpenDefaultDvd();
  void OpenDvdFile();
  void OpenDrive(UINT id);
  void OpenBookmark(UINT id);
  void AddCurrentToFavourites();
  void OpenCaptureFolder();
  void CaptureFrame();
  void TogglePlaylistWindow();
  void ToggleVisualization();
  bool OpenDialogPaths(const CString& filter, std::vector<CString>& paths);
  void BringToFront();
  CommandWindows* windows_ = DefaultCommandWindows();
  CMenu context_menu_;
  CMenu drive_menu_, filter_menu_, stream_menu_, switcher_menu_, audio_language_menu_, subtitle_language_menu_,
      angle_menu_, dvd_menu_, bookmark_menu_;
  std::vector<CComPtr<IUnknown>> property_objects_;
  std::vector<CComPtr<IAMStreamSelect>> stream_selects_;
  std::vector<HMENU> built_popups_;
  std::vector<UINT> disabled_items_;

  // Timers, seek bar, repeat and jumps.
  void TickPosition();
  void TickTimeText();
  void TickPlayInformation();
  void TickNoSoundCard();
  void ClearOverlayText();
  // Every subtitle overlay filter of the graph gets the text (at most 259 characters).
  void PutOverlayText(const CString& text);
  void ReadKeyFrames();
  void ShowFeedback(const CString& text);
  void SetPlayFace(bool showPlay);
  void ResetSeekBarAndFaces();
  void EnableSeekBar(bool enable);
  void FrameStep(bool forward);
  void Jump(UINT id);
  void CycleRepeatMode();
  void ToggleShuffle();
  void ToggleSectionSkip();
  void FindStatisticsInterfaces();
  void OnDvdCurrentTime(LONG_PTR timeCode, LONG_PTR flags);
  void ShowDvdInfoText(const CString& text);
  void LoadWindowIcons();
  void StartUpPlay();
  void ShowOpenFilesDialog();
  void ResumeLastPlayAtStartUp();
  void OpenWebPage(const CString& address, const CString& post);
  bool ReadBufferingProgress(long* percent);
  CComPtr<IQualProp> m_pQualProp;      // of the renderer, for the statistics
  CComPtr<IUnknown> m_pBufferInfo;     // the splitter's buffer information
  AbRepeatPoints ab_repeat_;
  SectionSkip section_skip_;
  int m_iDvdDomain = 0;
  ULONG m_nDvdTitle = 0;
  bool seek_enabled_ = false;  // what the control bar was last told
  HICON big_icon_ = nullptr, small_icon_ = nullptr;

  // Views, layout, mouse and notification icon.
  ViewShape CurrentViewShape() const;
  void LayoutChildren(int width, int height);
  void UpdateSnapSides() {}
  void ToggleFullScreen(bool useMonitorRect, bool changeDisplayMode);
  void SetFullScreenBars(int kind, bool shown, int third);
  void ShowNormalBars(bool show);
  void MoveWindowTo(const RECT& r, bool sendChanging);
  RECT MonitorRect() const;
  SIZE ViewVideoDisplaySize();
  // The picture's own aspect (the DVD's, else the renderer's aspect-corrected size); (0, 0) when unknown.
  SIZE SourcePictureAspect();
  void FitWindowToVideoSize(double factor);
  void ApplyViewCommandText(const CString& text);
  // "Usetoponly" again after the graph's state changed: mode 2 is topmost only while playing.
  void ApplyStoredAlwaysOnTop();
  void ApplyAspectRatioCommand(UINT id);
  void ApplyPanScan(UINT id);
  void InitViews();
  void ShowInitialView();
  void EndViews();
  void OnViewSize(UINT type, int cx, int cy);
  void SetMaximizeButtons(bool on);
  void PaintAroundPicture(HDC dc);
  void SetTaskbarButton(bool shown);
  bool DispatchMouseCode(UINT code, CPoint point, bool anywhere);
  bool PointOnVideo(CPoint point) const;
  void OnCursorHideTimer();
  void OnGetMinMaxInfo(MINMAXINFO* info);
  void OnMove(int x, int y);
  void OnShowWindow(BOOL show, UINT status);
  LRESULT OnViewActivateApp(WPARAM active, LPARAM thread);
  LRESULT OnViewNcLButtonDown(WPARAM wParam, LPARAM lParam);
  void OnSysCommand(UINT id, LPARAM lParam);
  BOOL OnSetCursor(CWnd* wnd, UINT hit, UINT message);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnMButtonDown(UINT flags, CPoint point);
  void OnMButtonUp(UINT flags, CPoint point);
  void OnMButtonDblClk(UINT flags, CPoint point);
  void OnRButtonDown(UINT flags, CPoint point);
  void OnRButtonUp(UINT flags, CPoint point);
  void OnRButtonDblClk(UINT flags, CPoint point);
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  LRESULT OnTrayNotify(WPARAM id, LPARAM message);
  LRESULT OnTaskbarCreated(WPARAM, LPARAM);
  void ShowTrayMenu();
  static UINT s_trayNotifyMessage;
  static UINT s_taskbarCreatedMessage;
  bool m_fMaximized = false;
  bool m_fFullScreen = false;
  bool m_fHideCursor = false;
  bool m_fTrayIcon = false;
  bool m_fMaximizedBeforeFullScreen = false;
  RECT m_rcBeforeFullScreen{};
  dispmode m_dmSaved{};
  int m_fsBarKind = 0, m_fsBarThird = 0;
  bool m_fsBarShown = true;
  POINT m_lastMouse{-1, -1};
  static bool s_leftPressInFullScreen;
  double m_zoomX = 1.0, m_zoomY = 1.0, m_posX = 0.5, m_posY = 0.5;
  int m_angleX = 0, m_angleY = 0, m_angleZ = 0;
  RECT m_rcDesktop{};
  RECT m_rcPicture{};

  // Audio, picture, subtitle and stream controls.
  void ShowControlFeedback(const CString& text);
  bool InMusicView() const;
  void StepVolumeBoost(UINT id);
  void OnEqualizerSwitch(UINT id);
  void ResetPlaybackRate();
  void StepPlaybackRate(UINT id);
  void StepTvChannel(UINT id);
  void ApplyPlaybackRate(double rate);
  bool OnPictureCommand(UINT id);
  void RotateVideo(UINT id);
  void FlipPicture();
  bool OnSubtitleCommand(UINT id);
  void ChooseSubtitleLanguage(UINT id);
  void SwitchKeepSubtitleLanguage();
  void OpenSubtitleFileDialog();
  bool OnStreamCommand(UINT id);
  void SelectStreamByListEntry(UINT id);
  void SelectStreamByPopupIndex(UINT id);
  void StepAudioStream(UINT id);
  void StepSplitterStream(UINT id);
  void StepDvdStream(UINT id);
  void ShowDvdMenu(UINT id);
  void NavigateDvdMenu(UINT id);
  CComPtr<IAMStreamSelect> SplitterStreamSelect();
  // Connects the capture filters' capture pins to the graph's renderers.
  void RenderCaptureStreams();
  void ReleaseCaptureGraph();
  void ResetControlsForClose();
  LRESULT OnMusicEnded(WPARAM wParam, LPARAM lParam);
  // Timers 10 and 11: the module's position and state, and its level bars.
  void TickMusicPosition();
  void TickMusicSpectrum();

  static bool s_volumeShown;
  bool m_fSubtitlesHidden = false;
  int m_iSubtitleDelay = 0;
  int m_rotationX = 0, m_rotationY = 0, m_rotationZ = 0;
  bool m_fPictureFlipped = false;
  HMENU subtitle_language_popup_ = nullptr;
  CaptureGraphMembers capture_;
  std::shared_ptr<BgmModule> music_;
  CComPtr<IDSMChapterBag> chapter_bag_;  // shared: its type stays incomplete here
  int music_state_ = 1;  // 1 idle, 2 paused, 3 playing, or the module's last reported state
  float music_levels_[20] = {};

  // The playlist window.
  void CreatePlaylistWindow();
  void DestroyPlaylistWindow();
  std::unique_ptr<PlaylistWindowHost> playlist_host_;
  bool playlist_magnetic_ = false;  // entered once in the list of magnetic windows

  CExceptionHandler exception_handler_;
  PlayerViewMode view_mode_ = kPlayerViewVideo;
  std::unique_ptr<CHttpDownloader> upgrade_downloader_;
  UpgradeSeams upgrade_seams_ = DefaultUpgradeSeams();

  std::unique_ptr<MainWindowPanels> panels_;
  PlaybackGraph* m_graph;  // never null; replaced when a stuck open is abandoned
  CChildView video_view_;
  CGraphThreadEx* m_pGraphThread = nullptr;
  std::vector<CGraphThreadEx*> retired_threads_;  // replaced, not yet ended
  COrvalonPlaylistDlg playlist_;
  IPlayerGraphFactory* graph_factory_;
  WindowThreadClock window_clock_;
  CloseClock* close_clock_;
  IPowerControl* power_;
  DWORD window_thread_id_ = 0;
  int abandoned_opens_ = 0;

  std::atomic<int> m_iMediaLoadState{kMediaClosed};
  std::atomic<bool> m_fAbort{false};
  // Moved on by every open and close request (window thread); a failure the graph thread reports for an
  // older number is not acted on.
  std::atomic<unsigned> open_serial_{0};
  std::atomic<int> m_iPlaybackMode{kSourceNone};
  static std::atomic<int> s_openedOnGraphThread;
  bool m_fAudioOnly = false;
  // Which outside engine plays the open medium, if any; set by the graph's creation, cleared by the close.
  bool m_fRealMediaGraph = false, m_fShockwaveGraph = false, m_fQuicktimeGraph = false, m_fEngineGraph = false;
  bool m_fEndOfStream = false;
  bool m_fBuffering = false;
  bool m_fLiveWM = false;
  bool m_fNotImage = true;
  bool m_fFrameStepVolumeLowered = false;
  long m_savedVolume = 0;
  int m_iSpeedLevel = 0;
  REFERENCE_TIME m_rtDurationOverride = -1;
  std::vector<LONGLONG> m_keyFrames;
  bool m_fRereadKeyFrames = false;
  // What this run of the open switched off, so that the close switches back exactly that.
  bool m_fScreenSaverOff = false, m_fLowPowerOff = false, m_fPowerOffOff = false;

  CString m_strStatus;        // transient feedback, cleared by timer 8
  CString m_strLastStatus;    // lasting: the close's "[정지]"/"[닫기]" or an open's failure text
  CString m_strOSD;           // on the video, cleared by timer 9
  CString status_line_;       // what the status line shows
  CString media_title_;
  REFERENCE_TIME seek_pos_ = 0, seek_range_ = 0;
};
