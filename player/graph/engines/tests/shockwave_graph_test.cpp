/*
 * Runs the Flash graph against a fake control that logs the calls it gets, so tests compare exact
 * call sequences. A FakeFlashInstalled on the stack makes the control available and has to exist
 * before Open. The shared g_fake_flash holds the log and the switches for playing, loading and
 * failing; Take returns the log and empties it, so each comparison covers only the calls since the
 * last one. The volume test needs neither graph nor control.
 */
#include <graph/engines/shockwave_graph.h>

#include <gtest/gtest.h>

#include "engine_graph_fixture.h"
#include "fake_flash_control.h"

using DSObjects::CShockwaveGraph;
using Calls = std::vector<std::string>;

namespace {

class ShockwaveGraphTest : public EngineGraphFixture<CShockwaveGraph> {
 protected:
  void SetUp() override {
    ::CoInitialize(nullptr);
    // COM is started before the base fixture sets up the graph and shut down after the base has
    // torn it down, so the graph's COM objects live entirely in between.
    EngineGraphFixture::SetUp();
  }
  void TearDown() override {
    EngineGraphFixture::TearDown();
    ::CoUninitialize();
  }
  OAFilterState State() {
    // Starts at a value that is no filter state, so a GetState that writes nothing is noticed.
    OAFilterState state = -1;
    EXPECT_EQ(graph_->GetState(0, &state), S_OK);
    return state;
  }
};

TEST_F(ShockwaveGraphTest, WithoutTheControlTheGraphFailsAndLeavesNothingBehind) {
  EXPECT_EQ(Open(), E_FAIL);
  // The graph is released here instead of in TearDown, because the window check below must see
  // what is left after it is gone.
  graph_->Release();
  graph_ = nullptr;
  EXPECT_EQ(::GetWindow(video_, GW_CHILD), nullptr);
}

TEST_F(ShockwaveGraphTest, DrivesTheControlThroughPlayPauseAndStop) {
  FakeFlashInstalled installed;
  ASSERT_EQ(Open(), S_OK);
  EXPECT_EQ(graph_->QueryEngineType(), GraphEngineFlash);
  ASSERT_TRUE(g_fake_flash.window);
  EXPECT_EQ(graph_->RenderFile(L"Z:\\movie.swf", nullptr), S_OK);
  EXPECT_EQ(g_fake_flash.Take(), (Calls{"LoadMovie 0 Z:\\movie.swf"}));

  EXPECT_EQ(graph_->Run(), S_OK);
  EXPECT_EQ(graph_->Run(), S_OK);
  // Two Run calls give one Play: a repeated command does not reach the control again. The same
  // holds for Pause, which the control sees as Stop.
  EXPECT_EQ(g_fake_flash.Take(), (Calls{"Play"}));
  EXPECT_EQ(graph_->Pause(), S_OK);
  EXPECT_EQ(graph_->Pause(), S_OK);
  EXPECT_EQ(g_fake_flash.Take(), (Calls{"Stop"}));
  EXPECT_EQ(State(), State_Paused);
  // Throws away whatever State made the control log, so that the next comparison starts from an
  // empty log.
  g_fake_flash.Take();
  // No rewind between Stop and Run.
  EXPECT_EQ(graph_->Stop(), S_OK);
  EXPECT_EQ(graph_->Run(), S_OK);
  EXPECT_EQ(g_fake_flash.Take(), (Calls{"Stop", "Play"}));
  EXPECT_TRUE(::IsWindowEnabled(::GetWindow(video_, GW_CHILD)));
}

TEST_F(ShockwaveGraphTest, StateFollowsAMovieThatStartsOrEndsByItself) {
  FakeFlashInstalled installed;
  ASSERT_EQ(Open(), S_OK);
  // The control's own playing flag decides between running and stopped, without any Run or Stop on
  // the graph. After Pause the graph reports paused even though the control plays.
  g_fake_flash.playing = true;
  EXPECT_EQ(State(), State_Running);
  g_fake_flash.playing = false;
  EXPECT_EQ(State(), State_Stopped);
  EXPECT_EQ(graph_->Pause(), S_OK);
  g_fake_flash.playing = true;
  EXPECT_EQ(State(), State_Paused);
  EXPECT_EQ(graph_->GetState(0, nullptr), E_POINTER);
}

TEST_F(ShockwaveGraphTest, SeeksAndCountsInFrames) {
  FakeFlashInstalled installed;
  ASSERT_EQ(Open(), S_OK);
  EXPECT_EQ(graph_->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), E_INVALIDARG);
  EXPECT_EQ(graph_->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  GUID format = GUID_NULL;
  EXPECT_EQ(graph_->QueryPreferredFormat(&format), S_OK);
  EXPECT_EQ(format, TIME_FORMAT_FRAME);

  LONGLONG at = 120;
  EXPECT_EQ(graph_->SetPositions(&at, AM_SEEKING_RelativePositioning, nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(graph_->SetPositions(&at, AM_SEEKING_IncrementalPositioning, nullptr, 0), E_INVALIDARG);
  // Both unsupported positioning modes are refused before anything is sent to the control.
  EXPECT_EQ(g_fake_flash.Take(), Calls{});
  // A paused movie that plays on after the move is stopped again.
  EXPECT_EQ(graph_->Pause(), S_OK);
  g_fake_flash.playing = true;
  g_fake_flash.Take();
  EXPECT_EQ(graph_->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  // The order matters: the frame is set first, then the control is asked whether it plays, and
  // only a yes leads to Stop.
  EXPECT_EQ(g_fake_flash.Take(), (Calls{"FrameNum=120", "IsPlaying", "Stop", "Quality=1"}));

  LONGLONG duration = -1, position = -1;
  EXPECT_EQ(graph_->GetDuration(&duration), S_OK);
  EXPECT_EQ(graph_->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(duration, 240);
  EXPECT_EQ(position, 120);
  // Still loading: nothing to count yet.
  g_fake_flash.ready_state = 3;
  g_fake_flash.Take();
  EXPECT_EQ(graph_->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 0);
  // The ready state is asked first, and while the movie loads the frame count is not requested;
  // the caller gets success with a duration of 0.
  EXPECT_EQ(g_fake_flash.Take(), Calls{"ReadyState"});
  EXPECT_EQ(graph_->GetDuration(nullptr), E_POINTER);

  LONGLONG total = 0, current = 0;
  EXPECT_EQ(graph_->QueryProgress(&total, &current), S_OK);
  EXPECT_EQ(total, 100);
  EXPECT_EQ(current, 55);
}

TEST_F(ShockwaveGraphTest, AFailingControlCallFailsTheOperationAndKeepsTheState) {
  FakeFlashInstalled installed;
  ASSERT_EQ(Open(), S_OK);
  g_fake_flash.fail = true;
  EXPECT_EQ(graph_->RenderFile(L"movie.swf", nullptr), E_FAIL);
  EXPECT_EQ(graph_->Run(), E_FAIL);
  LONGLONG value = 0;
  EXPECT_EQ(graph_->GetDuration(&value), E_FAIL);
  LONGLONG at = 5;
  EXPECT_EQ(graph_->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0), E_FAIL);
  OAFilterState state = -1;
  // GetState depends on the control too, so it fails along with the other calls and reads stopped
  // once the control answers again.
  EXPECT_EQ(graph_->GetState(0, &state), E_FAIL);
  g_fake_flash.fail = false;
  EXPECT_EQ(State(), State_Stopped);
}

TEST_F(ShockwaveGraphTest, VideoSizeIsTheVideoWindowsOrTheDefaultWithAnAudioEvent) {
  FakeFlashInstalled installed;
  ASSERT_EQ(Open(), S_OK);
  long width = 0, height = 0;
  EXPECT_EQ(graph_->GetVideoSize(&width, &height), S_OK);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  // A video window with a real size gives that size and queues no event.
  EXPECT_EQ(graph_->GetEvent(nullptr, nullptr, nullptr, 0), E_FAIL);

  ::MoveWindow(video_, 0, 0, 0, 0, FALSE);
  // Asked twice, because with an empty window each GetVideoSize queues its own event and the loop
  // takes exactly one per round.
  for (int asked = 0; asked < 2; ++asked) {
    EXPECT_EQ(graph_->GetVideoSize(&width, &height), S_OK);
    EXPECT_EQ(width, 384);
    EXPECT_EQ(height, 288);
    long code = 0;
    LONG_PTR p1 = 0;
    ASSERT_EQ(graph_->GetEvent(&code, &p1, nullptr, 0), S_OK);
    EXPECT_EQ(code, EC_ALT_AUDIO_CHANNELS);
    EXPECT_EQ(p1, 2);
  }
  EXPECT_EQ(graph_->GetVideoSize(nullptr, &height), E_POINTER);
}

TEST_F(ShockwaveGraphTest, PlacesAndShowsTheControl) {
  FakeFlashInstalled installed;
  ASSERT_EQ(Open(), S_OK);
  EXPECT_EQ(graph_->SetWindowPosition(10, 20, 300, 200), S_OK);
  EXPECT_EQ(graph_->SetDestinationPosition(5, 5, 100, 80), S_OK);
  // The windows are nested: the video window holds the outer one, that holds the host, and the
  // host holds the control.
  HWND outer = ::GetWindow(video_, GW_CHILD);
  HWND host = ::GetParent(g_fake_flash.window);
  ASSERT_EQ(::GetParent(host), outer);
  RECT r;
  ::GetWindowRect(host, &r);
  ::MapWindowPoints(nullptr, outer, reinterpret_cast<POINT*>(&r), 2);
  // Destination coordinates are relative to the outer window, so the host's screen rectangle is
  // mapped back first; left 5 plus width 100 gives 105.
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.right, 105);
  long visible = 0;
  EXPECT_EQ(graph_->get_Visible(&visible), S_OK);
  EXPECT_EQ(visible, OATRUE);
  EXPECT_EQ(graph_->put_Visible(1), S_OK);  // only OATRUE shows
  EXPECT_EQ(graph_->get_Visible(&visible), S_OK);
  EXPECT_EQ(visible, OAFALSE);
  EXPECT_EQ(graph_->put_Visible(OATRUE), S_OK);
  EXPECT_EQ(graph_->get_Visible(&visible), S_OK);
  EXPECT_EQ(visible, OATRUE);
}

TEST_F(ShockwaveGraphTest, ReleaseStopsTheMovieAndFreesTheControl) {
  FakeFlashInstalled installed;
  ASSERT_EQ(Open(), S_OK);
  EXPECT_EQ(graph_->Run(), S_OK);
  g_fake_flash.Take();
  EXPECT_EQ(g_fake_flash.live_objects, 1);
  graph_->Release();
  graph_ = nullptr;
  // Releasing a running graph logs Stop twice, and the test pins that exact sequence.
  EXPECT_EQ(g_fake_flash.Take(), (Calls{"Stop", "Stop"}));
  EXPECT_EQ(g_fake_flash.live_objects, 0);
  EXPECT_EQ(g_fake_flash.window, nullptr);
  EXPECT_EQ(::GetWindow(video_, GW_CHILD), nullptr);
}

TEST(FlashVolume, LevelsInHundredthsOfADecibelMapToTheWaveDevice) {
  struct Case {
    long level;
    DWORD device;
  } cases[] = {{0, 0xFFFFFFFF}, {-10000, 0}, {-5000, 0x19991999}, {500, 0xFFFFFFFF}, {-20000, 0}};
  for (const Case& c : cases) EXPECT_EQ(DSObjects::FlashWaveVolumeOfLevel(c.level), c.device) << c.level;
  // Reading back is not the exact inverse. The results fit whole percents rounded down: 0x1999
  // counts as 9 percent, and 5000 times log10 of 0.09 is about -5228.
  EXPECT_EQ(DSObjects::FlashLevelOfWaveVolume(0xFFFFFFFF), -21);
  EXPECT_EQ(DSObjects::FlashLevelOfWaveVolume(0), -10000);
  EXPECT_EQ(DSObjects::FlashLevelOfWaveVolume(0x00000100), -10000);  // below one percent
  EXPECT_EQ(DSObjects::FlashLevelOfWaveVolume(0x19991999), -5228);
}

}  // namespace
