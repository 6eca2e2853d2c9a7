// The real player's main window playing generated files through the player's graph manager on the virtual
// display, with the sound recorded from the null sink's monitor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "main_window_fixture.h"
#include "screen_colour.h"
#include "sink_recorder.h"
#include "test_media.h"

namespace {

bool Near(COLORREF a, COLORREF b) {
  return std::abs(GetRValue(a) - GetRValue(b)) < 40 && std::abs(GetGValue(a) - GetGValue(b)) < 40 &&
         std::abs(GetBValue(a) - GetBValue(b)) < 40;
}

class PlaybackTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    // The renderer the player's settings store chooses on this platform: VMR-7 renderless, with VMR-9
    // renderless after it.
    CurrentAppSettings()->SetDShow = 4;
  }
  void Open(const std::wstring& path) {
    auto* request = new OpenFileData;
    request->fns.AddTail(path.c_str());
    window_->RequestOpen(request);
  }
  // The first open of a test program loads the platform's media, sound and 3D libraries: on a loaded
  // machine that takes seconds.
  static constexpr DWORD kOpenBound = 60000;
  static constexpr DWORD kStepBound = 20000;
  bool PositionPassed(REFERENCE_TIME at) {
    return PumpUntil([this, at] { return window_->GetPosition() > at; }, kStepBound);
  }
  bool WaitRunning(DWORD ms) {
    return PumpUntil([this] { return window_->QueryGraphState() == State_Running; }, ms);
  }
};

TEST_F(PlaybackTest, AFilePlaysWithPictureAndSoundToItsEnd) {
  AviSpec spec;
  spec.seconds = 3.0;
  spec.colour = RGB(0, 200, 0);
  const std::wstring path = WriteTempFile(L"playback_green.avi", MakeAvi(spec));
  SinkRecorder recorder;
  ASSERT_TRUE(recorder.WaitStarted(10000));

  Open(path);
  ASSERT_TRUE(WaitRunning(kOpenBound)) << "status: " << CStringA(window_->GetStatusLine()).GetString();
  EXPECT_EQ(window_->GetPlaybackSource(), kSourceFile);
  EXPECT_EQ(window_->GetMediaTitle(), CString(L"playback_green.avi"));
  ASSERT_TRUE(PositionPassed(3000000));
  // Polled: on a loaded machine the first frames may reach the screen after the clock has moved on.
  COLORREF shown = 0;
  EXPECT_TRUE(PumpUntil([&] { return Near(shown = ScreenColourAtCentreOf(window_->VideoView().m_hWnd), spec.colour); },
                        kStepBound))
      << std::hex << shown;

  // One item, no repeat: the end closes the medium.
  ASSERT_TRUE(PumpUntil([this] { return window_->GetLoadState() == kMediaClosed; }, kStepBound));
  PumpFor(300);
  EXPECT_EQ(window_->GetStatusLine(), CString(L"[닫기]"));
  EXPECT_TRUE(window_->GetMediaTitle().IsEmpty());
  // The last frame does not stay behind: the video area shows the background again.
  EXPECT_TRUE(
      PumpUntil([&] { return Near(shown = ScreenColourAtCentreOf(window_->VideoView().m_hWnd), RGB(0, 0, 0)); }, 2000))
      << std::hex << shown;
  recorder.Stop();

  const ToneFound tone = FindTone(recorder.Samples(), SinkRecorder::kRate);
  EXPECT_GE(tone.loudWindows, 20) << "less than a second of sound reached the device";
  EXPECT_NEAR(tone.hz, 440.0, 25.0);
}

// The first picture shows as soon as the window has taken the end of the open, before its pause command
// (which sleeps before it pauses) and play: from then on the window's thread handles only the messages sent
// to it, none of those posted.
TEST_F(PlaybackTest, TheFirstPictureShowsBeforeThePauseAndPlayCommands) {
  AviSpec spec;
  spec.colour = RGB(200, 0, 200);
  const std::wstring path = WriteTempFile(L"playback_first_picture.avi", MakeAvi(spec));
  Open(path);
  // One message at a time: the open posts its pause only once it has seen the load state move on.
  MSG msg;
  for (const DWORD start = ::GetTickCount();
       window_->GetLoadState() != kMediaLoaded && ::GetTickCount() - start < kOpenBound;) {
    if (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    } else {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
  }
  ASSERT_EQ(window_->GetLoadState(), kMediaLoaded) << "status: " << CStringA(window_->GetStatusLine()).GetString();
  COLORREF shown = 0;
  bool seen = false;
  for (const DWORD start = ::GetTickCount(); !seen && ::GetTickCount() - start < kStepBound;) {
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    seen = Near(shown = ScreenColourAtCentreOf(window_->VideoView().m_hWnd), spec.colour);
  }
  EXPECT_TRUE(seen) << std::hex << shown;
  EXPECT_NE(window_->QueryGraphState(), State_Running);
  ASSERT_TRUE(WaitRunning(kStepBound));
  window_->SendMessage(WM_COMMAND, kCmdClose);
  ASSERT_TRUE(PumpUntil([this] { return window_->GetLoadState() == kMediaClosed; }, kStepBound));
  ::DeleteFileW(path.c_str());
}

// ".mov" goes to the QuickTime engine first; without it the DirectShow graph plays the file, and its
// presenter's picture must not stay hidden under the video view that was shown for the engine.
TEST_F(PlaybackTest, AQuickTimeFileWithoutQuickTimeShowsItsPictureThroughTheDirectShowGraph) {
  AviSpec spec;
  spec.colour = RGB(0, 0, 220);
  CurrentAppSettings()->formats.LoadSave(false);  // the formats table names the engine of ".mov"
  const std::wstring path = WriteTempFile(L"playback_blue.mov", MakeAvi(spec));
  Open(path);
  ASSERT_TRUE(WaitRunning(kOpenBound)) << "status: " << CStringA(window_->GetStatusLine()).GetString();
  EXPECT_FALSE(window_->IsAudioOnly());
  COLORREF shown = 0;
  EXPECT_TRUE(PumpUntil([&] { return Near(shown = ScreenColourAtCentreOf(window_->VideoView().m_hWnd), spec.colour); },
                        kStepBound))
      << std::hex << shown;
  EXPECT_FALSE(window_->VideoView().IsWindowVisible());
  window_->SendMessage(WM_COMMAND, kCmdClose);
  ASSERT_TRUE(PumpUntil([this] { return window_->GetLoadState() == kMediaClosed; }, kStepBound));
  ::DeleteFileW(path.c_str());
}

// On the graph thread and on the window thread: pause holds the position, a seek moves it, stop ends it.
TEST_F(PlaybackTest, PauseSeekAndStopMoveThePosition) {
  AviSpec spec;
  spec.seconds = 6.0;
  const std::wstring path = WriteTempFile(L"playback_stop.avi", MakeAvi(spec));
  for (const bool use_thread : {true, false}) {
    SCOPED_TRACE(use_thread ? "graph thread" : "window thread");
    CurrentAppSettings()->UseThread = use_thread;
    Open(path);
    ASSERT_TRUE(WaitRunning(kOpenBound));
    ASSERT_TRUE(PositionPassed(5000000));
    window_->SendMessage(WM_COMMAND, kCmdPause);
    ASSERT_TRUE(PumpUntil([this] { return window_->QueryGraphState() == State_Paused; }, kStepBound));
    const REFERENCE_TIME paused_at = window_->GetPosition();
    EXPECT_GT(paused_at, 5000000);
    PumpFor(500);
    EXPECT_NEAR(static_cast<double>(window_->GetPosition()), static_cast<double>(paused_at), 500000.0);

    window_->SeekToTime(40000000, false);
    EXPECT_NEAR(static_cast<double>(window_->GetPosition()), 40000000.0, 1000000.0);
    window_->SendMessage(WM_COMMAND, kCmdPlay);
    ASSERT_TRUE(WaitRunning(kStepBound));
    EXPECT_TRUE(PositionPassed(40000000 + 2000000));

    window_->SendMessage(WM_COMMAND, kCmdStop);
    EXPECT_EQ(window_->GetLoadState(), kMediaClosed);
    EXPECT_EQ(window_->GetPosition(), 0);
    PumpFor(200);
    EXPECT_EQ(window_->GetStatusLine(), CString(L"[정지]"));
    EXPECT_EQ(window_->GetMediaTitle(), CString(L"playback_stop.avi"));
    window_->SendMessage(WM_COMMAND, kCmdClose);
    PumpFor(200);
    EXPECT_EQ(window_->GetStatusLine(), CString(L"[닫기]"));
    EXPECT_TRUE(window_->GetMediaTitle().IsEmpty());
  }
}

// A copy of the title-set fixture whose VIDEO_TS.IFO neither navigator reads (Wine's reads no folder,
// ours refuses the damaged file): a DVD folder, its VIDEO_TS.IFO or the folder above it plays its main
// title set as a file (the test program has no codec library beside it: only the sound is decoded here).
TEST_F(PlaybackTest, ADvdFolderPlaysItsMainTitleSetWhenNoNavigatorCanReadIt) {
  const std::wstring fixture = ORVALON_DVD_DIR;
  ASSERT_NE(::GetFileAttributesW((fixture + L"\\VIDEO_TS\\VTS_01_1.VOB").c_str()), INVALID_FILE_ATTRIBUTES)
      << "the title-set fixture did not run";
  const std::wstring root = WriteTempFile(L"dvd_unreadable.txt", "");
  const std::wstring volume = root.substr(0, root.size() - 4);
  ::CreateDirectoryW(volume.c_str(), nullptr);
  ::CreateDirectoryW((volume + L"\\VIDEO_TS").c_str(), nullptr);
  for (const wchar_t* name : {L"VTS_01_0.IFO", L"VTS_01_1.VOB"}) {
    ASSERT_TRUE(::CopyFileW((fixture + L"\\VIDEO_TS\\" + name).c_str(), (volume + L"\\VIDEO_TS\\" + name).c_str(),
                            FALSE));
  }
  const std::wstring damaged = WriteTempFile(L"dvd_unreadable_vmg.ifo", std::string(4096, 'x'));
  ASSERT_TRUE(::CopyFileW(damaged.c_str(), (volume + L"\\VIDEO_TS\\VIDEO_TS.IFO").c_str(), FALSE));
  for (const std::wstring& place : {volume + L"\\VIDEO_TS\\VIDEO_TS.IFO", volume + L"\\"}) {
    SCOPED_TRACE(CStringA(place.c_str()).GetString());
    auto* request = new OpenDVDData;
    request->path = place.c_str();
    window_->RequestOpen(request);
    ASSERT_TRUE(WaitRunning(kOpenBound)) << "status: " << CStringA(window_->GetStatusLine()).GetString();
    EXPECT_EQ(window_->GetPlaybackSource(), kSourceFile);
    EXPECT_TRUE(PositionPassed(5000000));
    window_->SendMessage(WM_COMMAND, kCmdClose);
    ASSERT_TRUE(PumpUntil([this] { return window_->GetLoadState() == kMediaClosed; }, kStepBound));
  }
}

// The items of the context menu's "DVD 이동" popup as the window builds it: text, and a star when checked.
std::vector<std::wstring> DvdNavigationItems(CPlayerMainDlg* window, HMENU menu = nullptr) {
  if (!menu) menu = window->ContextMenu();
  for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
    wchar_t text[128] = {};
    ::GetMenuStringW(menu, UINT(i), text, 128, MF_BYPOSITION);
    if (std::wstring(text) != L"DVD 이동") {
      HMENU inner = ::GetSubMenu(menu, i);
      if (!inner) continue;
      std::vector<std::wstring> items = DvdNavigationItems(window, inner);
      if (!items.empty()) return items;
      continue;
    }
    window->PrepareMenu(menu, true);
    HMENU popup = ::GetSubMenu(menu, i);
    std::vector<std::wstring> items;
    for (int j = 0; popup && j < ::GetMenuItemCount(popup); ++j) {
      ::GetMenuStringW(popup, UINT(j), text, 128, MF_BYPOSITION);
      const bool checked = (::GetMenuState(popup, UINT(j), MF_BYPOSITION) & MF_CHECKED) != 0;
      items.push_back(std::wstring(text) + (checked ? L"*" : L""));
    }
    return items;
  }
  return {};
}

// A volume of three titles with chapters (dvd_volume.sh) plays through our navigator: the sound of its
// first audio stream, the next-chapter command and the navigation popup's titles and chapters. The test
// program has no codec library for the MPEG-2 picture: the null video renderer takes the video pin.
TEST_F(PlaybackTest, ADvdFolderPlaysThroughOurNavigatorWithItsTitlesAndChapters) {
  CurrentAppSettings()->SetDShow = 7;
  const std::wstring volume = ORVALON_DVD_VOLUME;
  ASSERT_NE(::GetFileAttributesW((volume + L"\\VIDEO_TS\\VIDEO_TS.IFO").c_str()), INVALID_FILE_ATTRIBUTES)
      << "the volume fixture did not run";
  SinkRecorder recorder;
  ASSERT_TRUE(recorder.WaitStarted(10000));
  auto* request = new OpenDVDData;
  request->path = volume.c_str();
  window_->RequestOpen(request);
  ASSERT_TRUE(WaitRunning(kOpenBound)) << "status: " << CStringA(window_->GetStatusLine()).GetString();
  EXPECT_EQ(window_->GetPlaybackSource(), kSourceDvd);
  ASSERT_TRUE(PumpUntil([this] { return window_->GetDvdDomain() == DVD_DOMAIN_Title; }, kStepBound));
  EXPECT_EQ(DvdNavigationItems(window_),
            (std::vector<std::wstring>{L"타이틀 1*", L"타이틀 2", L"타이틀 3", L"챕터 1*", L"챕터 2", L"챕터 3"}));
  PumpFor(300);
  window_->SendMessage(WM_COMMAND, kCmdNextItem);
  EXPECT_TRUE(PumpUntil(
      [this] {
        return DvdNavigationItems(window_) ==
               std::vector<std::wstring>{L"타이틀 1*", L"타이틀 2", L"타이틀 3", L"챕터 1", L"챕터 2*", L"챕터 3"};
      },
      kStepBound));
  // Title 2 from the popup: its two chapters.
  window_->SendMessage(WM_COMMAND, 33401);
  EXPECT_TRUE(PumpUntil(
      [this] {
        return DvdNavigationItems(window_) == std::vector<std::wstring>{L"타이틀 1", L"타이틀 2*", L"타이틀 3", L"챕터 1*", L"챕터 2"};
      },
      kStepBound));
  // Each jump flushes the sound; a loaded machine takes a while to bring it back.
  PumpUntil([&recorder] { return FindTone(recorder.Samples(), SinkRecorder::kRate).loudWindows >= 20; }, kStepBound);
  recorder.Stop();
  window_->SendMessage(WM_COMMAND, kCmdClose);
  ASSERT_TRUE(PumpUntil([this] { return window_->GetLoadState() == kMediaClosed; }, kStepBound));
  const ToneFound tone = FindTone(recorder.Samples(), SinkRecorder::kRate);
  EXPECT_GE(tone.loudWindows, 10) << "less than half a second of sound reached the device";
  EXPECT_NEAR(tone.hz, 440.0, 25.0);
}

// A volume that starts in its title menu (dvd_volume.sh DIR menu) through our navigator: the menu shows,
// the "DVD 메뉴" commands move to the second button and activate it, and title 2 plays.
TEST_F(PlaybackTest, ADvdMenuShowsAndItsButtonPlaysTheTitle) {
  CurrentAppSettings()->SetDShow = 7;
  const std::wstring volume = ORVALON_DVD_MENU_VOLUME;
  ASSERT_NE(::GetFileAttributesW((volume + L"\\VIDEO_TS\\VIDEO_TS.IFO").c_str()), INVALID_FILE_ATTRIBUTES)
      << "the menu volume fixture did not run";
  auto* request = new OpenDVDData;
  request->path = volume.c_str();
  window_->RequestOpen(request);
  ASSERT_TRUE(WaitRunning(kOpenBound)) << "status: " << CStringA(window_->GetStatusLine()).GetString();
  EXPECT_EQ(window_->GetPlaybackSource(), kSourceDvd);
  ASSERT_TRUE(PumpUntil([this] { return window_->GetDvdDomain() == DVD_DOMAIN_VideoManagerMenu; }, kStepBound));
  PumpFor(1500);  // past the menu's second: its still holds
  EXPECT_EQ(window_->GetDvdDomain(), DVD_DOMAIN_VideoManagerMenu);
  window_->SendMessage(WM_COMMAND, 981);  // the button below
  window_->SendMessage(WM_COMMAND, 982);  // activate it
  ASSERT_TRUE(PumpUntil([this] { return window_->GetDvdDomain() == DVD_DOMAIN_Title; }, kStepBound));
  EXPECT_TRUE(PumpUntil(
      [this] {
        const std::vector<std::wstring> items = DvdNavigationItems(window_);
        return items.size() > 1 && items[1] == L"타이틀 2*";
      },
      kStepBound));
  window_->SendMessage(WM_COMMAND, kCmdClose);
  ASSERT_TRUE(PumpUntil([this] { return window_->GetLoadState() == kMediaClosed; }, kStepBound));
}

TEST_F(PlaybackTest, BrokenFilesShowTheFailureAndPlayNothing) {
  AviSpec spec;
  const std::string whole = MakeAvi(spec);
  std::string random(20000, '\0');
  uint32_t x = 12345;
  for (char& c : random) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 16);
  }
  const struct {
    const wchar_t* name;
    std::string bytes;
  } cases[] = {{L"truncated.avi", whole.substr(0, 300)}, {L"random.avi", random}};
  for (const auto& c : cases) {
    const std::wstring path = WriteTempFile(c.name, c.bytes);
    Open(path);
    EXPECT_TRUE(PumpUntil([this] { return window_->GetLoadState() == kMediaClosed; }, kOpenBound))
        << CStringA(c.name).GetString() << " state " << window_->GetLoadState() << " graph " << window_->QueryGraphState();
    PumpFor(200);
    EXPECT_EQ(window_->GetStatusLine(), CString(L"재생 실패")) << CStringA(c.name);
    EXPECT_EQ(window_->QueryGraphState(), -1);
  }
  // The failure stays after the feedback's two seconds: nothing else is shown while nothing plays.
  PumpFor(2500);
  EXPECT_EQ(window_->GetStatusLine(), CString(L"재생 실패"));
}

}  // namespace
