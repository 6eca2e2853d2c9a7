// The kit's decoding graph against the libraries' own decode, its S/PDIF
// bursts and its handling of broken frames.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <audio/dvd_graph.h>
#include <audio/spdif.h>

#include "reference_decode.h"

namespace {

using audio::Chunk;
using audio::DvdGraph;
using audio::SpeakerFormat;

// A user format with rate 0 names no rate of its own; the first test below expects the decoded
// stream's rate to come out.
SpeakerFormat Format(int format, int mask = 0, int rate = 0, double level = 1.0) {
  SpeakerFormat spk;
  spk.format = format;
  spk.mask = mask;
  spk.sample_rate = rate;
  spk.level = level;
  return spk;
}

// What a run of the graph gave: the bytes of all chunks joined, and one entry in chunks and in
// formats for each chunk, in the same order.
struct Output {
  std::vector<uint8_t> bytes;
  std::vector<Chunk> chunks;  // data pointers not kept
  std::vector<SpeakerFormat> formats;
  bool eos = false;
};

// Feeds the data in pieces of the given size, the first stamped at 0, then the end of stream.
Output Feed(DvdGraph& graph, const std::vector<uint8_t>& data, size_t piece = 1000) {
  Output out;
  auto drain = [&] {
    Chunk c;
    // Bytes are copied out before the next call to the graph, and the pointer is then cleared so
    // that a test cannot follow it into a buffer the graph may have reused.
    while (graph.get_chunk(c)) {
      out.bytes.insert(out.bytes.end(), c.raw, c.raw + c.size);
      out.formats.push_back(c.spk);
      out.eos |= c.eos;
      c.raw = nullptr;
      out.chunks.push_back(c);
    }
  };
  for (size_t pos = 0; pos < data.size(); pos += piece) {
    Chunk c;
    c.spk = graph.get_input();
    c.raw = data.data() + pos;
    // The last piece may be short: 1000 bytes in pieces of 400 go in as 400, 400 and 200.
    c.size = std::min(piece, data.size() - pos);
    c.sync = pos == 0;
    c.time = 0;
    EXPECT_TRUE(graph.process(c));
    drain();
  }
  // The closing chunk carries no data, only the end mark; the drain after it collects what the
  // graph gives out only at the end.
  Chunk end;
  end.spk = graph.get_input();
  end.eos = true;
  graph.process(end);
  drain();
  return out;
}

// Copying avoids reading floats through a byte pointer. A tail of fewer than four bytes is
// dropped.
std::vector<float> AsFloats(const std::vector<uint8_t>& bytes) {
  std::vector<float> f(bytes.size() / 4);
  std::memcpy(f.data(), bytes.data(), f.size() * 4);
  return f;
}

// A fixture with the output mask to ask for and the direct library decode that supplies the
// expected samples and rate.
struct DecodeCase {
  const wchar_t* file;
  int format;
  int mask;
  reference::Pcm (*decode)(std::vector<uint8_t>);
};


TEST(DvdGraph, FloatOutputEqualsTheLibrariesDecodeSampleForSample) {
  const DecodeCase cases[] = {
      {L"surround.ac3", audio::FORMAT_AC3, audio::MODE_5_1, reference::DecodeAc3Surround},
      {L"surround.dts", audio::FORMAT_DTS, audio::MODE_5_1, reference::DecodeDtsSurround},
      {L"stereo.mp2", audio::FORMAT_MPA, audio::MODE_STEREO, reference::DecodeMp2},
      {L"mono.mp3", audio::FORMAT_MPA, audio::MODE_MONO, reference::DecodeMp3},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file);
    std::vector<uint8_t> file = reference::ReadFixture(c.file);
    ASSERT_FALSE(file.empty());
    reference::Pcm expected = c.decode(file);
    ASSERT_FALSE(expected.samples.empty());

    DvdGraph graph;
    ASSERT_TRUE(graph.set_input(Format(c.format)));
    ASSERT_TRUE(graph.set_user(Format(audio::FORMAT_PCMFLOAT, c.mask, 0, 1.0)));
    // Pieces of 700 bytes do not line up with frames, such as the 768-byte ones of the AC-3
    // fixture, so the graph has to join frames across calls.
    Output out = Feed(graph, file, 700);
    ASSERT_FALSE(out.formats.empty());
    EXPECT_EQ(out.formats[0].format, audio::FORMAT_PCMFLOAT);
    EXPECT_EQ(out.formats[0].mask, c.mask);
    EXPECT_EQ(out.formats[0].sample_rate, expected.rate);
    EXPECT_TRUE(out.eos);
    std::vector<float> got = AsFloats(out.bytes);
    ASSERT_EQ(got.size(), expected.samples.size());
    // Mismatches are counted and reported once, rather than as a failure for every sample. The
    // size check above keeps the index inside both arrays.
    size_t differ = 0;
    for (size_t i = 0; i < got.size(); ++i) differ += got[i] != expected.samples[i];
    EXPECT_EQ(differ, 0u);
    int frames = 0, errors = 0;
    graph.frame_counts(&frames, &errors);
    EXPECT_GT(frames, 0);
    EXPECT_EQ(errors, 0);
  }
}

TEST(DvdGraph, SurroundChannelsComeOutInWaveOrder) {
  // The fixtures carry L R C LFE SL SR tones of these frequencies.
  const double tones[6] = {500, 700, 900, 100, 1300, 1700};
  const struct {
    const wchar_t* file;
    int format;
  } cases[] = {{L"surround.ac3", audio::FORMAT_AC3}, {L"surround.dts", audio::FORMAT_DTS}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file);
    std::vector<uint8_t> file = reference::ReadFixture(c.file);
    DvdGraph graph;
    ASSERT_TRUE(graph.set_input(Format(c.format)));
    ASSERT_TRUE(graph.set_user(Format(audio::FORMAT_PCMFLOAT, audio::MODE_5_1, 0, 1.0)));
    std::vector<float> got = AsFloats(Feed(graph, file).bytes);
    // The tolerance of 8 percent keeps the bands apart: 500 Hz reaches up to 540 and 700 Hz down
    // to 644. Two swapped channels therefore cannot pass.
    for (int ch = 0; ch < 6; ++ch) {
      double f = reference::ToneFrequency(got, 6, ch, 48000, 512);
      // The DTS low-frequency channel of a few cycles comes out too coarse to
      // measure: it only has to be the low one.
      if (ch == 3 && c.format == audio::FORMAT_DTS)
        EXPECT_TRUE(f > 20 && f < 150) << f;
      else
        EXPECT_NEAR(f, tones[ch], tones[ch] * 0.08) << ch;
    }
  }
}

TEST(DvdGraph, Pcm16PassesThroughUnchangedAndTimed) {
  std::vector<uint8_t> pcm(4 * 1000);
  for (size_t i = 0; i < pcm.size(); i += 2) {
    // Samples step by 74 from -32768 and wrap around twice in the 2000 values, so both signs and
    // the lowest value are covered. The subtraction is unsigned and wraps; the cast brings back
    // the negative numbers.
    int16_t v = int16_t((i * 37) % 65536 - 32768);
    pcm[i] = uint8_t(v);
    pcm[i + 1] = uint8_t(v >> 8);
  }
  DvdGraph graph;
  // No user format is set, so the output is expected to keep the input's format, and 16-bit
  // samples must survive unchanged.
  ASSERT_TRUE(graph.set_input(Format(audio::FORMAT_PCM16, audio::MODE_STEREO, 44100)));
  Output out = Feed(graph, pcm, 400);
  EXPECT_EQ(out.bytes, pcm);
  ASSERT_FALSE(out.chunks.empty());
  EXPECT_TRUE(out.chunks[0].sync);
  EXPECT_EQ(out.chunks[0].time, 0.0);
  EXPECT_EQ(out.formats[0].format, audio::FORMAT_PCM16);
}

// The meters read each channel's peak of the block that went in and of the one that came out, whether the
// block passed the stages untouched or was mixed and scaled on its way.
TEST(DvdGraph, LevelMetersReadThePeaksBeforeAndAfterTheStages) {
  // Stereo 16-bit PCM: left peaks at -16384, right at 8192.
  std::vector<uint8_t> pcm;
  // Each channel has a single peak, in different frames, over a quiet background. The left one is
  // negative, which shows that the meters measure magnitude.
  for (int i = 0; i < 1000; ++i)
    for (int16_t v : {int16_t(i == 500 ? -16384 : 100), int16_t(i == 700 ? 8192 : -50)}) {
      pcm.push_back(uint8_t(v));
      pcm.push_back(uint8_t(v >> 8));
    }
  // The divisor is the 16-bit full scale that ReadPcm uses, so the levels are slightly above 0.5
  // and 0.25.
  const double left = 16384 / 32767.0, right = 8192 / 32767.0;
  struct Case {
    const char* what;
    double master;
    int outMask;
    // A negative outCentre marks the mono case, whose expected peak is taken from the output
    // itself instead of a fixed figure.
    double outLeft, outRight, outCentre;
  } cases[] = {
      {"untouched", 1.0, audio::MODE_STEREO, left, right, 0},
      {"scaled by the master gain", 0.5, audio::MODE_STEREO, left * 0.5, right * 0.5, 0},
      {"mixed to mono", 1.0, audio::MODE_MONO, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DvdGraph graph;
    ASSERT_TRUE(graph.set_input(Format(audio::FORMAT_PCM16, audio::MODE_STEREO, 48000)));
    ASSERT_TRUE(graph.set_user(Format(audio::FORMAT_PCMFLOAT, c.outMask, 0, 1.0)));
    graph.proc.mixer.master = c.master;
    // The whole signal goes in as one piece, so both peaks lie in the same input chunk.
    std::vector<float> out = AsFloats(Feed(graph, pcm, pcm.size()).bytes);
    double in[audio::CH_COUNT], got[audio::CH_COUNT];
    graph.proc.in_levels.Get(0, in);
    graph.proc.out_levels.Get(0, got);
    EXPECT_FLOAT_EQ(float(in[audio::CH_L]), float(left));
    EXPECT_FLOAT_EQ(float(in[audio::CH_R]), float(right));
    if (c.outCentre < 0) {
      // The mono mix's own peak, as the output holds it.
      float most = 0;
      for (float v : out) most = std::max(most, std::fabs(v));
      // The comparison is exact: the meter must report a value that is really in the output, not
      // one close to it.
      EXPECT_EQ(float(got[audio::CH_C]), most);
      EXPECT_EQ(got[audio::CH_L], 0.0);
    } else {
      EXPECT_FLOAT_EQ(float(got[audio::CH_L]), float(c.outLeft));
      EXPECT_FLOAT_EQ(float(got[audio::CH_R]), float(c.outRight));
      EXPECT_EQ(got[audio::CH_C], 0.0);
    }
  }
}

// The first part asks only that each damaged stream still reaches its end; the second checks how a
// cut stream is counted.
TEST(DvdGraph, BrokenFramesAreCountedAndNeverReadPastTheData) {
  std::vector<uint8_t> file = reference::ReadFixture(L"surround.ac3");
  ASSERT_GE(file.size(), 3072u);
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
  } cases[] = {
      // A header whose frame runs past the end of the stream.
      {"cut frame", std::vector<uint8_t>(file.begin(), file.begin() + 1000)},
      // Sample-rate code 3 and a frame-size code out of the table.
      {"bad codes", {0x0B, 0x77, 0, 0, 0xC0, 0x40, 0x40, 0x0B, 0x77, 0, 0, 0x3F, 0x40, 0x40}},
      {"garbage after a header", [&] {
         // One frame's length is kept with its first eight bytes, so the header still parses and
         // the damage shows only when the frame is decoded.
         std::vector<uint8_t> d(file.begin(), file.begin() + 768);
         for (size_t i = 8; i < d.size(); ++i) d[i] = uint8_t(i * 13);
         return d;
       }()},
      {"empty", {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    DvdGraph graph;
    ASSERT_TRUE(graph.set_input(Format(audio::FORMAT_AC3)));
    Output out = Feed(graph, c.data, 100);
    EXPECT_TRUE(out.eos);
  }
  DvdGraph graph;
  ASSERT_TRUE(graph.set_input(Format(audio::FORMAT_AC3)));
  // 1000 bytes are one frame of 768 and 232 bytes of the next, and the end of the stream must turn
  // that remainder into an error.
  Feed(graph, std::vector<uint8_t>(file.begin(), file.begin() + 1000), 100);
  int frames = 0, errors = 0;
  graph.frame_counts(&frames, &errors);
  EXPECT_EQ(frames, 1);  // 768-byte frames: the second is cut
  EXPECT_GE(errors, 1);
}

TEST(DvdGraph, SpdifPassthroughWrapsEachFrameInABurst) {
  struct Case {
    const wchar_t* file;
    int format;
    int type;
    // A burst fills four bytes per sample of its frame: 1536 samples make 6144 bytes, 512 make
    // 2048 and 1152 make 4608.
    size_t period;
  } cases[] = {{L"surround.ac3", audio::FORMAT_AC3, 1, 6144},
               {L"surround.dts", audio::FORMAT_DTS, 11, 2048},
               {L"stereo.mp2", audio::FORMAT_MPA, 5, 4608}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file);
    std::vector<uint8_t> file = reference::ReadFixture(c.file);
    DvdGraph graph;
    ASSERT_TRUE(graph.set_input(Format(c.format)));
    audio::SpdifSettings s = graph.spdif();
    s.use_spdif = true;
    s.passthrough = 0x7000;
    graph.set_spdif(s);
    Output out = Feed(graph, file);
    EXPECT_EQ(graph.spdif_status(), audio::SPDIF_PASSTHROUGH);
    ASSERT_FALSE(out.formats.empty());
    EXPECT_EQ(out.formats[0].format, audio::FORMAT_SPDIF);
    // Only whole bursts may come out, which makes the division below exact.
    ASSERT_EQ(out.bytes.size() % c.period, 0u);
    // The position walks through the source file alongside the bursts, so each burst is compared
    // with the frame it should hold.
    size_t bursts = out.bytes.size() / c.period, pos = 0;
    // Without this check an empty output would skip the loop and pass.
    ASSERT_GT(bursts, 0u);
    for (size_t b = 0; b < bursts; ++b) {
      const uint8_t* p = &out.bytes[b * c.period];
      EXPECT_EQ(p[0] | p[1] << 8, audio::kSpdifSyncA);
      EXPECT_EQ(p[2] | p[3] << 8, audio::kSpdifSyncB);
      EXPECT_EQ(p[4], c.type);
      audio::FrameInfo info;
      while (pos < file.size() && !audio::ParseFrameHeader(c.format, &file[pos], file.size() - pos, info)) ++pos;
      ASSERT_LT(pos, file.size());
      // The length is in bits: a 768-byte frame is announced as 6144.
      EXPECT_EQ(size_t(p[6] | p[7] << 8), info.frame_size * 8);
      // The payload is the frame with its bytes swapped in pairs.
      for (size_t i = 0; i + 1 < info.frame_size; i += 2) {
        ASSERT_EQ(p[8 + i], file[pos + i + 1]);
        ASSERT_EQ(p[9 + i], file[pos + i]);
      }
      // Stepping over the whole frame keeps the header search from stopping at a chance sync
      // pattern in its payload.
      pos += info.frame_size;
    }
  }
}

TEST(DvdGraph, Ac3EncoderTurnsSurroundPcmIntoAc3Bursts) {
  // Four AC-3 frames' worth of samples, 1536 per channel in each.
  const size_t frames = 1536 * 4;
  std::vector<uint8_t> pcm(frames * 6 * 2);
  for (size_t i = 0; i < frames * 6; ++i) {
    // Here i / 6 is the frame and i % 6 the channel, so each channel gets a sine of its own, from
    // 0.01 to 0.06 radians a sample.
    int16_t v = int16_t(8000 * std::sin(double(i / 6) * (1 + i % 6) * 0.01));
    pcm[2 * i] = uint8_t(v);
    pcm[2 * i + 1] = uint8_t(v >> 8);
  }
  DvdGraph graph;
  ASSERT_TRUE(graph.set_input(Format(audio::FORMAT_PCM16, audio::MODE_5_1, 48000)));
  // The level is the 16-bit full scale, since WritePcm multiplies the linear samples by level
  // alone.
  ASSERT_TRUE(graph.set_user(Format(audio::FORMAT_PCM16, audio::MODE_5_1, 0, 32767.0)));
  audio::SpdifSettings s = graph.spdif();
  s.use_spdif = true;
  s.use_encoder = true;
  graph.set_spdif(s);
  // A piece of 6144 bytes holds 512 frames of 12 bytes, so it takes three pieces to fill one AC-3
  // frame.
  Output out = Feed(graph, pcm, 6144);
  EXPECT_EQ(graph.spdif_status(), audio::SPDIF_ENCODE);
  // At least one burst per input frame is required; more are allowed, as long as they are whole.
  ASSERT_GE(out.bytes.size(), 6144u * 4);
  ASSERT_EQ(out.bytes.size() % 6144, 0u);
  for (size_t b = 0; b < out.bytes.size() / 6144; ++b) {
    const uint8_t* p = &out.bytes[b * 6144];
    ASSERT_EQ(p[0] | p[1] << 8, audio::kSpdifSyncA);
    EXPECT_EQ(p[4], 1);
    uint8_t header[8];
    // Undoes the byte swap of the payload, which starts at offset 8: the first header byte is at
    // p[9], the second at p[8]. Eight bytes are enough, as ParseAc3Header needs seven.
    for (int i = 0; i < 8; i += 2) {
      header[i] = p[9 + i];
      header[i + 1] = p[8 + i];
    }
    audio::FrameInfo info;
    ASSERT_TRUE(audio::ParseAc3Header(header, 8, info));
    EXPECT_EQ(info.mask, audio::MODE_5_1);
    EXPECT_EQ(size_t(p[6] | p[7] << 8), info.frame_size * 8);
  }
}

// With S/PDIF on but the encoder not asked for, stereo PCM must stay PCM and the status must read
// disabled. The calls at the end check what is refused: AAC input, PCM input without channels, and
// AC-3 as a user format.
TEST(DvdGraph, KeepsStereoPcmAsPcmAndRejectsUnknownFormats) {
  DvdGraph graph;
  ASSERT_TRUE(graph.set_input(Format(audio::FORMAT_PCM16, audio::MODE_STEREO, 48000)));
  audio::SpdifSettings s = graph.spdif();
  s.use_spdif = true;
  graph.set_spdif(s);
  Output out = Feed(graph, std::vector<uint8_t>(4000, 0));
  EXPECT_EQ(graph.spdif_status(), audio::SPDIF_DISABLED);
  EXPECT_EQ(out.formats[0].format, audio::FORMAT_PCM16);
  EXPECT_FALSE(graph.set_input(Format(audio::FORMAT_AAC)));
  EXPECT_FALSE(graph.set_input(Format(audio::FORMAT_PCM16, 0, 48000)));
  EXPECT_FALSE(graph.set_user(Format(audio::FORMAT_AC3)));
}

}  // namespace
