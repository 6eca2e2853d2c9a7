/*
 * Drives CBaseSplitterFilter and its output pins with a fake container that plays back a scripted
 * list of packets. The base calls the fake to prepare, reposition and read; reading routes each
 * packet to the pin of its track, which queues it and delivers it to a recording sink whose events
 * and samples the tests inspect. The script and the switches are shared with the demultiplexing
 * thread, so tests set them before running the graph. Later tests cover seeking, buffer
 * allocation, stopping and retracking, and a splitter used without a graph.
 */
#include <gtest/gtest.h>

#include <app/core/diagnostics.h>
#include <splitters/testing/splitter_graph.h>

#include <algorithm>
#include <atomic>

namespace {

using splitters::testing::MemoryReader;
using splitters::testing::RecordedSample;
using splitters::testing::RecordingSink;

// {0B5F1F6C-3A0E-4C6B-8E51-6D2A7F10C001}
const CLSID kFakeSplitterClsid = {0x0b5f1f6c, 0x3a0e, 0x4c6b, {0x8e, 0x51, 0x6d, 0x2a, 0x7f, 0x10, 0xc0, 0x01}};

// A start of kInvalidTime makes a packet without times, zero bytes makes an empty one, and
// mayAppend lets the pin glue the packet onto the one queued before it. The payload is not
// scripted: ReadPackets fills it with the packet's index in the script.
struct ScriptedPacket {
  DWORD track;
  REFERENCE_TIME start;
  size_t bytes;
  bool sync;
  bool mayAppend = false;
};

// A sampleSize of 0 picks a small size that differs per track, 64 for track 0 and 65 for track 1,
// so packets of a hundred bytes or more already outgrow the size the type claims.
CMediaType TrackType(int n, ULONG sampleSize = 0) {
  CMediaType mt;
  mt.majortype = MEDIATYPE_Stream;
  mt.subtype = MEDIASUBTYPE_None;
  mt.formattype = FORMAT_None;
  mt.lSampleSize = sampleSize ? sampleSize : 64 + n;
  mt.bFixedSizeSamples = TRUE;
  return mt;
}

// A container of scripted packets: one pin per track, packets in script order.
class FakeSplitter : public CBaseSplitterFilter {
 public:
  explicit FakeSplitter(HRESULT* phr) : CBaseSplitterFilter(L"FakeSplitter", nullptr, phr, kFakeSplitterClsid) {}
  // The thread calls the overrides below and uses the script and the other members, so it has to
  // end here, before those members are destroyed and the object is reduced to its base.
  ~FakeSplitter() override { StopDemuxThread(); }

  // Track ids are simply 0 to tracks - 1; a script entry with another id finds no pin. Each pin
  // offers a single type. The duration is 10 seconds in 100 ns units, and both stop times start
  // out equal to it. Without tracks the load fails.
  HRESULT BuildOutputPins(IAsyncReader*) override {
    for (int t = 0; t < tracks; ++t) {
      HRESULT hr = S_OK;
      std::wstring name = L"Track " + std::to_wstring(t);
      RegisterOutputPin(DWORD(t), new CBaseSplitterOutputPin({TrackType(t, sampleSize)}, name.c_str(), this, this, &hr));
    }
    m_duration = 100000000;
    m_requestedStop = m_segmentStop = m_duration;
    return tracks > 0 ? S_OK : E_FAIL;
  }
  bool PrepareDemux() override {
    ThrowOnce(Step::Prepare);
    return prepareResult;
  }
  // Logs every call so that tests can count how often a seek was really applied. A start of 0 or
  // less replays the whole script; otherwise packets before the start are skipped and one exactly
  // at it is kept. With packets 1000000 apart, a start of 20000000 leaves next at 20.
  void RepositionDemux(REFERENCE_TIME start) override {
    ThrowOnce(Step::Reposition);
    repositions.push_back(start);
    next = 0;
    while (start > 0 && next < script.size() && script[next].start < start) ++next;
  }
  bool ReadPackets() override {
    // The command check comes before each packet, so a seek or stop does not have to wait for the
    // rest of the script. The index is a member and advances only after a packet was routed
    // without failure, so an interrupted pass leaves it at the packet not yet sent.
    for (; next < script.size() && !IsCommandPending(); ++next) {
      if (next == throwAtPacket) ThrowOnce(Step::Read);
      const ScriptedPacket& s = script[next];
      std::unique_ptr<Packet> p;
      if (reusePackets) {
        // Sets only what differs from a new packet, so a field left over from a reused one shows.
        p = NewPayloadPacket(s.track, s.bytes);
        // The payload is the script index cut to a byte, so packet 256 is filled with 0 again. A
        // test can thus tell which packet each delivered byte came from.
        std::fill(p->begin(), p->end(), BYTE(next));
        if (s.start != kInvalidTime) {
          p->start = s.start;
          p->stop = s.start + 1000;
        }
        if (s.sync) p->syncPoint = TRUE;
        if (s.mayAppend) p->mayAppend = TRUE;
      } else {
        p.reset(new Packet);
        p->trackId = s.track;
        p->start = s.start;
        p->stop = s.start == kInvalidTime ? kInvalidTime : s.start + 1000;
        p->syncPoint = s.sync;
        p->mayAppend = s.mayAppend;
        p->resize(s.bytes, BYTE(next));
      }
      // One result per packet read, in reading order: during the first pass routeResults[i]
      // belongs to script[i], while packets read after a seek append further results.
      routeResults.push_back(RoutePacket(std::move(p)));
      if (FAILED(routeResults.back())) break;
    }
    return true;
  }
  HRESULT Build(IAsyncReader* reader) { return LoadFromReader(reader); }
  using CBaseSplitterFilter::m_currentTime;
  using CBaseSplitterFilter::m_requestedStop;

  enum class Step { None, Prepare, Reposition, Read };
  // The reader runs out of memory once, at that step (reading: at that packet).
  void ThrowOnce(Step step) {
    if (step != throwAt) return;
    // Cleared before the throw, so that the same step succeeds when a later seek goes through it
    // again.
    throwAt = Step::None;
    throw std::bad_alloc();
  }

  int tracks = 2;
  ULONG sampleSize = 0;  // of each track's type; 0: small
  bool prepareResult = true;
  Step throwAt = Step::None;
  size_t throwAtPacket = 0;
  bool reusePackets = false;  // through NewPayloadPacket
  std::vector<ScriptedPacket> script;
  size_t next = 0;
  std::vector<REFERENCE_TIME> repositions;
  std::vector<HRESULT> routeResults;
};

std::string Join(const std::vector<std::string>& events) {
  std::string all;
  for (auto& e : events) all += e + "; ";
  return all;
}

// The fake splitter in the kit's graph, with a recording sink on each of the first `connected` pins.
class FakeSplitterGraph : public ::testing::Test {
 protected:
  // A negative `connected` puts a sink on every pin. The reader's 16 zero bytes are only there to
  // have something to load, since the fake takes its packets from the script. The graph is left
  // stopped, so a test can still change the splitter's switches or close a sink's gate before Run.
  void Build(int tracks, std::vector<ScriptedPacket> script, int connected = -1) {
    HRESULT hr = S_OK;
    splitter = new FakeSplitter(&hr);
    splitter->tracks = tracks;
    splitter->script = std::move(script);
    MemoryReader* reader = new MemoryReader(std::vector<BYTE>(16));
    ASSERT_EQ(S_OK, splitter->Build(reader));
    reader->Release();
    ASSERT_EQ(S_OK, graph.Add(splitter));
    ASSERT_EQ(S_OK, graph.ConnectSinks(0, nullptr, connected < 0 ? SIZE_MAX : size_t(connected)));
    for (auto& sink : graph.Sinks()) sinks.push_back(sink);
  }
  void Run() {
    // Any success code will do, S_FALSE included, because the change of state may still be under
    // way when the call returns.
    HRESULT hr = graph.Run();
    ASSERT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
  }
  // The reference added by QueryInterface passes to the caller, who must release it; the result
  // stays null if the pin does not offer the interface.
  IMediaSeeking* PinSeeking(int t) {
    IMediaSeeking* seeking = nullptr;
    splitter->OutputPin(t)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    return seeking;
  }

  // Members are destroyed in reverse order, so the fixture's reference to the splitter goes before
  // the graph does. The sink pointers hold no references and are valid only as long as the graph.
  splitters::testing::SplitterGraph graph;
  CComPtr<FakeSplitter> splitter;
  std::vector<RecordingSink*> sinks;  // the graph's
};

TEST_F(FakeSplitterGraph, RoutesPacketsByTrackWithTimesFlagsAndEndOfStream) {
  Build(2, {{0, 0, 10, true},
            {1, 0, 20, true},
            {7, 0, 5, true},  // no pin for this track
            {0, 400000, 11, false},
            {0, kInvalidTime, 3, false, true},  // fragment: glued onto the previous packet while it waits
            {1, 400000, 0, false},              // empty: dropped at delivery
            {1, 800000, 21, true}});
  Run();
  ASSERT_TRUE(sinks[0]->WaitForEndOfStream(1)) << Join(sinks[0]->Events());
  ASSERT_TRUE(sinks[1]->WaitForEndOfStream(1)) << Join(sinks[1]->Events());
  std::vector<RecordedSample> a = sinks[0]->Samples();
  std::vector<RecordedSample> b = sinks[1]->Samples();
  // Track 0 gives two samples of 10 and 11 + 3 = 14 bytes if the fragment found its predecessor
  // still queued, or three of 10, 11 and 3 bytes if that one had already left. Both are correct,
  // as delivery runs alongside reading.
  ASSERT_GE(a.size(), 2u);
  ASSERT_EQ(2u, b.size());
  EXPECT_EQ(10u, a[0].bytes.size());
  EXPECT_TRUE(a[0].discontinuity);
  EXPECT_TRUE(a[0].sync);
  EXPECT_TRUE(a[0].timed);
  EXPECT_EQ(0, a[0].start);
  EXPECT_EQ(1000, a[0].stop);
  EXPECT_FALSE(a[1].discontinuity);
  EXPECT_FALSE(a[1].sync);
  EXPECT_EQ(400000, a[1].start);
  size_t fragmentBytes = a.size() == 2 ? 14u : 11u;  // merged unless the first was already sent
  EXPECT_EQ(fragmentBytes, a[1].bytes.size());
  EXPECT_EQ(20u, b[0].bytes.size());
  EXPECT_EQ(800000, b[1].start);
  // The empty packet dropped just before this sample must not count as a gap in the stream.
  EXPECT_FALSE(b[1].discontinuity);
  EXPECT_EQ(S_FALSE, splitter->routeResults[2]);
  std::vector<std::string> events = sinks[0]->Events();
  EXPECT_EQ("segment 0", events.front());
  EXPECT_EQ("eos", events.back());
  EXPECT_EQ(1, sinks[0]->EndOfStreamCount());
}

TEST_F(FakeSplitterGraph, ReusedPacketsCarryOnlyTheirOwnBytesAndFields) {
  // Sizes that grow and shrink, timed and timeless, key frames and not, on two tracks.
  std::vector<ScriptedPacket> script;
  for (int i = 0; i < 300; ++i) {
    // Sizes jump about between 1 and 5000 bytes: packets 0 to 3 have 1, 2920, 839 and 3758. A
    // reused packet is therefore often larger or smaller than its last use, and bytes left over
    // from that use would show.
    size_t bytes = size_t(1 + (i * 7919) % 5000);
    bool timed = i % 5 != 3;
    script.push_back({DWORD(i % 3 == 0), timed ? REFERENCE_TIME(i) * 10000 : kInvalidTime, bytes, i % 4 == 0});
  }
  Build(2, script);
  splitter->reusePackets = true;
  Run();
  ASSERT_TRUE(sinks[0]->WaitForEndOfStream(1)) << Join(sinks[0]->Events());
  ASSERT_TRUE(sinks[1]->WaitForEndOfStream(1)) << Join(sinks[1]->Events());
  for (int track = 0; track < 2; ++track) {
    std::vector<RecordedSample> got = sinks[track]->Samples();
    size_t n = 0;
    for (size_t i = 0; i < script.size(); ++i) {
      if (script[i].track != DWORD(track)) continue;
      ASSERT_LT(n, got.size());
      const RecordedSample& sample = got[n++];
      ASSERT_EQ(script[i].bytes, sample.bytes.size()) << "packet " << i;
      // Every byte has to carry this packet's own index; a single stale byte makes the count fall
      // short of the size.
      EXPECT_EQ(size_t(std::count(sample.bytes.begin(), sample.bytes.end(), BYTE(i))), sample.bytes.size()) << i;
      EXPECT_EQ(script[i].sync, sample.sync) << i;
      EXPECT_EQ(script[i].start != kInvalidTime, sample.timed) << i;
      if (sample.timed) {
        EXPECT_EQ(script[i].start, sample.start) << i;
      }
      // n was already advanced above, so it is 1 for the first sample of the track, the only one
      // that may be marked as a discontinuity.
      EXPECT_EQ(n == 1, sample.discontinuity) << i;
    }
    EXPECT_EQ(n, got.size());
  }
}

// When PrepareDemux returns false, nothing is positioned or read, yet each sink must still get its
// end of stream, at the start and again after a seek. Without it a player would wait for an end
// that never comes.
TEST_F(FakeSplitterGraph, UnreadableContainerStillEndsEveryStreamAtStartAndSeek) {
  Build(2, {{0, 0, 10, true}, {1, 0, 10, true}});
  splitter->prepareResult = false;
  Run();
  ASSERT_TRUE(graph.WaitForEnd()) << Join(sinks[0]->Events());
  ASSERT_TRUE(graph.SeekToEnd(20000000));
  EXPECT_TRUE(sinks[0]->Samples().empty());
  EXPECT_TRUE(splitter->repositions.empty());
}

// The expected sample counts of track 0 in the pass that throws and in the one after the seek. The
// counts follow from the script in the test below, so they must change together with it.
struct ThrowingStep {
  FakeSplitter::Step step;
  const char* name;
  size_t firstPass, afterSeek;  // packets of track 0
};
// Found by googletest through its name and signature; it prints the step's name for a parameter
// instead of its raw bytes.
void PrintTo(const ThrowingStep& c, std::ostream* out) { *out << c.name; }

class ThrowingReader : public FakeSplitterGraph, public ::testing::WithParamInterface<ThrowingStep> {};

TEST_P(ThrowingReader, EndsEveryStreamAndASeekReadsAgain) {
  std::vector<ScriptedPacket> script;
  // Track 0 owns packets 0, 2 and 4. A throw at packet 4 leaves two of them delivered. The seek to
  // 1000000 skips packet 0 and delivers 2 and 4, again two samples, counted afresh after the seek.
  for (int i = 0; i < 6; ++i) script.push_back({DWORD(i % 2), i * 1000000LL, 10, true});
  Build(2, script);
  splitter->throwAt = GetParam().step;
  splitter->throwAtPacket = 4;
  // Has to exist before Run, since the message is written while the graph is running, when the
  // step throws.
  diag::ScopedCapture capture;
  Run();
  ASSERT_TRUE(graph.WaitForEnd()) << Join(sinks[0]->Events());
  EXPECT_EQ(GetParam().firstPass, sinks[0]->Samples().size());
  EXPECT_TRUE(capture.Has(L"splitter", L"splitter: ")) << "the filter's name in the graph";
  EXPECT_TRUE(capture.Has(L"splitter", L" stopped: std::bad_alloc"));
  ASSERT_TRUE(graph.SeekToEnd(1000000));  // past the first packet
  EXPECT_EQ(GetParam().afterSeek, sinks[0]->Samples().size()) << Join(sinks[0]->Events());
}

INSTANTIATE_TEST_SUITE_P(AtEachStep, ThrowingReader,
                         ::testing::Values(ThrowingStep{FakeSplitter::Step::Read, "Read", 2, 2},
                                           ThrowingStep{FakeSplitter::Step::Reposition, "Reposition", 0, 2},
                                           // Not readable until the next start.
                                           ThrowingStep{FakeSplitter::Step::Prepare, "Prepare", 0, 0}),
                         [](const ::testing::TestParamInfo<ThrowingStep>& info) { return info.param.name; });

TEST_F(FakeSplitterGraph, UnconnectedPinDropsItsPackets) {
  Build(2, {{0, -1, 10, true}, {1, 0, 10, true}, {0, 100, 1000, true}}, 1);
  Run();
  ASSERT_TRUE(sinks[0]->WaitForEndOfStream(1));
  std::vector<RecordedSample> samples = sinks[0]->Samples();
  ASSERT_EQ(2u, samples.size());
  EXPECT_TRUE(samples[0].preroll);  // a negative start
  EXPECT_FALSE(samples[1].preroll);
  EXPECT_EQ(1000u, samples[1].bytes.size());      // larger than the buffers: the allocator grew
  EXPECT_EQ(S_FALSE, splitter->routeResults[1]);  // its pin is not connected
  // Starting at -1 proves that the call writes a zero even though it answers S_FALSE for the
  // unconnected pin. That pin still counts as a queue, so index 1 is valid and index 2 is the
  // first one out of range.
  int packets = -1, bytes = -1;
  EXPECT_EQ(S_FALSE, splitter->GetQueueStatus(1, &packets, &bytes));
  EXPECT_EQ(0, packets);
  EXPECT_EQ(E_INVALIDARG, splitter->GetQueueStatus(2, &packets, &bytes));
  EXPECT_EQ(2, splitter->GetQueueCount());
}

// An application's seek can reach the splitter several times, through the filter and through each
// pin. The same position from different seekers must cause one flush and one reposition, or every
// seek would restart the stream once per pin.
TEST_F(FakeSplitterGraph, SeekFromFilterAndPinsAppliesOncePerPosition) {
  std::vector<ScriptedPacket> script;
  for (int i = 0; i < 50; ++i) {
    script.push_back({0, i * 1000000LL, 100, true});
    script.push_back({1, i * 1000000LL, 100, true});
  }
  Build(2, script);
  Run();
  ASSERT_TRUE(sinks[0]->WaitForEndOfStream(1));
  ASSERT_TRUE(sinks[1]->WaitForEndOfStream(1));
  ASSERT_EQ(1u, splitter->repositions.size());

  IMediaSeeking* filterSeeking = static_cast<IMediaSeeking*>(splitter.p);
  IMediaSeeking* pin0 = PinSeeking(0);
  IMediaSeeking* pin1 = PinSeeking(1);
  REFERENCE_TIME target = 20000000, stop = 100000000;
  // Drops what the first pass recorded, so that events[0] is the flush caused by the seek and the
  // sample count covers only the new segment.
  sinks[0]->Clear();
  sinks[1]->Clear();
  EXPECT_EQ(S_OK, filterSeeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, &stop,
                                              AM_SEEKING_AbsolutePositioning));
  EXPECT_EQ(S_OK, pin0->SetPositions(&target, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning));
  EXPECT_EQ(S_OK, pin1->SetPositions(&target, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning));
  ASSERT_TRUE(sinks[0]->WaitForEndOfStream(1));
  EXPECT_EQ(2u, splitter->repositions.size());
  EXPECT_EQ(target, splitter->repositions.back());
  std::vector<std::string> events = sinks[0]->Events();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ("begin-flush", events[0]);
  EXPECT_EQ("end-flush", events[1]);
  // The sink logs milliseconds: 20000000 units of 100 ns are 2000 ms.
  EXPECT_EQ("segment 2000", events[2]);
  EXPECT_EQ(1, std::count(events.begin(), events.end(), "begin-flush"));
  std::vector<RecordedSample> samples = sinks[0]->Samples();
  // Packets 20 to 49 of the track start at or after the target, which makes 30.
  ASSERT_EQ(30u, samples.size());
  EXPECT_EQ(0, samples[0].start);  // rebased on the segment start
  EXPECT_TRUE(samples[0].discontinuity);

  // The same seeker asking again for that position restarts again.
  ASSERT_TRUE(sinks[1]->WaitForEndOfStream(1));
  EXPECT_EQ(S_OK, filterSeeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, &stop,
                                              AM_SEEKING_AbsolutePositioning));
  // Checked without a wait, so the test relies on the reposition having happened by the time
  // SetPositions returns.
  EXPECT_EQ(3u, splitter->repositions.size());
  pin0->Release();
  pin1->Release();
}

TEST_F(FakeSplitterGraph, QueuesFillToTheTotalLimitWhileDeliveryIsHeld) {
  std::vector<ScriptedPacket> script;
  for (int i = 0; i < 12000; ++i) script.push_back({0, i * 1000LL, 100, true});
  Build(1, script);
  // Closed before Run, so that no samples drain away while the queue fills. The script's 12,000
  // packets exceed the limit, so reading has to stop at the limit and not at the end of the
  // script.
  sinks[0]->SetGate(false);
  Run();
  // The demultiplexer stops at 10,000 queued packets (about 1 MB) and waits.
  size_t queued = 0;
  // Polls for at most 200 x 20 ms = 4 seconds. The further pause after the loop gives a
  // demultiplexer that ignores the limit time to overshoot it and fail the upper bound.
  for (int i = 0; i < 200 && queued < 10000; ++i) {
    Sleep(20);
    queued = splitter->OutputPin(0)->QueuedPacketCount();
  }
  Sleep(100);
  queued = splitter->OutputPin(0)->QueuedPacketCount();
  EXPECT_GE(queued, 10000u);
  EXPECT_LE(queued, 10001u);
  EXPECT_EQ(0u, splitter->GetDeliveryPriority());  // lowered while starving, normal again past two thirds
  sinks[0]->SetGate(true);
  ASSERT_TRUE(sinks[0]->WaitForSamples(200));  // delivery resumes in order
  std::vector<RecordedSample> samples = sinks[0]->Samples();
  for (size_t i = 0; i < 200; ++i) ASSERT_EQ(REFERENCE_TIME(i) * 1000, samples[i].start);
}

// A graph of its own for a test that makes several: one fake track connected to a recording sink.
void MakeOneTrackGraph(const std::vector<ScriptedPacket>& script, splitters::testing::SplitterGraph* graph,
                       CComPtr<FakeSplitter>& fake, ULONG sampleSize = 0) {
  HRESULT hr = S_OK;
  fake = new FakeSplitter(&hr);
  fake->tracks = 1;
  fake->sampleSize = sampleSize;
  fake->script = script;
  MemoryReader* reader = new MemoryReader(std::vector<BYTE>(16));
  ASSERT_EQ(S_OK, fake->Build(reader));
  reader->Release();
  ASSERT_EQ(S_OK, graph->Add(fake));
  ASSERT_EQ(S_OK, graph->ConnectSinks());
}

TEST_F(FakeSplitterGraph, DownstreamThatHoldsSamplesIsNotStarvedOfBuffers) {
  // Decoders that keep input samples until the frames after them arrive need more than one buffer,
  // whether they say so (6, asked for) or not (2).
  for (size_t held : {2u, 6u}) {
    SCOPED_TRACE(held);
    std::vector<ScriptedPacket> script;
    for (int i = 0; i < 20; ++i) script.push_back({0, i * 1000LL, 100, true});
    splitters::testing::SplitterGraph local;
    CComPtr<FakeSplitter> fake;
    // A fatal assertion inside a helper only returns from that helper, so the caller checks for it
    // here before using a graph that may be half built.
    ASSERT_NO_FATAL_FAILURE(MakeOneTrackGraph(script, &local, fake));
    RecordingSink* sink = local.Sinks()[0];
    // Only the larger count is announced to the splitter; the smaller one must work with the
    // buffers it provides anyway. With too few buffers, delivery would wait for one that the sink
    // does not give back, and the run would not end.
    sink->HoldSamples(held, held > 4);
    if (held > 4) {  // reconnected, so that the allocator is chosen with the sink's requirement
      IPin* out = fake->OutputPin(0);
      // Disconnect acts only on the pin it is given, so both ends have to be disconnected before
      // they can be joined again.
      ASSERT_EQ(S_OK, local.Graph()->Disconnect(out));
      ASSERT_EQ(S_OK, local.Graph()->Disconnect(sink->InputPin()));
      ASSERT_EQ(S_OK, local.Graph()->ConnectDirect(out, sink->InputPin(), nullptr));
    }
    ASSERT_TRUE(local.RunToEnd()) << Join(sink->Events());
    EXPECT_EQ(20u, sink->Samples().size());
  }
}

TEST(SplitterOutputPin, SamplesClaimedHugeTakeBoundedBuffersThatGrowForLargerPackets) {
  // 128 MB a sample times four buffers was half a gigabyte asked at every start: in a 32-bit
  // process it failed once other libraries had taken their room, and the graph would not run.
  splitters::testing::SplitterGraph graph;
  CComPtr<FakeSplitter> fake;
  ASSERT_NO_FATAL_FAILURE(MakeOneTrackGraph({{0, 0, 100, true}, {0, 1000, 20 << 20, true}}, &graph, fake, 128u << 20));
  RecordingSink* sink = graph.Sinks()[0];
  CComPtr<IMemInputPin> input;
  ASSERT_EQ(S_OK, sink->InputPin()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)));
  CComPtr<IMemAllocator> allocator;
  ASSERT_EQ(S_OK, input->GetAllocator(&allocator));
  ALLOCATOR_PROPERTIES props = {};
  ASSERT_EQ(S_OK, allocator->GetProperties(&props));
  EXPECT_GE(props.cBuffers, CBaseSplitterOutputPin::kMinimumBuffers);
  // Multiplied in 64 bits, because both fields are 32-bit and the product of large buffers could
  // overflow. The properties are read before the graph runs, so they show the first allocation,
  // not one grown for the 20 MB packet.
  EXPECT_LE(int64_t(props.cBuffers) * props.cbBuffer, int64_t(CBaseSplitterOutputPin::kMaxFirstBufferBytes));
  ASSERT_TRUE(graph.RunToEnd()) << Join(sink->Events());
  ASSERT_EQ(2u, sink->Samples().size());
  EXPECT_EQ(size_t(20 << 20), sink->Samples()[1].bytes.size());
}

TEST_F(FakeSplitterGraph, GrowingPacketsFlushDownstreamOnlyWhenItHoldsSamples) {
  // Each packet outgrows the buffers: they are made anew, and a flush gives back what a holding
  // decoder keeps; a decoder that keeps nothing loses nothing to a flush.
  for (size_t held : {0u, 2u}) {
    SCOPED_TRACE(held);
    std::vector<ScriptedPacket> script;
    // Each packet is four times the one before: 100, 400, 1600, 6400, 25600 and 102400 bytes. Even
    // the first exceeds the 64 bytes claimed by the type.
    for (int i = 0; i < 6; ++i) script.push_back({0, i * 1000LL, size_t(100) << (2 * i), true});
    splitters::testing::SplitterGraph local;
    CComPtr<FakeSplitter> fake;
    ASSERT_NO_FATAL_FAILURE(MakeOneTrackGraph(script, &local, fake));
    RecordingSink* sink = local.Sinks()[0];
    sink->HoldSamples(held);
    ASSERT_TRUE(local.RunToEnd()) << Join(sink->Events());
    const auto samples = sink->Samples();
    ASSERT_EQ(6u, samples.size());
    for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(size_t(100) << (2 * i), samples[i].bytes.size());
    const std::string events = Join(sink->Events());
    EXPECT_EQ(held > 0, events.find("begin-flush") != std::string::npos) << events;
  }
}

TEST_F(FakeSplitterGraph, StopFlushesAndEndsTheThreads) {
  std::vector<ScriptedPacket> script;
  for (int i = 0; i < 500; ++i) script.push_back({0, i * 1000LL, 100, true});
  Build(1, script);
  sinks[0]->SetGate(false);
  Run();
  sinks[0]->WaitForSamples(0, 100);
  sinks[0]->SetGate(true);
  ASSERT_EQ(S_OK, graph.Control()->Stop());
  std::vector<std::string> events = sinks[0]->Events();
  EXPECT_NE(events.end(), std::find(events.begin(), events.end(), "begin-flush"));
  EXPECT_FALSE(splitter->OutputPin(0)->HasDeliveryThread());
  // Stopped: a seek only updates the times, and the next run starts there.
  REFERENCE_TIME target = 250000;
  IMediaSeeking* seeking = static_cast<IMediaSeeking*>(splitter.p);
  // A null stop with no flags leaves the stop time as it was. Packets start 1000 apart, so the
  // next run begins at packet 250 and delivers the remaining 250 of 500.
  EXPECT_EQ(S_OK, seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, 0));
  sinks[0]->Clear();
  Run();
  ASSERT_TRUE(sinks[0]->WaitForEndOfStream(1));
  EXPECT_EQ(target, splitter->repositions.back());
  EXPECT_EQ(250u, sinks[0]->Samples().size());
}

TEST_F(FakeSplitterGraph, RetrackedPinCarriesPendingTypeOnce) {
  Build(1, {{5, 0, 10, true}, {5, 100, 10, true}, {0, 200, 10, true}});
  CMediaType changed = TrackType(0);
  changed.lSampleSize = 999;
  changed.subtype = MEDIASUBTYPE_RGB24;
  // No pin carries track 3, so the call fails, and the valid call after it shows that the failure
  // left the pin as it was.
  EXPECT_EQ(E_FAIL, splitter->RetrackOutputPin(3, 5, &changed));
  ASSERT_EQ(S_OK, splitter->RetrackOutputPin(0, 5, &changed));
  Run();
  ASSERT_TRUE(sinks[0]->WaitForEndOfStream(1));
  std::vector<RecordedSample> samples = sinks[0]->Samples();
  ASSERT_EQ(2u, samples.size());  // track 0 has no pin any more
  // The new type travels with the first sample only; repeating it would make the decoder handle a
  // format change on every sample. The offered list holds the new type in place of the old one,
  // not beside it.
  EXPECT_TRUE(samples[0].newType);
  EXPECT_TRUE(samples[0].discontinuity);
  EXPECT_FALSE(samples[1].newType);
  ASSERT_EQ(1u, splitter->OutputPin(0)->OfferedTypes().size());
  EXPECT_EQ(MEDIASUBTYPE_RGB24, splitter->OutputPin(0)->OfferedTypes()[0].subtype);
}

class SplitterAlone : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT hr = S_OK;
    splitter = new FakeSplitter(&hr);
    // A filter starts with no references, so the fixture takes one here. TearDown gives it back
    // before CoUninitialize, so that the filter is destroyed while COM is still available.
    splitter->AddRef();
    MemoryReader* reader = new MemoryReader(std::vector<BYTE>(16));
    ASSERT_EQ(S_OK, splitter->Build(reader));
    reader->Release();
  }
  void TearDown() override {
    splitter->Release();
    CoUninitialize();
  }
  FakeSplitter* splitter = nullptr;
};

TEST_F(SplitterAlone, PinsAndInterfaces) {
  // Two output pins come first and the input pin last, so index 2 is the input and 3 is already
  // out of range.
  EXPECT_EQ(3, splitter->GetPinCount());
  EXPECT_EQ(splitter->InputPin(), splitter->GetPin(2));
  EXPECT_EQ(nullptr, splitter->GetPin(-1));
  EXPECT_EQ(nullptr, splitter->GetPin(3));
  IFileSourceFilter* source = nullptr;
  EXPECT_EQ(E_NOINTERFACE, splitter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source)));
  IUnknown* bag = nullptr;
  ASSERT_EQ(S_OK, splitter->QueryInterface(__uuidof(IDSMChapterBag), reinterpret_cast<void**>(&bag)));
  bag->Release();
  ASSERT_EQ(S_OK, splitter->QueryInterface(__uuidof(IBufferInfo), reinterpret_cast<void**>(&bag)));
  bag->Release();
  IBitRateInfo* rate = nullptr;
  ASSERT_EQ(S_OK, splitter->OutputPin(0)->QueryInterface(__uuidof(IBitRateInfo), reinterpret_cast<void**>(&rate)));
  EXPECT_EQ(0u, rate->GetMeanBitRate());
  rate->Release();
}

// Stopped, there is no thread to start a new segment: a seek changes the current position and the
// requested stop, while the segment stop stays at the duration. The first stop is 30000000 +
// 5000000 = 35000000. The second is 100000000 + 1000 = 100001000, counted from the segment stop
// and not from the 35000000 requested before.
TEST_F(SplitterAlone, SeekArithmeticWhileStopped) {
  IMediaSeeking* s = static_cast<IMediaSeeking*>(splitter);
  REFERENCE_TIME cur = 30000000, stop = 5000000, c = 0, st = 0;
  // Incremental stop counts from the new start, relative stop from the old segment stop.
  ASSERT_EQ(S_OK, s->SetPositions(&cur, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_IncrementalPositioning));
  s->GetPositions(&c, &st);
  EXPECT_EQ(30000000, c);
  EXPECT_EQ(100000000, st);  // the running segment's stop until the thread starts the next
  EXPECT_EQ(35000000, splitter->m_requestedStop);
  REFERENCE_TIME back = -10000000, more = 1000;
  ASSERT_EQ(S_OK, s->SetPositions(&back, AM_SEEKING_RelativePositioning, &more, AM_SEEKING_RelativePositioning));
  s->GetPositions(&c, &st);
  EXPECT_EQ(20000000, c);
  EXPECT_EQ(100001000, splitter->m_requestedStop);
  LONGLONG duration = 0;
  EXPECT_EQ(S_OK, s->GetStopPosition(&duration));
  EXPECT_EQ(100000000, duration);  // the duration, not the shorter stop
  EXPECT_EQ(E_INVALIDARG, s->SetRate(0));
  EXPECT_EQ(E_INVALIDARG, s->SetRate(-1));
  double rate = 0;
  s->GetRate(&rate);
  EXPECT_EQ(1.0, rate);
  DWORD caps = AM_SEEKING_CanGetCurrentPos;
  // A capability that is not offered gives E_FAIL. The offered one below gives S_FALSE, which is
  // still a success code, so a comparison with S_OK would wrongly reject it.
  EXPECT_EQ(E_FAIL, s->CheckCapabilities(&caps));
  caps = AM_SEEKING_CanSeekAbsolute;
  EXPECT_EQ(S_FALSE, s->CheckCapabilities(&caps));
  EXPECT_EQ(E_NOTIMPL, s->GetCurrentPosition(&c));
}

TEST_F(SplitterAlone, MarkersAreChapters) {
  long caps = 0, marker = 0;
  splitter->get_ExSeekCapabilities(&caps);
  EXPECT_EQ(AM_EXSEEK_CANSEEK, caps);
  EXPECT_EQ(E_FAIL, splitter->get_CurrentMarker(&marker));
  // Added out of order on purpose: markers are numbered from 1 by time, so the chapter at 0
  // becomes marker 1 and the one at 50000000, or 5 seconds, marker 2. A current time of 60000000
  // lies past both and reports the later one.
  splitter->AddChapter(50000000, L"two");
  splitter->AddChapter(0, L"one");
  splitter->get_ExSeekCapabilities(&caps);
  EXPECT_EQ(AM_EXSEEK_CANSEEK | AM_EXSEEK_MARKERSEEK, caps);
  splitter->m_currentTime = 60000000;
  ASSERT_EQ(S_OK, splitter->get_CurrentMarker(&marker));
  EXPECT_EQ(2, marker);
  double seconds = 0;
  ASSERT_EQ(S_OK, splitter->GetMarkerTime(2, &seconds));
  EXPECT_DOUBLE_EQ(5.0, seconds);
  BSTR name = nullptr;
  ASSERT_EQ(S_OK, splitter->GetMarkerName(1, &name));
  EXPECT_STREQ(L"one", name);
  // The name is a BSTR handed over to the caller, who has to free it.
  SysFreeString(name);
}

}  // namespace
