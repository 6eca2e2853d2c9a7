// The open hands the media of the outside engines to their graphs: a QuickTime movie played by the fake
// QuickTime in the video view, a Flash movie by the fake Flash control, and the open's texts when an
// engine is missing.
#include <app/settings/player_settings.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_flash_control.h"
#include "fake_quicktime.h"
#include "main_window_fixture.h"
#include "screen_colour.h"
#include "test_media.h"

namespace {

constexpr wchar_t kQuickTimeKey[] = L"SOFTWARE\\Apple Computer, Inc.\\QuickTime";

// Points QuickTime's registered folder at the fake engine; without one the engine is missing.
class QuickTimeInstalled {
 public:
  QuickTimeInstalled() {
    HKEY key = nullptr;
    ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kQuickTimeKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    const wchar_t folder[] = ORVALON_FAKE_QUICKTIME_DIR;
    ::RegSetValueExW(key, L"QTSysDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder), sizeof(folder));
    ::RegCloseKey(key);
  }
  ~QuickTimeInstalled() { ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kQuickTimeKey); }
};

// The fake's state: the graph loads the same library, so this process sees what it records.
FakeQuickTimeState* FakeQuickTimeOf(HMODULE library) {
  auto get = reinterpret_cast<FakeQuickTimeState* (*)()>(
      reinterpret_cast<void*>(::GetProcAddress(library, "FakeQuickTime")));
  return get ? get() : nullptr;
}

bool Called(const FakeQuickTimeState& fake, const std::string& prefix) {
  for (int i = 0; i < fake.call_count; ++i)
    if (std::string(fake.calls[i]).compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

// A file the content probe takes for a QuickTime movie: a "moov" atom first.
std::string QuickTimeBytes() { return std::string("\0\0\0\x10moov", 8) + std::string(8, '\0'); }

class EngineOpenTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    CurrentAppSettings()->formats.LoadSave(false);
    CurrentAppSettings()->SetQuickTime = 0;  // QuickTime draws into its own window
    ::CoInitialize(nullptr);
  }
  void TearDown() override {
    MainWindowFixture::TearDown();
    ::CoUninitialize();
  }
  void Open(const std::wstring& path) {
    auto* request = new OpenFileData;
    request->fns.AddTail(path.c_str());
    window_->RequestOpen(request);
  }
  bool WaitRunning() {
    return PumpUntil([this] { return window_->QueryGraphState() == State_Running; }, 20000);
  }
  bool WaitClosed() {
    return PumpUntil([this] { return window_->GetLoadState() == kMediaClosed; }, 20000);
  }
};

TEST_F(EngineOpenTest, AQuickTimeMoviePlaysThroughTheEngineInTheVideoViewToItsEnd) {
  QuickTimeInstalled installed;
  HMODULE library = ::LoadLibraryW(ORVALON_FAKE_QUICKTIME_DIR L"\\QuickTime.qts");
  ASSERT_TRUE(library);
  FakeQuickTimeState* fake = FakeQuickTimeOf(library);
  ASSERT_TRUE(fake);
  *fake = FakeQuickTimeState();
  const std::wstring movie = WriteTempFile(L"engine clip.mov", QuickTimeBytes());

  Open(movie);
  ASSERT_TRUE(WaitRunning()) << CStringA(window_->GetStatusLine()).GetString();
  EXPECT_TRUE(Called(*fake, "NewMovieFromFile"));
  EXPECT_TRUE(Called(*fake, "StartMovie"));
  EXPECT_FALSE(window_->IsAudioOnly());
  EXPECT_TRUE(window_->VideoView().IsWindowVisible());
  EXPECT_EQ(window_->GetDuration(), 10 * 10000000LL);

  // The fake paints its frames into the movie window, which lies over the whole video view.
  ASSERT_TRUE(PumpUntil([fake] { return fake->window_frames > 3; }, 10000));
  COLORREF shown = 0;
  EXPECT_TRUE(PumpUntil(
      [&] { return (shown = ScreenColourAtCentreOf(window_->VideoView().m_hWnd)) == kFakeQuickTimeFrameColour; },
      10000))
      << std::hex << shown;

  window_->SeekToTime(5 * 10000000LL, false);
  EXPECT_TRUE(Called(*fake, "SetMovieTimeValue 3000"));
  window_->SendMessage(WM_COMMAND, kCmdPause);
  EXPECT_EQ(window_->QueryGraphState(), State_Paused);
  window_->SendMessage(WM_COMMAND, kCmdPlay);
  EXPECT_EQ(window_->QueryGraphState(), State_Running);

  // The engine's end reaches the end-of-media path: one item, no repeat, so the medium closes.
  fake->done = true;
  ASSERT_TRUE(WaitClosed());
  PumpFor(300);
  EXPECT_EQ(window_->GetStatusLine(), CString(L"[닫기]"));
  EXPECT_EQ(fake->live, 0) << "QuickTime objects left behind";
  EXPECT_FALSE(window_->VideoView().IsWindowVisible());
  ::FreeLibrary(library);
  ::DeleteFileW(movie.c_str());
}

TEST_F(EngineOpenTest, AFlashMovieIsPlayedByTheFlashControl) {
  FakeFlashInstalled installed;
  g_fake_flash.Take();
  const std::wstring movie = WriteTempFile(L"engine clip.swf", "FWS\x06");
  Open(movie);
  ASSERT_TRUE(WaitRunning()) << CStringA(window_->GetStatusLine()).GetString();
  const std::vector<std::string> calls = g_fake_flash.Take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "LoadMovie 0 " + std::string(CStringA(movie.c_str()).GetString()));
  window_->SendMessage(WM_COMMAND, kCmdClose);
  ASSERT_TRUE(WaitClosed());
  EXPECT_EQ(g_fake_flash.live_objects, 0);
  ::DeleteFileW(movie.c_str());
}

// Flash has no other player: its absence is the open's own text. A missing QuickTime or RealMedia engine
// leaves the file to the DirectShow graph, which cannot play these bytes either.
TEST_F(EngineOpenTest, WithoutTheEnginesTheOpenFailsWithItsText) {
  const struct {
    const wchar_t* name;
    std::string bytes;
    const wchar_t* text;
  } cases[] = {{L"absent.swf", "FWS\x06", L"플래시 생성 실패"},
               {L"absent.mov", QuickTimeBytes(), L"재생 실패"},
               {L"absent.rm", ".RMF\0\0\0\x12", L"재생 실패"}};
  for (const auto& c : cases) {
    const std::wstring path = WriteTempFile(c.name, c.bytes);
    Open(path);
    EXPECT_TRUE(WaitClosed()) << CStringA(c.name).GetString();
    PumpFor(200);
    EXPECT_EQ(window_->GetStatusLine(), CString(c.text)) << CStringA(c.name).GetString();
    EXPECT_EQ(window_->QueryGraphState(), -1);
    ::DeleteFileW(path.c_str());
  }
}

}  // namespace
