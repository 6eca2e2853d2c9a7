// Ownership of open requests on every path, the stuck open given up after the time-out, the stop, the
// power settings and messages that carry pointers, with graph factories that fail or block.
#include <graph/outside_decoders.h>
#include <gtest/gtest.h>
#include <mainwnd/live_requests.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "gated_graph.h"
#include "main_window_fixture.h"
#include "test_media.h"

namespace {

// Atomic because a request may be deleted on the graph thread while the window thread reads the
// count. SetUp puts it back to 0, so a count belongs to one test.
std::atomic<int> g_deleted{0};

// The window deletes a request as an OpenFileData; the overridden destructor is what makes that
// deletion count.
struct CountedFileData : OpenFileData {
  ~CountedFileData() override { ++g_deleted; }
};

// Each graph creation takes the next behaviour of the queue (the default, at first the system's graph,
// when it is empty).
class FakeGraphFactory : public IPlayerGraphFactory {
 public:
  // kFail returns without a graph. The two blocking behaviours only delay: once their wait is over
  // they go on to create the system's graph like kSystem. kGated hands out a GatedGraph that the
  // test steers.
  enum Behaviour { kSystem, kFail, kBlockUntilReleased, kBlockBriefly, kGated };
  // A manual-reset event: after one Release every present and later wait on it passes at once.
  FakeGraphFactory() : release_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~FakeGraphFactory() override {
    // Wakes a creation that still waits before the event's handle is closed.
    Release();
    ::CloseHandle(release_);
    // Freed only here, so a test can still ask a graph about its calls after the player has
    // released it.
    for (GatedGraph* g : gated_) GatedGraph::Free(g);
  }
  void Queue(Behaviour b) {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(b);
  }
  // Behaviour and options go in under one lock and are matched by order alone. A kGated put in
  // through Queue brings no options and would take those of the next QueueGated.
  void QueueGated(const GatedGraph::Options& options) {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(kGated);
    gated_options_.push_back(options);
  }
  void SetDefault(Behaviour b) { default_ = b; }
  void Release() { ::SetEvent(release_); }
  // The last gated graph made; the factory keeps it until its own end.
  GatedGraph* LastGated() {
    std::lock_guard<std::mutex> hold(lock_);
    return gated_.empty() ? nullptr : gated_.back();
  }

  HRESULT CreateGraph(const OpenMediaData& request, HWND video, IGraphBuilder** graph) override {
    // The default is read outside the lock, which is why default_ is atomic; a queued behaviour
    // replaces it for this one creation.
    Behaviour b = default_;
    GatedGraph::Options gated;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!queue_.empty()) {
        b = queue_.front();
        queue_.pop_front();
      }
      if (b == kGated && !gated_options_.empty()) {
        gated = gated_options_.front();
        gated_options_.pop_front();
      }
    }
    // Lets a test tell whether the creation ran on the window's thread or on a graph thread. Each
    // creation overwrites it, so a test that needs an earlier value has to copy it first.
    last_thread = ::GetCurrentThreadId();
    {
      std::lock_guard<std::mutex> hold(lock_);
      // The paths are copied while the request is at hand, since the request may be deleted before
      // the test asks for them.
      last_subs.clear();
      for (POSITION p = request.subs.GetHeadPosition(); p;) last_subs.push_back(request.subs.GetNext(p));
    }
    // Counted before the behaviour acts, so failed and blocked creations count too.
    ++calls;
    if (b == kFail) return E_FAIL;
    if (b == kGated) {
      GatedGraph* made = GatedGraph::Create(gated);
      if (!made) return E_FAIL;
      std::lock_guard<std::mutex> hold(lock_);
      // The factory keeps the pointer next to the one it hands out, for LastGated and for freeing
      // at its end.
      gated_.push_back(made);
      *graph = made;
      return S_OK;
    }
    if (b == kBlockUntilReleased) {
      // Set before the wait, so a test that sees it knows the open is inside the creation. Nothing
      // here clears it again; a test with several opens has to.
      blocked = true;
      ::WaitForSingleObject(release_, 60000);
    }
    if (b == kBlockBriefly) {
      blocked = true;
      ::Sleep(400);
    }
    HRESULT hr = DefaultGraphFactory()->CreateGraph(request, video, graph);
    if (SUCCEEDED(hr)) {
      std::lock_guard<std::mutex> hold(lock_);
      // Only the newest graph is kept, with a reference of its own, so that a test can query it
      // after the window has let it go.
      if (last_graph) last_graph->Release();
      last_graph = *graph;
      last_graph->AddRef();
    }
    return hr;
  }
  std::vector<CString> LastSubtitles() {
    std::lock_guard<std::mutex> hold(lock_);
    return last_subs;
  }
  // The factory's reference passes to the caller, who must release it. A second call gives null
  // until another system graph is made.
  IGraphBuilder* TakeLastGraph() {
    std::lock_guard<std::mutex> hold(lock_);
    IGraphBuilder* g = last_graph;
    last_graph = nullptr;
    return g;
  }

  std::atomic<DWORD> last_thread{0};
  std::atomic<int> calls{0};
  std::atomic<bool> blocked{false};

 private:
  HANDLE release_;
  std::mutex lock_;
  std::deque<Behaviour> queue_;
  std::deque<GatedGraph::Options> gated_options_;
  std::vector<GatedGraph*> gated_;
  std::atomic<Behaviour> default_{kSystem};
  // An owned reference, or null. TearDown takes it out and releases it if the test has not done
  // so.
  IGraphBuilder* last_graph = nullptr;
  std::vector<CString> last_subs;
};

// The abort loop without waiting: every sleep passes at once.
class InstantClock : public CloseClock {
 public:
  // The asked time is ignored, so a time-out made of many sleeps is over quickly. The one real
  // millisecond still lets the other threads run.
  void Sleep(DWORD) override { ::Sleep(1); }
};

class RequestsTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    g_deleted = 0;
    window_->SetGraphFactory(&factory_);
    AviSpec spec;
    spec.seconds = 4.0;
    media_ = WriteTempFile(L"requests.avi", MakeAvi(spec));
  }
  void TearDown() override {
    // A creation that is still blocked has to return before the base class takes the window down;
    // otherwise it would sit in its wait for up to 60 s.
    factory_.Release();
    if (IGraphBuilder* g = factory_.TakeLastGraph()) g->Release();
    MainWindowFixture::TearDown();
  }
  // The raw pointer is owned by whoever RequestOpen hands it to; the test must not delete it. An
  // empty path leaves the file list empty, which is the "no file" case.
  CountedFileData* Request(const std::wstring& path) {
    auto* r = new CountedFileData;
    if (!path.empty()) r->fns.AddTail(path.c_str());
    return r;
  }
  // An open has come to its end either way: failed or closed, or loaded and running. Loaded alone
  // is not enough, as the graph may not run yet.
  bool Settled() {
    return window_->GetLoadState() == kMediaClosed ||
           (window_->GetLoadState() == kMediaLoaded && window_->QueryGraphState() == State_Running);
  }

  FakeGraphFactory factory_;
  std::wstring media_;
};

// The search runs when the request is made; a subtitle opened as a medium plays the video of its name.
TEST_F(RequestsTest, AnOpenCarriesTheSubtitleBesideTheMedia) {
  CurrentAppSettings()->formats.LoadSave(false);
  AviSpec spec;
  const CString video = WriteTempFile(L"자막 영상.avi", MakeAvi(spec)).c_str();
  const CString subtitle = WriteTempFile(L"자막 영상.SMI", "<SAMI></SAMI>").c_str();
  // In the last case the subtitle itself is opened: the graph must still run, and the request must
  // carry that subtitle just as if the video had been opened.
  const struct {
    bool use_sub;
    CString opened;
    std::vector<CString> subs;
  } cases[] = {{true, video, {subtitle}}, {false, video, {}}, {true, subtitle, {subtitle}}};
  for (const auto& c : cases) {
    CurrentAppSettings()->UseSub = c.use_sub;
    window_->RequestOpen(Request(std::wstring(c.opened.GetString())));
    ASSERT_TRUE(PumpUntil([this] { return window_->QueryGraphState() == State_Running; }, 15000))
        << c.use_sub << " " << CStringA(window_->GetStatusLine()).GetString();
    EXPECT_EQ(factory_.LastSubtitles(), c.subs) << c.use_sub;
    // SendMessage returns once the window has handled the close, so the next case does not mistake
    // this medium's running state for its own.
    window_->SendMessage(WM_COMMAND, kCmdClose);
  }
  ::DeleteFileW(subtitle);
  ::DeleteFileW(video);
}

TEST_F(RequestsTest, EachRequestIsDeletedOnceOnEveryPath) {
  const struct {
    const char* name;
    bool use_thread;
    FakeGraphFactory::Behaviour behaviour;
    bool with_file;
    bool close_during_open;
    const wchar_t* status;  // null: it plays
  } cases[] = {
      {"success on the graph thread", true, FakeGraphFactory::kSystem, true, false, nullptr},
      {"graph creation fails", true, FakeGraphFactory::kFail, true, false, L"필터 그래프 생성 실패"},
      {"graph creation fails, window thread", false, FakeGraphFactory::kFail, true, false, L"필터 그래프 생성 실패"},
      {"no file", true, FakeGraphFactory::kSystem, false, false, L"파일을 찾을수 없습니다"},
      {"close during the open", true, FakeGraphFactory::kBlockBriefly, true, true, L"Aborted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_deleted = 0;
    factory_.blocked = false;
    app_.m_settings.UseThread = c.use_thread;
    // Without a file nothing is queued: a behaviour that no creation takes would stay at the front
    // and be used by the next case.
    if (c.with_file) factory_.Queue(c.behaviour);
    const int calls_before = factory_.calls;
    window_->RequestOpen(Request(c.with_file ? media_ : L""));
    if (c.close_during_open) {
      // The close must come while the open is inside the creation, which lasts 400 ms from here;
      // an earlier close would test another path.
      ASSERT_TRUE(PumpUntil([this] { return factory_.blocked.load(); }, 5000));
      window_->RequestClose(false);
    }
    ASSERT_TRUE(PumpUntil([this] { return Settled(); }, 15000));
    // Time for a wrong second deletion to show: the count must be 1 and stay there, where 0 would
    // mean a request that nobody freed.
    PumpFor(300);
    EXPECT_EQ(g_deleted.load(), 1);
    if (c.status) {
      EXPECT_EQ(window_->GetStatusLine(), CString(c.status));
      EXPECT_EQ(window_->GetLoadState(), kMediaClosed);
    } else {
      EXPECT_EQ(window_->QueryGraphState(), State_Running);
    }
    // The thread is compared only when a graph was asked for; otherwise last_thread still belongs
    // to an earlier case. With UseThread off both ids must be equal.
    if (factory_.calls != calls_before) { EXPECT_EQ(factory_.last_thread != ::GetCurrentThreadId(), c.use_thread); }
    // Closing a medium that plays, or one closed already, must not delete the request again.
    window_->RequestClose(false);
    EXPECT_EQ(g_deleted.load(), 1);
  }
}

TEST_F(RequestsTest, AStuckOpenIsLeftToItsThreadAndTheNextOpenPlays) {
  InstantClock clock;
  window_->SetCloseClock(&clock);
  factory_.Queue(FakeGraphFactory::kBlockUntilReleased);
  window_->RequestOpen(Request(media_));
  ASSERT_TRUE(PumpUntil([this] { return factory_.blocked.load(); }, 5000));
  // Kept now, because the second open overwrites last_thread.
  const DWORD stuck_thread = factory_.last_thread;

  // Taken as a starting value; the check below is on the increase by one.
  const int abandoned = window_->AbandonedOpenCount();
  const DWORD before = ::GetTickCount();
  window_->RequestClose(false);
  // Real time is measured, so a close that waited through its time-out with true sleeps would be
  // noticed here.
  EXPECT_LT(::GetTickCount() - before, 4000u) << "the injected clock was not used";
  EXPECT_EQ(window_->AbandonedOpenCount(), abandoned + 1);
  EXPECT_EQ(window_->GetLoadState(), kMediaClosed);
  // The window has a graph thread for the next open, while the stuck one is counted as retired
  // until its open returns.
  EXPECT_TRUE(window_->HasGraphThread());
  EXPECT_EQ(window_->RetiredGraphThreadCount(), 1);
  EXPECT_EQ(g_deleted.load(), 0) << "the stuck open still owns its request";

  window_->RequestOpen(Request(media_));
  // The queue is empty again, so this creation takes the default and gets the system's graph at
  // once.
  ASSERT_TRUE(PumpUntil([this] { return window_->QueryGraphState() == State_Running; }, 15000));
  EXPECT_NE(factory_.last_thread.load(), stuck_thread);
  // This one deletion is the second request's. The stuck open still holds the first, which brings
  // the count to 2 after the release below.
  EXPECT_EQ(g_deleted.load(), 1);

  // The stuck open returns at last: it finds its graph given up and deletes its own request.
  factory_.Release();
  EXPECT_TRUE(PumpUntil([] { return g_deleted.load() == 2; }, 10000));
  PumpFor(300);
  EXPECT_EQ(window_->QueryGraphState(), State_Running) << "the late open touched the playing medium";
  // Its thread ends with that open; the window then deletes the thread's object.
  EXPECT_TRUE(PumpUntil([this] { return window_->RetiredGraphThreadCount() == 0; }, 10000));
}

TEST_F(RequestsTest, StopStopsTheGraphBeforeReleasingIt) {
  window_->RequestOpen(Request(media_));
  ASSERT_TRUE(PumpUntil([this] { return window_->QueryGraphState() == State_Running; }, 15000));
  // This reference keeps the graph alive past the stop, so that its state can be read after the
  // window has released it.
  IGraphBuilder* graph = factory_.TakeLastGraph();
  ASSERT_NE(graph, nullptr);
  window_->SendMessage(WM_COMMAND, kCmdStop);
  IMediaControl* control = nullptr;
  ASSERT_TRUE(SUCCEEDED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control))));
  // A value that is no filter state. State_Stopped is 0, so starting from 0 would let a failed
  // GetState pass the check.
  OAFilterState state = -1;
  control->GetState(1000, &state);
  EXPECT_EQ(state, State_Stopped);
  control->Release();
  graph->Release();
}

TEST_F(RequestsTest, TheScreenSaverIsRestoredExactlyAsThisOpenFoundIt) {
  // This is a setting of the whole system, so its value is kept here and put back as the last
  // step.
  BOOL was_active = FALSE;
  ::SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &was_active, 0);
  app_.m_settings.ScreenSaveLock = true;
  auto saver = [] {
    BOOL on = FALSE;
    ::SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &on, 0);
    return on != FALSE;
  };
  // Both starting values are needed: a close that simply turned the saver on would pass with TRUE
  // and fail with FALSE.
  for (BOOL initially : {TRUE, FALSE}) {
    SCOPED_TRACE(initially);
    ::SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, initially, nullptr, 0);
    window_->RequestOpen(Request(media_));
    ASSERT_TRUE(PumpUntil([this] { return window_->QueryGraphState() == State_Running; }, 15000));
    EXPECT_FALSE(saver());
    window_->RequestClose(false);
    EXPECT_EQ(saver(), initially != FALSE);
  }
  // A failed open leaves it alone.
  ::SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, 0);
  factory_.Queue(FakeGraphFactory::kFail);
  window_->RequestOpen(Request(media_));
  ASSERT_TRUE(PumpUntil([this] { return window_->GetLoadState() == kMediaClosed; }, 10000));
  EXPECT_TRUE(saver());
  ::SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, was_active, nullptr, 0);
}

TEST_F(RequestsTest, PointersFromOtherSendersAreDroppedUnread) {
  // A forged address: freeing it would corrupt the heap, reading it would crash.
  CString on_stack = L"http://example.invalid/";
  // The address was not registered as a live request, so the window must leave the string alone.
  // It lives on the stack and is compared afterwards to show that it was neither freed nor
  // changed.
  window_->SendMessage(kMainWebPage, reinterpret_cast<WPARAM>(&on_stack), reinterpret_cast<LPARAM>(&on_stack));
  EXPECT_EQ(on_stack, CString(L"http://example.invalid/"));
  auto* queued = new CString(L"http://127.0.0.1/");
  // Registering has to come before sending, as the window takes only registered pointers. From
  // then on the window owns the string.
  RegisterLiveRequest(queued);
  window_->SendMessage(kMainWebPage, reinterpret_cast<WPARAM>(queued), 0);
  // Taking a request removes it from the live ones, so a false here shows that the window has
  // already claimed it.
  EXPECT_FALSE(TakeLiveRequest(queued)) << "the window did not take the request it was given";
  // Text messages for the status line take only their own texts too.
  window_->SendMessage(kMainOpenFailed, 0, reinterpret_cast<LPARAM>(&on_stack));
  EXPECT_EQ(on_stack, CString(L"http://example.invalid/"));
}

TEST_F(RequestsTest, TheDiscSwitchActsOnOneHandOverOnly) {
  app_.m_settings.CommandLineSwitches = 0x400 | 0x4;
  CStringList sent;
  sent.AddTail(media_.c_str());
  app_.m_settings.OpenMode = 0;
  app_.m_cmdLnFiles.RemoveAll();
  app_.m_cmdLnFiles.AddTail(media_.c_str());
  app_.SendFileList(window_->m_hWnd);
  // The hand-over uses up only its own bit: 0x404 becomes 0x4.
  EXPECT_EQ(app_.m_settings.CommandLineSwitches & 0x400, 0u);
  EXPECT_EQ(app_.m_settings.CommandLineSwitches & 0x4, 0x4u) << "the after-playback bit stays";
  // The first hand-over may end closed or playing; what matters is that it is over before the
  // second one starts.
  ASSERT_TRUE(PumpUntil([this] { return Settled(); }, 15000));
  EXPECT_EQ(window_->GetPlaybackSource() == kSourceDvd, false);
  // The next hand-over plays the file itself from the playlist.
  app_.SendFileList(window_->m_hWnd);
  ASSERT_TRUE(PumpUntil([this] { return window_->QueryGraphState() == State_Running; }, 15000));
  EXPECT_EQ(window_->GetPlaybackSource(), kSourceFile);
  // Both hand-overs sent the same single path, and the list must not have grown to two items.
  EXPECT_EQ(window_->Playlist().GetCount(), 1);
  // Bit 0x4 ends the program after playback, so it must not stay set.
  app_.m_settings.CommandLineSwitches = 0;
}

// The playlist's items and whether each is marked invalid.
std::vector<bool> InvalidItems(COrvalonPlaylistDlg& list) {
  // An item can be read here only by making it current, so the loop moves the list's index and the
  // old one is put back at the end.
  const int current = list.GetCurIndex();
  std::vector<bool> invalid;
  for (int i = 0; i < list.GetCount(); ++i) {
    CPlaylistItem item;
    list.SetCurIndex(i);
    list.GetCurItem(item);
    invalid.push_back(item.m_invalid != FALSE);
  }
  list.SetCurIndex(current);
  return invalid;
}

// Every item is the same playable file, so which items fail depends only on the behaviours queued
// in the factory.
void FillPlaylist(COrvalonPlaylistDlg& list, const std::wstring& path, int count) {
  CStringList files;
  for (int i = 0; i < count; ++i) files.AddTail(path.c_str());
  list.AddPaths(files, true, true);
  list.SelectFirst();
}

// A broken item is marked and the next valid one opens, on the graph thread as on the window thread.
TEST_F(RequestsTest, BrokenItemsAreMarkedAndTheNextValidOnePlays) {
  for (const bool use_thread : {true, false}) {
    SCOPED_TRACE(use_thread ? "graph thread" : "window thread");
    app_.m_settings.UseThread = use_thread;
    COrvalonPlaylistDlg& list = window_->Playlist();
    FillPlaylist(list, media_, 5);
    // Items 0, 1 and 2 use up the three failures. The fourth creation finds the queue empty and
    // gets the default, so item 3 plays after 4 calls and item 4 is not tried.
    for (int i = 0; i < 3; ++i) factory_.Queue(FakeGraphFactory::kFail);
    const int calls_before = factory_.calls;
    window_->RequestOpen(list.CreateOpenMediaData(0));
    ASSERT_TRUE(PumpUntil([this] { return window_->QueryGraphState() == State_Running; }, 15000));
    EXPECT_EQ(factory_.calls - calls_before, 4);
    EXPECT_EQ(list.GetCurIndex(), 3);
    EXPECT_EQ(InvalidItems(list), std::vector<bool>({true, true, true, false, false}));
    window_->RequestClose(false);
  }
}

TEST_F(RequestsTest, ALongListOfBrokenFilesEndsWithoutExhaustingTheStack) {
  // On the window thread the whole chain of failures runs inside RequestOpen, which is why the
  // checks follow without pumping. Opening each next item from within the last failure would nest
  // 8000 deep.
  app_.m_settings.UseThread = false;
  factory_.SetDefault(FakeGraphFactory::kFail);
  constexpr int kItems = 8000;
  COrvalonPlaylistDlg& list = window_->Playlist();
  FillPlaylist(list, media_, kItems);
  window_->RequestOpen(list.CreateOpenMediaData(0));
  EXPECT_EQ(factory_.calls.load(), kItems);
  EXPECT_EQ(window_->GetLoadState(), kMediaClosed);
  EXPECT_EQ(InvalidItems(list), std::vector<bool>(kItems, true));
  list.AddPaths(CStringList(), true, true);
}

// The gated graph the next open makes, once its render has begun.
GatedGraph* WaitForGatedRender(FakeGraphFactory& factory, GatedGraph* previous) {
  GatedGraph* graph = nullptr;
  // The factory still returns the graph of an earlier round until the new one is made, hence the
  // comparison with `previous`. WaitRendering(0) only polls, so messages keep flowing. After a
  // time-out a new graph is returned even if its render has not begun, and null if there is none.
  PumpUntil([&] { return (graph = factory.LastGated()) != previous && graph && graph->WaitRendering(0); }, 10000);
  return graph != previous ? graph : nullptr;
}

// A close that meets a failing open on the graph thread leaves the graph to that open until it has
// returned: it never calls into the graph while that thread stops and releases it, nor after. Each round
// widens one side of the race: a stop that takes time, or an abort that is still running when the graph
// thread lets the graph go.
TEST_F(RequestsTest, ACloseNeverCallsIntoTheGraphAFailingOpenReleases) {
  const int abandoned = window_->AbandonedOpenCount();
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    GatedGraph::Options options;
    options.render_waits = true;
    // The render is held until the close is under way and then fails, so the open releases the
    // graph on its own thread at about the same time.
    options.render_result = VFW_E_CANNOT_RENDER;
    // Odd rounds make the stop take 100 ms, even rounds keep the abort running until the graph is
    // released: six rounds of each.
    if (round % 2) {
      options.stop_delay = 100;
    } else {
      options.abort_waits_for_release = true;
    }
    // Read before the request is made; read later it could already be the new graph, and the wait
    // would not recognise it.
    GatedGraph* previous = factory_.LastGated();
    factory_.QueueGated(options);
    window_->RequestOpen(Request(media_));
    GatedGraph* graph = WaitForGatedRender(factory_, previous);
    ASSERT_NE(graph, nullptr);
    window_->RequestClose(false);
    // Both are awaited because the window may report closed before the graph thread has let go.
    // The graph's counters can still be read after that, as the factory frees it only at its end.
    ASSERT_TRUE(PumpUntil([&] { return window_->GetLoadState() == kMediaClosed && graph->Released(); }, 10000));
    EXPECT_EQ(graph->LateCalls(), 0);
    EXPECT_EQ(graph->CallsDuringClose(), 0);
    // A close that gave up on the open would also make no late calls, so the count shows that it
    // really waited for the open.
    EXPECT_EQ(window_->AbandonedOpenCount(), abandoned) << "the close ran into its time-out";
  }
}

// Until the open has loaded, the opening thread may release the event interface: the window leaves the
// graph's events queued until then.
TEST_F(RequestsTest, GraphEventsWaitUntilTheOpenHasLoaded) {
  GatedGraph::Options options;
  options.render_waits = true;
  options.render_result = VFW_E_CANNOT_RENDER;
  factory_.QueueGated(options);
  window_->RequestOpen(Request(media_));
  GatedGraph* graph = WaitForGatedRender(factory_, nullptr);
  ASSERT_NE(graph, nullptr);
  {
    // These pointers go at the end of the block, before the gate opens, so the test holds no
    // interface of the graph while the failing open releases it.
    CComPtr<IMediaEventSink> sink;
    CComPtr<IMediaEvent> events;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)), S_OK);
    ASSERT_EQ(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)), S_OK);
    ASSERT_EQ(sink->Notify(EC_BUFFERING_DATA, 1, 0), S_OK);
    // Gives the window time to handle the notice of the event; it must then leave the event in the
    // queue.
    PumpFor(300);
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // With a time-out of 0 this succeeds only if the event is still queued.
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK) << "the window read the event while the open was loading";
    events->FreeEventParams(code, p1, p2);
    EXPECT_EQ(code, EC_BUFFERING_DATA);
  }
  // Now the render returns its failure, and the open ends in the closed state.
  graph->OpenGate();
  EXPECT_TRUE(PumpUntil([this] { return window_->GetLoadState() == kMediaClosed; }, 10000));
}

// Stands in for the platform: it notes each call with its arguments in order and performs none, so
// the test can run every action.
class RecordingPower : public IPowerControl {
 public:
  BOOL EnableShutdownPrivilege() override {
    calls.push_back("privilege");
    return FALSE;  // refused: the action goes on
  }
  BOOL SetSystemPowerState(BOOL suspend, BOOL force) override {
    calls.push_back("power suspend " + std::to_string(suspend) + " force " + std::to_string(force));
    return TRUE;
  }
  BOOL ExitWindowsEx(UINT flags, DWORD) override {
    // The longest text is "exit 0x" with eight hex digits, 16 characters with the closing null, so
    // 32 are enough.
    char text[32];
    snprintf(text, sizeof(text), "exit 0x%X", flags);
    calls.push_back(text);
    return TRUE;
  }
  std::vector<std::string> calls;
};

// At the end of playback the scheduled action makes its platform call with its flags, then the program
// ends; only the first set bit acts, and exit-only makes no call.
TEST_F(RequestsTest, TheActionAfterPlaybackCallsThePlatformThenEndsTheProgram) {
  RecordingPower power;
  window_->SetPowerControl(&power);
  // The expected texts must match what RecordingPower writes to the letter. In the case with three
  // bits 0x20 wins over 0x40 and also over 0x4, so the order of choice is not that of the bit
  // values.
  const struct {
    UINT bits;
    std::vector<std::string> calls;
    bool exits;
  } cases[] = {
      {0x8, {"privilege", "power suspend 1 force 1"}, true},
      {0x10, {"privilege", "power suspend 0 force 1"}, true},
      {0x20, {"privilege", "exit 0x19"}, true},  // shutdown | power off | force if hung
      {0x40, {"privilege", "exit 0x10"}, true},  // log off | force if hung
      {0x4, {}, true},
      {0x40 | 0x20 | 0x4, {"privilege", "exit 0x19"}, true},
      {0, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    // A case that ends the program destroys the window, so the next one needs a new window, and a
    // notice handler that shows nothing.
    if (!window_->m_hWnd) {
      ASSERT_NE(CPlayerMainDlg::GetInstance()->CreatePlayerMainWindow(kPlayerViewVideo), nullptr);
      SetUserNoticeHandler([](const wchar_t*) {});
    }
    power.calls.clear();
    app_.m_settings.CommandLineSwitches = c.bits;
    GatedGraph* previous = factory_.LastGated();
    // The next open must reach the loaded state without real media; the end of playback is then
    // sent by hand below.
    factory_.QueueGated(GatedGraph::Options());  // opens with nothing to play
    window_->RequestOpen(Request(media_));
    ASSERT_TRUE(PumpUntil([this] { return window_->GetLoadState() == kMediaLoaded; }, 15000));
    GatedGraph* graph = factory_.LastGated();
    ASSERT_NE(graph, previous);
    {
      CComPtr<IMediaEventSink> sink;
      CComPtr<IMediaEvent> events;
      ASSERT_EQ(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)), S_OK);
      ASSERT_EQ(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)), S_OK);
      // By default the graph manager holds EC_COMPLETE back until its streams have ended and
      // handles it itself. Cancelling that passes the event straight on to the window.
      events->CancelDefaultHandling(EC_COMPLETE);
      sink->Notify(EC_COMPLETE, S_OK, 0);
    }
    ASSERT_TRUE(PumpUntil([this] { return window_->GetLoadState() == kMediaClosed; }, 10000));
    // The close may show before the action and the end of the window, so a little more pumping
    // lets them happen, or lets a wrong one show in the case without bits.
    PumpFor(100);
    EXPECT_EQ(power.calls, c.calls);
    EXPECT_EQ(window_->m_hWnd == nullptr, c.exits);
  }
  app_.m_settings.CommandLineSwitches = 0;
  // The window must drop the pointer before `power`, a local of this test, goes out of scope.
  window_->SetPowerControl(nullptr);
}

}  // namespace
