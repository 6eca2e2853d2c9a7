// The decoding session on its own against ffmpeg: packets demultiplexed by
// libavformat from the fixtures, described by a WAVEFORMATEX media type as a
// splitter would give it, decode to every sample ffmpeg's decode of the same
// file gives, with times that join.
#include <gtest/gtest.h>

#include <windows.h>

#include <mmreg.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include <codecs/audio/audio_decode_session.h>
#include <dsutil/media_guids.h>

#include "demuxed_stream.h"
#include "fixture_files.h"

namespace {

// The media type a splitter gives the file's first audio stream: its codec's format tag (or first
// subtype) and WAVEFORMATEX with the codec's configuration after it.
CMediaType TypeOf(const AVCodecParameters& par) {
  CMediaType mt;
  mt.InitMediaType();
  mt.majortype = MEDIATYPE_Audio;
  mt.formattype = FORMAT_WaveFormatEx;
  for (const AudioCodecRow& row : AudioCodecTable()) {
    if (row.codec != par.codec_id) continue;
    mt.subtype = row.subtypes[0];
    for (const GUID& g : row.subtypes)
      if (g.Data1 <= 0xFFFF && g.Data2 == 0 && g.Data3 == 0x10) {
        mt.subtype = g;
        break;
      }
    break;
  }
  std::vector<BYTE> block(sizeof(WAVEFORMATEX) + size_t(par.extradata_size));
  auto* wfe = reinterpret_cast<WAVEFORMATEX*>(block.data());
  wfe->wFormatTag = WORD(mt.subtype.Data1 <= 0xFFFF ? mt.subtype.Data1 : 0);
  wfe->nChannels = WORD(par.ch_layout.nb_channels);
  wfe->nSamplesPerSec = DWORD(par.sample_rate);
  wfe->nBlockAlign = WORD(par.block_align);
  wfe->wBitsPerSample = WORD(par.bits_per_coded_sample);
  wfe->nAvgBytesPerSec = DWORD(par.bit_rate / 8);
  wfe->cbSize = WORD(par.extradata_size);
  if (par.extradata_size) memcpy(block.data() + sizeof(WAVEFORMATEX), par.extradata, size_t(par.extradata_size));
  mt.SetFormat(block.data(), ULONG(block.size()));
  return mt;
}

struct Decoded {
  std::vector<uint8_t> bytes;
  PcmFormat format;
  PcmSampleKind nativeKind = PcmSampleKind::kF32;  // what the session offers first
  bool timesJoin = true;
  int errors = 0;
};

// The whole file through one session, in the stream's own layout as `kind`.
Decoded DecodeFile(const char* name, PcmSampleKind kind) {
  Decoded d;
  std::wstring wide = audiotest::FixturePath(name);
  char path[MAX_PATH * 3];
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, path, sizeof path, nullptr, nullptr);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path, nullptr, nullptr) < 0) return d;
  avformat_find_stream_info(format, nullptr);
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index >= 0) {
    const AVStream* stream = format->streams[index];
    AudioStreamConfig config;
    AudioDecodeSession session;
    if (DescribeAudioType(TypeOf(*stream->codecpar), &config) && session.Open(config)) {
      d.format = session.NativeFormat();
      d.nativeKind = d.format.kind;
      d.format.kind = kind;
      session.SetOutputFormat(d.format);
      session.SetFormatChange([&d](const PcmFormat& wanted) {
        d.format = wanted;
        return true;
      });
      REFERENCE_TIME last = -1;
      auto sink = [&d, &last](const uint8_t* data, size_t bytes, REFERENCE_TIME start, REFERENCE_TIME stop) {
        if (last >= 0 && start != last) d.timesJoin = false;
        last = stop;
        d.bytes.insert(d.bytes.end(), data, data + bytes);
        return true;
      };
      AVPacket* packet = av_packet_alloc();
      while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
          const bool timed = packet->pts != AV_NOPTS_VALUE;
          const int64_t start = timed ? av_rescale_q(packet->pts, stream->time_base, AVRational{1, 10000000}) : 0;
          session.Decode(packet->data, size_t(packet->size), timed, start, sink);
        }
        av_packet_unref(packet);
      }
      av_packet_free(&packet);
      session.Drain(sink);
      d.errors = session.Errors();
    }
  }
  avformat_close_input(&format);
  return d;
}

template <class T>
std::vector<T> As(const std::vector<uint8_t>& bytes) {
  std::vector<T> v(bytes.size() / sizeof(T));
  if (!v.empty()) memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
  return v;
}

TEST(AudioDecodeSession, EverySampleEqualsFfmpegsDecode) {
  const struct {
    const char* file;
    int channels;
    size_t paddingFrames;  // what the container trims at the end and the session cannot know
  } cases[] = {{"aac.mkv", 2, 0},  {"mp3.mkv", 2, 1152}, {"ac3_51.mkv", 6, 0},    {"eac3.mkv", 6, 0},
               {"flac.mkv", 2, 0}, {"opus.mkv", 2, 960}, {"vorbis.ogg", 2, 2048}, {"vorbis51.mkv", 6, 2048},
               {"alac.mkv", 2, 0}, {"dts51.mkv", 6, 0},  {"wma2.mkv", 2, 0},      {"truehd.mkv", 6, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Decoded d = DecodeFile(c.file, PcmSampleKind::kF32);
    EXPECT_EQ(d.format.channels, c.channels);
    EXPECT_EQ(d.format.rate, 48000);
    EXPECT_EQ(d.errors, 0);
    EXPECT_TRUE(d.timesJoin);
    EXPECT_TRUE(audiotest::MatchesReference(As<float>(d.bytes), audiotest::ReferenceFloats(c.file),
                                            audiotest::kFloatTolerance, c.paddingFrames * size_t(c.channels)));
  }
}

TEST(AudioDecodeSession, SixteenBitOutputEqualsFfmpegsConversion) {
  for (const char* file : {"aac.mkv", "ac3_51.mkv", "flac.mkv"}) {
    SCOPED_TRACE(file);
    Decoded d = DecodeFile(file, PcmSampleKind::kS16);
    EXPECT_TRUE(audiotest::MatchesReference(As<int16_t>(d.bytes), audiotest::ReferenceShorts(file),
                                            audiotest::kShortTolerance));
  }
}

TEST(AudioDecodeSession, TwentyFourBitFlacIsOfferedAndDecodedAsTwentyFourBits) {
  Decoded native = DecodeFile("flac.mkv", PcmSampleKind::kS24);
  EXPECT_EQ(native.nativeKind, PcmSampleKind::kS24);
  const std::vector<uint8_t> reference = audiotest::ReadFixture("flac.mkv.s24");
  ASSERT_FALSE(reference.empty());
  EXPECT_TRUE(native.bytes == reference);
  EXPECT_EQ(DecodeFile("flac16.mkv", PcmSampleKind::kS16).nativeKind, PcmSampleKind::kS16);
}

TEST(AudioDecodeSession, ChannelMaskOfFiveOneIsTheDecodersInWaveOrder) {
  // AC-3 3/2+LFE decodes as FL FR FC LFE SL SR; AAC's channel configuration 6 as FL FR FC LFE BL BR.
  EXPECT_EQ(DecodeFile("ac3_51.mkv", PcmSampleKind::kF32).format.channelMask,
            DWORD(SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY |
                  SPEAKER_SIDE_LEFT | SPEAKER_SIDE_RIGHT));
}

TEST(AudioDecodeSession, ByteStreamsDecodeFromPacketsOfAnySize) {
  // As an MPEG splitter may deliver them: PES payloads that cut frames anywhere.
  const struct {
    const char* file;
    GUID subtype;
    WORD tag;
    int channels;
  } cases[] = {{"aac.adts", dsguid::FourccSubtype(0xFF), 0xFF, 2},
               {"aac.latm", dsguid::FourccSubtype(0x1FF), 0x1FF, 2},
               {"mp3.mp3", dsguid::FourccSubtype(0x55), 0x55, 2},
               {"ac3_51.ac3", MEDIASUBTYPE_DOLBY_AC3, 0x2000, 6},
               // Several access units in a packet, packets that begin inside one (as Matroska blocks and
               // PES packets may hold them).
               {"truehd.thd", dsguid::SubtypeDolbyTrueHd, 0, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    CMediaType mt;
    mt.InitMediaType();
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = c.subtype;
    mt.formattype = FORMAT_WaveFormatEx;
    WAVEFORMATEX wfe = {c.tag, WORD(c.channels), 48000, 0, 0, 0, 0};
    mt.SetFormat(reinterpret_cast<BYTE*>(&wfe), sizeof wfe);
    AudioStreamConfig config;
    ASSERT_TRUE(DescribeAudioType(mt, &config));
    EXPECT_TRUE(config.parse);
    AudioDecodeSession session;
    ASSERT_TRUE(session.Open(config));
    std::vector<uint8_t> out;
    PcmFormat format = session.NativeFormat();
    format.kind = PcmSampleKind::kF32;
    session.SetOutputFormat(format);
    session.SetFormatChange([&format](const PcmFormat& wanted) {
      format = wanted;
      return true;
    });
    auto sink = [&out](const uint8_t* data, size_t bytes, REFERENCE_TIME, REFERENCE_TIME) {
      out.insert(out.end(), data, data + bytes);
      return true;
    };
    const std::vector<uint8_t> file = audiotest::ReadFixture(c.file);
    ASSERT_FALSE(file.empty());
    for (size_t at = 0; at < file.size(); at += 777)
      session.Decode(file.data() + at, std::min<size_t>(777, file.size() - at), false, 0, sink);
    session.Drain(sink);
    EXPECT_EQ(format.channels, c.channels);
    EXPECT_TRUE(
        audiotest::MatchesReference(As<float>(out), audiotest::ReferenceFloats(c.file), audiotest::kFloatTolerance));
  }
}

std::string Utf8FixturePath(const char* name) {
  const std::wstring wide = audiotest::FixturePath(name);
  char path[MAX_PATH * 3];
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, path, sizeof path, nullptr, nullptr);
  return path;
}

TEST(AudioDecodeSession, AfterANewSegmentTheTimesAreTheStreamsFromTheFirstOutputOn) {
  // Packets as MPEG program and transport streams carry audio after a seek: cut anywhere, each stamped
  // with the time of the first frame that begins in it (none when no frame does), the first ones
  // perhaps without a stamp at all, the first one perhaps beginning inside a frame.
  const struct {
    const char* file;
    double startInFrame;  // where in the first frame the packets begin, as a part of it
    int unstampedPackets;  // the packets at the front that come without a stamp
    size_t packetSize;
  } cases[] = {{"ac3.mkv", 0, 1, 800},   {"ac3.mkv", 0, 3, 2000},   {"ac3.mkv", 0.5, 0, 500},
               {"ac3.mkv", 0.3, 2, 700}, {"ac3.mkv", 0, 0, 1100},   {"mp2.mkv", 0, 1, 300},
               {"mp2.mkv", 0, 4, 1000}, {"mp2.mkv", 0.5, 0, 250}, {"mp2.mkv", 0.7, 2, 450},
               {"mp2.mkv", 0, 0, 900}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.file << " from " << c.startInFrame << " of a frame, "
                                      << c.unstampedPackets << " unstamped, packets of " << c.packetSize);
    const codectest::DemuxedStream s = codectest::Demux(Utf8FixturePath(c.file), AVMEDIA_TYPE_AUDIO);
    ASSERT_GT(s.offsets.size(), 40u);
    AudioStreamConfig config;
    ASSERT_TRUE(DescribeAudioType(TypeOf(*s.parameters), &config));
    ASSERT_TRUE(config.parse);
    AudioDecodeSession session;
    ASSERT_TRUE(session.Open(config));
    PcmFormat format = session.NativeFormat();
    format.kind = PcmSampleKind::kF32;
    session.SetOutputFormat(format);
    const size_t block = size_t(format.BlockAlign());
    // The seek lands in frame 10 (or at its start): the first whole frame after it is the first heard.
    const size_t first = c.startInFrame > 0 ? 11 : 10;
    const size_t frameBytes = s.offsets[11] - s.offsets[10];
    const REFERENCE_TIME frameTime = s.times[11] - s.times[10];
    const size_t begin = s.offsets[10] + size_t(c.startInFrame * double(frameBytes));
    // Before a seek, the stream played elsewhere: its times must not carry over.
    auto ignore = [](const uint8_t*, size_t, REFERENCE_TIME, REFERENCE_TIME) { return true; };
    session.Decode(s.bytes.data(), 5000, true, 0, ignore);
    session.Flush();
    int64_t samples = 0;
    REFERENCE_TIME last = INT64_MIN;
    std::string fault;  // the first output off its time
    auto sink = [&](const uint8_t*, size_t bytes, REFERENCE_TIME start, REFERENCE_TIME stop) {
      const REFERENCE_TIME truth = s.times[first] + samples * 10000000 / format.rate;
      if (fault.empty() && (std::llabs(start - truth) > frameTime || start < last))
        fault = "output at " + std::to_string(start) + " after " + std::to_string(last) + ", the stream's time " +
                std::to_string(truth);
      last = stop;
      samples += int64_t(bytes / block);
      return true;
    };
    codectest::CutAsMpegPackets(s, begin, c.packetSize, c.unstampedPackets,
                                [&](const uint8_t* data, size_t size, bool stamped, int64_t time) {
                                  session.Decode(data, size, stamped, time, sink);
                                });
    session.Drain(sink);
    EXPECT_EQ(fault, "");
    EXPECT_GT(samples, int64_t(s.offsets.size() - first - 2) * frameTime * format.rate / 10000000);
  }
}

TEST(AudioDecodeSession, GarbageAndCutPacketsAreConcealedAndTheStreamGoesOn) {
  AudioStreamConfig config;
  CMediaType mt;
  mt.InitMediaType();
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = MEDIASUBTYPE_DOLBY_AC3;
  mt.formattype = FORMAT_WaveFormatEx;
  WAVEFORMATEX wfe = {0x2000, 6, 48000, 48000, 1536, 0, 0};
  mt.SetFormat(reinterpret_cast<BYTE*>(&wfe), sizeof wfe);
  ASSERT_TRUE(DescribeAudioType(mt, &config));
  AudioDecodeSession session;
  ASSERT_TRUE(session.Open(config));
  PcmFormat out = session.NativeFormat();
  session.SetOutputFormat(out);
  std::vector<uint8_t> file = audiotest::ReadFixture("ac3_51.mkv");
  ASSERT_FALSE(file.empty());
  size_t delivered = 0;
  auto sink = [&delivered](const uint8_t*, size_t bytes, REFERENCE_TIME, REFERENCE_TIME) {
    delivered += bytes;
    return true;
  };
  // The Matroska file as a byte stream: the parser finds the AC-3 frames between the container's bytes.
  uint32_t seed = 7;
  for (size_t at = 0; at < file.size(); at += 1000) {
    std::vector<uint8_t> chunk(file.begin() + long(at), file.begin() + long(std::min(file.size(), at + 1000)));
    for (int k = 0; k < 3; ++k) chunk[(seed = seed * 1103515245u + 12345u) % chunk.size()] ^= 0x5A;
    session.Decode(chunk.data(), chunk.size(), false, 0, sink);
  }
  session.Drain(sink);
  EXPECT_GT(delivered, 0u);
}

}  // namespace
