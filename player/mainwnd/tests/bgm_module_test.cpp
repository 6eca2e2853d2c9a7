// The background-music module driven through its dual interface and its events, with a stand-in server;
// and what the player tells when the module is missing or broken.
#include <gtest/gtest.h>

#include <app/settings/player_settings.h>
#include <skin/player_seek_dlg.h>

#include <string>
#include <vector>

#include "fake_bgm_module.h"
#include "main_window_fixture.h"

namespace {

// Tests that use this declare it first. Locals are destroyed in reverse order, so the module and
// the fake installation are gone before CoUninitialize runs.
struct ComApartment {
  ComApartment() { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ComApartment() { ::CoUninitialize(); }
};

struct Recorded {
  std::vector<CString> boxes;
  std::vector<int> states;
  // The callbacks capture this, so the Recorded must outlive the module it is given to and stay at
  // the same address. The tests declare it before the module for that reason.
  BgmModule::Host Host() {
    BgmModule::Host host;
    host.showBox = [this](const CString& text) { boxes.push_back(text); };
    host.onState = [this](int state) { states.push_back(state); };
    return host;
  }
};

// Each row breaks one step of Create: finding the module, attaching the event sink, giving the
// servers. Whatever the step, exactly one box is shown and no object stays behind.
TEST(BgmModule, MissingOrBrokenModulesAreToldAndLeaveNoObject) {
  ComApartment com;
  struct Case {
    const char* name;
    bool installed, events;
    HRESULT serverList;
    const wchar_t* box;
  };
  // The last text carries the failing HRESULT in hexadecimal: E_FAIL is 0x80004005.
  const Case cases[] = {
      {"not installed", false, true, S_OK, L"BGM 모듈설치에 이상이 있습니다.\n\r BGM모듈을 다시 설치하세요."},
      {"no events", true, false, S_OK, L"BGM Event 모듈이상!\n\r BGM모듈을 다시 설치하세요."},
      {"server list refused", true, true, E_FAIL, L"BGM 모듈 : SetLBS failed. (0x80004005)"},
  };
  for (const Case& c : cases) {
    // The installation lives for one row, so a row without it really runs with no module
    // installed. It is declared before the module and therefore outlives it.
    std::unique_ptr<FakeBgmInstalled> installed;
    if (c.installed) installed = std::make_unique<FakeBgmInstalled>();
    g_fake_bgm.offer_events = c.events;
    g_fake_bgm.server_list_result = c.serverList;
    Recorded recorded;
    BgmModule module(recorded.Host());
    EXPECT_FALSE(module.Create(L"a;b", L"c;d")) << c.name;
    EXPECT_FALSE(module.Exists()) << c.name;
    ASSERT_EQ(recorded.boxes.size(), 1u) << c.name;
    EXPECT_EQ(recorded.boxes[0], c.box) << c.name;
    // This matters most in the last row: there the sink was already attached when the server list
    // was refused, so the failed Create has to detach it again.
    EXPECT_EQ(g_fake_bgm.sink, nullptr) << c.name << ": the sink stays attached";
  }
}

TEST(BgmModule, CreateGivesTheServersAndEventsReachTheHost) {
  ComApartment com;
  FakeBgmInstalled installed;
  Recorded recorded;
  BgmModule module(recorded.Host());
  ASSERT_TRUE(module.Create(L"s1;s2", L"l1;l2"));
  // Take hands over the calls logged so far and empties the log, so the later expectations list
  // just the new calls. The order counts: the sink is attached before the servers are given.
  EXPECT_EQ(g_fake_bgm.Take(), (std::vector<std::wstring>{L"advise", L"servers s1;s2", L"log servers l1;l2"}));
  ASSERT_NE(g_fake_bgm.sink, nullptr);
  g_fake_bgm.sink->OnStateChange(2);
  EXPECT_EQ(recorded.states, std::vector<int>{2});
  // Notifications are answered by calls back into the module: 13 leads to step 1 and 5 leads to
  // step 20, in the order they arrive.
  g_fake_bgm.sink->OnNotify(13);
  g_fake_bgm.sink->OnNotify(5);
  EXPECT_EQ(g_fake_bgm.Take(), (std::vector<std::wstring>{L"step 1", L"step 20"}));
  // The code is padded to eight hexadecimal digits, so 0x12 is shown as 0x00000012.
  g_fake_bgm.sink->OnError(0x12);
  ASSERT_EQ(recorded.boxes.size(), 1u);
  EXPECT_EQ(recorded.boxes[0], L"Error code [0x00000012]");
  EXPECT_EQ(module.SetMute(true), S_OK);
  EXPECT_EQ(g_fake_bgm.Take(), std::vector<std::wstring>{L"mute 1"});
  // Released by hand rather than by the destructor, so that the log can still be checked. The 7 is
  // the connection's cookie, which has to be given back to end it.
  module.Release();
  EXPECT_EQ(g_fake_bgm.Take(), std::vector<std::wstring>{L"unadvise 7"});
}

// The first three rows fit 100 * 10^(volume / 5000): -1505 gives 50 and -5000 gives 10. That curve
// would still give about 1.6 at -9000 and 1 at -10000, but 0 is expected for both, so the quiet
// end is cut to silence.
TEST(BgmModule, VolumeFollowsTheControlBarsDecibels) {
  struct Case {
    long volume;
    int percent;
  };
  for (const Case& c : std::vector<Case>{{0, 100}, {-1505, 50}, {-5000, 10}, {-10000, 0}, {-9000, 0}})
    EXPECT_EQ(MusicVolumeFromHundredthsOfDecibel(c.volume), c.percent) << c.volume;
}

class MusicModuleWindowTest : public MainWindowFixture {};

TEST_F(MusicModuleWindowTest, PlayOpensSetsTheVolumeAndTheEqualiserAndPlays) {
  FakeBgmInstalled installed;
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  ASSERT_NE(settings, nullptr);
  settings->fbgmequse = true;
  // The settings hold tenths with the sign turned round: 25 reaches the module as -2.5 and -30 as
  // 3.
  settings->bgm30val = 25;
  settings->bgmpreampval = -30;
  ASSERT_TRUE(window_->PlayMusic(L"http://music.example/a.mp3"));
  const std::vector<std::wstring> calls = g_fake_bgm.Take();
  // Entry 7 is read below, so at least eight calls are needed. A shorter log must end the test
  // here instead of being read past its end.
  ASSERT_GE(calls.size(), 8u);
  // Entries 0 to 2 are the sink and the two server lists that Create sends, so the address comes
  // fourth.
  EXPECT_EQ(calls[3], L"open http://music.example/a.mp3");
  // rfind with start 0 tests for a prefix. The number after it depends on the window's current
  // volume and is left open.
  EXPECT_EQ(calls[4].rfind(L"volume ", 0), 0u);
  EXPECT_EQ(calls[5], L"play");
  EXPECT_EQ(calls[6], L"equaliser 1");
  EXPECT_EQ(calls[7], L"band 0 -2.5");
  EXPECT_EQ(calls.back(), L"preamp 3");
  EXPECT_EQ(window_->GetMusicState(), 3);
  // Create is refused while the module plays: the same object plays the next address.
  ASSERT_TRUE(window_->PlayMusic(L"http://music.example/b.mp3"));
  // The first call is already the open, with no new advise or server list before it. That shows
  // that the object was kept.
  EXPECT_EQ(g_fake_bgm.Take()[0], L"open http://music.example/b.mp3");
  window_->MusicModule()->Release();  // the window object outlives this test
}

// Playing starts the polls of the module's position and state (timer 10) and of its level bars (timer 11);
// stop in the music view, and the module's own end, stop and release it.
TEST_F(MusicModuleWindowTest, APlayingModuleIsPolledUntilStopOrItsEndClosesIt) {
  FakeBgmInstalled installed;
  ASSERT_TRUE(window_->PlayMusic(L"http://music.example/a.mp3"));
  // The level poll needs a spectrum to read. A band value of 256 has to come out as the level 0.5,
  // which a float holds exactly, so the wait below can compare with ==.
  g_fake_bgm.spectrum_available = 1;
  g_fake_bgm.band_value = 256;
  g_fake_bgm.sink->OnStateChange(3);
  ASSERT_TRUE(PumpUntil([this] { return window_->MusicLevels()[19] == 0.5f; }, 3000));
  if (CPlayerSeekDlg* bar = window_->ControlBar()) {
    // The position 12 and the length 200 come from the fake module, so they reach the bar only
    // through the position poll.
    ASSERT_TRUE(PumpUntil([bar] { return bar->GetPos() == 12; }, 3000));
    LONGLONG end = 0;
    bar->GetRange(nullptr, &end);
    EXPECT_EQ(end, 200);
  }
  // Changed in the fake without any event, so the window can learn of it only by polling.
  g_fake_bgm.state = 2;
  EXPECT_TRUE(PumpUntil([this] { return window_->GetMusicState() == 2; }, 3000));
  // Other events leave the state to the poll.
  g_fake_bgm.sink->OnStateChange(1);
  EXPECT_EQ(window_->GetMusicState(), 2);

  // In the music view play-pause pauses and resumes the module, and a seek moves it.
  const PlayerViewMode view = window_->GetViewMode();
  window_->SetViewMode(kPlayerViewBackgroundMusic, true);
  g_fake_bgm.Take();
  // The module is paused (2) at this point, so the first 889 resumes it to 3 and the second pauses
  // it again.
  window_->SendMessage(WM_COMMAND, 889);
  EXPECT_EQ(window_->GetMusicState(), 3);
  window_->SendMessage(WM_COMMAND, 889);
  EXPECT_EQ(window_->GetMusicState(), 2);
  EXPECT_EQ(g_fake_bgm.Take(), (std::vector<std::wstring>{L"play", L"pause"}));
  window_->SeekToTime(30, false);
  const std::vector<std::wstring> seek = g_fake_bgm.Take();
  // One seek makes one position call. The value is left open and just the prefix is checked.
  ASSERT_EQ(seek.size(), 1u);
  EXPECT_EQ(seek[0].rfind(L"position ", 0), 0u);
  window_->SendMessage(WM_COMMAND, 890);
  EXPECT_EQ(g_fake_bgm.Take(), (std::vector<std::wstring>{L"stop", L"unadvise 7"}));
  // The stop lets go of the object as well as silencing it, so the next PlayMusic has to create
  // the module afresh.
  EXPECT_EQ(window_->MusicModule(), nullptr);
  EXPECT_EQ(window_->GetMusicState(), 1);
  window_->SetViewMode(view, true);

  ASSERT_TRUE(window_->PlayMusic(L"http://music.example/b.mp3"));
  g_fake_bgm.sink->OnStateChange(3);
  g_fake_bgm.Take();
  // State 8 is the module's own end. It arrives from inside the module's sink, so the release is
  // waited for and not expected by the time this call returns.
  g_fake_bgm.sink->OnStateChange(8);
  ASSERT_TRUE(PumpUntil([this] { return window_->MusicModule() == nullptr; }, 3000));
  EXPECT_EQ(g_fake_bgm.Take(), (std::vector<std::wstring>{L"stop", L"unadvise 7"}));
  EXPECT_EQ(window_->GetMusicState(), 1);
  // The polls ended with the module.
  PumpFor(600);
  EXPECT_TRUE(g_fake_bgm.Take().empty());
}

}  // namespace
