// The main window's transport commands and graph events on a generated file: the commands as a table of
// state before and after, the commands refused with nothing loaded, and graph events sent into the
// playing graph with their effects.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "main_window_fixture.h"
#include "test_media.h"

namespace {

constexpr LONGLONG kSecond = 10000000;

std::string Hex(const CString& text) {
  std::string out;
  char buf[8];
  for (int i = 0; i < text.GetLength(); ++i) {
    snprintf(buf, sizeof(buf), "%04X ", static_cast<unsigned>(text[i]));
    out += buf;
  }
  return out;
}

// The player's graphs, with the last one kept so that the test can reach into it.
class KeptGraphFactory : public IPlayerGraphFactory {
 public:
  ~KeptGraphFactory() override {
    if (last_) last_->Release();
  }
  HRESULT CreateGraph(const OpenMediaData& request, HWND video, IGraphBuilder** graph) override {
    const HRESULT hr = DefaultGraphFactory()->CreateGraph(request, video, graph);
    if (SUCCEEDED(hr)) {
      if (last_) last_->Release();
      last_ = *graph;
      last_->AddRef();
    }
    return hr;
  }
  template <typename T>
  CComPtr<T> Get() {
    CComPtr<T> p;
    if (last_) last_->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&p));
    return p;
  }

 private:
  IGraphBuilder* last_ = nullptr;
};

class TransportWindowTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    COrvalonPlayerAppSettings* s = CurrentAppSettings();
    s->SetDShow = 4;
    s->UseThread = false;
    s->SkipS = 3000;
    s->SkipM = 4500;
    s->RepeatStatus = 0;
    s->RandomStatus = false;
    window_->SetGraphFactory(&factory_);
    AviSpec spec;
    spec.seconds = 12.0;
    media_ = WriteTempFile(L"transport.avi", MakeAvi(spec));
  }
  void TearDown() override {
    COrvalonPlayerAppSettings* s = CurrentAppSettings();
    s->RepeatStatus = 0;
    s->RandomStatus = false;
    MainWindowFixture::TearDown();
  }
  // Opens the items of the playlist's current one and waits until it plays.
  bool OpenAndRun(int items = 1) {
    CStringList files;
    for (int i = 0; i < items; ++i) files.AddTail(media_.c_str());
    window_->Playlist().AddPaths(files, true);
    window_->Playlist().SelectFirst();
    window_->RequestOpen(window_->Playlist().CreateOpenMediaData(0));
    return PumpUntil([this] { return window_->QueryGraphState() == State_Running; }, 60000);
  }
  bool Paused() {
    window_->SendMessage(WM_COMMAND, kCmdPause);
    return PumpUntil([this] { return window_->QueryGraphState() == State_Paused; }, 20000);
  }
  void Command(UINT id) {
    window_->SendMessage(WM_COMMAND, id);
    PumpFor(150);  // the position timer moves the seek bar meanwhile
  }
  void Notify(long code, LONG_PTR p1, LONG_PTR p2) {
    CComPtr<IMediaEventSink> sink = factory_.Get<IMediaEventSink>();
    ASSERT_TRUE(sink);
    sink->Notify(code, p1, p2);
    PumpFor(300);
  }
  double Seconds() { return static_cast<double>(window_->GetPosition()) / kSecond; }

  KeptGraphFactory factory_;
  std::wstring media_;
};

TEST_F(TransportWindowTest, CommandsChangePositionRepeatAndPoints) {
  ASSERT_TRUE(OpenAndRun());
  ASSERT_TRUE(Paused());
  const struct {
    double seekTo;  // seconds, -1 for where the row before left it
    UINT id;
    double position;  // seconds after, -1 for not checked
    bool abOn;
    double abStart, abEnd;
    int repeat;
    bool shuffle;
    const wchar_t* text;
  } rows[] = {
      {2, 35438, 5, false, 0, 0, 0, false, L"[3초 앞으로 이동]"},
      {-1, 35437, 2, false, 0, 0, 0, false, L"[3초 뒤로 이동]"},
      {-1, 35437, 0, false, 0, 0, 0, false, L"[3초 뒤로 이동]"},
      {-1, 35440, 4.5, false, 0, 0, 0, false, L"[4초 앞으로 이동]"},
      {11, 35440, 12, false, 0, 0, 0, false, L"[4초 앞으로 이동]"},
      {6, 32915, 0, false, 0, 0, 0, false, L"[맨 처음으로 이동]"},
      {3, 32828, 3, true, 3, 12, 0, false, L"구간 반복 : 00:00:03 ~ 00:00:12"},
      // The end set where playback stands: the loop goes back to the start at once.
      {6, 32830, 3, true, 3, 6, 0, false, L"구간 반복 : 00:00:03 ~ 00:00:06"},
      {-1, 32831, 3, true, 3, 0, 0, false, L"구간 반복 : 00:00:03 ~ 00:00:00"},
      {-1, 32832, 3, false, 0, 0, 0, false, L"구간 반복 해제"},
      {-1, 36208, -1, false, 0, 0, 1, false, L"전체 반복"},
      {-1, 36208, -1, false, 0, 0, 2, false, L"한곡 반복"},
      {-1, 36208, -1, false, 0, 0, 0, false, L"반복 없음"},
      {-1, 32834, -1, false, 0, 0, 0, true, L"랜덤재생"},
      {-1, 32834, -1, false, 0, 0, 0, false, L"순차재생"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.id << " from " << r.seekTo);
    if (r.seekTo >= 0) {
      window_->SeekToTime(static_cast<REFERENCE_TIME>(r.seekTo * kSecond), false);
      PumpFor(150);
    }
    Command(r.id);
    if (r.position >= 0) {
      EXPECT_NEAR(Seconds(), r.position, 0.25);
    }
    const AbRepeatPoints& ab = window_->GetAbRepeat();
    EXPECT_EQ(ab.on, r.abOn);
    EXPECT_NEAR(static_cast<double>(ab.start) / kSecond, r.abStart, 0.25);
    EXPECT_NEAR(static_cast<double>(ab.end) / kSecond, r.abEnd, 0.25);
    EXPECT_EQ(CurrentAppSettings()->RepeatStatus, r.repeat);
    EXPECT_EQ(CurrentAppSettings()->RandomStatus, r.shuffle);
    EXPECT_EQ(window_->GetStatusLine(), CString(r.text));
    EXPECT_EQ(window_->QueryGraphState(), State_Paused);
    double rate = 0;
    factory_.Get<IMediaSeeking>()->GetRate(&rate);
    EXPECT_DOUBLE_EQ(rate, 1.0);
  }

  // The section skip switch, and its rule on the playing file: before the start length it seeks there.
  // (The lengths first: the 60 s end skip of a new window closes a 12 s file at once.)
  window_->SetSectionSkipTimes(5, 0);
  window_->SetSectionSkipFlags(false, true, false);
  Command(32820);
  EXPECT_EQ(window_->GetStatusLine(), CString(L"[구간 스킵 사용]")) << Hex(window_->GetStatusLine());
  window_->SeekToTime(1 * kSecond, false);
  window_->SendMessage(WM_COMMAND, kCmdPlay);
  EXPECT_TRUE(PumpUntil([this] { return Seconds() >= 5.0; }, 3000)) << Seconds();
  Command(32820);
  EXPECT_EQ(window_->GetStatusLine(), CString(L"[구간 스킵 사용 안함]"));
  bool on = true;
  window_->GetSectionSkipFlags(&on, nullptr, nullptr);
  EXPECT_FALSE(on);

  // A-B repeat on the running file: past the end point it goes back to the start.
  window_->SeekToTime(7 * kSecond, false);
  PumpFor(150);
  Command(32828);
  window_->SeekToTime(8 * kSecond, false);
  PumpFor(150);
  Command(32830);
  double lowest = 100, highest = 0;
  PumpUntil([&] {
    lowest = std::min(lowest, Seconds());
    highest = std::max(highest, Seconds());
    return false;
  }, 2500);
  EXPECT_GE(lowest, 6.8);
  EXPECT_LT(highest, 8.6);
  // A close ends the repeat but keeps its points.
  window_->SendMessage(WM_COMMAND, kCmdStop);
  EXPECT_FALSE(window_->GetAbRepeat().on);
  EXPECT_NEAR(static_cast<double>(window_->GetAbRepeat().end) / kSecond, 8.0, 0.25);
}

TEST_F(TransportWindowTest, MediaCommandsWaitForAMedium) {
  EXPECT_NE(window_->SendMessage(WM_GETICON, ICON_BIG), 0);
  EXPECT_NE(window_->SendMessage(WM_GETICON, ICON_SMALL), 0);
  window_->SendMessage(WM_COMMAND, 32832);
  PumpFor(100);
  for (UINT id : {891u, 892u, 32828u, 32830u}) {
    SCOPED_TRACE(id);
    window_->SetStatusMessage(L"-");
    Command(id);
    EXPECT_EQ(window_->GetStatusLine(), CString(L"-"));
    EXPECT_FALSE(window_->GetAbRepeat().on);
    EXPECT_EQ(window_->GetLoadState(), kMediaClosed);
  }
  // A jump has nothing to move but says so.
  Command(35438);
  EXPECT_EQ(window_->GetStatusLine(), CString(L"[3초 앞으로 이동]"));
}

TEST_F(TransportWindowTest, GraphEventsAct) {
  ASSERT_TRUE(OpenAndRun());
  ASSERT_TRUE(Paused());
  CComPtr<IMediaEventEx> events = factory_.Get<IMediaEventEx>();
  ASSERT_TRUE(events);
  // The test stands in for the renderers' end of stream.
  events->CancelDefaultHandling(EC_COMPLETE);

  Notify(EC_BUFFERING_DATA, 1, 0);
  EXPECT_TRUE(window_->IsBuffering());
  Notify(EC_BUFFERING_DATA, 0, 0);
  EXPECT_FALSE(window_->IsBuffering());
  Notify(EC_VIDEO_SIZE_CHANGED, MAKELONG(0, 0), 0);
  EXPECT_TRUE(window_->IsAudioOnly());
  Notify(EC_VIDEO_SIZE_CHANGED, MAKELONG(160, 120), 0);
  EXPECT_FALSE(window_->IsAudioOnly());
  Notify(EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_Title, 0);
  EXPECT_EQ(window_->GetDvdDomain(), DVD_DOMAIN_Title);
  // The picture's size for layout: as it is at a 1:1 setting, at the set aspect otherwise.
  const SIZE native = window_->GetVideoDisplaySize();
  EXPECT_GT(native.cx, 0);
  EXPECT_GT(native.cy, 0);
  CurrentAppSettings()->RateWidth = 16;
  CurrentAppSettings()->RateHeight = 9;
  EXPECT_EQ(window_->GetVideoDisplaySize().cx, ::MulDiv(native.cy, 16, 9));
  EXPECT_EQ(window_->GetVideoDisplaySize().cy, native.cy);
  CurrentAppSettings()->RateWidth = CurrentAppSettings()->RateHeight = 1;
  Notify(EC_LENGTH_CHANGED, 0, 0);
  CPlaylistItem item;
  ASSERT_TRUE(window_->Playlist().GetCurItem(item));
  EXPECT_EQ(item.m_duration, 12);

  // A frame step mutes the audio until the step completes.
  CComPtr<IBasicAudio> audio = factory_.Get<IBasicAudio>();
  long before = 0, during = 0, after = 0;
  audio->get_Volume(&before);
  if (factory_.Get<IVideoFrameStep>()) {
    window_->SendMessage(WM_COMMAND, 891);
    audio->get_Volume(&during);
    EXPECT_EQ(during, -10000);
    Notify(EC_STEP_COMPLETE, 0, 0);
    audio->get_Volume(&after);
    EXPECT_EQ(after, before);
  }

  // One item with the list repeated: the end starts it again from 0, loaded.
  CurrentAppSettings()->RepeatStatus = 1;
  window_->SeekToTime(9 * kSecond, false);
  Notify(EC_COMPLETE, S_OK, 0);
  EXPECT_EQ(window_->GetLoadState(), kMediaLoaded);
  EXPECT_LT(Seconds(), 2.0);
  EXPECT_TRUE(PumpUntil([this] { return window_->QueryGraphState() == State_Running; }, 5000));

  // Without repeat the end closes it.
  CurrentAppSettings()->RepeatStatus = 0;
  Notify(EC_COMPLETE, S_OK, 0);
  EXPECT_EQ(window_->GetLoadState(), kMediaClosed);
  EXPECT_EQ(window_->GetStatusLine(), CString(L"[닫기]"));
  EXPECT_EQ(window_->GetVideoDisplaySize().cx, 0);
}

TEST_F(TransportWindowTest, TheAutomaticAspectShowsAFileAtItsOwnPictureAspect) {
  // 160 x 120 coded, to be shown at 16:9 (as anamorphic video is): 1:1 follows the file, 0:0 keeps the
  // coded shape, a set ratio is that ratio.
  AviSpec spec;
  spec.seconds = 12.0;
  spec.aspectX = 16;
  spec.aspectY = 9;
  media_ = WriteTempFile(L"anamorphic.avi", MakeAvi(spec));
  ASSERT_TRUE(OpenAndRun());
  CurrentAppSettings()->RateWidth = CurrentAppSettings()->RateHeight = 0;
  const SIZE coded = window_->GetVideoDisplaySize();
  ASSERT_GT(coded.cy, 0);
  EXPECT_EQ(coded.cx * 3, coded.cy * 4);
  const struct {
    int rx, ry;
    LONG x, y;  // the width shown is the height times x / y
  } cases[] = {{1, 1, 16, 9}, {4, 3, 4, 3}, {235, 100, 235, 100}};
  for (const auto& c : cases) {
    CurrentAppSettings()->RateWidth = c.rx;
    CurrentAppSettings()->RateHeight = c.ry;
    const SIZE shown = window_->GetVideoDisplaySize();
    EXPECT_EQ(::MulDiv(coded.cy, c.x, c.y), shown.cx) << c.rx << ":" << c.ry;
    EXPECT_EQ(coded.cy, shown.cy) << c.rx << ":" << c.ry;
  }
  CurrentAppSettings()->RateWidth = CurrentAppSettings()->RateHeight = 1;
}

TEST_F(TransportWindowTest, ADvdErrorClosesWithItsText) {
  ASSERT_TRUE(OpenAndRun());
  Notify(EC_DVD_ERROR, 6, 0);
  EXPECT_EQ(window_->GetLoadState(), kMediaClosed);
  EXPECT_EQ(window_->GetStatusLine(), CString(L"DVD: Unexpected error"));
}

// Shuffle without repeat: once every item has played in this cycle the list ends, and the next cycle
// starts with an empty history.
TEST_F(TransportWindowTest, AShuffledListEndsOnceEveryItemPlayed) {
  CurrentAppSettings()->RandomStatus = true;
  ASSERT_TRUE(OpenAndRun(2));
  window_->Playlist().SelectRandom(true);
  window_->Playlist().SelectRandom(false);
  ASSERT_TRUE(window_->Playlist().IsShuffleDone());
  factory_.Get<IMediaEventEx>()->CancelDefaultHandling(EC_COMPLETE);
  Notify(EC_COMPLETE, S_OK, 0);
  PumpFor(500);
  EXPECT_EQ(window_->GetLoadState(), kMediaClosed);
  EXPECT_EQ(window_->Playlist().GetShuffleCount(), 0);
}

}  // namespace
