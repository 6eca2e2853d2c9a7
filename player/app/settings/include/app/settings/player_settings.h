// The settings record of the application object (COrvalonPlayerApp::Settings): every option of the player
// and its remembered state. Loaded once per run and saved by LoadSave; read and written directly.
#pragma once

#include <afx.h>

#include <subtitles/sts_style.h>

#include <app/settings/display_mode.h>
#include <app/core/equalizer_preset.h>
#include <app/settings/filter_override.h>
#include <app/core/key_commands.h>
#include <app/core/mdc_cryptor.h>
#include <app/core/media_formats.h>

// Bits of CommandLineSwitches that start-up sets or tests; the other bits belong to the main window.
constexpr UINT kSwitchStartFullScreen = 0x80;
constexpr UINT kSwitchDvdDrive = 0x400;
constexpr UINT kSwitchAudioCdDrive = 0x800;

// Open modes of the command-line files.
constexpr int kOpenModePlay = 0;
constexpr int kOpenModeAddToList = 1;
constexpr int kOpenModeExplorerChoice2 = 2;
constexpr int kOpenModeDisc = 3;
constexpr int kOpenModeNone = 4;

// The three bookmark lists.
enum BookmarkKind { kBookmarkFiles = 0, kBookmarkDvds = 1, kBookmarkDevices = 2 };

constexpr int kSpeakerRows = 18;

class COrvalonPlayerAppSettings {
 public:
  // A recent-file list as the record keeps it: its profile place and sizes; nothing fills it.
  class CRecentFileAndURLList {
   public:
    CRecentFileAndURLList(UINT start, LPCWSTR section, LPCWSTR entry_format, int size, int display_length = 30);
    virtual ~CRecentFileAndURLList();
    // The newest entry first; an address or path already in the list moves to the front.
    virtual void Add(LPCWSTR path);
    int GetSize() const { return size_; }
    const CString& GetSection() const { return section_; }
    const CString& GetEntryFormat() const { return entry_format_; }
    int GetDisplayLength() const { return display_length_; }
    const CStringArray& GetEntries() const { return entries_; }

   private:
    UINT start_;
    CString section_;
    CString entry_format_;
    int size_;
    int display_length_;
    CStringArray entries_;
  };

  COrvalonPlayerAppSettings();
  virtual ~COrvalonPlayerAppSettings();
  COrvalonPlayerAppSettings(const COrvalonPlayerAppSettings&) = delete;
  COrvalonPlayerAppSettings& operator=(const COrvalonPlayerAppSettings&) = delete;

  // Moves the record between memory and the registry: FALSE loads (once per run), TRUE saves.
  void LoadSave(bool save);
  // Copies a list received on a command line (or from another instance) into the record.
  void SetCommandLineFiles(CStringList& files);

  // Bookmark lists live in the registry only; every call reads or writes it.
  void GetBookmarks(BookmarkKind kind, CStringList& out);
  void SetBookmarks(BookmarkKind kind, const CStringList& entries);
  void AddBookmark(BookmarkKind kind, CString entry);

  bool fInitialized = false;

  // Start-up and command line.
  CStringList slFiles{10};
  CStringList slDubs{10};
  CStringList slSubs{10};
  CStringList slFilters{10};
  int OpenMode = 0;
  UINT CommandLineSwitches = 0;
  LONGLONG rtStart = 0;
  int nStartValue1 = 0;
  int nStartValue2 = 0;
  int nStartValue3 = 0;

  // System facts, set by every load.
  bool fVistaOrLater = false;
  bool fXPOrLater = false;
  int nDirectXVersion = 0;

  // Window, video frame and playback state.
  int Mode = 3;
  int SetFrame = 4;
  bool SmallWin = true;
  bool HoldRatio = true;
  bool Monitor = false;
  bool UseInternalCodec = true;
  int StartPlayMode = 0;
  CString LastPlayInfo;
  CRecentFileAndURLList MRU{0, L"Recent File List", L"File%d", 20, 30};
  CRecentFileAndURLList MRUDub{0, L"Recent Dub List", L"Dub%d", 20, 30};
  // The list owns its records.
  CList<FilterOverride*, FilterOverride*> filters{10};
  int SetDShow = 1;
  int SetRealMedia = 0;
  int SetQuickTime = 0;
  int UseSurface = 1;
  int UseDX9 = 1;
  bool ExVMRSy = false;
  bool UseVMR9Mix = false;
  bool ShowTitlebar = true;
  bool VisualizationStatus = false;
  bool Loop = false;
  bool MuteStatus = false;
  bool RandomStatus = false;
  int RepeatStatus = 0;
  int VolumnVal = 25;
  int BalVal = 0;
  int Focus = 1;
  bool ShowPlayList = false;
  bool ShowEQ = false;
  bool ScreenSaveLock = true;
  int Run_Mode = 1;
  bool FirstRun = true;
  CString AudioFilterConf;
  int TimeoutFullScreen = 0;
  int Usetoponly = 0;
  bool EnableProxy = false;
  CString ProxyAddress;
  CString ProxyPort;
  bool DoNotShowAnalogyFiles = true;
  bool NoSndCardMsg = true;
  bool RunAudio = true;
  bool RunSub = true;
  bool UseThread = true;
  bool UseCodecDetect = true;
  // The codec search page of the media types dialog (its path is "/index.php"); not stored.
  CString CodecSearchAddress = L"http://codec.orvalonplayer.com/index.php";
  bool UseMutiInstance = false;
  bool SetTrayIcon = false;
  bool AFocus = true;
  bool FullScreen = true;
  bool AutoEndFullscreen = false;
  bool SaveWinPos = true;
  bool SaveWinSize = true;
  bool SavePlaylist = false;
  RECT SaveWinRect{};
  int SavetWin = 0;
  int RateWidth = 1;
  int RateHeight = 1;
  bool AudioFirst = true;
  bool subKeepLang = false;
  int subPreferedLang = -1;
  dispmode SetFS{};
  CString DVD;
  LCID DVDMenu = 0;
  LCID DVDAudio = 0;
  LCID DVDSubtitle = 0;
  bool SetDVD = false;

  // Subtitles, seek steps and the on-screen display.
  STSStyle subDefStyle;
  int subHPos = 50;
  int subVPos = 90;
  int subSize = 3;
  int subMaxRes = 2;
  int SkipS = 10000;
  int SkipM = 60000;
  int SkipL = 300000;
  STSStyle osdStyle;
  int OSD_FontX = 0;
  int OSD_FontY = 0;
  bool subPlace = true;
  bool SubPow = true;
  bool UseSub = true;

  // Filters and audio.
  bool UseWma = true;
  bool IsolationVsDivXG = true;
  bool NoFixWinSize = true;
  bool UseAudioSw = true;
  bool f441 = false;  // "OrvalonPlayer.441": resample to 44,100 Hz
  bool Shift = false;
  bool CustChConf = false;
  int TimeShift = 0;
  int UseWMSourceFilter = 0;
  bool UseInternalAC3 = true;
  bool Normalize = true;
  bool NormalizeRe = true;
  float Boost = 0.0f;
  DWORD spkMap[kSpeakerRows][kSpeakerRows]{};
  bool RM = false;
  float FPS = 25.0f;
  CStringArray SubtitlesPathes;
  bool UseSubtitle = false;
  CKeyCommandList wmcmds{10};
  HACCEL hAccel = nullptr;
  CMediaFormats formats;
  UINT SourceFilter = 0xFFFFFFFF;
  UINT TransformFilters = 0xFFFFFFFE;
  int SetPriority = NORMAL_PRIORITY_CLASS;
  bool StartFS = false;
  CString CapturePath;
  CString SetDefaultCaptureType = L".bmp";
  bool AutoSpkGen = true;
  CString DrcVal = L"0.000000";
  int ac3sc = 1;
  bool ac3drc = false;
  bool SaveBookmarkTime = true;
  bool AutoLoadAnalogyFiles = false;
  bool RegExplorerPopup = false;
  int Picbrightness = 0;
  int Piccontrast = 128;
  int PicSaturation = 64;
  int PicHue = 0;
  bool UseOSD = true;
  RECT PosPlayList{};
  RECT PosEQ{};
  bool fbgmequse = false;
  int bgmpresetsno = -1;
  int bgmpreampval = 0;
  int bgm30val = 0;
  int bgm60val = 0;
  int bgm120val = 0;
  int bgm250val = 0;
  int bgm500val = 0;
  int bgm1Kval = 0;
  int bgm2Kval = 0;
  int bgm4Kval = 0;
  int bgm8Kval = 0;
  int iExpDblClickAction = 0;
  int iTagViewStyle = 0;
  int iTagVer = 0;
  int iMusicSkin = 0;
  bool fUseFreeCDDB = true;
  bool EQ_use = false;
  int EQ_PresetID = 0;
  CArray<EQ_PRESET, const EQ_PRESET&> eqPresets;

  // The key of the current user that holds the settings and bookmarks; never stored.
  CString RegistryBasePath = L"Software\\Maravin\\OrvalonPlayer";

  // Keys of the settings value cipher; they stay in memory and are never stored.
  MdcKey CipherKey1;
  MdcKey CipherKey2;

  // Deletes every record of `filters`.
  void DeleteFilterOverrides();
};

// The default speaker table: channel c feeds speaker c, with the mono, four- and five-channel rows changed.
void FillDefaultSpeakerMap(DWORD map[kSpeakerRows][kSpeakerRows]);
// The shipped keys of the settings value cipher.
const MdcKey& GetDefaultCipherKey1();
const MdcKey& GetDefaultCipherKey2();

// The settings record of the running program, which the application object owns: windows below the
// application object reach it here. Null while no application object exists.
COrvalonPlayerAppSettings* CurrentAppSettings();
void SetCurrentAppSettings(COrvalonPlayerAppSettings* settings);
