// The audio decoder and the audio processor in Wine's graph behind our own
// splitters, on files ffmpeg made: every sample equals ffmpeg's decode of the
// same file, 5.1 keeps its channel mask, a seek goes on with the right
// samples at the right times, the processor fits a renderer that takes only
// 16-bit stereo, and damaged files end every stream.
#include <gtest/gtest.h>

#include <windows.h>

#include <mmreg.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <codecs/audio/audio_filters.h>
#include <codecs/audio/pcm_format.h>
#include <dsutil/media_guids.h>
#include <filters/test_support/capture_sink.h>
#include <filters/test_support/packet_source.h>
#include <splitters/asf/asf_splitter.h>
#include <splitters/mkv/matroska_splitter.h>
#include <splitters/mp4/mp4_splitter.h>
#include <splitters/mpa/mpa_splitter.h>
#include <splitters/mpeg/mpeg_splitter.h>
#include <splitters/ogg/ogg_splitter.h>
#include <splitters/testing/splitter_graph.h>

#include "fixture_files.h"

namespace {

using splitters::testing::Bytes;
using splitters::testing::MemoryOpened;
using splitters::testing::RecordingSink;
using splitters::testing::SplitterGraph;

using Opener = std::function<CComPtr<CBaseSplitterFilter>(const Bytes&)>;

template <class Filter>
Opener OpenWith() {
  return [](const Bytes& file) -> CComPtr<CBaseSplitterFilter> {
    HRESULT hr = S_OK;
    CComPtr<MemoryOpened<Filter>> splitter = new MemoryOpened<Filter>(&hr);
    if (FAILED(hr) || FAILED(splitter->Open(file))) return nullptr;
    return CComPtr<CBaseSplitterFilter>(splitter.p);
  };
}

Opener OpenerFor(const std::string& name) {
  if (name.find(".mp4") != std::string::npos || name.find(".m4a") != std::string::npos ||
      name.find(".mov") != std::string::npos)
    return OpenWith<CMP4SplitterFilter>();
  if (name.find(".mkv") != std::string::npos) return OpenWith<CMatroskaSplitterFilter>();
  if (name.find(".ogg") != std::string::npos) return OpenWith<COggSplitterFilter>();
  if (name.find(".wma") != std::string::npos) return OpenWith<CAsfSplitterFilter>();
  if (name.find(".mpg") != std::string::npos || name.find(".ts") != std::string::npos ||
      name.find(".m2ts") != std::string::npos)
    return OpenWith<CMpegSplitterFilter>();
  return OpenWith<CMpaSplitterFilter>();
}

CComPtr<IBaseFilter> MakeFilter(HRESULT (*create)(LPUNKNOWN, REFIID, void**)) {
  CComPtr<IBaseFilter> filter;
  create(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  return filter;
}

IPin* FirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
  CComPtr<IEnumPins> pins;
  filter->EnumPins(&pins);
  for (CComPtr<IPin> pin; pins && pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    PIN_DIRECTION d;
    pin->QueryDirection(&d);
    if (d == direction) return pin;  // the filter keeps its pins alive
  }
  return nullptr;
}

// source -> decoder [-> processor] -> sink, in Wine's graph without a clock; the source is one of our
// splitters or a filter that plays given packets.
struct Chain {
  SplitterGraph graph;
  CComPtr<CBaseSplitterFilter> splitter;
  CComPtr<IBaseFilter> source, decoder, processor, sink;
  HRESULT connected = E_FAIL;

  Chain(const Bytes& file, const Opener& open, IBaseFilter* sinkFilter, bool withProcessor = false) {
    splitter = open(file);
    if (!splitter || FAILED(graph.Add(splitter))) return;
    for (size_t i = 0; i < splitter->OutputPinCount(); ++i) {
      const auto& types = splitter->OutputPin(i)->OfferedTypes();
      if (!types.empty() && types[0].majortype == MEDIATYPE_Audio) {
        Join(splitter->OutputPin(i), sinkFilter, withProcessor);
        return;
      }
    }
  }
  Chain(IBaseFilter* sourceFilter, IBaseFilter* sinkFilter, bool withProcessor = false) : source(sourceFilter) {
    graph.Graph()->AddFilter(source, L"source");
    Join(FirstPin(source, PINDIR_OUTPUT), sinkFilter, withProcessor);
  }
  bool Seek(REFERENCE_TIME target) {
    REFERENCE_TIME stop = 0;
    splitter->GetDuration(&stop);
    IMediaSeeking* seeking = static_cast<IMediaSeeking*>(splitter.p);
    return SUCCEEDED(
        seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning));
  }
  bool Run() { return SUCCEEDED(graph.Control()->Run()); }

 private:
  void Join(IPin* audio, IBaseFilter* sinkFilter, bool withProcessor) {
    decoder = MakeFilter(CreateAudioDecoderFilter);
    sink = sinkFilter;
    IGraphBuilder* g = graph.Graph();
    g->AddFilter(decoder, L"decoder");
    g->AddFilter(sink, L"sink");
    connected = g->ConnectDirect(audio, FirstPin(decoder, PINDIR_INPUT), nullptr);
    IPin* last = FirstPin(decoder, PINDIR_OUTPUT);
    if (withProcessor && SUCCEEDED(connected)) {
      processor = MakeFilter(CreateAudioProcessorFilter);
      g->AddFilter(processor, L"processor");
      connected = g->ConnectDirect(last, FirstPin(processor, PINDIR_INPUT), nullptr);
      last = FirstPin(processor, PINDIR_OUTPUT);
    }
    if (SUCCEEDED(connected)) connected = g->ConnectDirect(last, FirstPin(sink, PINDIR_INPUT), nullptr);
  }
};

// The samples from `first` on, joined, and whether each one's times follow the one before.
std::vector<uint8_t> Joined(const std::vector<filtertest::Received>& samples, size_t first, bool* timesJoin) {
  std::vector<uint8_t> bytes;
  *timesJoin = true;
  for (size_t i = first; i < samples.size(); ++i) {
    if (i > first && (!samples[i].timed || samples[i].start != samples[i - 1].stop)) *timesJoin = false;
    bytes.insert(bytes.end(), samples[i].data.begin(), samples[i].data.end());
  }
  return bytes;
}

template <class T>
std::vector<T> As(const std::vector<uint8_t>& bytes) {
  std::vector<T> v(bytes.size() / sizeof(T));
  if (!v.empty()) memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
  return v;
}

PcmFormat FormatOf(const CMediaType& type) {
  PcmFormat f;
  ReadPcmMediaType(type, &f);
  return f;
}

// A renderer that takes PCM of one sample kind only.
CComPtr<filtertest::CaptureSink> SinkOf(PcmSampleKind kind) {
  HRESULT hr = S_OK;
  return new filtertest::CaptureSink(
      [kind](const CMediaType& mt) {
        PcmFormat f;
        return ReadPcmMediaType(mt, &f) && f.kind == kind;
      },
      &hr);
}

TEST(AudioDecoderFilter, EveryPcmSampleEqualsFfmpegsDecodeThroughOurSplitters) {
  const struct {
    const char* file;
    int channels;
    uint32_t mask;
    size_t paddingFrames;  // what the container trims at the end and no DirectShow sample tells
  } cases[] = {
      {"aac.mp4", 2, 0x3, 0},  {"aac.adts", 2, 0x3, 0},   {"mp3.mp3", 2, 0x3, 0},     {"ac3_51.mkv", 6, 0x60F, 0},
      {"flac.mkv", 2, 0x3, 0}, {"vorbis.ogg", 2, 0x3, 0}, {"aac51.mp4", 6, 0x3F, 0},  {"mp2.mpg", 2, 0x3, 0},
      {"ac3.ts", 2, 0x3, 0},   {"aac.mkv", 2, 0x3, 0},    {"dts51.mkv", 6, 0x60F, 0}, {"wma2.mkv", 2, 0x3, 0},
      {"opus.mkv", 2, 0x3, 0}, {"opus.ogg", 2, 0x3, 0},   {"opus.mp4", 2, 0x3, 0},
      {"sowt.mov", 2, 0x3, 0}, {"twos.mov", 2, 0x3, 0},     {"ac3.mp4", 2, 0x3, 0},     {"ac3.m2ts", 2, 0x3, 0},
      {"latm.ts", 2, 0x3, 0},  {"eac3.ts", 6, 0x60F, 0},  {"eac3.mkv", 6, 0x60F, 0},  {"flac.mp4", 2, 0x3, 0},
      {"wma1.wma", 2, 0x3, 0}, {"wma2.wma", 2, 0x3, 0},
      // Blu-ray and lossless audio.
      {"truehd.mkv", 6, 0x60F, 0}, {"truehd.m2ts", 6, 0x60F, 0}, {"truehd_core.m2ts", 6, 0x60F, 0},
      {"eac3.m2ts", 6, 0x60F, 0},  {"eac3_dvb.ts", 6, 0x60F, 0}, {"eac3.mp4", 6, 0x60F, 0},
      {"dts.m2ts", 6, 0x60F, 0},   {"lpcm51.m2ts", 6, 0x60F, 0}, {"lpcm30.m2ts", 3, 0x7, 0},
      {"alac.m4a", 2, 0x3, 0},     {"alac.mov", 2, 0x3, 0},      {"vorbis.mp4", 2, 0x3, 0},
  };
  for (const auto& c : cases) {
    for (PcmSampleKind kind : {PcmSampleKind::kF32, PcmSampleKind::kS16}) {
      SCOPED_TRACE(std::string(c.file) + (kind == PcmSampleKind::kF32 ? " as float" : " as 16 bits"));
      CComPtr<filtertest::CaptureSink> sink = SinkOf(kind);
      Chain chain(audiotest::ReadFixture(c.file), OpenerFor(c.file), sink);
      ASSERT_EQ(chain.connected, S_OK);
      ASSERT_TRUE(chain.graph.RunToEnd());
      ASSERT_TRUE(sink->WaitForEndOfStream());
      const std::vector<filtertest::Received> samples = sink->Samples();
      ASSERT_FALSE(samples.empty());
      // The channels as the decoder found them, in the type of the last sample.
      const PcmFormat format = FormatOf(samples.back().type);
      EXPECT_EQ(format.channels, c.channels);
      EXPECT_EQ(format.channelMask, c.mask);
      bool timesJoin = false;
      const std::vector<uint8_t> bytes = Joined(samples, 0, &timesJoin);
      EXPECT_TRUE(timesJoin);
      const size_t tail = c.paddingFrames * size_t(c.channels);
      if (kind == PcmSampleKind::kF32)
        EXPECT_TRUE(audiotest::MatchesReference(As<float>(bytes), audiotest::ReferenceFloats(c.file),
                                                audiotest::kFloatTolerance, tail));
      else
        EXPECT_TRUE(audiotest::MatchesReference(As<int16_t>(bytes), audiotest::ReferenceShorts(c.file),
                                                audiotest::kShortTolerance, tail));
    }
  }
}

// A 192-byte transport stream without the packets of its first PES packet on the PID: what a file cut
// out of a longer stream begins with.
Bytes WithoutFirstUnit(const Bytes& file, int pid) {
  constexpr size_t kPacket = 192;
  Bytes out;
  int units = 0;
  for (size_t at = 0; at + kPacket <= file.size(); at += kPacket) {
    const BYTE* p = &file[at + 4];
    const int packetPid = (p[1] & 0x1F) << 8 | p[2];
    if (packetPid == pid && (p[1] & 0x40)) ++units;
    if (packetPid == pid && units < 2) continue;
    out.insert(out.end(), file.begin() + long(at), file.begin() + long(at + kPacket));
  }
  return out;
}

TEST(AudioDecoderFilter, TrueHdCutOutOfATransportStreamPlaysFromItsNextMajorSync) {
  // The stream is found at the first PES packet that begins with a major sync, and plays from there.
  const Bytes file = WithoutFirstUnit(audiotest::ReadFixture("truehd.m2ts"), 0x1100);
  ASSERT_FALSE(file.empty());
  CComPtr<filtertest::CaptureSink> sink = SinkOf(PcmSampleKind::kF32);
  Chain chain(file, OpenerFor("truehd.m2ts"), sink);
  ASSERT_EQ(chain.connected, S_OK);
  ASSERT_TRUE(chain.graph.RunToEnd());
  ASSERT_TRUE(sink->WaitForEndOfStream());
  const std::vector<float> ours = As<float>(sink->Bytes());
  const std::vector<float> reference = audiotest::ReferenceFloats("truehd.m2ts");
  // All but the first few milliseconds, the same as ffmpeg's to the end.
  ASSERT_GT(ours.size(), reference.size() - 48 * 20 * 6);
  ASSERT_LE(ours.size(), reference.size());
  EXPECT_TRUE(audiotest::MatchesReference(ours, std::vector<float>(reference.end() - long(ours.size()), reference.end())));
}

TEST(AudioDecoderFilter, AfterASeekTheSamplesAndTimesGoOnFromTheNewPosition) {
  // One file of each container whose frames stand alone (a lossless codec, or PCM): from the first
  // sample after the seek on, every sample is ffmpeg's at that time.
  // The MPEG splitter resumes a second or more before the target, at negative times.
  const struct {
    const char* file;
    int channels;
    REFERENCE_TIME earliest;
  } cases[] = {{"flac.mkv", 2, -1000000},
               {"truehd.mkv", 6, -1000000},
               {"lpcm51.m2ts", 6, -25000000},
               {"alac.m4a", 2, -1000000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    CComPtr<filtertest::CaptureSink> sink = SinkOf(PcmSampleKind::kF32);
    Chain chain(audiotest::ReadFixture(c.file), OpenerFor(c.file), sink);
    ASSERT_EQ(chain.connected, S_OK);
    ASSERT_TRUE(chain.graph.RunToEnd());
    ASSERT_TRUE(sink->WaitForEndOfStream());
    const size_t before = sink->Samples().size();
    const REFERENCE_TIME target = 15000000;  // past the MPEG splitter's first second, which it plays whole
    ASSERT_TRUE(chain.Seek(target));
    for (int i = 0; i < 500 && sink->EndOfStreamCount() < 2; ++i) Sleep(10);
    ASSERT_EQ(sink->EndOfStreamCount(), 2);
    const std::vector<filtertest::Received> samples = sink->Samples();
    ASSERT_GT(samples.size(), before);
    EXPECT_TRUE(samples[before].discontinuity);
    bool timesJoin = false;
    const std::vector<float> ours = As<float>(Joined(samples, before, &timesJoin));
    EXPECT_TRUE(timesJoin);
    // Times count from the new segment, which starts at the target.
    const REFERENCE_TIME start = samples[before].start;
    EXPECT_LE(start, 1000000) << "within a frame of the target";
    EXPECT_GE(start, c.earliest);
    const int64_t frame = ((target + start) * 48000 + 5000000) / 10000000;
    const std::vector<float> reference = audiotest::ReferenceFloats(c.file);
    ASSERT_LT(size_t(frame) * size_t(c.channels), reference.size());
    // Matroska's times are whole milliseconds, shorter than a TrueHD access unit is not: the first
    // sample is ffmpeg's within a millisecond of where its time says.
    ::testing::AssertionResult found = ::testing::AssertionFailure();
    for (int64_t off = 0; off <= 48 && !found; ++off)
      for (int64_t at : {frame - off, frame + off})
        if (!found && at >= 0 && size_t(at) * size_t(c.channels) < reference.size())
          found = audiotest::MatchesReference(
              ours, std::vector<float>(reference.begin() + long(at) * c.channels, reference.end()));
    EXPECT_TRUE(found) << "from sample " << frame << " on";
  }
}

TEST(AudioDecoderFilter, AfterASeekInAnMpegStreamLossyAudioIsTimedFromWhereTheSplitterLanded) {
  // PES packets begin anywhere in a frame and are stamped with the first frame that begins in them:
  // the first sample after the seek must carry the time it has in the stream, within a frame.
  const struct {
    const char* file;
    REFERENCE_TIME frame;
  } cases[] = {{"ac3.ts", 320000}, {"mp2.mpg", 240000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    CComPtr<filtertest::CaptureSink> sink = SinkOf(PcmSampleKind::kF32);
    Chain chain(audiotest::ReadFixture(c.file), OpenerFor(c.file), sink);
    ASSERT_EQ(chain.connected, S_OK);
    ASSERT_TRUE(chain.graph.RunToEnd());
    ASSERT_TRUE(sink->WaitForEndOfStream());
    const size_t before = sink->Samples().size();
    const REFERENCE_TIME target = 12000000;
    ASSERT_TRUE(chain.Seek(target));
    for (int i = 0; i < 500 && sink->EndOfStreamCount() < 2; ++i) Sleep(10);
    ASSERT_EQ(sink->EndOfStreamCount(), 2);
    const std::vector<filtertest::Received> samples = sink->Samples();
    ASSERT_GT(samples.size(), before);
    bool timesJoin = false;
    const std::vector<float> ours = As<float>(Joined(samples, before, &timesJoin));
    EXPECT_TRUE(timesJoin);
    // Where the output lies in ffmpeg's decode: the decoder's filter banks start empty after the
    // flush, so the samples agree from a few frames in.
    const std::vector<float> reference = audiotest::ReferenceFloats(c.file);
    const size_t skip = 4096 * 2, span = 1024 * 2;
    ASSERT_GT(ours.size(), skip + span);
    int64_t landed = -1;
    for (size_t at = 0; landed < 0 && at + span <= reference.size(); at += 2) {
      bool same = true;
      for (size_t k = 0; same && k < span; ++k) same = std::fabs(ours[skip + k] - reference[at + k]) < 1e-4f;
      if (same) landed = int64_t(at / 2) - int64_t(skip / 2);
    }
    ASSERT_GE(landed, 0) << "the output is nowhere in ffmpeg's decode";
    const REFERENCE_TIME truth = landed * 10000000 / 48000;
    const REFERENCE_TIME start = target + samples[before].start;
    EXPECT_LE(std::llabs(start - truth), c.frame) << "first output at " << start << ", in the stream at " << truth;
  }
}

// A renderer that takes only 16-bit stereo at 44.1 or 48 kHz.
CComPtr<filtertest::CaptureSink> StereoSixteenSink() {
  HRESULT hr = S_OK;
  return new filtertest::CaptureSink(
      [](const CMediaType& mt) {
        PcmFormat f;
        return ReadPcmMediaType(mt, &f) && f.kind == PcmSampleKind::kS16 && f.channels == 2 &&
               (f.rate == 44100 || f.rate == 48000);
      },
      &hr);
}

TEST(AudioProcessorFilter, MixesAndResamplesForARendererThatTakesOnlySixteenBitStereo) {
  const struct {
    const char* file;
    const char* reference;  // ffmpeg's own mix or resampling of the file
    int rate;
  } cases[] = {{"ac3_51.mkv", "ac3_51.mkv.stereo", 48000}, {"flac32k.mkv", "flac32k.mkv.48k", 48000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    CComPtr<filtertest::CaptureSink> sink = StereoSixteenSink();
    Chain chain(audiotest::ReadFixture(c.file), OpenerFor(c.file), sink, true);
    ASSERT_EQ(chain.connected, S_OK);
    EXPECT_EQ(FormatOf(sink->ConnectionType()).rate, c.rate);
    ASSERT_TRUE(chain.graph.RunToEnd());
    ASSERT_TRUE(sink->WaitForEndOfStream());
    EXPECT_TRUE(audiotest::MatchesReference(As<int16_t>(sink->Bytes()), audiotest::ReferenceShorts(c.reference),
                                            audiotest::kShortTolerance));
    const std::vector<filtertest::Received> samples = sink->Samples();
    for (size_t i = 1; i < samples.size(); ++i) ASSERT_EQ(samples[i].start, samples[i - 1].stop) << i;
  }
}

// Frames delivered, and whether any sample's times do not follow the one before.
size_t FramesOf(const std::vector<filtertest::Received>& samples, bool* timesJoin) {
  size_t frames = 0;
  *timesJoin = true;
  for (size_t i = 0; i < samples.size(); ++i) {
    frames += samples[i].data.size() / size_t(FormatOf(samples[i].type).BlockAlign());
    if (i > 0 && samples[i].start != samples[i - 1].stop) *timesJoin = false;
  }
  return frames;
}

TEST(AudioDecoderFilter, ARateChangeMidStreamGoesDownstreamOrTheProcessorResamplesIt) {
  // Two seconds at 48 kHz, then two at 44.1 kHz, each with the encoder's priming frame, as an ADTS
  // byte stream in packets of any size (our MPEG audio splitter strips the ADTS headers and so the
  // second rate: the decoder could not see the change behind it).
  const Bytes file = audiotest::ReadFixture("aac_rates.adts");
  ASSERT_FALSE(file.empty());
  WAVEFORMATEX adts = {0xFF, 2, 48000, 16000, 0, 16, 0};
  CMediaType type;
  type.InitMediaType();
  type.majortype = MEDIATYPE_Audio;
  type.subtype = dsguid::FourccSubtype(0xFF);
  type.formattype = FORMAT_WaveFormatEx;
  type.SetFormat(reinterpret_cast<BYTE*>(&adts), sizeof adts);
  auto source = [&] {
    HRESULT hr = S_OK;
    return CComPtr<IBaseFilter>(new filtertest::PacketSource(type, filtertest::SplitIntoPackets(file, 3000), &hr));
  };
  {
    SCOPED_TRACE("a renderer that takes any 16-bit form");
    CComPtr<filtertest::CaptureSink> sink = SinkOf(PcmSampleKind::kS16);
    Chain chain(source(), sink);
    ASSERT_EQ(chain.connected, S_OK);
    ASSERT_TRUE(chain.Run());
    ASSERT_TRUE(sink->WaitForEndOfStream());
    const std::vector<filtertest::Received> samples = sink->Samples();
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(FormatOf(samples.front().type).rate, 48000);
    EXPECT_EQ(FormatOf(samples.back().type).rate, 44100);
    size_t changes = 0;
    for (const auto& r : samples) changes += r.typeChanged ? 1 : 0;
    EXPECT_EQ(changes, 1u);
    bool timesJoin = false;
    const size_t frames = FramesOf(samples, &timesJoin);
    EXPECT_TRUE(timesJoin);
    EXPECT_NEAR(double(frames), 96000 + 1024 + 88200 + 1024, 2048);
    // Each half lasts its own two seconds: the times count the second in its own rate.
    EXPECT_NEAR(double(samples.back().stop - samples.front().start), 4.0e7 + 2 * 1024 * 1e7 / 46000, 5e5);
  }
  {
    SCOPED_TRACE("through the processor to a renderer of 16-bit stereo");
    CComPtr<filtertest::CaptureSink> sink = StereoSixteenSink();
    Chain chain(source(), sink, true);
    ASSERT_EQ(chain.connected, S_OK);
    ASSERT_TRUE(chain.Run());
    ASSERT_TRUE(sink->WaitForEndOfStream());
    const std::vector<filtertest::Received> samples = sink->Samples();
    ASSERT_FALSE(samples.empty());
    for (const auto& r : samples) ASSERT_FALSE(r.typeChanged);
    bool timesJoin = false;
    const size_t frames = FramesOf(samples, &timesJoin);
    EXPECT_TRUE(timesJoin);
    // The second half resampled to 48 kHz: its frames grow by 48000 / 44100.
    EXPECT_NEAR(double(frames), 96000 + 1024 + (88200 + 1024) * 48000.0 / 44100, 2048);
  }
}

TEST(AudioProcessorFilter, PassesAFormatTheRendererTakesUntouched) {
  CComPtr<filtertest::CaptureSink> sink = StereoSixteenSink();
  // FLAC of 16-bit samples decodes to 16 bits: the processor has nothing to do.
  Chain chain(audiotest::ReadFixture("flac16.mkv"), OpenerFor("flac16.mkv"), sink, true);
  ASSERT_EQ(chain.connected, S_OK);
  ASSERT_TRUE(chain.graph.RunToEnd());
  ASSERT_TRUE(sink->WaitForEndOfStream());
  EXPECT_TRUE(audiotest::MatchesReference(As<int16_t>(sink->Bytes()), audiotest::ReferenceShorts("flac16.mkv")));
}

TEST(AudioFilters, NeitherTakesTheLibrarysOwnPcmSoTheGraphCannotChainThemWithoutEnd) {
  SplitterGraph graph;
  CComPtr<IBaseFilter> first = MakeFilter(CreateAudioProcessorFilter);
  CComPtr<IBaseFilter> second = MakeFilter(CreateAudioProcessorFilter);
  CComPtr<IBaseFilter> decoder = MakeFilter(CreateAudioDecoderFilter);
  HRESULT hr = S_OK;
  std::vector<filtertest::Packet> packets = {filtertest::Packet()};
  packets[0].data.assign(4096, 0);
  CMediaType pcm;
  ASSERT_TRUE(MakePcmMediaType(PcmFormat{PcmSampleKind::kS16, 2, 3, 48000}, &pcm));
  CComPtr<IBaseFilter> source = new filtertest::PacketSource(pcm, packets, &hr);
  IGraphBuilder* g = graph.Graph();
  for (IBaseFilter* f : {source.p, first.p, second.p, decoder.p}) g->AddFilter(f, nullptr);
  ASSERT_EQ(g->ConnectDirect(FirstPin(source, PINDIR_OUTPUT), FirstPin(first, PINDIR_INPUT), nullptr), S_OK);
  EXPECT_HRESULT_FAILED(g->ConnectDirect(FirstPin(first, PINDIR_OUTPUT), FirstPin(second, PINDIR_INPUT), nullptr));
  EXPECT_HRESULT_FAILED(g->ConnectDirect(FirstPin(first, PINDIR_OUTPUT), FirstPin(decoder, PINDIR_INPUT), nullptr));
}

// A raw AC-3 file's source offers a DVD form (a PCM block of six channels) and a WAVE form of two,
// whatever the stream holds; the decoder, which fixes its output as it connects, leaves it to the
// player's own AC-3 decoder. Stereo taken as six channels played 11 dB low behind that decoder's mixer.
TEST(AudioDecoderFilter, LeavesASourceThatOffersTheDvdFormToADecoderThatReadsTheLayout) {
  const struct {
    const char* what;
    WORD tag, channels;
    bool taken;
  } cases[] = {{"DVD form", WAVE_FORMAT_PCM, 6, false}, {"WAVE form", 0x2000, 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SplitterGraph graph;
    CComPtr<IBaseFilter> decoder = MakeFilter(CreateAudioDecoderFilter);
    CMediaType type;
    type.InitMediaType();
    type.SetType(&MEDIATYPE_Audio);
    type.SetSubtype(&MEDIASUBTYPE_DOLBY_AC3);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX wfe = {c.tag, c.channels, 48000, 24000, 1, 0, 0};
    type.SetFormat(reinterpret_cast<BYTE*>(&wfe), sizeof wfe);
    HRESULT hr = S_OK;
    std::vector<filtertest::Packet> packets = {filtertest::Packet()};
    CComPtr<IBaseFilter> source = new filtertest::PacketSource(type, packets, &hr);
    IGraphBuilder* g = graph.Graph();
    for (IBaseFilter* f : {source.p, decoder.p}) g->AddFilter(f, nullptr);
    EXPECT_EQ(SUCCEEDED(g->ConnectDirect(FirstPin(source, PINDIR_OUTPUT), FirstPin(decoder, PINDIR_INPUT), nullptr)),
              c.taken);
  }
}

// Plays the file through the decoder and, when it opens, seeks to the middle and plays again:
// empty when every run ended, else what hung.
std::string EndsThroughTheDecoder(const Bytes& file, const Opener& open) {
  CComPtr<RecordingSink> sink = new RecordingSink();
  Chain chain(file, open, sink);
  if (!chain.splitter || FAILED(chain.connected)) return {};
  if (!chain.graph.RunToEnd() || !sink->WaitForEndOfStream(1, 5000)) return "did not end";
  REFERENCE_TIME duration = 0;
  chain.splitter->GetDuration(&duration);
  sink->Clear();
  if (!chain.Seek(duration / 2 + 1) || !sink->WaitForEndOfStream(1, 5000)) return "did not end after a seek";
  return {};
}

TEST(AudioDecoderFilter, EveryCutAndDamagedFixtureEndsEveryStream) {
  for (const char* name : {"aac.mp4", "mp3.mp3", "ac3_51.mkv", "flac.mkv", "vorbis.ogg", "aac.adts", "ac3.ts",
                           "opus.ogg", "opus.mkv", "opus.mp4", "sowt.mov", "wma2.wma", "truehd.mkv",
                           "truehd_core.m2ts", "eac3.m2ts", "lpcm51.m2ts", "alac.m4a", "vorbis.mp4"}) {
    SCOPED_TRACE(name);
    const Bytes file = audiotest::ReadFixture(name);
    ASSERT_FALSE(file.empty());
    const Opener open = OpenerFor(name);
    int failures = 0;
    for (size_t i = 1; i <= 30 && failures < 3; ++i) {
      const size_t at = file.size() * i / 31 + i * 7 % 97;
      std::string problem =
          EndsThroughTheDecoder(Bytes(file.begin(), file.begin() + long(std::min(at, file.size()))), open);
      if (!problem.empty()) ++failures, ADD_FAILURE() << "cut at " << at << ": " << problem;
    }
    uint32_t seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int round = 0; round < 40 && failures < 3; ++round) {
      Bytes damaged = file;
      for (int k = 0; k < 1 + round % 8; ++k) damaged[next() % damaged.size()] = BYTE(next());
      std::string problem = EndsThroughTheDecoder(damaged, open);
      if (!problem.empty()) ++failures, ADD_FAILURE() << "round " << round << ": " << problem;
    }
  }
}

}  // namespace

TEST(AudioDecoderFilter, VorbisAndOpusStartAtZeroAndEndWhereTheirContainerSays) {
  // ffmpeg's decode holds as many samples as the container's end counts (Ogg's last granule position):
  // the last packet's output is cut there. The first sample is at 0: for Vorbis not where the second
  // packet's output ends, for Opus after the encoder's pre-skip, which is dropped.
  for (const char* file : {"vorbis.ogg", "opus.ogg", "opus.mkv", "opus.mp4"}) {
    SCOPED_TRACE(file);
    CComPtr<filtertest::CaptureSink> sink = SinkOf(PcmSampleKind::kF32);
    Chain chain(audiotest::ReadFixture(file), OpenerFor(file), sink);
    ASSERT_EQ(chain.connected, S_OK);
    ASSERT_TRUE(chain.graph.RunToEnd());
    ASSERT_TRUE(sink->WaitForEndOfStream());
    const std::vector<filtertest::Received> samples = sink->Samples();
    ASSERT_FALSE(samples.empty());
    bool timesJoin = false;
    const std::vector<float> ours = As<float>(Joined(samples, 0, &timesJoin));
    EXPECT_TRUE(timesJoin);
    EXPECT_EQ(samples.front().start, 0);
    EXPECT_EQ(samples.back().stop, REFERENCE_TIME(ours.size() / 2) * 10000000 / 48000);
    EXPECT_TRUE(audiotest::MatchesReference(ours, audiotest::ReferenceFloats(file), audiotest::kFloatTolerance));
  }
}
