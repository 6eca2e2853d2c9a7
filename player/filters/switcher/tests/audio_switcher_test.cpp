// The audio switcher's sample transform on PCM buffers from tables, run
// through Wine's graph: speaker matrix, clamping, boost, times, resampling,
// the spectrum capture for each output format, and inputs the matrix cannot take.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "switcher_test_graph.h"

namespace {

using namespace switchertest;

// lastType is the type of the last sample received. It keeps its default, with a null pbFormat,
// when nothing arrived, so tests must check for that before reading the format.
struct Result {
  std::vector<BYTE> bytes;
  std::vector<filtertest::Received> samples;
  CMediaType lastType;
};

// One input, the given settings, every packet through; the output as the sink saw it.
template <class Configure>
Result RunOne(const CMediaType& type, std::vector<filtertest::Packet> packets, Configure configure) {
  // The settings are applied before the source and the renderer connect, so they already count
  // when the output type is agreed. The checks are EXPECT because ASSERT cannot be used in a
  // function that returns a value. The samples are copied out, as the graph ends with this
  // function.
  SwitcherGraph g;
  configure(g.switcherObject);
  EXPECT_EQ(g.AddSource(type, std::move(packets)), S_OK);
  EXPECT_EQ(g.ConnectOutput(), S_OK);
  EXPECT_TRUE(g.Play());
  Result r;
  r.samples = g.sinkObject->Samples();
  r.bytes = g.sinkObject->Bytes();
  // back() on an empty vector is undefined, so a run without output leaves the default type.
  if (!r.samples.empty()) r.lastType = r.samples.back().type;
  return r;
}

// Times are in units of 100 ns, so the default packet is stamped as 10 ms long, whatever the
// amount of data in it.
std::vector<filtertest::Packet> OnePacket(std::vector<BYTE> data, REFERENCE_TIME start = 0, REFERENCE_TIME stop = 100000) {
  return {TimedPacket(std::move(data), start, stop)};
}

const WAVEFORMATEXTENSIBLE* Extensible(const CMediaType& mt) {
  // Judges by the size of the format block, not by its tag. A plain WAVEFORMATEX is shorter and
  // gives null.
  return mt.cbFormat >= sizeof(WAVEFORMATEXTENSIBLE) ? reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mt.pbFormat)
                                                      : nullptr;
}

TEST(AudioSwitcher, SpeakerMatrixMixesAndClamps) {
  // Entry s of the row is a bit mask of the input channels summed into speaker s; speakers with an
  // empty mask get no output channel. For six channels, 0x5 sums channels 0 and 2 (100 + 3 = 103)
  // and 0x2 takes channel 1 (20). In the last case just speaker 2 is fed, so the output is one
  // channel, 100 + 200 = 300, with mask 1 << 2 = 4. A row that names just channels the input lacks
  // gives silence in the input's own format.
  struct Case {
    const char* what;
    int channels;
    std::vector<DWORD> row;  // matrix row channels-1, by speaker
    std::vector<int16_t> in;
    std::vector<int16_t> out;
    int outChannels;
    DWORD outMask;  // 0: the format is unchanged
  } cases[] = {
      {"six into front pair", 6, {0x5, 0x2}, {100, 20, 3, 0, 0, 0, 1, 2, 4, 8, 16, 32}, {103, 20, 5, 2}, 2, 3},
      {"full scale clamps", 2, {0x3}, {32767, 32767, -32768, -32768, 1000, -1000}, {32767, -32768, 0}, 1, 1},
      {"no bit of the row's channels", 2, {0x4}, {5, 6, 7, 8}, {0, 0, 0, 0}, 2, 0},
      {"centre from both, alone", 2, {0, 0, 0x3}, {100, 200}, {300}, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Plain PCM is refused for more than two channels, so those cases need the extensible tag and
    // a speaker mask.
    WORD tag = c.channels > 2 ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;
    Result r = RunOne(WaveType(tag, c.channels, 16, 48000, c.channels > 2 ? 0x3F : 0), OnePacket(Bytes(c.in)),
                      [&](CAudioSwitcherFilter* f) {
                        DWORD matrix[kMaxSpeakers][kMaxSpeakers] = {};
                        // The row is chosen by the input's channel count, so six channels use
                        // matrix[5]. The other rows stay zero.
                        for (size_t s = 0; s < c.row.size(); ++s) matrix[c.channels - 1][s] = c.row[s];
                        f->SetSpeakerMatrix(true, matrix);
                      });
    EXPECT_EQ(Values<int16_t>(r.bytes), c.out);
    const WAVEFORMATEX* wfe = reinterpret_cast<const WAVEFORMATEX*>(r.lastType.pbFormat);
    ASSERT_NE(wfe, nullptr);
    EXPECT_EQ(int(wfe->nChannels), c.outChannels);
    if (c.outMask) {
      ASSERT_NE(Extensible(r.lastType), nullptr);
      EXPECT_EQ(Extensible(r.lastType)->dwChannelMask, c.outMask);
    }
  }
}

TEST(AudioSwitcher, EightBitSilenceMixesToSilence) {
  // Eight-bit PCM is unsigned with silence at 128, so the offset has to come off before summing.
  // The pairs become 0 + 0, 127 + 127 and -128 - 128; the last two clamp to 127 and -128, which
  // are stored as 255 and 0.
  std::vector<BYTE> in = {128, 128, 255, 255, 0, 0};
  Result r = RunOne(WaveType(WAVE_FORMAT_PCM, 2, 8, 8000), OnePacket(in), [](CAudioSwitcherFilter* f) {
    DWORD matrix[kMaxSpeakers][kMaxSpeakers] = {};
    matrix[1][0] = 0x3;
    f->SetSpeakerMatrix(true, matrix);
  });
  EXPECT_EQ(r.bytes, (std::vector<BYTE>{128, 255, 0}));
}

TEST(AudioSwitcher, BoostScalesOnlyWithNormalizeAndTruncates) {
  // A boost of 100 multiplies by 1.5 here: 10001 gives 15001.5, cut towards zero to 15001, and
  // likewise -15001 on the negative side, where rounding down would give -15002. 30000 gives 45000
  // and clamps to 32767.
  std::vector<int16_t> in = {10001, -10001, 30000, 100};
  struct {
    bool normalize;
    float boost;
    std::vector<int16_t> out;
  } cases[] = {{false, 100, in}, {true, 100, {15001, -15001, 32767, 150}}, {true, 0, in}};
  for (const auto& c : cases) {
    Result r = RunOne(WaveType(WAVE_FORMAT_PCM, 2, 16, 48000), OnePacket(Bytes(in)),
                      [&](CAudioSwitcherFilter* f) { f->SetLevelSettings(c.normalize, false, c.boost); });
    EXPECT_EQ(Values<int16_t>(r.bytes), c.out) << c.normalize << " " << c.boost;
  }
}

TEST(AudioSwitcher, TimesShiftByTheOffsetAndCarryOnWithoutStamps) {
  // 4800 stereo frames last 100 ms, but the first packet is stamped as just 10 ms. The next start
  // therefore shows whether the length of the data or the stamp is carried on.
  std::vector<int16_t> block(4800 * 2, 0);
  std::vector<filtertest::Packet> packets = {TimedPacket(Bytes(block), 0, 100000), filtertest::Packet()};
  packets[1].data = Bytes(block);
  for (REFERENCE_TIME offset : {REFERENCE_TIME(0), REFERENCE_TIME(5000000)}) {
    Result r = RunOne(WaveType(WAVE_FORMAT_PCM, 2, 16, 48000), packets,
                      [&](CAudioSwitcherFilter* f) { f->SetTimeOffset(offset); });
    ASSERT_EQ(r.samples.size(), 2u);
    EXPECT_EQ(r.samples[0].start, offset);
    EXPECT_EQ(r.samples[0].stop, offset + 100000);
    // The stamp-less one follows one duration (100 ms at 48 kHz) later.
    EXPECT_EQ(r.samples[1].start, offset + 1000000);
    // Both stamps move on by the 1000000 units of the data, so 0 to 100000 becomes 1000000 to
    // 1100000 before the offset, and the stop is not start plus data length.
    EXPECT_EQ(r.samples[1].stop, offset + 1100000);
  }
}

TEST(AudioSwitcher, ResamplesSixteenBitPcmTo44100AndDeliversOnlyProducedSamples) {
  std::vector<int16_t> block(4800 * 2);
  // The index runs over interleaved values, so left and right differ slightly and a mix-up of
  // channels can show.
  for (size_t i = 0; i < block.size(); ++i) block[i] = int16_t(8000 * std::sin(i * 0.01));
  std::vector<filtertest::Packet> packets = {TimedPacket(Bytes(block), 0, 1000000),
                                             TimedPacket(Bytes(block), 1000000, 2000000)};
  Result r = RunOne(WaveType(WAVE_FORMAT_PCM, 2, 16, 48000), packets,
                    [](CAudioSwitcherFilter* f) { f->SetResampleTo44100(true); });
  ASSERT_EQ(r.samples.size(), 2u);
  EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(r.lastType.pbFormat)->nSamplesPerSec, 44100u);
  // What a converter of its own produces from the same input, channel by channel.
  CChannelResampler reference(2, 48000, 44100, true);
  // 4800 * 44100 / 48000 = 4410 is the full length of a converted block, used as the room for the
  // output.
  std::vector<int16_t> left(4800), out(4410);
  for (int i = 0; i < 4800; ++i) left[i] = block[size_t(i) * 2];
  int first = reference.ConvertSamples(left.data(), 4800, out.data(), 4410);
  // The first block yields fewer samples than the ratio suggests. The delivered sample must shrink
  // to that count, or its tail would hold data the converter did not write.
  EXPECT_LT(first, 4410);
  // Four bytes a frame: two channels of 16 bits.
  ASSERT_EQ(r.samples[0].data.size(), size_t(first) * 4);
  std::vector<int16_t> got = Values<int16_t>(r.samples[0].data);
  for (int i = 0; i < first; ++i) ASSERT_EQ(got[size_t(i) * 2], out[size_t(i)]) << i;
  // The same converter goes on with the second block, because its state from the first one affects
  // how many samples come out.
  int second = reference.ConvertSamples(left.data(), 4800, out.data(), 4410);
  EXPECT_EQ(r.samples[1].data.size(), size_t(second) * 4);

  // Float is not resampled.
  CMediaType floatType = WaveType(WAVE_FORMAT_IEEE_FLOAT, 2, 32, 48000);
  Result f = RunOne(floatType, OnePacket(std::vector<BYTE>(4800 * 8, 0)),
                    [](CAudioSwitcherFilter* s) { s->SetResampleTo44100(true); });
  EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(f.lastType.pbFormat)->nSamplesPerSec, 48000u);
  EXPECT_EQ(f.bytes.size(), 4800u * 8);
}

TEST(AudioSwitcher, InputsWiderThanTheMatrixPassUnchanged) {
  // More channels than the matrix has rows, so there is no row to look up for this input. The
  // values 0 to 199 are all different, which makes any reordering visible.
  const int channels = 20;
  std::vector<int16_t> in(channels * 10);
  for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t(i);
  Result r = RunOne(WaveType(WAVE_FORMAT_EXTENSIBLE, channels, 16, 48000), OnePacket(Bytes(in)),
                    [](CAudioSwitcherFilter* f) {
                      DWORD matrix[kMaxSpeakers][kMaxSpeakers];
                      // Sets every mask bit. If the matrix were applied at all, channels would be
                      // summed and the output could not equal the input.
                      std::memset(matrix, 0xFF, sizeof matrix);
                      f->SetSpeakerMatrix(true, matrix);
                    });
  EXPECT_EQ(Values<int16_t>(r.bytes), in);
}

// A renderer keeps the channels it connected with: a second stream of another count is mapped onto them.
TEST(AudioSwitcher, AnInputOfAnotherChannelCountIsMappedOntoTheConnectedChannels) {
  // Mono is copied to both front channels. Stereo into mono is a sum, not an average: 100 + 20 =
  // 120 and -300 - 4 = -304. Stereo into four fills the first two channels and leaves the other
  // two silent.
  const struct {
    const char* what;
    int first, second;  // channels of the connected input and of the one switched to
    std::vector<int16_t> in, out;
  } cases[] = {
      {"mono into stereo", 2, 1, {100, -200, 300}, {100, 100, -200, -200, 300, 300}},
      {"stereo into mono", 1, 2, {100, 20, -300, -4}, {120, -304}},
      {"stereo into four", 4, 2, {1, 2, 3, 4}, {1, 2, 0, 0, 3, 4, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SwitcherGraph g;
    // 0x33 has four bits set, front left and right and back left and right, matching the four
    // channels.
    const CMediaType first = c.first > 2 ? WaveType(WAVE_FORMAT_EXTENSIBLE, c.first, 16, 22050, 0x33)
                                         : WaveType(WAVE_FORMAT_PCM, c.first, 16, 22050);
    // This input carries no data; it is there to fix the channels the output connects with.
    ASSERT_EQ(g.AddSource(first, {}), S_OK);
    ASSERT_EQ(g.AddSource(WaveType(WAVE_FORMAT_PCM, c.second, 16, 22050), OnePacket(Bytes(c.in))), S_OK);
    ASSERT_EQ(g.ConnectOutput(), S_OK);
    // The switch has to come after ConnectOutput. By then the output has settled on the first
    // input's channels, which is the situation tested.
    ASSERT_EQ(g.switcherObject->Enable(1, AMSTREAMSELECTENABLE_ENABLE), S_OK);
    ASSERT_TRUE(g.Play());
    EXPECT_EQ(Values<int16_t>(g.sinkObject->Bytes()), c.out);
    const std::vector<filtertest::Received> samples = g.sinkObject->Samples();
    ASSERT_EQ(samples.size(), 1u);
    const auto* format = reinterpret_cast<const WAVEFORMATEX*>(samples[0].type.pbFormat);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->nChannels, c.first);
    // The block size must follow the connected channel count, not that of the input now playing,
    // or the renderer would split the frames wrongly.
    EXPECT_EQ(format->nBlockAlign, 2 * c.first);
    const WAVEFORMATEXTENSIBLE* layout = Extensible(samples[0].type);
    // Up to two channels the format is plain and has no mask, which is compared as 0.
    EXPECT_EQ(layout ? layout->dwChannelMask : 0u, c.first > 2 ? 0x33u : 0u);
  }
}

TEST(AudioSwitcher, CapturesTheSpectrumOfEveryOutputFormat) {
  // A tone at bin 64 of the 1024-point transform, at half scale.
  struct Case {
    WORD tag;
    int bits;
  } cases[] = {{WAVE_FORMAT_PCM, 8}, {WAVE_FORMAT_PCM, 16}, {WAVE_FORMAT_PCM, 24}, {WAVE_FORMAT_PCM, 32},
               {WAVE_FORMAT_IEEE_FLOAT, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    // 600 frames at 48 kHz last 12.5 ms, or 125000 units, which is the span of the packet's stamps
    // below.
    const int frames = 600;  // shorter than the transform: the rest is silence
    const int bytes = c.bits / 8;
    std::vector<BYTE> data(size_t(frames) * 2 * bytes);
    for (int i = 0; i < frames; ++i) {
      // 64 periods in 1024 frames put the tone exactly on one bin, so its energy does not spread
      // evenly over two neighbours. At 48 kHz that is 3000 Hz.
      double v = 0.5 * std::sin(2 * 3.14159265358979 * 64 * i / 1024.0);
      for (int ch = 0; ch < 2; ++ch) {
        BYTE* p = &data[(size_t(i) * 2 + ch) * bytes];
        if (c.tag == WAVE_FORMAT_IEEE_FLOAT) {
          float f = float(v);
          std::memcpy(p, &f, 4);
        } else if (c.bits == 8) {
          *p = BYTE(128 + std::lround(v * 127));
        } else {
          // Half of the largest value for the bit depth, so it fits in 32 bits even in the deepest
          // case. Copying the low bytes of the little-endian integer then gives a correct signed
          // 24-bit sample as well.
          int32_t s = int32_t(std::lround(v * (std::pow(2.0, c.bits - 1) - 1)));
          std::memcpy(p, &s, size_t(bytes));
        }
      }
    }
    SwitcherGraph g;
    ASSERT_EQ(g.AddSource(WaveType(c.tag, 2, c.bits, 48000), OnePacket(data, 10000000, 10125000)), S_OK);
    ASSERT_EQ(g.ConnectOutput(), S_OK);
    ASSERT_TRUE(g.Play());
    float values[512] = {};
    // 10100000 falls within the packet's 10000000 to 10125000, so its block is found.
    ASSERT_EQ(g.switcherObject->GetSampleBlock(values, 512, 10100000), S_OK);
    int peak = 0;
    for (int k = 1; k < 512; ++k)
      if (values[k] > values[peak]) peak = k;
    EXPECT_EQ(peak + 1, 64);  // value k-1 is bin k
    // Half a second lies before the first captured block, so there is nothing to return.
    EXPECT_EQ(g.switcherObject->GetSampleBlock(values, 512, 5000000), S_FALSE);
  }
}

TEST(AudioSwitcher, SampleBlocksAreFoundByTime) {
  // One second of 16-bit stereo silence, matching the stamps. Just the return codes matter here,
  // not the spectrum.
  std::vector<BYTE> second(48000 * 4, 0);
  std::vector<filtertest::Packet> packets = {TimedPacket(second, 0, 10000000),
                                             TimedPacket(second, 10000000, 20000000)};
  SwitcherGraph g;
  ASSERT_EQ(g.AddSource(WaveType(WAVE_FORMAT_PCM, 2, 16, 48000), packets), S_OK);
  ASSERT_EQ(g.ConnectOutput(), S_OK);
  ASSERT_TRUE(g.Play());
  float values[512];
  EXPECT_EQ(g.switcherObject->GetSampleBlock(values, 512, 15000000), S_OK);
  EXPECT_EQ(g.switcherObject->GetSampleBlock(values, 512, 5000000), S_FALSE);  // the older block starts at zero
  g.switcherObject->EnableSampleCapture(false);
  // The same time was found a moment ago, so it is the switched-off capture that makes this fail.
  EXPECT_EQ(g.switcherObject->GetSampleBlock(values, 512, 15000000), S_FALSE);
}

TEST(AudioSwitcher, ASampleCarryingATypeItCannotTakeLeavesTheStreamsTypeAlone) {
  SwitcherGraph g;
  const CMediaType stereo = WaveType(WAVE_FORMAT_PCM, 2, 16, 48000);
  ASSERT_EQ(g.AddSource(stereo, {}), S_OK);
  ASSERT_EQ(g.ConnectOutput(), S_OK);
  // The empty source ends at once and the graph is left running, so this thread can hand samples
  // straight to the input pin without a source competing.
  ASSERT_EQ(g.graph.Run(), S_OK);
  ASSERT_TRUE(g.sinkObject->WaitForEndOfStream());
  IPin* input = filtertest::PinAt(g.switcher, PINDIR_INPUT, 0);
  CComQIPtr<IMemInputPin> receiver(input);
  ASSERT_TRUE(receiver);
  std::vector<BYTE> pcm(4800 * 4, 0);
  HRESULT hr = S_OK;
  // Held here: samples without an allocator must never be released to it.
  CMediaSample carrying(L"carrying", nullptr, &hr, pcm.data(), LONG(pcm.size()));
  // A CMediaSample starts with a count of zero and, when the count falls back to zero, returns
  // itself to its allocator, which is null here. The extra reference keeps the count above zero
  // for as long as the stack object lives.
  carrying.AddRef();
  carrying.SetActualDataLength(LONG(pcm.size()));
  // PCM with zero channels: a known tag, but a layout that cannot be processed.
  CMediaType silent = WaveType(WAVE_FORMAT_PCM, 0, 16, 48000);
  carrying.SetMediaType(&silent);
  EXPECT_EQ(receiver->Receive(&carrying), VFW_E_INVALIDMEDIATYPE);
  // After a flush the stream goes on in the type it had.
  input->BeginFlush();
  // In the DirectShow base classes EndFlush also clears the run-time error that a refused type
  // leaves on an input pin; until then further samples are turned away.
  input->EndFlush();
  CMediaSample plain(L"plain", nullptr, &hr, pcm.data(), LONG(pcm.size()));
  plain.AddRef();
  plain.SetActualDataLength(LONG(pcm.size()));
  // This sample brings no type of its own, so it is read in the stream's. Had the refused type
  // been stored, it would be taken as having no channels.
  EXPECT_EQ(receiver->Receive(&plain), S_OK);
  g.graph.Stop();
  const std::vector<filtertest::Received> samples = g.sinkObject->Samples();
  // Just the plain sample arrives; the refused one must not reach the renderer.
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].data.size(), pcm.size());
}

// Holds the first transform until released (or 2 s pass) and notes a type change made while one runs.
class WatchedSwitcher : public CAudioSwitcherFilter {
 public:
  // TRUE makes the events manual-reset: once set they stay set, so a signal given before the wait
  // begins is not lost, and changed has to be reset by hand before it is used again.
  WatchedSwitcher(HRESULT* phr) : CAudioSwitcherFilter(nullptr, phr), entered(TRUE), changed(TRUE), release(TRUE) {}
  HRESULT TransformSample(IMediaSample* in, IMediaSample* out) override {
    // The atomic post-increment gives zero to exactly one caller, even when two streaming threads
    // arrive together.
    const bool first = transforms++ == 0;
    // Counted before the wait, so the held transform already counts as running when another thread
    // changes the type.
    ++running;
    if (first) {
      entered.Set();
      // The limit lets the transform go on if the test fails before it sets the event.
      release.Wait(2000);
    }
    const HRESULT hr = CAudioSwitcherFilter::TransformSample(in, out);
    --running;
    return hr;
  }
  void OnOutputTypeChanged(const CMediaType& in, const CMediaType& out) override {
    // Noted before the base class acts on the change, while the overlapping transform is still
    // counted.
    if (running > 0) changedDuringTransform = true;
    CAudioSwitcherFilter::OnOutputTypeChanged(in, out);
    changed.Set();
  }
  std::atomic<int> transforms{0}, running{0};
  std::atomic<bool> changedDuringTransform{false};
  CAMEvent entered, changed, release;
};

TEST(AudioSwitcher, TheNewInputWaitsForTheOldInputsTransformToEnd) {
  HRESULT hr = S_OK;
  auto* watched = new WatchedSwitcher(&hr);
  SwitcherGraph g(watched);
  // The first input at 48 kHz needs converters and the second at 44100 does not, so the switch
  // changes the output type and the converters with it.
  watched->SetResampleTo44100(true);
  ASSERT_EQ(g.AddSource(WaveType(WAVE_FORMAT_PCM, 2, 16, 48000), {}), S_OK);
  ASSERT_EQ(g.AddSource(WaveType(WAVE_FORMAT_PCM, 1, 16, 44100), {}), S_OK);
  ASSERT_EQ(g.ConnectOutput(), S_OK);
  ASSERT_EQ(g.graph.Run(), S_OK);
  // Both sources are empty and have finished, so the two threads below are the ones that feed the
  // inputs.
  ASSERT_TRUE(g.sinkObject->WaitForEndOfStream());
  std::vector<BYTE> pcm(4800 * 4, 0);
  // Held here: samples without an allocator must never be released to it.
  CMediaSample first(L"first", nullptr, &hr, pcm.data(), LONG(pcm.size()));
  CMediaSample second(L"second", nullptr, &hr, pcm.data(), LONG(pcm.size()));
  first.AddRef();
  second.AddRef();
  first.SetActualDataLength(LONG(pcm.size()));
  second.SetActualDataLength(LONG(pcm.size()));
  IPin* oldInput = filtertest::PinAt(g.switcher, PINDIR_INPUT, 0);
  auto* newInput = static_cast<CStreamSwitcherInputPin*>(filtertest::PinAt(g.switcher, PINDIR_INPUT, 1));
  std::thread oldThread([&] { CComQIPtr<IMemInputPin>(oldInput)->Receive(&first); });
  // From here on the old input's transform is known to be in progress, which the switch must wait
  // for.
  ASSERT_TRUE(watched->entered.Wait(5000));
  watched->changed.Reset();  // the old input's own first sample changed the type too
  // The switch and the new input's first sample, whose new type frees the old converters.
  std::thread newThread([&] {
    watched->SwitchToInput(newInput);
    CComQIPtr<IMemInputPin>(newInput)->Receive(&second);
  });
  // The result is ignored on purpose. When the new input waits as it should, no change can come
  // before the release and this runs out after 500 ms; when it does not wait, the change comes in
  // that time and is noted. The limit must stay below the 2000 ms of the held transform.
  watched->changed.Wait(500);
  watched->release.Set();
  // Both threads use samples on this stack and the running graph, so they must end before the
  // graph stops.
  oldThread.join();
  newThread.join();
  g.graph.Stop();
  EXPECT_EQ(watched->transforms, 2);
  EXPECT_FALSE(watched->changedDuringTransform);
  // The old input's sample comes back while the switch flushes the output, so the renderer never gets it;
  // the new input's mono sample is delivered on the two channels the output connected with (it needs no
  // resampling).
  std::vector<size_t> sizes;
  for (const filtertest::Received& r : g.sinkObject->Samples()) sizes.push_back(r.data.size());
  ASSERT_EQ(sizes.size(), 1u);
  // 19200 bytes of 16-bit mono are 9600 frames, which take 38400 bytes on two channels.
  EXPECT_EQ(sizes[0], 2 * pcm.size());
}

TEST(AudioSwitcher, AcceptsOnlyTheWaveFormatsItCanMix) {
  HRESULT hr = S_OK;
  // The smart pointer takes the first reference to the new filter and releases it at the end; f
  // below is a borrowed pointer to the same object.
  CComPtr<IBaseFilter> filter = static_cast<CAudioSwitcherFilter*>(CAudioSwitcherFilter::CreateInstance(nullptr, &hr));
  auto* f = static_cast<CAudioSwitcherFilter*>(static_cast<IBaseFilter*>(filter));
  // There are two kinds of refusal. A format with a known tag but more than two channels and no
  // extensible header is invalid, while an unsupported bit depth or tag is not accepted. The
  // S/PDIF type is taken although its data is not PCM.
  const struct {
    CMediaType mt;
    HRESULT expected;
  } cases[] = {
      {WaveType(WAVE_FORMAT_PCM, 2, 16, 48000), S_OK},
      {WaveType(WAVE_FORMAT_PCM, 6, 16, 48000), VFW_E_INVALIDMEDIATYPE},
      {WaveType(WAVE_FORMAT_EXTENSIBLE, 6, 24, 48000, 0x3F), S_OK},
      {WaveType(WAVE_FORMAT_IEEE_FLOAT, 2, 32, 48000), S_OK},
      {WaveType(WAVE_FORMAT_DOLBY_AC3_SPDIF, 2, 16, 48000), S_OK},
      {WaveType(WAVE_FORMAT_PCM, 2, 12, 48000), VFW_E_TYPE_NOT_ACCEPTED},
      {WaveType(0x55, 2, 16, 48000), VFW_E_TYPE_NOT_ACCEPTED},
  };
  for (const auto& c : cases) EXPECT_EQ(f->CheckInputType(&c.mt), c.expected);
}

TEST(AudioSwitcher, OnceTheRendererIsConnectedAnInputMustKeepItsSampleFormat) {
  // A second stream decoded to another sample format would change the renderer's type at a switch; it is
  // refused so that a converter joins it. Channels and rate are mapped by the switcher and stay free.
  const struct {
    const char* what;
    CMediaType second;
    bool joins;
  } cases[] = {
      {"float mono", WaveType(WAVE_FORMAT_IEEE_FLOAT, 1, 32, 48000), false},
      {"24-bit stereo", WaveType(WAVE_FORMAT_PCM, 2, 24, 48000), false},
      {"16-bit mono at 44100", WaveType(WAVE_FORMAT_PCM, 1, 16, 44100), true},
      {"16-bit 5.1", WaveType(WAVE_FORMAT_EXTENSIBLE, 6, 16, 48000, 0x3F), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SwitcherGraph g;
    ASSERT_EQ(g.AddSource(WaveType(WAVE_FORMAT_PCM, 2, 16, 48000), {}), S_OK);
    ASSERT_EQ(g.ConnectOutput(), S_OK);
    // Just success or failure is compared, as the exact error is not part of the rule. Each case
    // builds its own graph, so a refused input cannot affect the next one.
    EXPECT_EQ(SUCCEEDED(g.AddSource(c.second, {})), c.joins);
  }
  // Before the renderer connects nothing is fixed yet.
  SwitcherGraph g;
  // ConnectOutput is left out here, so the same float mono type that was refused above can join.
  ASSERT_EQ(g.AddSource(WaveType(WAVE_FORMAT_PCM, 2, 16, 48000), {}), S_OK);
  EXPECT_EQ(g.AddSource(WaveType(WAVE_FORMAT_IEEE_FLOAT, 1, 32, 48000), {}), S_OK);
}

}  // namespace
