// The video, sound and play pages: settings in, controls out, controls changed, settings after OK.
#include "options_test_support.h"

#include <dialogs/options/autoplay_registration.h>
#include <dialogs/options/video_page.h>

#include <shlwapi.h>

namespace {
// Control ids are unique only within a page: 1021 is the renderer list on the video page and also
// on the sound page. An id is meaningful only together with its page.
enum { kRenderer = 1021, kFullScreen = 1022, kSmall = 1025, kMedium = 1026, kLarge = 1027, kStepDefaults = 1058 };
enum { kBrightness = 3001, kContrast = 3002, kSaturation = 3003, kHue = 11023, kResetBrightness = 3004, kResetHue = 3007 };
enum { kAudioRenderer = 1021, kSpeakers = 1029, kDrc = 1030, kDrcLevel = 1121, kBoost = 11020 };
enum { kPictureSize = 1010, kDvdMenu = 1012, kDvdAudio = 1013, kStartAction = 3039, kVisualization = 1024 };
constexpr wchar_t kHandlers[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers";
}  // namespace

// The settings hold milliseconds while the boxes show seconds, so 10000 appears as "10" and a
// typed "-5" is stored as -5000.
TEST_F(OptionsTest, VideoPageSteps) {
  struct Case {
    const wchar_t* small_text;
    const wchar_t* large_text;
    int small_ms, medium_ms, large_ms;
  };
  // Text that is not a number keeps that step and every later one; a step whose milliseconds do not fit
  // keeps the stored step.
  const Case cases[] = {{L"0", L"-5", 0, 60000, -5000},
                        {L"abc", L"7", 10000, 60000, 300000},
                        {L"99999999999", L"3000000", 10000, 60000, 300000}};
  for (const Case& c : cases) {
    // Set again for each case, because OK in the previous one has changed the stored steps.
    S().SkipS = 10000;
    S().SkipM = 60000;
    S().SkipL = 300000;
    RunOptions(kOptionPageVideo, [&](COptionBaseTreeDlg& w) {
      CWnd* page = w.Page(kOptionPageVideo);
      EXPECT_EQ(Text(page, kSmall), L"10");
      EXPECT_EQ(Text(page, kLarge), L"300");
      // The typed 1 is overwritten by the defaults button, which is why the medium step stays at
      // 60000 in each case.
      Type(page, kMedium, L"1");
      Click(page, kStepDefaults);
      EXPECT_EQ(Text(page, kMedium), L"60");
      Type(page, kSmall, c.small_text);
      Type(page, kLarge, c.large_text);
      PressOk(&w);
    });
    EXPECT_EQ(S().SkipS, c.small_ms) << static_cast<LPCWSTR>(c.small_text);
    EXPECT_EQ(S().SkipM, c.medium_ms);
    EXPECT_EQ(S().SkipL, c.large_ms) << static_cast<LPCWSTR>(c.large_text);
  }
}

TEST_F(OptionsTest, VideoPagePictureAndRenderer) {
  S().Picbrightness = -56;
  S().PicHue = 20;
  S().SetDShow = 9;  // outside the list
  RunOptions(kOptionPageVideo, [&](COptionBaseTreeDlg& w) {
    CWnd* page = w.Page(kOptionPageVideo);
    // The brightness slider runs 256 above the stored value: -56 stands at 200, and moving to 300
    // reports 44. Contrast has no such offset, as the second run shows by storing 256 for 256.
    EXPECT_EQ(SliderPosition(page, kBrightness), 200);
    EXPECT_EQ(SliderPosition(page, kHue), 200);
    // A stored renderer outside the list selects no row rather than a wrong one.
    EXPECT_EQ(SelectedRow(page, kRenderer), -1);
    MoveSlider(page, kBrightness, 300);
    MoveSlider(page, kSaturation, 100);
    Click(page, kResetHue);
    SelectRow(page, kRenderer, 5);
    PressCancel(&w);
  });
  // Each pair is the new value and the number of the picture property: 0 for brightness, 2 for
  // saturation, 3 for hue. The host hears of each change while the dialog is open, and Cancel adds
  // no further call.
  const std::vector<std::pair<int, int>> calls = {{44, 0}, {100, 2}, {0, 3}};
  EXPECT_EQ(host_.pictures, calls);
  // Cancel leaves the sliders' values stored as they were; the reset was stored at once.
  EXPECT_EQ(S().Picbrightness, -56);
  EXPECT_EQ(S().PicHue, 0);
  EXPECT_EQ(S().SetDShow, 9);
  RunOptions(kOptionPageVideo, [&](COptionBaseTreeDlg& w) {
    CWnd* page = w.Page(kOptionPageVideo);
    MoveSlider(page, kContrast, 256);
    SelectRow(page, kRenderer, 5);
    PressOk(&w);
  });
  EXPECT_EQ(S().Piccontrast, 256);
  EXPECT_EQ(S().SetDShow, 5);
}

TEST_F(OptionsTest, VideoPageFullScreenModes) {
  S().SetFS = dispmode{1, 12345, 1, 32, 60};  // a mode the display does not offer
  std::vector<dispmode> modes;
  RunOptions(kOptionPageVideo, [&](COptionBaseTreeDlg& w) {
    auto* page = static_cast<COptionVideoDlg*>(w.Page(kOptionPageVideo));
    modes = page->DisplayModes();
    EXPECT_EQ(SelectedRow(page, kFullScreen), -1);
    // The extra row is the first one, which leaves the resolution unchanged.
    EXPECT_EQ(static_cast<int>(page->SendDlgItemMessage(kFullScreen, CB_GETCOUNT)), static_cast<int>(modes.size()) + 1);
    PressOk(&w);
  });
  // Pressing OK with no row selected drops the unknown mode instead of keeping it.
  EXPECT_EQ(S().SetFS.bValid, 0);
  for (const dispmode& mode : modes) EXPECT_GT(mode.bpp, 8);
  // A machine may offer no usable mode, and modes.back() below needs at least one.
  if (modes.empty()) return;
  RunOptions(kOptionPageVideo, [&](COptionBaseTreeDlg& w) {
    CWnd* page = w.Page(kOptionPageVideo);
    EXPECT_EQ(SelectedText(page, kFullScreen), L"해상도 변경 안함");
    // Row 0 is the "no change" entry, so mode i sits in row i + 1 and the last mode in row
    // modes.size().
    SelectRow(page, kFullScreen, static_cast<int>(modes.size()));
    CString expected;
    expected.Format(L"%dx%d %dbpp %dHz", modes.back().size_cx, modes.back().size_cy, modes.back().bpp, modes.back().freq);
    EXPECT_EQ(SelectedText(page, kFullScreen), expected);
    PressOk(&w);
  });
  EXPECT_EQ(S().SetFS.bValid, 1);
  EXPECT_EQ(S().SetFS.size_cx, modes.back().size_cx);
  EXPECT_EQ(S().SetFS.freq, modes.back().freq);
}

// Covers how stored sound settings are brought into range when shown, and that OK stores the
// corrected values.
TEST_F(OptionsTest, SoundPageWithoutMedia) {
  struct Case {
    int ac3sc;
    int shown_row;
    int drc_position;
    const wchar_t* drc_text;
  };
  // Speaker settings 16 and -1 fall outside the list and become row 1, while 15 and 3 are kept.
  // The level text is the slider position times -0.2: -100 gives 20, and 7 gives -1.4.
  const Case cases[] = {{16, 1, -100, L"20.000000"}, {-1, 1, 104, L"-20.800000"}, {15, 15, 0, L"0.000000"}, {3, 3, 7, L"-1.400000"}};
  for (const Case& c : cases) {
    S().ac3sc = c.ac3sc;
    S().DrcVal = L"-3.5";
    // This device does not exist, so the page falls back to the system default row, and OK then
    // stores an empty name.
    S().AudioFilterConf = L"@device:gone";
    S().Boost = 42.7f;
    RunOptions(kOptionPageSound, [&](COptionBaseTreeDlg& w) {
      CWnd* page = w.Page(kOptionPageSound);
      EXPECT_EQ(SelectedRow(page, kSpeakers), c.shown_row) << c.ac3sc;
      EXPECT_EQ(SelectedText(page, kAudioRenderer), L"시스템 기본 설정");
      // -3.5 divided by -0.2 is 17.5, and the slider takes the whole part, 17.
      EXPECT_EQ(SliderPosition(page, kDrcLevel), 17);
      EXPECT_EQ(SliderPosition(page, kBoost), 42);
      MoveSlider(page, kDrcLevel, c.drc_position);
      Check(page, kDrc, true);
      PressOk(&w);
    });
    EXPECT_EQ(S().DrcVal, c.drc_text) << c.drc_position;
    EXPECT_EQ(S().ac3sc, c.shown_row);
    EXPECT_TRUE(S().ac3drc);
    EXPECT_EQ(S().AudioFilterConf, L"");
    // The boost slider was never moved, yet its whole position is written back, so 42.7 loses its
    // fraction.
    EXPECT_EQ(S().Boost, 42.0f);
  }
}

TEST_F(OptionsTest, PlayPageLanguagesAndVisualization) {
  // The unknown language is shown as the default entry and comes back from OK as 0.
  S().DVDMenu = 99999;  // not in the table
  S().DVDAudio = 1042;
  S().Focus = 2;
  S().StartPlayMode = 1;
  S().VisualizationStatus = false;
  // With this flag off, the AutoPlay check box 1017 has to be disabled.
  S().fXPOrLater = false;
  RunOptions(kOptionPagePlay, [&](COptionBaseTreeDlg& w) {
    CWnd* page = w.Page(kOptionPagePlay);
    EXPECT_EQ(SelectedText(page, kDvdMenu), L"기본 값");
    EXPECT_EQ(SelectedText(page, kDvdAudio), L"한국어");
    EXPECT_EQ(SelectedText(page, kPictureSize), L"200%");
    EXPECT_EQ(SelectedText(page, kStartAction), L"최근 폴더 열기");
    EXPECT_EQ(page->SendDlgItemMessage(kDvdMenu, CB_GETCOUNT), 140);
    EXPECT_FALSE(page->GetDlgItem(1017)->IsWindowEnabled());
    // Row 77 is Japanese, whose Windows language id is 1041; Korean, selected before, is 1042.
    SelectRow(page, kDvdAudio, 77);  // 일본어
    Check(page, kVisualization, true);
    PressOk(&w);
  });
  EXPECT_EQ(S().DVDMenu, 0u);
  EXPECT_EQ(S().DVDAudio, 1041u);
  EXPECT_TRUE(S().VisualizationStatus);
  EXPECT_TRUE(S().AFocus);

  // In the compact audio view the main window switches the visualization itself.
  HWND main = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  // The counter and the old procedure are static because a lambda that captures cannot be
  // converted to a WNDPROC.
  static int switches = 0;
  static WNDPROC previous = nullptr;
  previous = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
      main, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_COMMAND && LOWORD(wp) == 985) ++switches;
        return ::CallWindowProcW(previous, h, m, wp, lp);
      })));
  host_.view_mode = 2;
  host_.main_window = main;
  for (bool tick : {false, false}) {
    RunOptions(kOptionPagePlay, [&](COptionBaseTreeDlg& w) {
      Check(w.Page(kOptionPagePlay), kVisualization, tick);
      PressOk(&w);
    });
  }
  EXPECT_EQ(switches, 2);  // the setting stays for the main window to flip
  EXPECT_TRUE(S().VisualizationStatus);
  ::DestroyWindow(main);
}

TEST_F(OptionsTest, PlayPageAutoPlayRegistration) {
  S().fXPOrLater = true;
  // Start with no handler set, so registrations left by an earlier run do not show up as ticked
  // boxes.
  for (int kind = 0; kind < kAutoPlayKindCount; ++kind) SetAutoPlayHandler(kind, false, true);
  const int checks[] = {1017, 1018, 1016, 1015};
  RunOptions(kOptionPagePlay, [&](COptionBaseTreeDlg& w) {
    CWnd* page = w.Page(kOptionPagePlay);
    for (int id : checks) EXPECT_FALSE(IsChecked(page, id));
    // 1016 is the box for audio CDs and 1017 the one for video files, as the checks after OK
    // confirm.
    Check(page, 1016, true);
    Check(page, 1017, true);
    PressOk(&w);
  });
  EXPECT_TRUE(IsAutoPlayHandlerSet(kAutoPlayCdAudio));
  EXPECT_TRUE(IsAutoPlayHandlerSet(kAutoPlayVideoFiles));
  EXPECT_FALSE(IsAutoPlayHandlerSet(kAutoPlayMusicFiles));
  wchar_t program[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, program, MAX_PATH);
  wchar_t text[MAX_PATH + 32] = {};
  // The size is in bytes and is overwritten with the length read, so it is set back before each
  // further query.
  DWORD size = sizeof(text);
  ASSERT_EQ(::SHGetValueW(HKEY_CLASSES_ROOT, L"OrvalonPlayer.Autorun\\Shell\\PlayCDAudio\\Command", nullptr, nullptr, text, &size), 0);
  EXPECT_EQ(CString(text), CString(program) + L" %1 -cdPlay");
  size = sizeof(text);
  // The handler names its verb through InvokeVerb, and that name must match the PlayCDAudio subkey
  // whose command was checked above.
  ASSERT_EQ(::SHGetValueW(HKEY_LOCAL_MACHINE, CString(kHandlers) + L"\\Handlers\\OrvalonPlayerPlayCDAudioOnArrival",
                          L"InvokeVerb", nullptr, text, &size), 0);
  EXPECT_STREQ(text, L"PlayCDAudio");
  RunOptions(kOptionPagePlay, [&](COptionBaseTreeDlg& w) {
    CWnd* page = w.Page(kOptionPagePlay);
    EXPECT_TRUE(IsChecked(page, 1016));
    EXPECT_TRUE(IsChecked(page, 1017));
    Check(page, 1016, false);
    PressOk(&w);
  });
  // Only the event value goes: the handler's description stays.
  EXPECT_FALSE(IsAutoPlayHandlerSet(kAutoPlayCdAudio));
  size = sizeof(text);
  EXPECT_EQ(::SHGetValueW(HKEY_LOCAL_MACHINE, CString(kHandlers) + L"\\Handlers\\OrvalonPlayerPlayCDAudioOnArrival",
                          L"Action", nullptr, text, &size), 0);
  // These registrations are machine-wide and would outlast the test, so they are taken back at the
  // end.
  for (int kind = 0; kind < kAutoPlayKindCount; ++kind) SetAutoPlayHandler(kind, false, true);
}
