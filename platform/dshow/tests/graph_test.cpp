// The base classes inside Wine's real filter graph.
#include "graph_fixture.h"

using namespace testfilters;

namespace {

TEST_F(GraphTest, SourceToSinkRunsToCompletionWithEveryFrame) {
  auto* source = Add<TestSource>(L"source");
  auto* sink = Add<TestSink>(L"sink");
  ASSERT_TRUE(source && sink);
  Connect(source, sink);

  // The graph is left running here, so the stream time read next still counts from the run's
  // start; the stop comes at the end of the test.
  EXPECT_EQ(EC_COMPLETE, RunToCompletion());
  // The end comes when the last frame's time is over, not when it starts.
  CRefTime now;
  EXPECT_EQ(S_OK, sink->StreamTime(now));
  // Reference times are in units of 100 ns, so the 10000 is a tolerance of 1 ms for clock
  // rounding.
  EXPECT_GE(now.GetUnits(), 10 * kFrameTime - 10000);
  ExpectFrames(sink->Samples(), 0, 10, 0, false);
  // At the end the position is the stop position.
  IMediaSeeking* position = nullptr;
  ASSERT_EQ(S_OK, sink->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&position)));
  LONGLONG current = 0;
  EXPECT_EQ(S_OK, position->GetCurrentPosition(&current));
  EXPECT_EQ(10 * kFrameTime, current);
  position->Release();
  EXPECT_EQ(S_OK, control_->Stop());
  OAFilterState state;
  // Stop may finish asynchronously, so GetState is given up to a second to see the transition end.
  EXPECT_EQ(S_OK, control_->GetState(1000, &state));
  EXPECT_EQ(State_Stopped, state);
}

// A paused renderer takes one sample and holds it. The run afterwards must still deliver ten
// frames, which shows that the held one is neither lost nor rendered twice.
TEST_F(GraphTest, PauseHoldsTheFirstFrameUntilRun) {
  auto* source = Add<TestSource>(L"source");
  auto* sink = Add<TestSink>(L"sink");
  ASSERT_TRUE(source && sink);
  Connect(source, sink);

  HRESULT hr = control_->Pause();
  // S_FALSE means that the transition is still under way, because the sink has no sample yet.
  // GetState below then waits for it.
  EXPECT_TRUE(hr == S_OK || hr == S_FALSE);
  OAFilterState state;
  EXPECT_EQ(S_OK, control_->GetState(5000, &state));
  EXPECT_EQ(State_Paused, state);
  // Gives a wrongly released frame time to show up before the check.
  Sleep(100);
  EXPECT_TRUE(sink->Samples().empty());  // cued, not rendered

  EXPECT_EQ(EC_COMPLETE, RunToCompletion());
  ExpectFrames(sink->Samples(), 0, 10, 0, false);
}

// The sink's record is cleared by a flush but not by a stop, so the samples of both runs end up in
// one list and the second run is read from its tail.
TEST_F(GraphTest, StopAndRestartDeliversTheStreamAgain) {
  auto* source = Add<TestSource>(L"source");
  auto* sink = Add<TestSink>(L"sink");
  ASSERT_TRUE(source && sink);
  Connect(source, sink);

  EXPECT_TRUE(SUCCEEDED(control_->Run()));
  Sleep(60);
  EXPECT_EQ(S_OK, control_->Stop());
  size_t before = sink->Samples().size();
  // Proves that the stop cut the stream short; otherwise the restart would follow a finished run
  // and test less.
  EXPECT_LT(before, 10u);

  // Stopped: a new run starts at the seek position, which is still 0.
  LONGLONG zero = 0;
  EXPECT_EQ(S_OK, seeking_->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  EXPECT_EQ(EC_COMPLETE, RunToCompletion());
  auto got = sink->Samples();
  // With 3 samples from the first run, for example, at least 13 must be there now, and the last
  // ten have to be frames 0 to 9.
  ASSERT_GE(got.size(), before + 10);
  std::vector<ReceivedSample> second(got.end() - 10, got.end());
  ExpectFrames(second, 0, 10, 0, false);
}

// Seeking with a live worker goes through TestStream::ChangeStart, which flushes downstream, so
// the sink drops its held frame and has to be cued again from the new position.
TEST_F(GraphTest, SeekWhilePausedFlushesAndRestartsAtTheNewPosition) {
  auto* source = AddSource(50);
  ASSERT_TRUE(source);
  auto* sink = Add<TestSink>(L"sink");
  ASSERT_TRUE(sink);
  Connect(source, sink);

  LONGLONG duration = 0;
  EXPECT_EQ(S_OK, seeking_->GetDuration(&duration));
  EXPECT_EQ(50 * kFrameTime, duration);

  control_->Pause();
  OAFilterState state;
  EXPECT_EQ(S_OK, control_->GetState(5000, &state));

  LONGLONG target = 30 * kFrameTime;
  EXPECT_EQ(S_OK, seeking_->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  // The flush took away the cued sample, so the pause is complete again once a frame from the new
  // position has arrived.
  EXPECT_EQ(S_OK, control_->GetState(5000, &state));
  EXPECT_EQ(State_Paused, state);
  EXPECT_GE(sink->FlushCount(), 1);

  EXPECT_EQ(EC_COMPLETE, RunToCompletion());
  // Of 50 frames, 30 to 49 remain after the seek, which makes 20.
  ExpectFrames(sink->Samples(), 30, 20, 0, false);
  EXPECT_EQ(target, sink->SegmentStart());
}

// The graph is not stopped or run again around the seek. Frames rendered before it vanish from the
// record in TestSink::BeginFlush, so just the 40 - 25 = 15 frames from the target on are expected.
TEST_F(GraphTest, SeekWhileRunningEndsWithTheFramesAfterTheTarget) {
  auto* source = AddSource(40);
  ASSERT_TRUE(source);
  auto* sink = Add<TestSink>(L"sink");
  ASSERT_TRUE(sink);
  Connect(source, sink);

  EXPECT_TRUE(SUCCEEDED(control_->Run()));
  // Lets the stream get going, so that the seek meets a worker in the middle of its delivery.
  Sleep(100);
  LONGLONG target = 25 * kFrameTime;
  EXPECT_EQ(S_OK, seeking_->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  EXPECT_EQ(EC_COMPLETE, WaitForEnd());
  EXPECT_GE(sink->FlushCount(), 1);
  EXPECT_EQ(S_OK, control_->Stop());
  ExpectFrames(sink->Samples(), 25, 15, 0, false);
}

// The sink's own IMediaSeeking works out the position from the last rendered sample: its stamp
// times the rate, plus the segment start. The source is long enough to leave 100 frames after the
// target.
TEST_F(GraphTest, RendererPositionCountsFromTheSegmentStartAtItsRateInTheTimeFormat) {
  auto* source = AddSource(1600);
  ASSERT_TRUE(source);
  auto* sink = Add<TestSink>(L"sink");
  ASSERT_TRUE(sink);
  Connect(source, sink);
  IMediaSeeking* position = nullptr;
  ASSERT_EQ(S_OK, sink->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&position)));

  // 30 s into the file at twice the speed: frame k of the segment is stamped k * kFrameTime / 2.
  LONGLONG target = 30 * UNITS;
  // Rate and position are both set while the graph is stopped, so the worker reads them together
  // when it announces its first segment.
  EXPECT_EQ(S_OK, position->SetRate(2.0));
  EXPECT_EQ(S_OK, position->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  EXPECT_TRUE(SUCCEEDED(control_->Run()));
  // Polls for up to 5 s, since the time of the first rendered frame depends on the machine.
  for (int i = 0; i < 500 && sink->Samples().size() < 5; ++i) Sleep(10);
  control_->Pause();
  OAFilterState state;
  EXPECT_EQ(S_OK, control_->GetState(5000, &state));
  Sleep(100);  // a sample being rendered as the pause came is done by now
  size_t rendered = sink->Samples().size();
  ASSERT_GE(rendered, 5u);

  LONGLONG current = 0;
  EXPECT_EQ(S_OK, position->GetCurrentPosition(&current));
  // With 5 samples rendered, the last is stamped 4 * kFrameTime / 2. Times the rate of 2 that is 4
  // * kFrameTime past the target.
  EXPECT_EQ(target + LONGLONG(rendered - 1) * kFrameTime, current);
  EXPECT_EQ(S_OK, position->SetTimeFormat(&TIME_FORMAT_FRAME));
  EXPECT_EQ(S_OK, position->GetCurrentPosition(&current));
  // 30 s is frame 1500, so the same 5 samples give 1504. TestStream::ConvertTimeFormat does the
  // division.
  EXPECT_EQ(LONGLONG(1500 + rendered - 1), current);
  EXPECT_EQ(S_OK, position->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME));
  position->Release();
}

// Source, inverting transform and sink, connected.
struct TransformGraphTest : GraphTest {
  // A fatal failure in SetUp makes Google Test skip the test body, so the tests use both pointers
  // without checking them.
  void SetUp() override {
    GraphTest::SetUp();
    auto* source = Add<TestSource>(L"source");
    invert = Add<TestInvert>(L"invert");
    sink = Add<TestSink>(L"sink");
    ASSERT_TRUE(source && invert && sink);
    Connect(source, invert);
    Connect(invert, sink);
  }
  TestInvert* invert = nullptr;
  TestSink* sink = nullptr;
};

TEST_F(TransformGraphTest, TransformFilterChangesEverySample) {
  EXPECT_EQ(EC_COMPLETE, RunToCompletion());
  ExpectFrames(sink->Samples(), 0, 10, 0, true);

  // Seeking reaches the source through the transform's output pin.
  LONGLONG target = 4 * kFrameTime;
  // Stopped first, the source has no worker and the seek sends no flush, so the samples of the
  // first run stay in the record.
  EXPECT_EQ(S_OK, control_->Stop());
  EXPECT_EQ(S_OK, seeking_->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  std::vector<ReceivedSample> first = sink->Samples();
  EXPECT_EQ(EC_COMPLETE, RunToCompletion());
  auto got = sink->Samples();
  // Frames 4 to 9 are six more samples, behind the ten of the first run.
  ASSERT_EQ(first.size() + 6, got.size());
  ExpectFrames(std::vector<ReceivedSample>(got.begin() + first.size(), got.end()), 4, 6, 0, true);
}

TEST_F(TransformGraphTest, StopWhileEndOfStreamPassesATransformDoesNotDeadlock) {  // The renderer's position helper exists, as soon as anyone asks for the position.
  IMediaSeeking* sinkSeeking = nullptr;
  ASSERT_EQ(S_OK, sink->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&sinkSeeking)));
  sinkSeeking->Release();

  // The stop reaches the transform while its streaming thread carries the end of stream.
  CAMEvent entered(TRUE);
  // TestSink::EndOfStream sets the event and then sleeps for 300 ms on the source's worker thread,
  // inside the call that came through the transform.
  sink->DelayEndOfStream(300, entered);
  EXPECT_TRUE(SUCCEEDED(control_->Run()));
  // Without this wait the stop could arrive before the end of stream and miss the overlap under
  // test.
  ASSERT_TRUE(entered.Wait(5000));
  EXPECT_TRUE(StopWithin(5000));
}

// The last but one argument of ExpectFrames is 1 here because TestInPlace::Transform adds 1 to the
// first byte: frame 3 arrives as 4.
TEST_F(GraphTest, InPlaceTransformPassesSamplesOnOneAllocator) {
  auto* source = Add<TestSource>(L"source");
  auto* inPlace = Add<TestInPlace>(L"in place");
  auto* sink = Add<TestSink>(L"sink");
  ASSERT_TRUE(source && inPlace && sink);
  Connect(source, inPlace);
  Connect(inPlace, sink);
  // The allocator is settled when the pins connect, so this can be checked before anything runs.
  EXPECT_TRUE(inPlace->SharesAllocator());

  EXPECT_EQ(EC_COMPLETE, RunToCompletion());
  ExpectFrames(sink->Samples(), 0, 10, 1, false);
}

TEST_F(GraphTest, ConnectionRefusesAForeignType) {
  auto* source = Add<TestSource>(L"source");
  IBaseFilter* nullRenderer = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&nullRenderer)));
  filters_.push_back(nullRenderer);
  ASSERT_EQ(S_OK, graph_->AddFilter(nullRenderer, L"null"));
  auto* sink = Add<TestSink>(L"sink");
  ASSERT_TRUE(source && sink);

  IPin* out = FirstPin(source, PINDIR_OUTPUT);
  IPin* in = FirstPin(sink, PINDIR_INPUT);
  CMediaType audio(&MEDIATYPE_Audio);
  // The sink's CheckMediaType accepts just RGB32 video with a VIDEOINFOHEADER, so an audio type
  // cannot connect. The failed attempt must leave the output pin free for the next connection.
  EXPECT_NE(S_OK, out->Connect(in, &audio));
  // A system filter takes our samples as well.
  IPin* nullIn = FirstPin(nullRenderer, PINDIR_INPUT);
  EXPECT_EQ(S_OK, graph_->ConnectDirect(out, nullIn, nullptr));
  EXPECT_EQ(VFW_E_ALREADY_CONNECTED, out->Connect(in, nullptr));
  AM_MEDIA_TYPE mt;
  EXPECT_EQ(S_OK, out->ConnectionMediaType(&mt));
  EXPECT_TRUE(VideoType() == CMediaType(mt));
  // ConnectionMediaType hands out a copy whose format block belongs to the caller.
  FreeMediaType(mt);
  nullIn->Release();
  in->Release();
  out->Release();
  // The test sink is still in the graph without a connection and must not hold back the
  // completion.
  EXPECT_EQ(EC_COMPLETE, RunToCompletion());
}

}  // namespace
