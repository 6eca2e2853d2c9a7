/*
 * Runs CQuicktimeGraph against a fake QuickTime library and checks both sides of it: the results
 * and events the graph gives its caller, and the engine calls it makes. A registry value leads the
 * graph to the fake, Open builds the graph, and fields of fake_ set how the engine behaves next.
 * Take returns the calls logged since the previous Take, so tests call it after setup to discard
 * what they do not compare. Events drains the graph's event queue in the same way.
 */
#include <graph/engines/quicktime_graph.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_graph_fixture.h"
#include "fake_quicktime.h"

using DSObjects::CQuicktimeGraph;
using Calls = std::vector<std::string>;

namespace {

constexpr wchar_t kQuickTimeKey[] = L"SOFTWARE\\Apple Computer, Inc.\\QuickTime";

// Points QuickTime's registered folder at the fake engine, or at an empty folder.
class QuickTimeInstalled {
 public:
  // Creating the key also opens an existing one, so a second instance simply overwrites the folder
  // set by the first. The value size is in bytes and includes the terminating null.
  explicit QuickTimeInstalled(const wchar_t* folder) {
    HKEY key = nullptr;
    ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kQuickTimeKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    ::RegSetValueExW(key, L"QTSysDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                     static_cast<DWORD>((wcslen(folder) + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
  }
  // Deletes the key itself and does not restore an earlier folder. With nested instances the inner
  // one removes it for both, and the outer deletion then finds nothing, which is ignored.
  ~QuickTimeInstalled() { ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kQuickTimeKey); }
};

class QuicktimeGraphTest : public FakeEngineGraphFixture<CQuicktimeGraph, FakeQuickTimeState> {
 protected:
  static void SetUpTestSuite() { LoadFake(ORVALON_FAKE_QUICKTIME_DIR L"\\QuickTime.qts", "FakeQuickTime"); }
  // Empties the queue without waiting. Only the channel event contributes its first parameter, so
  // two channels appear as the code followed by 2.
  std::vector<long> Events() {
    std::vector<long> codes;
    long code = 0;
    LONG_PTR p1 = 0;
    while (graph_->GetEvent(&code, &p1, nullptr, 0) == S_OK) {
      codes.push_back(code);
      if (code == EC_ALT_AUDIO_CHANNELS) codes.push_back(static_cast<long>(p1));
    }
    return codes;
  }

  // As a member it is constructed before SetUp runs, so the folder is registered before any test
  // opens the graph.
  QuickTimeInstalled installed_{ORVALON_FAKE_QUICKTIME_DIR};
};

TEST_F(QuicktimeGraphTest, WithoutQuickTimeTheGraphFails) {
  QuickTimeInstalled elsewhere(L"C:\\nowhere");
  EXPECT_EQ(Open(), E_FAIL);
  EXPECT_EQ(Take(), Calls{});
  EXPECT_EQ(::GetWindow(video_, GW_CHILD), nullptr);
}

TEST_F(QuicktimeGraphTest, AQuickTimeThatDoesNotStartFailsTheGraph) {
  fake_->fail_init = true;
  EXPECT_EQ(Open(), E_FAIL);
  // A failed start is not paired with TerminateQTML; the log ends at the initialization call.
  EXPECT_EQ(Take(), Calls{"InitializeQTML 0"});
}

TEST_F(QuicktimeGraphTest, OpensAFileAtTheOriginWithItsSoundChannels) {
  ASSERT_EQ(Open(), S_OK);
  Take();
  EXPECT_EQ(graph_->RenderFile(L"Z:\\clip.mov", nullptr), S_OK);
  // The file reference 7 is closed as soon as the movie has been made from it. The box is in top,
  // left, bottom, right order, so 480 640 means a picture 640 wide and 480 high.
  EXPECT_EQ(Take(), (Calls{"SetGWorld", "FSMakeFSSpec Z:\\clip.mov", "OpenMovieFile 1", "NewMovieFromFile 7 1",
                           "CloseMovieFile 7", "SetMovieBox 0 0 480 640", "NewMovieController 9"}));
  long width = 0, height = 0;
  EXPECT_EQ(graph_->GetVideoSize(&width, &height), S_OK);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  EXPECT_EQ(Events(), (std::vector<long>{EC_ALT_AUDIO_CHANNELS, 2}));
  EXPECT_EQ(graph_->CanStep(0, nullptr), S_OK);

  // A description too short to hold the channel count is not read past its end.
  fake_->description_size = 20;
  // Opening again replaces the first movie. The live count below stays at 3, which shows that the
  // earlier movie and controller were disposed of.
  EXPECT_EQ(graph_->RenderFile(L"Z:\\clip.mov", nullptr), S_OK);
  EXPECT_EQ(Events(), std::vector<long>{});
  EXPECT_EQ(fake_->live, 3);  // the window port, the movie and its controller: every handle given back
}

TEST_F(QuicktimeGraphTest, OpensAddressesAndRefusesWhatQuickTimeCannotOpen) {
  fake_->has_sound = false;
  ASSERT_EQ(Open(), S_OK);
  Take();
  EXPECT_EQ(graph_->RenderFile(L"http://host/clip.mov", nullptr), S_OK);
  EXPECT_EQ(Take()[1], "NewMovieFromDataRef http://host/clip.mov 75726c20");
  EXPECT_EQ(Events(), std::vector<long>{});

  // A leading "://" is no scheme: a file name.
  EXPECT_EQ(graph_->RenderFile(L"://clip.mov", nullptr), S_OK);
  // The open call has moved from index 1 to index 3 because the movie that was already open is
  // closed first.
  EXPECT_EQ(Take()[3], "FSMakeFSSpec ://clip.mov");

  EXPECT_EQ(graph_->RenderFile(L"http://host/missing.mov", nullptr), E_FAIL);
  EXPECT_EQ(graph_->RenderFile(L"Z:\\missing.mov", nullptr), E_FAIL);
  EXPECT_EQ(graph_->RenderFile(std::wstring(255, L'a').c_str(), nullptr), E_FAIL);
  EXPECT_EQ(graph_->RenderFile(L"", nullptr), E_FAIL);
  // A failed open leaves no movie, not even the one opened successfully before it. Stepping is
  // then unavailable and duration and volume return E_UNEXPECTED, yet Run still succeeds.
  EXPECT_EQ(graph_->CanStep(0, nullptr), S_FALSE);
  LONGLONG t = 0;
  EXPECT_EQ(graph_->GetDuration(&t), E_UNEXPECTED);
  EXPECT_EQ(graph_->put_Volume(0), E_UNEXPECTED);
  EXPECT_EQ(graph_->Run(), S_OK);
}

TEST_F(QuicktimeGraphTest, RunsOnItsTimerAndReportsTheEnd) {
  ASSERT_EQ(Open(), S_OK);
  ASSERT_EQ(graph_->RenderFile(L"Z:\\clip.mov", nullptr), S_OK);
  Events();
  // Besides discarding old calls, this makes the loop's count start at zero: StartMovie is the
  // first call and StopMovie the second.
  Take();
  EXPECT_EQ(graph_->Run(), S_OK);
  OAFilterState state = -1;
  EXPECT_EQ(graph_->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Running);
  fake_->done = true;
  // The graph notices the end from a window timer, so messages must be dispatched for it to
  // happen. The loop gives up after 200 rounds of 5 ms, about a second, and the checks below then
  // fail.
  for (int i = 0; i < 200 && fake_->call_count < 2; ++i) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    ::Sleep(5);
  }
  EXPECT_EQ(Events(), std::vector<long>{EC_COMPLETE});
  EXPECT_EQ(Take(), (Calls{"StartMovie", "StopMovie"}));
  EXPECT_EQ(graph_->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Paused);

  EXPECT_EQ(graph_->Pause(), S_OK);
  EXPECT_EQ(graph_->Stop(), S_OK);
  // Pause accounts for the first StopMovie; Stop issues the second and also rewinds.
  EXPECT_EQ(Take(), (Calls{"StopMovie", "StopMovie", "GoToBeginningOfMovie"}));
}

TEST_F(QuicktimeGraphTest, SeeksInTheMoviesTimeScale) {
  ASSERT_EQ(Open(), S_OK);
  ASSERT_EQ(graph_->RenderFile(L"Z:\\clip.mov", nullptr), S_OK);
  Take();
  LONGLONG at = 50000000;
  EXPECT_EQ(graph_->SetPositions(&at, AM_SEEKING_RelativePositioning, nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(graph_->SetPositions(nullptr, AM_SEEKING_AbsolutePositioning, nullptr, 0), E_POINTER);
  EXPECT_EQ(graph_->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  // Positions are in 100 ns units, so 50000000 is 5 seconds, and 3000 movie units for it means 600
  // units a second. The two rejected calls above left nothing in the log.
  EXPECT_EQ(Take(), Calls{"SetMovieTimeValue 3000"});  // the controller draws it
  LONGLONG position = 0, duration = 0;
  EXPECT_EQ(graph_->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 50000000);
  EXPECT_EQ(graph_->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 100000000);
  // A zero time scale would be a division by zero in the conversion. The call has to fail and also
  // overwrite the earlier duration with 0.
  fake_->time_scale = 0;
  EXPECT_EQ(graph_->GetDuration(&duration), E_FAIL);
  EXPECT_EQ(duration, 0);

  EXPECT_EQ(graph_->SetRate(1.5), S_OK);
  double rate = 0;
  EXPECT_EQ(graph_->GetRate(&rate), S_OK);
  EXPECT_EQ(rate, 1.5);
  // The engine takes the rate as 16.16 fixed point: 1.5 * 65536 = 98304.
  EXPECT_EQ(Take(), Calls{"SetMovieRate 98304"});
}

TEST_F(QuicktimeGraphTest, StepsFramesEitherWay) {
  ASSERT_EQ(Open(), S_OK);
  ASSERT_EQ(graph_->RenderFile(L"Z:\\clip.mov", nullptr), S_OK);
  Events();
  fake_->time = 100;
  Take();
  // The unsigned count is read as signed, so this goes three frames back. Going from 100 to 40
  // makes a frame 20 units long, and two frames forward then end at 80.
  EXPECT_EQ(graph_->Step(static_cast<DWORD>(-3), nullptr), S_OK);
  EXPECT_EQ(Take(), (Calls{"SetMovieTimeValue 40", "UpdateMovie", "MoviesTask"}));
  EXPECT_EQ(graph_->Step(2, nullptr), S_OK);
  EXPECT_EQ(fake_->time, 80);
  // Past the last frame nothing moves, but the step still completes.
  fake_->time = 5990;
  Take();
  EXPECT_EQ(graph_->Step(1, nullptr), S_OK);
  EXPECT_EQ(Take(), Calls{});
  EXPECT_EQ(Events(), (std::vector<long>{EC_STEP_COMPLETE, EC_STEP_COMPLETE, EC_STEP_COMPLETE}));
  EXPECT_EQ(graph_->Step(0x7FFFFFFF, nullptr), S_OK);  // ends at the last frame at once
  EXPECT_EQ(graph_->Step(1, static_cast<IVideoFrameStep*>(graph_)), E_INVALIDARG);
  EXPECT_EQ(graph_->Step(0, nullptr), S_OK);
}

TEST_F(QuicktimeGraphTest, VolumeAndPlacement) {
  ASSERT_EQ(Open(), S_OK);
  ASSERT_EQ(graph_->RenderFile(L"Z:\\clip.mov", nullptr), S_OK);
  Take();
  EXPECT_EQ(graph_->put_Volume(-10000), S_OK);
  EXPECT_EQ(graph_->put_Volume(0), S_OK);
  long level = 1;
  EXPECT_EQ(graph_->get_Volume(&level), S_OK);
  // Level 0 was sent as 256, the engine's full volume, but reads back as -7: the two conversions
  // are not exact inverses.
  EXPECT_EQ(level, -7);
  EXPECT_EQ(graph_->SetDestinationPosition(4, 5, 300, 200), S_OK);
  // The rectangle is again top, left, bottom, right. It starts at 0 0 because the offset (4, 5) is
  // not passed to the controller.
  EXPECT_EQ(Take(), (Calls{"SetMovieVolume 0", "SetMovieVolume 256", "MCPositionController 0 0 200 300 none 3"}));
  EXPECT_EQ(DSObjects::QuickTimeLevelOfVolume(0), -10000);
  EXPECT_EQ(DSObjects::QuickTimeVolumeOfLevel(-20000), 0);
}

TEST_F(QuicktimeGraphTest, ReleaseClosesTheMovieAndLeavesQuickTime) {
  ASSERT_EQ(Open(), S_OK);
  ASSERT_EQ(graph_->RenderFile(L"Z:\\clip.mov", nullptr), S_OK);
  ASSERT_EQ(graph_->Run(), S_OK);
  Take();
  graph_->Release();
  // Cleared so that the released graph is not used again during teardown.
  graph_ = nullptr;
  // Teardown runs from the inside out: the controller before its movie, then the window port, and
  // the library last.
  EXPECT_EQ(Take(), (Calls{"DisposeMovieController", "DisposeMovie", "DestroyPortAssociation", "ExitMovies",
                           "TerminateQTML"}));
  EXPECT_EQ(fake_->live, 0);
  EXPECT_EQ(::GetWindow(video_, GW_CHILD), nullptr);
}

}  // namespace

#include <app/settings/player_settings.h>
#include <graph/presenters/allocator_presenters.h>

namespace {

TEST_F(QuicktimeGraphTest, WithAPresenterEveryFrameIsDrawnOffscreenAndHandedOver) {
  COrvalonPlayerAppSettings settings;
  settings.SetQuickTime = 1;
  ASSERT_EQ(OpenWith(settings), S_OK);
  CComPtr<IQTVideoSurface> surface;
  if (FAILED(graph_->QueryInterface(__uuidof(IQTVideoSurface), reinterpret_cast<void**>(&surface))))
    GTEST_SKIP() << "no DirectDraw presenter here";
  CComPtr<ISubPicAllocatorPresenter> presenter;
  EXPECT_EQ(graph_->QueryInterface(__uuidof(ISubPicAllocatorPresenter), reinterpret_cast<void**>(&presenter)), S_OK);
  Take();
  ASSERT_EQ(graph_->RenderFile(L"Z:\\clip.mov", nullptr), S_OK);
  Calls calls = Take();
  // The first four calls are left out of the comparison. No controller is created; the graph
  // installs a drawing-complete procedure and gives the movie an offscreen world backed by a
  // bitmap.
  EXPECT_EQ(Calls(calls.begin() + 4, calls.end()),
            (Calls{"SetMovieBox 0 0 480 640", "SetMovieDrawingCompleteProc", "NewGWorldFromHBITMAP", "SetMovieGWorld"}));
  // Without a controller a seek draws at once.
  LONGLONG at = 0;
  EXPECT_EQ(graph_->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  EXPECT_EQ(fake_->frames_drawn, 1);
  EXPECT_EQ(graph_->SetDestinationPosition(0, 0, 10, 10), S_OK);  // the presenter places the picture
  EXPECT_EQ(Take(), (Calls{"SetMovieTimeValue 0", "UpdateMovie", "MoviesTask"}));
  // The test's own references go before the final Release, so nothing it holds outlives the graph
  // when the live count is checked.
  surface.Release();
  presenter.Release();
  graph_->Release();
  graph_ = nullptr;
  EXPECT_EQ(fake_->live, 0);
  // Wine's X11 driver faults destroying a window that held a DirectDraw presenter and child windows; the
  // window stays until the process ends.
  video_ = nullptr;
}

}  // namespace
