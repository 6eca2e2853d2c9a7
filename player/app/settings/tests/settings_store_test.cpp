// The settings record and its registry store on a scratch key: defaults, round trip and damaged input.
#include <gtest/gtest.h>
#include "settings_window_rects.h"

#include <cstring>
#include <functional>
#include <string>

#include "settings_test_support.h"

namespace {

using Settings = COrvalonPlayerAppSettings;

// Every plain value with the number a first run stores; -1 marks a value compared elsewhere.
struct DwordDefault {
  UINT id;
  DWORD value;
};

// Marker 0xFFFFEDCB, which no row uses as a real default. 0xFFFFFFFF could not serve, because
// several rows, such as IDS_CFG_SOURCE_FILTER, really store it.
constexpr DWORD kComputed = 0xFFFFFFFF - 0x1234;

// Used in two ways: the first-run test compares the stored numbers with it, and the round-trip
// test derives differing numbers from it. Floating values are listed by their bits: IDS_CFG_FPS
// has 0x41C80000, which is 25.0f.
const DwordDefault kDwordDefaults[] = {
    {IDS_CFG_FIRST_RUN, 1},
    {IDS_CFG_RUN_MODE, 1},
    {IDS_CFG_SCREEN_SAVE_LOCK, 1},
    {IDS_CFG_SHOW_PLAY_LIST, 0},
    {IDS_CFG_SHOW_EQ, 0},
    {IDS_CFG_MODE, 3},
    {IDS_CFG_SET_FRAME, 4},
    {IDS_CFG_START_PLAY_MODE, 0},
    {IDS_CFG_HOLD_RATIO, 1},
    {IDS_CFG_MONITOR, 0},
    {IDS_CFG_I_EXP_DBL_CLICK_ACTION, 0},
    {IDS_CFG_VOLUMN_VAL, 25},
    {IDS_CFG_BAL_VAL, 0},
    {IDS_CFG_MUTE_STATUS, 0},
    {IDS_CFG_RANDOM_STATUS, 0},
    {IDS_CFG_REPEAT_STATUS, 0},
    {IDS_CFG_VISUALIZATION_STATUS, 0},
    {IDS_CFG_SHOW_TITLEBAR, 1},
    {IDS_CFG_LOOP, 0},
    {IDS_CFG_FOCUS, 1},
    {IDS_CFG_SET_DSHOW, kComputed},
    {IDS_CFG_SET_REAL_MEDIA, 0},
    {IDS_CFG_SET_QUICK_TIME, 0},
    {IDS_CFG_USE_SURFACE, 1},
    {IDS_CFG_EX_VMR_SY, 0},
    {IDS_CFG_USE_DX9, 1},
    {IDS_CFG_USE_VMR9_MIX, 0},
    {IDS_CFG_RUN_AUDIO, 1},
    {IDS_CFG_RUN_SUB, 1},
    {IDS_CFG_USE_CODEC_DETECT, 1},
    {IDS_CFG_USE_MUTI_INSTANCE, 0},
    {IDS_CFG_USE_TOP_ONLY, 0},
    {IDS_CFG_SET_TRAY_ICON, 0},
    {IDS_CFG_A_FOCUS, 1},
    {IDS_CFG_FULL_SCREEN, 1},
    {IDS_CFG_USE_THREAD, 1},
    {IDS_CFG_TIMEOUT_FULL_SCREEN, 0},
    {IDS_CFG_AC3_SC, 1},
    {IDS_CFG_AC3_DRC, 0},
    {IDS_CFG_ENABLE_PROXY, 0},
    {IDS_CFG_AUDIO_FIRST, 1},
    {IDS_CFG_AUTO_END_FULLSCREEN, 0},
    {IDS_CFG_SAVE_WIN_POS, 0},
    {IDS_CFG_SAVE_WIN_SIZE, 0},
    {IDS_CFG_RATE_WIDTH, 1},
    {IDS_CFG_RATE_HEIGHT, 1},
    {IDS_CFG_SAVE_PLAYLIST, 0},
    {IDS_CFG_SUB_KEEP_LANG, 0},
    {IDS_CFG_SUB_PREFERED_LANG, 0xFFFFFFFF},
    {IDS_CFG_I_TAG_VIEW_STYLE, 0},
    {IDS_CFG_I_MUSIC_SKIN, 0},
    {IDS_CFG_SAVET_WIN, 0},
    {IDS_CFG_SET_DVD, 0},
    {IDS_CFG_DVD_MENU, kComputed},
    {IDS_CFG_DVD_AUDIO, kComputed},
    {IDS_CFG_DVD_SUBTITLE, kComputed},
    {IDS_CFG_AUTO_SPK_GEN, 1},
    {IDS_CFG_NO_SND_CARD_MSG, 1},
    {IDS_CFG_DO_NOT_SHOW_ANALOGY_FILES, 1},
    {IDS_CFG_OSD_FONT_X, 0},
    {IDS_CFG_OSD_FONT_Y, 0},
    {IDS_CFG_SUB_PLACE, 1},
    {IDS_CFG_SUB_H_POS, 50},
    {IDS_CFG_SUB_V_POS, 90},
    {IDS_CFG_SUB_SIZE, 3},
    {IDS_CFG_SUB_MAX_RES, 2},
    {IDS_CFG_SUB_POW, 1},
    {IDS_CFG_USE_SUB, 1},
    {IDS_CFG_USE_AUDIO_SW, 1},
    {IDS_CFG_SHIFT, 0},
    {IDS_CFG_TIME_SHIFT, 0},
    {IDS_CFG_USE_WM_SOURCE_FILTER, 0},
    {IDS_CFG_441, 0},
    {IDS_CFG_CUST_CH_CONF, 0},
    {IDS_CFG_USE_SUBTITLE, 0},
    {IDS_CFG_NORMALIZE, 1},
    {IDS_CFG_NORMALIZE_RE, 1},
    {IDS_CFG_BOOST, 0},
    {IDS_CFG_USE_INTERNAL_AC3, 1},
    {IDS_CFG_RM, 0},
    {IDS_CFG_FPS, 0x41C80000},
    {IDS_CFG_USE_WMA, 1},
    {IDS_CFG_ISOLATION_VS_DIVXG, 1},
    {IDS_CFG_SKIP_S, 10000},
    {IDS_CFG_SKIP_M, 60000},
    {IDS_CFG_SKIP_L, 300000},
    {IDS_CFG_NO_FIX_WIN_SIZE, 1},
    {IDS_CFG_SOURCE_FILTER, 0xFFFFFFFF},
    {IDS_CFG_TRANSFORM_FILTERS, 0xFFFFFFFE},
    {IDS_CFG_SET_PRIORITY, 32},
    {IDS_CFG_START_FS, 0},
    {IDS_CFG_SAVE_BOOKMARK_TIME, 1},
    {IDS_CFG_AUTO_LOAD_ANALOGY_FILES, 0},
    {IDS_CFG_REG_EXPLORER_POPUP, 0},
    {IDS_CFG_USE_OSD, 1},
    {IDS_CFG_PIC_BRIGHTNESS, 0},
    {IDS_CFG_PIC_CONTRAST, 128},
    {IDS_CFG_PIC_SATURATION, 64},
    {IDS_CFG_PIC_HUE, 0},
    {IDS_CFG_F_BGM_EQ_USE, 0},
    {IDS_CFG_BGM_PRESETS_NO, 0xFFFFFFFF},
    {IDS_CFG_BGM_PREAMP_VAL, 0},
    {IDS_CFG_BGM_30_VAL, 0},
    {IDS_CFG_BGM_60_VAL, 0},
    {IDS_CFG_BGM_120_VAL, 0},
    {IDS_CFG_BGM_250_VAL, 0},
    {IDS_CFG_BGM_500_VAL, 0},
    {IDS_CFG_BGM_1K_VAL, 0},
    {IDS_CFG_BGM_2K_VAL, 0},
    {IDS_CFG_BGM_4K_VAL, 0},
    {IDS_CFG_BGM_8K_VAL, 0},
    {IDS_CFG_I_TAG_VER, 0},
    {IDS_CFG_F_USE_FREE_CDDB, 1},
    {IDS_CFG_EQ_USE, 0},
    {IDS_CFG_SMALL_WIN, 1},
};

struct TextDefault {
  UINT id;
  // A null text skips the comparison in the first-run test; that the value exists as REG_SZ is
  // still checked.
  const wchar_t* text;  // null: compared elsewhere
};

const TextDefault kTextDefaults[] = {
    {IDS_CFG_AUDIO_FILTER_CONF, L""},
    {IDS_CFG_DRC_VAL, L"0.000000"},
    {IDS_CFG_PROXY_ADDRESS, L""},
    {IDS_CFG_PROXY_PORT, L""},
    {IDS_CFG_DVD, L""},
    {IDS_CFG_LAST_PLAY_INFO, L""},
    {IDS_CFG_OSD_STYLE, nullptr},
    {IDS_CFG_CAPTURE_PATH, nullptr},
    {IDS_CFG_SET_DEFAULT_CAPTURE_TYPE, L".bmp"},
};

// Exact stored sizes: a RECT is four 4-byte numbers, hence 16, and the two enciphered values fill
// 2048 bytes.
const struct {
  UINT id;
  DWORD bytes;
} kBinaryValues[] = {{IDS_CFG_SET_FS, 17}, {IDS_CFG_SAVE_WIN_RECT, 16},   {IDS_CFG_POS_PLAY_LIST, 16},
                     {IDS_CFG_POS_EQ, 16}, {IDS_CFG_SUB_DEF_STYLE, 2048}, {IDS_CFG_SPK_CH, 2048}};

// Its helpers read and write raw registry data without going through the settings record, so an
// error made in both loading and saving cannot hide itself.
class SettingsStoreTest : public SettingsKeyTest {
 protected:
  // Gives 0 for an absent value or one that is not 4 bytes long. Where 0 is the expected number,
  // check the type first, as the first-run test does.
  DWORD StoredDword(UINT id) const {
    std::vector<BYTE> raw = Raw(section_, Name(id));
    DWORD v = 0;
    if (raw.size() == 4) std::memcpy(&v, raw.data(), 4);
    return v;
  }
  // Two zero bytes are appended so the text ends even if the stored data has no terminator; an
  // absent value reads as an empty text.
  CString StoredText(UINT id) const {
    std::vector<BYTE> raw = Raw(section_, Name(id));
    raw.resize(raw.size() + 2, 0);
    return CString(reinterpret_cast<const wchar_t*>(raw.data()));
  }
  // Use has to come before LoadSave, since it ties the record to the scratch key.
  void Load(Settings& s) const {
    Use(s);
    s.LoadSave(false);
  }
  void WriteDword(UINT id, DWORD v) const { WriteRaw(section_, Name(id), REG_DWORD, &v, 4); }
  // The size is in bytes and counts the terminator: "5" is stored as (1 + 1) * 2 = 4 bytes.
  void WriteText(const CString& section, const CString& name, const CString& text) const {
    WriteRaw(section, name, REG_SZ, text.GetString(), (text.GetLength() + 1) * 2);
  }
};

// Loads from an empty key, so the record takes its defaults, then saves and checks both what was
// written and what the record holds.
TEST_F(SettingsStoreTest, FirstRunLoadsAndWritesEveryDefault) {
  Settings s;
  Load(s);
  // A record that was not loaded writes nothing on saving, so without this stop the checks below
  // would fail one after another for a single cause.
  ASSERT_TRUE(s.fInitialized);
  s.LoadSave(true);

  for (const DwordDefault& d : kDwordDefaults) {
    SCOPED_TRACE(Name(d.id).ToUtf8().GetString());
    ASSERT_EQ(Type(section_, Name(d.id)), static_cast<DWORD>(REG_DWORD));
    // Marked rows get the type check alone. Two of them, IDS_CFG_SET_DSHOW and IDS_CFG_DVD_MENU,
    // are compared further down with numbers that depend on the system.
    if (d.value != kComputed) {
      EXPECT_EQ(StoredDword(d.id), d.value);
    }
  }
  for (const TextDefault& t : kTextDefaults) {
    SCOPED_TRACE(Name(t.id).ToUtf8().GetString());
    ASSERT_EQ(Type(section_, Name(t.id)), static_cast<DWORD>(REG_SZ));
    if (t.text) {
      EXPECT_EQ(StoredText(t.id), t.text);
    }
  }
  for (const auto& b : kBinaryValues) {
    DWORD size = 0;
    EXPECT_EQ(Type(section_, Name(b.id), &size), static_cast<DWORD>(REG_BINARY)) << b.id;
    EXPECT_EQ(size, b.bytes) << b.id;
  }
  EXPECT_EQ(Type(section_, L"nEQTotalPresetW"), static_cast<DWORD>(REG_DWORD));
  // Presets are numbered from 000, so 017 is the last of the 18 built-in ones.
  EXPECT_EQ(Type(section_, L"EQPRESETW017"), static_cast<DWORD>(REG_BINARY));

  // Values without a fixed number.
  EXPECT_EQ(StoredDword(IDS_CFG_SET_DSHOW), s.fVistaOrLater ? 4u : 1u);
  EXPECT_EQ(StoredDword(IDS_CFG_DVD_MENU), GetUserDefaultLCID());
  EXPECT_FALSE(s.CapturePath.IsEmpty());
  // 12 is the length of the backslash plus the 11 letters of the folder name; the part before it
  // depends on the machine.
  EXPECT_EQ(s.CapturePath.Right(12), L"\\CaptureData");
  EXPECT_EQ(s.osdStyle.fontName, L"굴림");
  EXPECT_EQ(s.osdStyle.charSet, 1);
  EXPECT_EQ(s.osdStyle.fontWeight, 400);
  EXPECT_EQ(s.subDefStyle, STSStyle());
  EXPECT_EQ(s.SetFS.bValid, 0);
  EXPECT_TRUE(s.SmallWin);
  EXPECT_TRUE(s.UseInternalCodec);
  EXPECT_FALSE(s.SaveWinPos);

  ASSERT_EQ(s.eqPresets.GetSize(), 18);
  EXPECT_STREQ(s.eqPresets[0].name, L"(기본값)");
  EXPECT_STREQ(s.eqPresets[17].name, L"테크노");
  EXPECT_EQ(s.eqPresets[5].gains[3], 70);
  // The comparison shows that the record agrees with FillDefaultSpeakerMap, but not that the
  // function itself is right; the three fixed cells below pin that down.
  DWORD map[kSpeakerRows][kSpeakerRows];
  FillDefaultSpeakerMap(map);
  EXPECT_EQ(std::memcmp(map, s.spkMap, sizeof(map)), 0);
  EXPECT_EQ(s.spkMap[0][1], 1u);
  EXPECT_EQ(s.spkMap[3][4], 4u);
  EXPECT_EQ(s.spkMap[17][17], 1u << 17);
  EXPECT_NE(s.hAccel, nullptr);
  EXPECT_EQ(s.formats.GetSize(), 5);

  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // 339 is the height MainWindowRequiredHeight gives for run mode 1, the default. The playlist
  // then docks under the main window and the equaliser under the playlist, which is what the edge
  // comparisons below follow.
  RECT centred = CenteredMainWindowRect(work, 339);
  EXPECT_TRUE(EqualRect(&s.SaveWinRect, &centred));
  EXPECT_EQ(s.PosPlayList.top, s.SaveWinRect.bottom);
  EXPECT_EQ(s.PosEQ.top, s.PosPlayList.bottom);
  EXPECT_EQ(s.PosEQ.right - s.PosEQ.left, 350);
}

TEST_F(SettingsStoreTest, SecondLoadChangesNothingAndAnUnloadedRecordIsNeverSaved) {
  Settings never_loaded;
  Use(never_loaded);
  // Saving before a load must not even create the section, or the members of an unloaded record
  // would replace the user's settings.
  never_loaded.LoadSave(true);
  EXPECT_FALSE(KeyExists(section_));

  WriteDword(IDS_CFG_VOLUMN_VAL, 60);
  Settings s;
  Load(s);
  EXPECT_EQ(s.VolumnVal, 60);
  // The registry still holds 60. Were the second load to read again, it would overwrite the
  // unsaved 10.
  s.VolumnVal = 10;
  s.LoadSave(false);
  EXPECT_EQ(s.VolumnVal, 10);
}

// Stored values that differ from every default come back unchanged through a load and a save.
TEST_F(SettingsStoreTest, EveryValueSurvivesALoadAndASave) {
  for (const DwordDefault& d : kDwordDefaults) {
    // Picks a number that differs from the default: 1 becomes 0, 0 becomes 1, and others grow by
    // 7, so 25 becomes 32 and 0xFFFFFFFF wraps round to 6. Without the difference, a value that
    // was never read could pass unnoticed.
    DWORD v = d.value == 1 ? 0 : d.value == 0 ? 1 : d.value + 7;
    // Both filter masks are saved with their upper bits set, as SavedNumbersFollowTheirEncodings
    // shows. The general rule would give 6 and 5, which do not have that form and could not come
    // back unchanged.
    if (d.id == IDS_CFG_SOURCE_FILTER) v = 0xFFE0001F;
    if (d.id == IDS_CFG_TRANSFORM_FILTERS) v = 0xFFFF8001;
    // The general rule would give 32 + 7 = 39, which is not a Windows priority class.
    if (d.id == IDS_CFG_SET_PRIORITY) v = BELOW_NORMAL_PRIORITY_CLASS;
    // Boost is a float in the record but is stored as a signed whole number, unlike FPS below,
    // which is stored by its floating-point bits.
    if (d.id == IDS_CFG_BOOST) v = 0xFFFFFFFE;  // -2
    if (d.id == IDS_CFG_FPS) v = 0x42C80000;    // 100.0
    if (d.id == IDS_CFG_SMALL_WIN) continue;    // written, never read
    WriteDword(d.id, v);
  }
  // Each text contains its own value's name, so two values swapped on loading or saving would show
  // up.
  for (const TextDefault& t : kTextDefaults) WriteText(section_, Name(t.id), L"텍스트 " + Name(t.id));
  STSStyle osd;
  osd.fontName = L"돋움";
  osd.fontSize = 14;
  WriteText(section_, Name(IDS_CFG_OSD_STYLE), StyleToString(osd));
  const dispmode fs = {1, 800, 600, 32, 60};
  WriteRaw(section_, Name(IDS_CFG_SET_FS), REG_BINARY, &fs, sizeof(fs));
  // These must pass the placement rules or loading would replace them: the main window is 400
  // wide, the playlist 380 x 300 and the equaliser 400 x 300, and they lie near the origin of the
  // primary monitor.
  const RECT main = {20, 30, 420, 400}, list = {20, 400, 400, 700}, eq = {500, 100, 900, 400};
  WriteRaw(section_, Name(IDS_CFG_SAVE_WIN_RECT), REG_BINARY, &main, 16);
  WriteRaw(section_, Name(IDS_CFG_POS_PLAY_LIST), REG_BINARY, &list, 16);
  WriteRaw(section_, Name(IDS_CFG_POS_EQ), REG_BINARY, &eq, 16);
  DWORD presets = 2;
  WriteRaw(section_, L"nEQTotalPresetW", REG_DWORD, &presets, 4);
  EQ_PRESET p0 = GetBuiltInEqualizerPreset(13), p1 = GetBuiltInEqualizerPreset(2);
  // The altered gain makes this preset differ from the built-in one it came from, so the
  // comparison below cannot succeed with a built-in preset.
  p1.gains[9] = 199;
  WriteRaw(section_, L"EQPRESETW000", REG_BINARY, &p0, sizeof(p0));
  WriteRaw(section_, L"EQPRESETW001", REG_BINARY, &p1, sizeof(p1));
  const CString folders = Name(IDS_CFG_SUBTITLES_PATHES);
  WriteText(folders, L"Path0", L"C:\\자막");
  // An empty folder text is passed over on loading without ending the list, so D:\\subs becomes
  // the second folder and is saved as Path1 later.
  WriteText(folders, L"Path1", L"");
  WriteText(folders, L"Path2", L"D:\\subs");
  const CString filter0 = Name(IDS_CFG_FILTERS) + L"\\_CLSID000", filter1 = Name(IDS_CFG_FILTERS) + L"\\_CLSID001";
  CJRegistry r = Registry();
  r.WriteDWORD(filter0, L"dwSourceType", 0);
  r.WriteDWORD(filter0, L"dwEnable", 1);
  r.WriteString(filter0, L"CLSIDName", L"@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\{X}");
  r.WriteString(filter0, L"FilterName", L"Registered one");
  // Names beginning _CLSID2 fill the guids list and those beginning _CLSID1 the backup list; the
  // counts 1 and 2 checked below tell them apart.
  r.WriteString(filter0, L"_CLSID2000", L"{73646976-0000-0010-8000-00AA00389B71}");
  r.WriteDWORD(filter0, L"dwLoadType", 1);
  r.WriteDWORD(filter0, L"dwMerit", 0x600000);
  r.WriteDWORD(filter1, L"dwSourceType", 1);
  // The record keeps the opposite sense: dwEnable 0 has to load as fDisabled true.
  r.WriteDWORD(filter1, L"dwEnable", 0);
  r.WriteString(filter1, L"Path", L"C:\\codecs\\x.ax");
  r.WriteString(filter1, L"FilterName", L"Library one");
  r.WriteString(filter1, L"CLSID", L"{11111111-2222-3333-4444-555555555555}");
  r.WriteString(filter1, L"_CLSID1000", L"{73646976-0000-0010-8000-00AA00389B71}");
  r.WriteString(filter1, L"_CLSID1001", L"{31435641-0000-0010-8000-00AA00389B71}");
  r.WriteDWORD(filter1, L"dwLoadType", 2);
  r.WriteDWORD(filter1, L"dwMerit", 0x200001);

  // The enciphered values are made by a first record and read back by a second.
  Settings first;
  Load(first);
  first.subDefStyle.fontName = L"바탕";
  first.subDefStyle.fontSize = 31.5;
  first.subDefStyle.marginRect.left = 7;
  first.spkMap[5][2] = 0x3F;
  first.LoadSave(true);
  const std::vector<BYTE> stored_style = Raw(section_, Name(IDS_CFG_SUB_DEF_STYLE));

  Settings s;
  Load(s);
  EXPECT_EQ(s.Boost, -2.0f);
  EXPECT_EQ(s.FPS, 100.0f);
  EXPECT_EQ(s.subDefStyle.fontName, L"바탕");
  EXPECT_EQ(s.subDefStyle.fontSize, 31.5);
  EXPECT_EQ(s.subDefStyle, first.subDefStyle);
  EXPECT_EQ(s.osdStyle, osd);
  EXPECT_EQ(s.spkMap[5][2], 0x3Fu);
  EXPECT_TRUE(EqualRect(&s.SaveWinRect, &main));
  EXPECT_TRUE(EqualRect(&s.PosPlayList, &list));
  EXPECT_TRUE(EqualRect(&s.PosEQ, &eq));
  EXPECT_EQ(std::memcmp(&s.SetFS, &fs, sizeof(fs)), 0);
  ASSERT_EQ(s.eqPresets.GetSize(), 2);
  EXPECT_EQ(std::memcmp(&s.eqPresets[1], &p1, sizeof(p1)), 0);
  ASSERT_EQ(s.SubtitlesPathes.GetSize(), 2);
  EXPECT_EQ(s.SubtitlesPathes[1], L"D:\\subs");
  ASSERT_EQ(s.filters.GetCount(), 2);
  const FilterOverride* library = s.filters.GetTail();
  EXPECT_TRUE(library->fDisabled);
  EXPECT_EQ(library->path, L"C:\\codecs\\x.ax");
  EXPECT_EQ(library->backup.GetCount(), 2);
  EXPECT_EQ(library->iLoadType, 2);
  EXPECT_FALSE(s.filters.GetHead()->fDisabled);
  EXPECT_EQ(s.filters.GetHead()->guids.GetCount(), 1);

  // Save into a fresh key and compare value by value.
  const CString source = base_;
  base_ += L"\\copy";
  Use(s);
  s.LoadSave(true);
  auto same = [&](const CString& section, const CString& name) {
    // Reads the value under the copy, switches base_ to the original for the second read, then
    // switches back before comparing. The check for empty data matters because two absent values
    // would otherwise count as equal.
    std::vector<BYTE> now = Raw(section, name);
    CString saved = base_;
    base_ = source;
    std::vector<BYTE> before = Raw(section, name);
    base_ = saved;
    EXPECT_FALSE(now.empty()) << name.ToUtf8().GetString();
    EXPECT_EQ(now, before) << name.ToUtf8().GetString();
  };
  for (const DwordDefault& d : kDwordDefaults)
    if (d.id != IDS_CFG_SMALL_WIN) same(section_, Name(d.id));
  for (const TextDefault& t : kTextDefaults) same(section_, Name(t.id));
  for (const auto& b : kBinaryValues) same(section_, Name(b.id));
  same(section_, L"EQPRESETW001");
  for (const wchar_t* name :
       {L"dwSourceType", L"dwEnable", L"CLSIDName", L"FilterName", L"_CLSID2000", L"dwLoadType", L"dwMerit"})
    same(filter0, name);
  for (const wchar_t* name : {L"Path", L"CLSID", L"_CLSID1000", L"_CLSID1001", L"dwMerit"}) same(filter1, name);
  std::vector<BYTE> d_subs = Raw(folders, L"Path1");
  EXPECT_EQ(CString(reinterpret_cast<const wchar_t*>(d_subs.data())), L"D:\\subs");
  // base_ must be restored before the deletion, or the path would end in \\copy\\copy and the
  // copied key would remain.
  base_ = source;
  RegDeleteTreeW(HKEY_CURRENT_USER, base_ + L"\\copy");
  EXPECT_EQ(stored_style.size(), 2048u);
}

// Damaged values fall back to their own defaults; the healthy value beside them still loads.
TEST_F(SettingsStoreTest, DamagedValuesFallBackOneByOne) {
  const CString filters = Name(IDS_CFG_FILTERS);
  // damage writes the bad value into a fresh key before the load, and check examines the record
  // afterwards. New cases need only these two functions and a name; the loop below does the rest.
  const struct Case {
    const char* name;
    std::function<void()> damage;
    std::function<void(const Settings&)> check;
  } cases[] = {
      {"number stored as text", [&] { WriteText(section_, Name(IDS_CFG_SUB_H_POS), L"5"); },
       [](const Settings& s) { EXPECT_EQ(s.subHPos, 50); }},
      {"text stored as number", [&] { WriteDword(IDS_CFG_AUDIO_FILTER_CONF, 7); },
       [](const Settings& s) { EXPECT_EQ(s.AudioFilterConf, L""); }},
      {"rectangle stored as text", [&] { WriteText(section_, Name(IDS_CFG_SAVE_WIN_RECT), L"0123456789abcdef"); },
       [](const Settings& s) { EXPECT_EQ(s.SaveWinRect.right - s.SaveWinRect.left, 350); }},
      {"oversized rectangle",
       [&] {
         std::vector<BYTE> big(600, 0x40);
         WriteRaw(section_, Name(IDS_CFG_SAVE_WIN_RECT), REG_BINARY, big.data(), 600);
       },
       [](const Settings& s) { EXPECT_EQ(s.SaveWinRect.right - s.SaveWinRect.left, 350); }},
      {"oversized playlist rectangle",
       [&] {
         // The first 16 of these 32 bytes form a usable 500 x 500 rectangle, so cutting the value
         // to size would give top 0. The whole value has to be rejected for the playlist to dock
         // under the main window.
         RECT r[2] = {{0, 0, 500, 500}, {0, 0, 500, 500}};
         WriteRaw(section_, Name(IDS_CFG_POS_PLAY_LIST), REG_BINARY, r, sizeof(r));
       },
       [](const Settings& s) { EXPECT_EQ(s.PosPlayList.top, s.SaveWinRect.bottom); }},
      {"main window 349 wide",
       [&] {
         // 359 - 10 = 349, one short of the minimum width, while the height of 390 is sufficient;
         // width alone must cause the rejection.
         RECT r = {10, 10, 359, 400};
         WriteRaw(section_, Name(IDS_CFG_SAVE_WIN_RECT), REG_BINARY, &r, 16);
       },
       [](const Settings& s) { EXPECT_EQ(s.SaveWinRect.right - s.SaveWinRect.left, 350); }},
      {"main window off every monitor",
       [&] {
         // At 1000 x 1000 the size is ample, so the position alone makes this rectangle unusable,
         // and the window is centred on the primary work area.
         RECT r = {-5000, -5000, -4000, -4000};
         WriteRaw(section_, Name(IDS_CFG_SAVE_WIN_RECT), REG_BINARY, &r, 16);
       },
       [](const Settings& s) { EXPECT_GE(s.SaveWinRect.left, 0); }},
      {"oversized speaker table",
       [&] {
         std::vector<BYTE> big(4096, 0x11);
         WriteRaw(section_, Name(IDS_CFG_SPK_CH), REG_BINARY, big.data(), 4096);
       },
       [](const Settings& s) {
         DWORD map[kSpeakerRows][kSpeakerRows];
         FillDefaultSpeakerMap(map);
         EXPECT_EQ(std::memcmp(map, s.spkMap, sizeof(map)), 0);
       }},
      {"style enciphered under other keys",
       [&] {
         // The noise has the right length, so a size check cannot catch it. It has to be turned
         // down after deciphering, when the result is not a readable style.
         std::vector<BYTE> noise(2048);
         for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<BYTE>(i * 7);
         WriteRaw(section_, Name(IDS_CFG_SUB_DEF_STYLE), REG_BINARY, noise.data(), 2048);
       },
       [](const Settings& s) { EXPECT_EQ(s.subDefStyle, STSStyle()); }},
      {"short style value",
       [&] {
         // Five bytes do not fill one 32-byte cipher block, so there is no text to read a style
         // from.
         BYTE few[5] = {1, 2, 3, 4, 5};
         WriteRaw(section_, Name(IDS_CFG_SUB_DEF_STYLE), REG_BINARY, few, 5);
       },
       [](const Settings& s) { EXPECT_EQ(s.subDefStyle, STSStyle()); }},
      {"filter override without dwSourceType ends the list",
       [&] {
         CJRegistry r = Registry();
         // Overrides 000 and 002 are complete, but 001 gets a load type and no dwSourceType.
         // Loading ends there, so the count is 1; skipping the incomplete one would give 2.
         for (int i : {0, 2}) {
           CString key;
           key.Format(L"%s\\_CLSID%03d", filters.GetString(), i);
           r.WriteDWORD(key, L"dwSourceType", 0);
           r.WriteDWORD(key, L"dwLoadType", 0);
         }
         r.WriteDWORD(filters + L"\\_CLSID001", L"dwLoadType", 0);
       },
       [](const Settings& s) { EXPECT_EQ(s.filters.GetCount(), 1); }},
      {"filter override with a negative load type",
       [&] {
         CJRegistry r = Registry();
         r.WriteDWORD(filters + L"\\_CLSID000", L"dwSourceType", 1);
         // 0xFFFFFFFF is -1 when read as a signed load type, and the override is then left out
         // even though its source type is valid.
         r.WriteDWORD(filters + L"\\_CLSID000", L"dwLoadType", 0xFFFFFFFF);
       },
       [](const Settings& s) { EXPECT_EQ(s.filters.GetCount(), 0); }},
      {"preset count 0",
       [&] {
         // A count of 0 is treated like no stored presets and brings back the 18 built-in ones, so
         // the list does not stay empty.
         DWORD zero = 0;
         WriteRaw(section_, L"nEQTotalPresetW", REG_DWORD, &zero, 4);
       },
       [](const Settings& s) { EXPECT_EQ(s.eqPresets.GetSize(), 18); }},
      {"preset count above the stored presets, one of them short",
       [&] {
         // The count cannot be used to size the list or trusted as the number of presets present.
         // Of the three stored, the middle one is cut to 50 bytes: stopping there would give 1
         // preset and accepting it would give 3, whereas 2 are expected.
         DWORD many = 0x7FFFFFFF;
         WriteRaw(section_, L"nEQTotalPresetW", REG_DWORD, &many, 4);
         EQ_PRESET p = GetBuiltInEqualizerPreset(4);
         WriteRaw(section_, L"EQPRESETW000", REG_BINARY, &p, sizeof(p));
         WriteRaw(section_, L"EQPRESETW001", REG_BINARY, &p, 50);
         WriteRaw(section_, L"EQPRESETW002", REG_BINARY, &p, sizeof(p));
       },
       [](const Settings& s) {
         ASSERT_EQ(s.eqPresets.GetSize(), 2);
         EXPECT_STREQ(s.eqPresets[1].name, L"저음강조");
       }},
      {"display mode stored as a number", [&] { WriteDword(IDS_CFG_SET_FS, 1); },
       [](const Settings& s) { EXPECT_EQ(s.SetFS.bValid, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, so damage from one case cannot influence the next.
    RegDeleteTreeW(HKEY_CURRENT_USER, base_);
    // The healthy neighbour: 77 differs from the default 25, so finding it after the load proves
    // that the bad value did not make the whole load fall back.
    WriteDword(IDS_CFG_VOLUMN_VAL, 77);
    c.damage();
    // A fresh record is needed for each case because a second load into the same record reads
    // nothing.
    Settings s;
    Load(s);
    c.check(s);
    EXPECT_EQ(s.VolumnVal, 77);
  }
}

TEST_F(SettingsStoreTest, TemporaryAndUnreadableOverridesAreNotSavedAndFolderListsShrink) {
  Settings s;
  Load(s);
  auto* temporary = new FilterOverride;
  temporary->fTemporary = true;
  temporary->name = L"temporary";
  auto* kept = new FilterOverride;
  kept->type = FilterOverride::LibraryFile;
  kept->name = L"kept";
  kept->path = L"x.ax";
  kept->clsid = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  auto* unknown_kind = new FilterOverride;
  // 7 stands for a kind the store cannot write, so this override must be left out just like the
  // temporary one.
  unknown_kind->type = 7;
  // The override to be kept goes last on purpose. It must be saved as _CLSID000: had the two
  // skipped ones used up numbers, it would land at 002, behind a gap where loading stops.
  s.filters.AddTail(temporary);
  s.filters.AddTail(unknown_kind);
  s.filters.AddTail(kept);
  for (const wchar_t* f : {L"C:\\a", L"C:\\b", L"C:\\c"}) s.SubtitlesPathes.Add(f);
  s.LoadSave(true);
  // Goes from three folders to one, so the second save has to deal with Path1 and Path2 left by
  // the first.
  s.SubtitlesPathes.RemoveAll();
  s.SubtitlesPathes.Add(L"C:\\only");
  s.LoadSave(true);

  const CString filters = Name(IDS_CFG_FILTERS);
  EXPECT_FALSE(KeyExists(filters + L"\\_CLSID001"));
  const CString folders = Name(IDS_CFG_SUBTITLES_PATHES);
  // The surplus value is blanked and not deleted: 2 bytes are a lone terminator. This relies on
  // loading to pass over empty texts, which the reload below confirms with a single folder.
  EXPECT_EQ(Raw(folders, L"Path2").size(), 2u);  // an empty text

  Settings back;
  Load(back);
  ASSERT_EQ(back.filters.GetCount(), 1);
  EXPECT_EQ(back.filters.GetHead()->name, L"kept");
  // The identifier must survive being turned into text and back; kept is still held by the first
  // record's list at this point.
  EXPECT_TRUE(IsEqualGUID(back.filters.GetHead()->clsid, kept->clsid));
  ASSERT_EQ(back.SubtitlesPathes.GetSize(), 1);
  EXPECT_EQ(back.SubtitlesPathes[0], L"C:\\only");
}

TEST_F(SettingsStoreTest, WithoutTheResourceLibraryNothingIsReadOrWritten) {
  // Value names come from string resources, so putting the earlier resource handle back leaves the
  // store without them. The record must still get its defaults, and saving must not create even
  // the base key.
  AfxSetResourceHandle(previous_);
  Settings s;
  Load(s);
  EXPECT_EQ(s.VolumnVal, 25);
  s.LoadSave(true);
  EXPECT_FALSE(KeyExists(L""));
}

TEST_F(SettingsStoreTest, SavedNumbersFollowTheirEncodings) {
  Settings s;
  Load(s);
  // The low bits are kept and the upper 11 are set: 0x1F | 0xFFE00000 = 0xFFE0001F. For
  // TransformFilters the upper 17 are set, so 0 becomes 0xFFFF8000.
  s.SourceFilter = 0x1F;
  s.TransformFilters = 0;
  // The fraction is cut off towards zero, so 1.9 is stored as 1 and, further down, -3.7 as -3;
  // rounding would give 2 and -4.
  s.Boost = 1.9f;
  // A negative number is stored as its two's complement, 0xFFFFFFFB for -5, and must come back
  // negative on loading.
  s.subPreferedLang = -5;
  s.LoadSave(true);
  EXPECT_EQ(StoredDword(IDS_CFG_SOURCE_FILTER), 0xFFE0001Fu);
  EXPECT_EQ(StoredDword(IDS_CFG_TRANSFORM_FILTERS), 0xFFFF8000u);
  EXPECT_EQ(StoredDword(IDS_CFG_BOOST), 1u);
  EXPECT_EQ(StoredDword(IDS_CFG_SUB_PREFERED_LANG), static_cast<DWORD>(-5));
  s.Boost = -3.7f;
  s.LoadSave(true);
  Settings back;
  Load(back);
  EXPECT_EQ(back.Boost, -3.0f);
  EXPECT_EQ(back.subPreferedLang, -5);
}

}  // namespace
