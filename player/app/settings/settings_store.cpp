// Settings store: moves the whole settings record between memory and the registry of the current user.
// Value names are strings of the resource library; without it every name is empty and nothing moves.
#include <kor_resource_ids.h>
#include <shlwapi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <vector>

#include <app/core/jregistry.h>
#include <app/settings/player_settings.h>
#include <app/core/program_paths.h>
#include "settings_registry_reads.h"
#include "settings_window_rects.h"
#include <app/core/text_helpers.h>

namespace {

using Settings = COrvalonPlayerAppSettings;

const wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const wchar_t kFolderSentinel[] = L"123456789";

constexpr DWORD kEncipheredBytes = 2048;
constexpr DWORD kLargeBinaryBytes = 512;
constexpr DWORD kRectBytes = sizeof(RECT);
constexpr DWORD kSpeakerMapBytes = sizeof(DWORD) * kSpeakerRows * kSpeakerRows;
// As a signed number this is -1, so the load's test for a negative load type also catches a
// missing value.
constexpr DWORD kNoValue = 0xFFFFFFFF;

static_assert(kSpeakerMapBytes == 1296, "the speaker table is 18 x 18 32-bit entries");

CString LoadName(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

GUID GuidFromText(const CString& text) {
  GUID guid = GUID_NULL;
  if (text.IsEmpty() || FAILED(::CLSIDFromString(const_cast<LPWSTR>(text.GetString()), &guid))) return GUID_NULL;
  return guid;
}

CString GuidToText(REFGUID guid) {
  // The braced form takes 38 characters and a terminating zero, so 40 is enough.
  wchar_t text[40] = {};
  ::StringFromGUID2(guid, text, 40);
  return text;
}

CString Numbered(const wchar_t* format, int n) {
  CString text;
  text.Format(format, n);
  return text;
}

// Must run before the settings are walked, because the default of SetDShow and the default capture
// folder depend on fVistaOrLater.
void DetectSystem(Settings& s) {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  ::GetVersionExW(&version);
  // Version 5.1 passes through the first half, 6.0 only through the second because its minor
  // number is 0, and 5.0 fails both.
  s.fXPOrLater = (version.dwMajorVersion > 4 && version.dwMinorVersion != 0) || version.dwMajorVersion > 5;
  s.fVistaOrLater = version.dwMajorVersion > 5;
  s.nDirectXVersion = 0;
  CString text = QueryRegistryString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\DirectX", L"Version", 64);
  int parts[4] = {};
  // At least two numbers must parse: "4.09.00.0904" gives 9, while text without a second number
  // leaves 0.
  if (!text.IsEmpty() && swscanf(text, L"%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]) >= 2)
    s.nDirectXVersion = parts[1];
}

void CreateFolderIfMissing(const CString& folder) {
  if (!::PathFileExistsW(folder)) ::CreateDirectoryW(folder, nullptr);
}

// The per-user data folder on newer systems, the program folder otherwise (also when the per-user folder
// is not known).
CString DefaultCapturePath(bool vista_or_later) {
  CString path;
  if (vista_or_later) {
    CString local = QueryRegistryString(HKEY_CURRENT_USER, kShellFolders, L"Local AppData", MAX_PATH);
    if (!local.IsEmpty()) {
      // CreateDirectoryW makes one level at a time, so each parent folder has to exist before the
      // next name is appended.
      path = local + L"\\Maravin";
      CreateFolderIfMissing(path);
      path += L"\\OrvalonPlayer";
      CreateFolderIfMissing(path);
      path += L"\\CaptureData";
    }
  }
  if (path.IsEmpty()) path = GetFolderWithBackslash(GetProgramFilePath()) + L"CaptureData";
  CreateFolderIfMissing(path);
  return path;
}

// Float to DWORD as the stored boost: truncated toward zero, kept inside 32 bits.
DWORD BoostToStored(float boost) {
  // NaN is the one value that differs from itself; it is stored as 0.
  if (!(boost == boost)) return 0;
  double t = std::trunc(static_cast<double>(boost));
  // The limits come before the cast, since converting a double outside the INT32 range is
  // undefined. For example, -2.7 becomes -2 and is stored as 0xFFFFFFFE, which the loader turns
  // back into -2.
  if (t > 2147483647.0) t = 2147483647.0;
  if (t < -2147483648.0) t = -2147483648.0;
  return static_cast<DWORD>(static_cast<INT32>(t));
}

// Walks every stored setting in load order; the loader and the saver give each step its direction.
template <class Visitor>
void VisitSettings(Settings& s, Visitor& v) {
  // A default passed in these calls serves the loader alone; the saver ignores it. Both visitors
  // need a method for every step used here, and a Bool, Int or String line added to this list
  // takes part in both directions.
  v.Bool(IDS_CFG_FIRST_RUN, s.FirstRun, true);
  v.Int(IDS_CFG_RUN_MODE, s.Run_Mode, 1);
  v.Bool(IDS_CFG_SCREEN_SAVE_LOCK, s.ScreenSaveLock, true);
  v.Bool(IDS_CFG_SHOW_PLAY_LIST, s.ShowPlayList, false);
  v.Bool(IDS_CFG_SHOW_EQ, s.ShowEQ, false);
  v.Int(IDS_CFG_MODE, s.Mode, 3);
  v.Int(IDS_CFG_SET_FRAME, s.SetFrame, 4);
  v.Int(IDS_CFG_START_PLAY_MODE, s.StartPlayMode, 0);
  v.Bool(IDS_CFG_HOLD_RATIO, s.HoldRatio, true);
  v.Bool(IDS_CFG_MONITOR, s.Monitor, false);
  v.Int(IDS_CFG_I_EXP_DBL_CLICK_ACTION, s.iExpDblClickAction, 0);
  // Has no stored value: the loader sets UseInternalCodec to true here and the saver does nothing.
  v.AfterExplorerAction();
  v.Int(IDS_CFG_VOLUMN_VAL, s.VolumnVal, 25);
  v.Int(IDS_CFG_BAL_VAL, s.BalVal, 0);
  v.Bool(IDS_CFG_MUTE_STATUS, s.MuteStatus, false);
  v.Bool(IDS_CFG_RANDOM_STATUS, s.RandomStatus, false);
  v.Int(IDS_CFG_REPEAT_STATUS, s.RepeatStatus, 0);
  v.Bool(IDS_CFG_VISUALIZATION_STATUS, s.VisualizationStatus, false);
  v.Bool(IDS_CFG_SHOW_TITLEBAR, s.ShowTitlebar, true);
  v.Bool(IDS_CFG_LOOP, s.Loop, false);
  v.Int(IDS_CFG_FOCUS, s.Focus, 1);
  v.Int(IDS_CFG_SET_DSHOW, s.SetDShow, s.fVistaOrLater ? 4 : 1);
  v.Int(IDS_CFG_SET_REAL_MEDIA, s.SetRealMedia, 0);
  v.Int(IDS_CFG_SET_QUICK_TIME, s.SetQuickTime, 0);
  v.Int(IDS_CFG_USE_SURFACE, s.UseSurface, 1);
  v.Bool(IDS_CFG_EX_VMR_SY, s.ExVMRSy, false);
  v.Int(IDS_CFG_USE_DX9, s.UseDX9, 1);
  v.Bool(IDS_CFG_USE_VMR9_MIX, s.UseVMR9Mix, false);
  v.Bool(IDS_CFG_RUN_AUDIO, s.RunAudio, true);
  v.Bool(IDS_CFG_RUN_SUB, s.RunSub, true);
  v.Bool(IDS_CFG_USE_CODEC_DETECT, s.UseCodecDetect, true);
  v.Bool(IDS_CFG_USE_MUTI_INSTANCE, s.UseMutiInstance, false);
  v.Int(IDS_CFG_USE_TOP_ONLY, s.Usetoponly, 0);
  v.Bool(IDS_CFG_SET_TRAY_ICON, s.SetTrayIcon, false);
  v.Bool(IDS_CFG_A_FOCUS, s.AFocus, true);
  v.Bool(IDS_CFG_FULL_SCREEN, s.FullScreen, true);
  v.Bool(IDS_CFG_USE_THREAD, s.UseThread, true);
  v.String(IDS_CFG_AUDIO_FILTER_CONF, s.AudioFilterConf, L"");
  v.Int(IDS_CFG_TIMEOUT_FULL_SCREEN, s.TimeoutFullScreen, 0);
  v.Int(IDS_CFG_AC3_SC, s.ac3sc, 1);
  v.Bool(IDS_CFG_AC3_DRC, s.ac3drc, false);
  v.String(IDS_CFG_DRC_VAL, s.DrcVal, L"0.000000");
  v.Bool(IDS_CFG_ENABLE_PROXY, s.EnableProxy, false);
  v.String(IDS_CFG_PROXY_ADDRESS, s.ProxyAddress, L"");
  v.String(IDS_CFG_PROXY_PORT, s.ProxyPort, L"");
  v.DisplayMode(IDS_CFG_SET_FS, s.SetFS);
  v.Bool(IDS_CFG_AUDIO_FIRST, s.AudioFirst, true);
  v.Bool(IDS_CFG_AUTO_END_FULLSCREEN, s.AutoEndFullscreen, false);
  v.Bool(IDS_CFG_SAVE_WIN_POS, s.SaveWinPos, false);
  v.Bool(IDS_CFG_SAVE_WIN_SIZE, s.SaveWinSize, false);
  v.Int(IDS_CFG_RATE_WIDTH, s.RateWidth, 1);
  v.Int(IDS_CFG_RATE_HEIGHT, s.RateHeight, 1);
  v.Bool(IDS_CFG_SAVE_PLAYLIST, s.SavePlaylist, false);
  v.Bool(IDS_CFG_SUB_KEEP_LANG, s.subKeepLang, false);
  v.Int(IDS_CFG_SUB_PREFERED_LANG, s.subPreferedLang, -1);
  v.Int(IDS_CFG_I_TAG_VIEW_STYLE, s.iTagViewStyle, 0);
  v.Int(IDS_CFG_I_MUSIC_SKIN, s.iMusicSkin, 0);
  v.WindowRects();
  v.Int(IDS_CFG_SAVET_WIN, s.SavetWin, 0);
  v.String(IDS_CFG_DVD, s.DVD, L"");
  v.String(IDS_CFG_LAST_PLAY_INFO, s.LastPlayInfo, L"");
  v.Bool(IDS_CFG_SET_DVD, s.SetDVD, false);
  v.Dword(IDS_CFG_DVD_MENU, s.DVDMenu, ::GetUserDefaultLCID());
  v.Dword(IDS_CFG_DVD_AUDIO, s.DVDAudio, ::GetUserDefaultLCID());
  v.Dword(IDS_CFG_DVD_SUBTITLE, s.DVDSubtitle, ::GetUserDefaultLCID());
  v.Bool(IDS_CFG_AUTO_SPK_GEN, s.AutoSpkGen, true);
  v.Bool(IDS_CFG_NO_SND_CARD_MSG, s.NoSndCardMsg, true);
  v.Bool(IDS_CFG_DO_NOT_SHOW_ANALOGY_FILES, s.DoNotShowAnalogyFiles, true);
  v.SubtitleStyle(IDS_CFG_SUB_DEF_STYLE);
  v.OsdStyle(IDS_CFG_OSD_STYLE);
  v.Int(IDS_CFG_OSD_FONT_X, s.OSD_FontX, 0);
  v.Int(IDS_CFG_OSD_FONT_Y, s.OSD_FontY, 0);
  v.Bool(IDS_CFG_SUB_PLACE, s.subPlace, true);
  v.Int(IDS_CFG_SUB_H_POS, s.subHPos, 50);
  v.Int(IDS_CFG_SUB_V_POS, s.subVPos, 90);
  v.Int(IDS_CFG_SUB_SIZE, s.subSize, 3);
  v.Int(IDS_CFG_SUB_MAX_RES, s.subMaxRes, 2);
  v.Bool(IDS_CFG_SUB_POW, s.SubPow, true);
  v.Bool(IDS_CFG_USE_SUB, s.UseSub, true);
  v.Bool(IDS_CFG_USE_AUDIO_SW, s.UseAudioSw, true);
  v.Bool(IDS_CFG_SHIFT, s.Shift, false);
  v.Int(IDS_CFG_TIME_SHIFT, s.TimeShift, 0);
  v.Int(IDS_CFG_USE_WM_SOURCE_FILTER, s.UseWMSourceFilter, 0);
  v.Bool(IDS_CFG_441, s.f441, false);
  v.Bool(IDS_CFG_CUST_CH_CONF, s.CustChConf, false);
  v.Bool(IDS_CFG_USE_SUBTITLE, s.UseSubtitle, false);
  v.SubtitleFolders();
  v.SpeakerMap(IDS_CFG_SPK_CH);
  v.Bool(IDS_CFG_NORMALIZE, s.Normalize, true);
  v.Bool(IDS_CFG_NORMALIZE_RE, s.NormalizeRe, true);
  v.Boost(IDS_CFG_BOOST, s.Boost);
  v.Bool(IDS_CFG_USE_INTERNAL_AC3, s.UseInternalAC3, true);
  v.FilterOverrides();
  v.Bool(IDS_CFG_RM, s.RM, false);
  v.Fps(IDS_CFG_FPS, s.FPS);
  v.Accelerators();
  v.Bool(IDS_CFG_USE_WMA, s.UseWma, true);
  v.Bool(IDS_CFG_ISOLATION_VS_DIVXG, s.IsolationVsDivXG, true);
  v.Int(IDS_CFG_SKIP_S, s.SkipS, 10000);
  v.Int(IDS_CFG_SKIP_M, s.SkipM, 60000);
  v.Int(IDS_CFG_SKIP_L, s.SkipL, 300000);
  v.Bool(IDS_CFG_NO_FIX_WIN_SIZE, s.NoFixWinSize, true);
  v.MediaFormats();
  // The last argument names bits the saver forces on in the stored value: here bits 21 to 31, and
  // for the transform filters bits 15 to 31.
  v.Flags(IDS_CFG_SOURCE_FILTER, s.SourceFilter, 0xFFFFFFFF, 0xFFE00000);
  v.Flags(IDS_CFG_TRANSFORM_FILTERS, s.TransformFilters, 0xFFFFFFFE, 0xFFFF8000);
  v.Int(IDS_CFG_SET_PRIORITY, s.SetPriority, NORMAL_PRIORITY_CLASS);
  // Has to follow the line above, because the loader applies the SetPriority it has just read to
  // the running process.
  v.Priority();
  v.Bool(IDS_CFG_START_FS, s.StartFS, false);
  v.Bool(IDS_CFG_SAVE_BOOKMARK_TIME, s.SaveBookmarkTime, true);
  v.Bool(IDS_CFG_AUTO_LOAD_ANALOGY_FILES, s.AutoLoadAnalogyFiles, false);
  v.Bool(IDS_CFG_REG_EXPLORER_POPUP, s.RegExplorerPopup, false);
  v.Bool(IDS_CFG_USE_OSD, s.UseOSD, true);
  v.Int(IDS_CFG_PIC_BRIGHTNESS, s.Picbrightness, 0);
  v.Int(IDS_CFG_PIC_CONTRAST, s.Piccontrast, 128);
  v.Int(IDS_CFG_PIC_SATURATION, s.PicSaturation, 64);
  v.Int(IDS_CFG_PIC_HUE, s.PicHue, 0);
  v.Bool(IDS_CFG_F_BGM_EQ_USE, s.fbgmequse, false);
  v.Int(IDS_CFG_BGM_PRESETS_NO, s.bgmpresetsno, -1);
  v.Int(IDS_CFG_BGM_PREAMP_VAL, s.bgmpreampval, 0);
  v.Int(IDS_CFG_BGM_30_VAL, s.bgm30val, 0);
  v.Int(IDS_CFG_BGM_60_VAL, s.bgm60val, 0);
  v.Int(IDS_CFG_BGM_120_VAL, s.bgm120val, 0);
  v.Int(IDS_CFG_BGM_250_VAL, s.bgm250val, 0);
  v.Int(IDS_CFG_BGM_500_VAL, s.bgm500val, 0);
  v.Int(IDS_CFG_BGM_1K_VAL, s.bgm1Kval, 0);
  v.Int(IDS_CFG_BGM_2K_VAL, s.bgm2Kval, 0);
  v.Int(IDS_CFG_BGM_4K_VAL, s.bgm4Kval, 0);
  v.Int(IDS_CFG_BGM_8K_VAL, s.bgm8Kval, 0);
  v.CapturePath(IDS_CFG_CAPTURE_PATH, s.CapturePath);
  v.String(IDS_CFG_SET_DEFAULT_CAPTURE_TYPE, s.SetDefaultCaptureType, L".bmp");
  v.Int(IDS_CFG_I_TAG_VER, s.iTagVer, 0);
  v.Bool(IDS_CFG_F_USE_FREE_CDDB, s.fUseFreeCDDB, true);
  v.Bool(IDS_CFG_EQ_USE, s.EQ_use, false);
  // Saved but not read back, so SmallWin keeps its in-memory value through a load.
  v.WriteOnlyBool(IDS_CFG_SMALL_WIN, s.SmallWin);
}

// Names shared by the loader and the saver.
struct StoreNames {
  CString section = LoadName(IDS_CFG_SECTION);
  CString filters = LoadName(IDS_CFG_FILTERS);
  CString subtitle_folders = LoadName(IDS_CFG_SUBTITLES_PATHES);
  CString path_format = LoadName(IDS_CFG_PATH_FORMAT);
  CString presets = LoadName(IDS_CFG_PRESETS);

  // The resource text is part of the format string, so it must hold no percent sign of its own.
  // Filter 7 gives a key that ends in _CLSID007; a missing name gives an empty key, not one
  // directly below the base path.
  CString FilterKey(int i) const { return filters.IsEmpty() ? CString() : Numbered(filters + L"\\_CLSID%03d", i); }
  CString FolderValue(int i) const { return path_format.IsEmpty() ? CString() : Numbered(path_format, i); }
};

// Reads each value into the member it is given, falling back to the default. It keeps references
// only, so the record and the registry object must outlive it.
class SettingsLoader {
 public:
  SettingsLoader(Settings& s, CJRegistry& registry) : s_(s), registry_(registry) {}

  void Bool(UINT id, bool& member, bool default_value) {
    member = registry_.ReadDWORD(names_.section, LoadName(id), default_value ? 1 : 0) != 0;
  }
  void Int(UINT id, int& member, int default_value) {
    // Negative numbers pass through DWORD with their bits unchanged: a default of -1 goes in as
    // 0xFFFFFFFF and comes out as -1.
    member = static_cast<int>(registry_.ReadDWORD(names_.section, LoadName(id), static_cast<DWORD>(default_value)));
  }
  void Dword(UINT id, DWORD& member, DWORD default_value) {
    member = registry_.ReadDWORD(names_.section, LoadName(id), default_value);
  }
  void Flags(UINT id, UINT& member, UINT default_value, UINT) {
    member = registry_.ReadDWORD(names_.section, LoadName(id), default_value);
  }
  void String(UINT id, CString& member, const wchar_t* default_value) {
    member = ReadTextValue(registry_, names_.section, LoadName(id), default_value);
  }
  void WriteOnlyBool(UINT, bool&) {}

  void AfterExplorerAction() { s_.UseInternalCodec = true; }

  void DisplayMode(UINT id, dispmode& member) {
    BYTE buffer[kLargeBinaryBytes] = {};
    // The buffer is larger than the record, so a longer stored value is still accepted and its
    // first 17 bytes are used; a shorter one leaves zeros in the rest.
    if (ReadBinaryValue(registry_, names_.section, LoadName(id), buffer, sizeof(buffer)))
      std::memcpy(&member, buffer, sizeof(member));
    else
      member.bValid = 0;
  }

  void WindowRects() {
    BYTE buffer[kLargeBinaryBytes] = {};
    if (ReadBinaryValue(registry_, names_.section, LoadName(IDS_CFG_SAVE_WIN_RECT), buffer, sizeof(buffer)))
      std::memcpy(&s_.SaveWinRect, buffer, kRectBytes);
    // The order matters: the main window is placed first, the playlist is placed against that
    // result, and the equalizer against the placed playlist. Placement also runs when nothing was
    // stored.
    s_.SaveWinRect = PlaceMainWindowRect(s_.SaveWinRect, MainWindowRequiredHeight(s_));
    // Read into a copy, so that a failed read cannot disturb the rectangle in the record.
    RECT rect = s_.PosPlayList;
    if (ReadBinaryValue(registry_, names_.section, LoadName(IDS_CFG_POS_PLAY_LIST), &rect, kRectBytes))
      s_.PosPlayList = rect;
    s_.PosPlayList = PlaceDockedWindowRect(s_.PosPlayList, s_.SaveWinRect);
    rect = s_.PosEQ;
    if (ReadBinaryValue(registry_, names_.section, LoadName(IDS_CFG_POS_EQ), &rect, kRectBytes)) s_.PosEQ = rect;
    s_.PosEQ = PlaceDockedWindowRect(s_.PosEQ, s_.PosPlayList);
  }

  void SubtitleStyle(UINT id) {
    CString text;
    // Decode is given the full 2048 bytes even when less is stored; the zero fill defines the
    // remainder.
    std::vector<BYTE> stored(kEncipheredBytes, 0);
    if (ReadBinaryValue(registry_, names_.section, LoadName(id), stored.data(), kEncipheredBytes)) {
      BYTE* plain = nullptr;
      Cryptor().Decode(stored.data(), &plain, kEncipheredBytes);
      text = CString::FromCodePage(reinterpret_cast<const char*>(plain), CP_ACP);
      // Decode hands over a new array that the caller frees.
      delete[] plain;
    }
    // Runs with an empty text when nothing was stored or the read failed.
    StringToStyle(s_.subDefStyle, text);
  }

  void OsdStyle(UINT id) {
    CString text = ReadTextValue(registry_, names_.section, LoadName(id), L"");
    if (!text.IsEmpty()) {
      StringToStyle(s_.osdStyle, text);
      return;
    }
    s_.osdStyle.charSet = 1;
    HDC screen = ::GetDC(nullptr);
    // Twelve points in pixels: 12 * 96 / 72 = 16 at 96 dpi and 24 at 144 dpi. Without a screen
    // context 96 dpi is assumed.
    s_.osdStyle.fontSize = ::MulDiv(12, screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96, 72);
    if (screen) ::ReleaseDC(nullptr, screen);
    s_.osdStyle.fontWeight = FW_NORMAL;
    s_.osdStyle.fontName = L"굴림";
  }

  // Values are numbered without gaps; the sentinel comes back past the last one.
  void SubtitleFolders() {
    s_.SubtitlesPathes.RemoveAll();
    for (int i = 0;; ++i) {
      CString folder = ReadTextValue(registry_, names_.subtitle_folders, names_.FolderValue(i), kFolderSentinel);
      // A missing value name also returns the sentinel, so the loop ends at once when the resource
      // names could not be loaded.
      if (folder == kFolderSentinel) break;
      if (!folder.IsEmpty()) s_.SubtitlesPathes.Add(folder);
    }
  }

  void SpeakerMap(UINT id) {
    std::vector<BYTE> stored(kEncipheredBytes, 0);
    if (!ReadBinaryValue(registry_, names_.section, LoadName(id), stored.data(), kEncipheredBytes)) {
      FillDefaultSpeakerMap(s_.spkMap);
      return;
    }
    BYTE* plain = nullptr;
    Cryptor().Decode(stored.data(), &plain, kEncipheredBytes);
    // The table fills the first 1296 of the 2048 deciphered bytes; the rest is the saver's
    // padding.
    std::memcpy(s_.spkMap, plain, kSpeakerMapBytes);
    delete[] plain;
  }

  // Stored as an integer; a negative boost comes back as the signed number that was written.
  void Boost(UINT id, float& member) {
    // The step through INT32 restores the sign; converting 0xFFFFFFFE directly would give about
    // 4.29 billion, not -2.
    member = static_cast<float>(static_cast<INT32>(registry_.ReadDWORD(names_.section, LoadName(id), 0)));
  }

  void Fps(UINT id, float& member) {
    // The float is stored by its bit pattern, and 0x41C80000 is 25.0f, so fractions such as 23.976
    // survive a save and load.
    DWORD bits = registry_.ReadDWORD(names_.section, LoadName(id), 0x41C80000);
    std::memcpy(&member, &bits, sizeof(member));
  }

  void FilterOverrides() {
    for (int i = 0;; ++i) {
      const CString key = names_.FilterKey(i);
      const DWORD kind = registry_.ReadDWORD(key, L"dwSourceType", kNoValue);
      // A missing kind reads as kNoValue and matches neither type, so the first gap in the
      // numbering ends the list.
      if (kind != FilterOverride::Registered && kind != FilterOverride::LibraryFile) return;
      const DWORD load_type = registry_.ReadDWORD(key, L"dwLoadType", kNoValue);
      if (static_cast<INT32>(load_type) < 0) return;
      auto* record = new FilterOverride;
      // The registry holds the opposite flag: dwEnable 0 means disabled, and a missing dwEnable
      // counts as disabled too.
      record->fDisabled = registry_.ReadDWORD(key, L"dwEnable", 0) == 0;
      record->type = static_cast<int>(kind);
      if (kind == FilterOverride::Registered) {
        record->dispname = ReadTextValue(registry_, key, L"CLSIDName", L"");
      } else {
        record->path = ReadTextValue(registry_, key, L"Path", L"");
        record->clsid = GuidFromText(ReadTextValue(registry_, key, L"CLSID", L""));
      }
      record->name = ReadTextValue(registry_, key, L"FilterName", L"");
      ReadGuidList(key, L"_CLSID1%03d", record->backup);
      ReadGuidList(key, L"_CLSID2%03d", record->guids);
      record->iLoadType = static_cast<int>(load_type);
      record->dwMerit = registry_.ReadDWORD(key, L"dwMerit", 0x200001);
      // Records are appended without emptying the list first, which relies on LoadSave loading
      // once; from here the list owns the record.
      s_.filters.AddTail(record);
    }
  }

  void Accelerators() {
    // The old table is freed first because the assignment below overwrites its handle.
    if (s_.hAccel) ::DestroyAcceleratorTable(s_.hAccel);
    s_.hAccel = CreateKeyCommandAccelerators(s_.wmcmds);
  }

  void MediaFormats() { s_.formats.LoadSave(false); }

  void Priority() { ::SetPriorityClass(::GetCurrentProcess(), static_cast<DWORD>(s_.SetPriority)); }

  void CapturePath(UINT id, CString& member) {
    // The default folder is worked out before the value is read, so it is created even when a
    // stored path is then used.
    member = ReadTextValue(registry_, names_.section, LoadName(id), DefaultCapturePath(s_.fVistaOrLater));
  }

  // A preset that is missing, of another type or of another size is skipped; a count that promises more
  // than is stored ends at the first gap. Without any preset the built-in ones apply.
  void EqualizerPresets() {
    s_.EQ_PresetID = static_cast<int>(registry_.ReadDWORD(names_.section, L"EQ_PresetID", 0));
    s_.eqPresets.RemoveAll();
    // Read as signed, so a stored count such as 0xFFFFFFFF is -1 and loads nothing.
    const INT32 count = static_cast<INT32>(registry_.ReadDWORD(names_.section, L"nEQTotalPresetW", 0));
    for (INT32 i = 0; i < count; ++i) {
      const CString name = Numbered(L"EQPRESETW%03d", i);
      const DWORD type = StoredValueType(registry_, names_.section, name);
      if (type == REG_NONE) break;
      BYTE buffer[sizeof(EQ_PRESET)] = {};
      if (type != REG_BINARY || StoredValueSize(registry_, names_.section, name) != sizeof(EQ_PRESET) ||
          !registry_.ReadBinary(names_.section, name, buffer, sizeof(buffer)))
        continue;
      EQ_PRESET preset;
      std::memcpy(&preset, buffer, sizeof(preset));
      // The stored bytes may lack a terminating zero, so the last character is forced to one
      // before the name is used as text.
      preset.name[kEqualizerPresetNameChars - 1] = 0;
      s_.eqPresets.Add(preset);
    }
    if (s_.eqPresets.IsEmpty())
      for (int i = 0; i < GetBuiltInEqualizerPresetCount(); ++i) s_.eqPresets.Add(GetBuiltInEqualizerPreset(i));
  }

 private:
  // Takes the keys from the record; the saver builds its cipher from the same two, and a
  // difference would make stored values unreadable.
  CMDCCryptor Cryptor() const { return CMDCCryptor(s_.CipherKey1, s_.CipherKey2); }

  void ReadGuidList(const CString& key, const wchar_t* format, CList<GUID, const GUID&>& list) {
    list.RemoveAll();
    for (int j = 0;; ++j) {
      CString text = ReadTextValue(registry_, key, Numbered(format, j), L"");
      if (text.IsEmpty()) return;
      // An id that cannot be parsed is added as GUID_NULL instead of being dropped, so the flat
      // major type and subtype pairs stay aligned.
      list.AddTail(GuidFromText(text));
    }
  }

  Settings& s_;
  CJRegistry& registry_;
  StoreNames names_;
};

// Mirrors SettingsLoader step for step; value names, sizes and formats must match it, or the next
// load would not find or understand what was saved.
class SettingsSaver {
 public:
  SettingsSaver(Settings& s, CJRegistry& registry) : s_(s), registry_(registry) {}

  void Bool(UINT id, bool& member, bool) { registry_.WriteDWORD(names_.section, LoadName(id), member ? 1 : 0); }
  void WriteOnlyBool(UINT id, bool& member) { Bool(id, member, false); }
  void Int(UINT id, int& member, int) {
    registry_.WriteDWORD(names_.section, LoadName(id), static_cast<DWORD>(member));
  }
  void Dword(UINT id, DWORD& member, DWORD) { registry_.WriteDWORD(names_.section, LoadName(id), member); }
  void Flags(UINT id, UINT& member, UINT, UINT always_set) {
    // The forced bits go into the registry alone and the member stays as it is: 0x1 with
    // 0xFFE00000 is stored as 0xFFE00001.
    registry_.WriteDWORD(names_.section, LoadName(id), member | always_set);
  }
  void String(UINT id, CString& member, const wchar_t*) { registry_.WriteString(names_.section, LoadName(id), member); }
  void CapturePath(UINT id, CString& member) { String(id, member, L""); }

  void AfterExplorerAction() {}
  void Accelerators() {}
  void Priority() {}
  void MediaFormats() { s_.formats.LoadSave(true); }

  void DisplayMode(UINT id, dispmode& member) {
    registry_.WriteBinary(names_.section, LoadName(id), &member, sizeof(member));
  }

  void WindowRects() {
    registry_.WriteBinary(names_.section, LoadName(IDS_CFG_SAVE_WIN_RECT), &s_.SaveWinRect, kRectBytes);
    registry_.WriteBinary(names_.section, LoadName(IDS_CFG_POS_PLAY_LIST), &s_.PosPlayList, kRectBytes);
    registry_.WriteBinary(names_.section, LoadName(IDS_CFG_POS_EQ), &s_.PosEQ, kRectBytes);
  }

  void SubtitleStyle(UINT id) {
    CStringA text = StyleToString(s_.subDefStyle).ToAnsi();
    std::vector<BYTE> plain(kEncipheredBytes, 0);
    // At most 2047 bytes are copied, so the zero-filled buffer keeps a terminating zero for the
    // load, and a longer text is cut.
    std::memcpy(plain.data(), text.GetString(), std::min<size_t>(text.GetLength(), kEncipheredBytes - 1));
    WriteEnciphered(id, plain);
  }

  void OsdStyle(UINT id) { registry_.WriteString(names_.section, LoadName(id), StyleToString(s_.osdStyle)); }

  // Former values past the new end become empty texts; the load skips them.
  void SubtitleFolders() {
    // Must run before the new folders are written, as it blanks each existing value. With three
    // stored and one folder now, values 1 and 2 stay empty.
    for (int i = 0;; ++i) {
      const CString name = names_.FolderValue(i);
      if (ReadTextValue(registry_, names_.subtitle_folders, name, kFolderSentinel) == kFolderSentinel) break;
      if (!registry_.WriteString(names_.subtitle_folders, name, L"")) break;
    }
    for (INT_PTR i = 0; i < s_.SubtitlesPathes.GetSize(); ++i)
      registry_.WriteString(names_.subtitle_folders, names_.FolderValue(static_cast<int>(i)), s_.SubtitlesPathes[i]);
  }

  void SpeakerMap(UINT id) {
    // Padded to 2048 bytes so that the load can decipher a block of fixed size.
    std::vector<BYTE> plain(kEncipheredBytes, 0);
    std::memcpy(plain.data(), s_.spkMap, kSpeakerMapBytes);
    WriteEnciphered(id, plain);
  }

  void Boost(UINT id, float& member) { registry_.WriteDWORD(names_.section, LoadName(id), BoostToStored(member)); }

  void Fps(UINT id, float& member) {
    DWORD bits = 0;
    std::memcpy(&bits, &member, sizeof(bits));
    registry_.WriteDWORD(names_.section, LoadName(id), bits);
  }

  void FilterOverrides() {
    // With an empty name the deletions below would aim at numbered keys directly under the base
    // path and at a key without a name.
    if (names_.filters.IsEmpty()) return;
    for (int i = 0;; ++i) {
      // The loader does not read keys of this four-digit form; they are removed one by one until
      // one has no dwEnable or cannot be deleted.
      const CString legacy = Numbered(names_.filters + L"\\%04d", i);
      if (registry_.ReadDWORD(legacy, L"dwEnable", kNoValue) == kNoValue) break;
      if (!registry_.DeleteKey(legacy)) break;
    }
    // Without this, keys left from a longer list would follow the new ones without a gap and load
    // again: after five records and now three, _CLSID003 and _CLSID004 would return.
    registry_.DeleteKey(names_.filters);
    int number = 0;
    for (POSITION pos = s_.filters.GetHeadPosition(); pos;) {
      const FilterOverride* f = s_.filters.GetNext(pos);
      // A record the load could not read back would end the list there and lose the records after it.
      if (!f || f->fTemporary || f->iLoadType < 0 ||
          (f->type != FilterOverride::Registered && f->type != FilterOverride::LibraryFile))
        continue;
      // The number advances for written records only; a skipped record must not leave a gap, since
      // the load stops at the first one.
      const CString key = names_.FilterKey(number++);
      registry_.WriteDWORD(key, L"dwSourceType", static_cast<DWORD>(f->type));
      registry_.WriteDWORD(key, L"dwEnable", f->fDisabled ? 0 : 1);
      if (f->type == FilterOverride::Registered) {
        registry_.WriteString(key, L"CLSIDName", f->dispname);
        registry_.WriteString(key, L"FilterName", f->name);
      } else {
        registry_.WriteString(key, L"Path", f->path);
        registry_.WriteString(key, L"FilterName", f->name);
        registry_.WriteString(key, L"CLSID", GuidToText(f->clsid));
      }
      WriteGuidList(key, L"_CLSID1%03d", f->backup);
      WriteGuidList(key, L"_CLSID2%03d", f->guids);
      registry_.WriteDWORD(key, L"dwLoadType", static_cast<DWORD>(f->iLoadType));
      registry_.WriteDWORD(key, L"dwMerit", f->dwMerit);
    }
  }

  void EqualizerPresets() {
    registry_.WriteDWORD(names_.section, L"EQ_PresetID", static_cast<DWORD>(s_.EQ_PresetID));
    // The load reads no more than this count, so higher-numbered presets left in the registry are
    // ignored.
    registry_.WriteDWORD(names_.section, L"nEQTotalPresetW", static_cast<DWORD>(s_.eqPresets.GetSize()));
    for (INT_PTR i = 0; i < s_.eqPresets.GetSize(); ++i)
      registry_.WriteBinary(names_.section, Numbered(L"EQPRESETW%03d", static_cast<int>(i)), &s_.eqPresets[i],
                            sizeof(EQ_PRESET));
  }

  void DeletePresetsKey() {
    // With an empty presets name the path would end at the section key itself, which has just been
    // written.
    if (!names_.section.IsEmpty() && !names_.presets.IsEmpty())
      registry_.DeleteKey(names_.section + L"\\" + names_.presets);
  }

 private:
  void WriteEnciphered(UINT id, const std::vector<BYTE>& plain) {
    BYTE* coded = nullptr;
    int bytes = CMDCCryptor(s_.CipherKey1, s_.CipherKey2).Encode(plain.data(), &coded, kEncipheredBytes);
    // Nothing is written when Encode gives no data, so the former value stays.
    if (coded && bytes > 0) registry_.WriteBinary(names_.section, LoadName(id), coded, static_cast<DWORD>(bytes));
    delete[] coded;
  }

  void WriteGuidList(const CString& key, const wchar_t* format, const CList<GUID, const GUID&>& list) {
    int j = 0;
    // Numbers start at 0 without gaps, as ReadGuidList stops at the first missing one.
    for (POSITION pos = list.GetHeadPosition(); pos; ++j)
      registry_.WriteString(key, Numbered(format, j), GuidToText(list.GetNext(pos)));
  }

  Settings& s_;
  CJRegistry& registry_;
  StoreNames names_;
};

}  // namespace

void COrvalonPlayerAppSettings::LoadSave(bool save) {
  CJRegistry registry(RegistryBasePath, HKEY_CURRENT_USER);
  if (save) {
    // Saving is refused until a load has finished; otherwise the constructor's defaults would
    // replace the stored settings.
    if (!fInitialized) return;
    SettingsSaver saver(*this, registry);
    VisitSettings(*this, saver);
    saver.EqualizerPresets();
    saver.DeletePresetsKey();
    return;
  }
  // A second load would append the filter records again and undo changes made since the first.
  if (fInitialized) return;
  DetectSystem(*this);
  SettingsLoader loader(*this, registry);
  VisitSettings(*this, loader);
  loader.EqualizerPresets();
  // Set last, so that a save requested while the load is still running is refused and cannot store
  // a half-filled record.
  fInitialized = true;
}
