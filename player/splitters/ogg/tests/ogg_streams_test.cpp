// The stream kinds on files made by the test writer: media types from stream
// headers, Theora headers and stored DirectShow types, Theora frame times,
// refusals of streams that could not be
// timed, flag-byte packets, comments as properties, pin names and chapters,
// and seeking (the key-frame search, the bounded proportional search).
#include <gtest/gtest.h>

#include "ogg_output_pin.h"
#include "ogg_test_helpers.h"
#include "ogg_writer.h"

#include <app/core/diagnostics.h>
#include <dsutil/media_guids.h>
#include <splitters/ogg/ogg_splitter.h>
#include <splitters/testing/damaged_files.h>

#include <algorithm>

#include <dvdmedia.h>
#include <mmreg.h>

namespace {

using namespace oggtest;
using namespace splitters::testing;

// Builds small Ogg files in memory, opens them through the splitter and compares pins, media
// types, properties and sample times with values worked out by hand. Opened and OneStream cover
// the simple cases; tests of timing write their pages with StreamWriter, because granule positions
// decide the results. Where delivery matters, the splitter goes into a SplitterGraph with
// recording sinks and is run to its end, and seeks follow on the same graph. One time unit of the
// default stream header is kFrame, 25 to the second.
constexpr REFERENCE_TIME kFrame = 400000;

// Hands back the splitter even when opening fails, with the outcome in *result, so a test can
// expect a refusal as well as success.
CComPtr<MemoryOpened<COggSplitterFilter>> Opened(const Bytes& file, HRESULT* result) {
  HRESULT hr = S_OK;
  CComPtr<MemoryOpened<COggSplitterFilter>> splitter = new MemoryOpened<COggSplitterFilter>(&hr);
  *result = splitter->Open(file);
  return splitter;
}

// A file of one stream: its first packet, then the data packets on a page each.
Bytes OneStream(const Bytes& firstPacket, const std::vector<Bytes>& packets = {}) {
  Bytes file;
  StreamWriter s(5);
  s.Add(file, {firstPacket}, 0, kFirst);
  // The first data packet gets granule 1, since 0 is used by the header page.
  for (size_t i = 0; i < packets.size(); ++i) s.Add(file, {packets[i]}, int64_t(i) + 1);
  return file;
}

TEST(OggStreamHeaders, VideoAudioAndTextTypesComeFromTheHeader) {
  struct Case {
    const char* what;
    StreamHeaderFields fields;
    GUID major, subtype;
    size_t formatSize;
  };
  StreamHeaderFields rgb;
  // The explicit length keeps the four zero bytes; from the literal alone the string would be
  // empty. With 24 bits a pixel this subtype has to become RGB24.
  rgb.subtype = std::string("\0\0\0\0", 4);
  StreamHeaderFields extra;
  extra.extra = {1, 2, 3, 4};
  StreamHeaderFields shortSize;
  shortSize.extra = {1, 2, 3, 4};
  // The header's own size field decides: the four bytes are present in the packet but not counted,
  // so they must stay out of the format block.
  shortSize.size = 56;
  StreamHeaderFields audio;
  audio.type = "audio";
  // The subtype is a format tag written as hexadecimal text, so "0055" has to come out as 0x55.
  audio.subtype = "0055";
  // A unit of 10000000 is one second, which makes the 44100 samples per unit the sampling rate.
  audio.timeUnit = 10000000;
  audio.samplesPerUnit = 44100;
  audio.bitsPerSample = 16;
  // Two 16-bit fields in one word: channels (2) in the low half, block alignment (4) in the high
  // half.
  audio.word44 = 2 | 4 << 16;
  // Expected back as the average bytes per second.
  audio.word48 = 16000;
  StreamHeaderFields text;
  text.type = "text";
  const Case cases[] = {
      {"RGB", rgb, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, sizeof(VIDEOINFOHEADER)},
      {"FOURCC with extra bytes", extra, MEDIATYPE_Video, dsguid::FourccSubtype(MAKEFOURCC('D', 'I', 'V', '3')),
       sizeof(VIDEOINFOHEADER) + 4},
      {"size 56: no extra bytes", shortSize, MEDIATYPE_Video, dsguid::FourccSubtype(MAKEFOURCC('D', 'I', 'V', '3')),
       sizeof(VIDEOINFOHEADER)},
      {"audio", audio, MEDIATYPE_Audio, dsguid::FourccSubtype(0x55), sizeof(WAVEFORMATEX)},
      {"text", text, MEDIATYPE_Text, GUID_NULL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HRESULT hr = E_FAIL;
    auto splitter = Opened(OneStream(StreamHeaderPacket(c.fields)), &hr);
    ASSERT_EQ(S_OK, hr);
    ASSERT_EQ(1u, splitter->OutputPinCount());
    const CMediaType& mt = splitter->OutputPin(0)->OfferedTypes().at(0);
    EXPECT_EQ(c.major, mt.majortype);
    EXPECT_EQ(c.subtype, mt.subtype);
    EXPECT_EQ(c.formatSize, size_t(mt.FormatLength()));
    if (c.major == MEDIATYPE_Video) {
      auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format());
      // The rate comes from the default time unit, which no video case changes.
      EXPECT_EQ(kFrame, vih->AvgTimePerFrame);
      EXPECT_EQ(64, vih->bmiHeader.biWidth);
      EXPECT_EQ(48, vih->bmiHeader.biHeight);
      EXPECT_EQ(24, vih->bmiHeader.biBitCount);
      EXPECT_EQ(L"Video 0", PinName(splitter->OutputPin(0)));
    }
    if (c.major == MEDIATYPE_Audio) {
      auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
      EXPECT_EQ(0x55, wfe->wFormatTag);
      EXPECT_EQ(44100u, wfe->nSamplesPerSec);
      EXPECT_EQ(2, wfe->nChannels);
      EXPECT_EQ(4, wfe->nBlockAlign);
      EXPECT_EQ(16000u, wfe->nAvgBytesPerSec);
    }
  }
}

TEST(OggStreamHeaders, StreamsThatCannotBeTimedGetNoPin) {
  // A zero in either field leaves no way to turn granules into time.
  StreamHeaderFields noUnit, noRate;
  noUnit.timeUnit = 0;
  noRate.samplesPerUnit = 0;
  Bytes vorbisWithoutRate = {1, 'v', 'o', 'r', 'b', 'i', 's'};
  // 30 bytes, the full length of a Vorbis identification header, so the refusal is not for
  // shortness. Byte 11 gives it two channels, while the sampling rate behind it stays zero.
  vorbisWithoutRate.resize(7 + 23, 0);
  vorbisWithoutRate[7 + 4] = 2;
  for (const Bytes& first : {StreamHeaderPacket(noUnit), StreamHeaderPacket(noRate), vorbisWithoutRate}) {
    // A new capture for each file, made before opening, so a message from an earlier case cannot
    // satisfy the check.
    diag::ScopedCapture capture;
    HRESULT hr = S_OK;
    auto splitter = Opened(OneStream(first, {DataPacket(8, 0, 0, Bytes(4, 1))}), &hr);
    // The refused stream is the only one, so the whole file fails to open.
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_TRUE(capture.Has(L"ogg", L"gets no pin"));
  }
}

TEST(OggStreamHeaders, FlagBytesGiveKeyFramesAndDurations) {
  StreamHeaderFields f;
  // The default length of 3 applies to packets without length bytes: they last 3 * 400000 =
  // 1200000 units.
  f.defaultLength = 3;
  const Bytes payload = {7, 7, 7};
  HRESULT hr = E_FAIL;
  auto splitter = Opened(
      OneStream(StreamHeaderPacket(f),
                {DataPacket(0x08, 0, 0, payload), DataPacket(0x00, 2, 5, payload), DataPacket(0x01, 0, 0, payload)}),
      &hr);
  ASSERT_EQ(S_OK, hr);
  auto* pin = static_cast<COggSplitterOutputPin*>(splitter->OutputPin(0));
  // The packets go straight to UnwrapPacket, past page assembly, so only the difference of stop
  // and start is compared. In the fifth case 0xC0 announces more length bytes than the single one
  // that follows.
  struct Case {
    const char* what;
    Bytes packet;
    HRESULT result;
    bool key;
    REFERENCE_TIME duration;
  } cases[] = {{"key frame of the default length", DataPacket(0x08, 0, 0, payload), S_OK, true, 3 * kFrame},
               {"two length bytes", DataPacket(0x00, 2, 5, payload), S_OK, false, 5 * kFrame},
               {"seven length bytes", DataPacket(0x08, 7, 2, payload), S_OK, true, 2 * kFrame},
               {"header packet", DataPacket(0x01, 0, 0, payload), S_FALSE, false, 0},
               {"shorter than its length bytes", Bytes{0xC0, 1}, E_FAIL, false, 0},
               {"empty", Bytes{}, E_FAIL, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OggPacket packet;
    EXPECT_EQ(c.result, pin->UnwrapPacket(&packet, c.packet.data(), int(c.packet.size())));
    // Without S_OK the packet is not filled in, so there is nothing more to compare.
    if (c.result != S_OK) continue;
    EXPECT_EQ(c.key, packet.syncPoint != FALSE);
    EXPECT_EQ(c.duration, packet.stop - packet.start);
    EXPECT_EQ(payload, Bytes(packet.begin(), packet.end()));
  }
}

// A Theora identification header of version 3.2.1: 64x48 pixels at 25 frames a second, a granule shift of 6.
Bytes TheoraIdentification() {
  // The size appears twice: 4 by 3 blocks of 16 pixels, then 64 and 48 as the picture size the pin
  // reads. With the bytes added below it is 42 long, the shortest header the pin accepts.
  Bytes p = {0x80, 't', 'h', 'e', 'o', 'r', 'a', 3, 2, 1, 0,  4, 0, 3, 0,
             0,    64,  0,   0,   48,  0,   0,   0, 0, 0, 25, 0, 0, 0, 1};
  p.insert(p.end(), {0, 0, 1, 0, 0, 1, 0, 0, 0, 0});
  // The shift starts in the low bits of the first byte and ends in the top three of the second,
  // hence 6 << 5.
  p.insert(p.end(), {0, 6 << 5});
  return p;
}

// Frame n counted from 1, after the key frame k, as a granule position.
int64_t TheoraGranule(int64_t key, int64_t n) {
  // Holds only for n from key to key + 63, as six bits count the frames since the key frame.
  // TheoraGranule(1, 3) is 64 | 2 = 66.
  return key << 6 | (n - key);
}

TEST(OggTheora, TheHeadersGoInTheFormatAndFramesAreTimedFromGranulePositions) {
  Bytes comment = VorbisCommentPacket({"TITLE=clip"});
  // A Theora comment header has the layout of a Vorbis one behind its first 7 bytes, so changing
  // the type byte and the name is enough.
  comment[0] = 0x81;
  memcpy(&comment[1], "theora", 6);
  const Bytes setup = {0x82, 't', 'h', 'e', 'o', 'r', 'a', 9, 9};
  Bytes file;
  StreamWriter s(7);
  s.Add(file, {TheoraIdentification()}, 0, kFirst);
  s.Add(file, {comment, setup}, 0);
  // Frames 1-3 from the key frame 1, the third repeating the second, then the key frame 4.
  s.Add(file, {{0x00, 1}, {0x40, 2}, {}}, TheoraGranule(1, 3));
  // Granule 256 is frame 4 counted from 1, which starts at 3 * kFrame.
  s.Add(file, {{0x00, 4}}, TheoraGranule(4, 4), kLast);
  HRESULT hr = E_FAIL;
  auto splitter = Opened(file, &hr);
  ASSERT_EQ(S_OK, hr);
  ASSERT_EQ(1u, splitter->OutputPinCount());
  auto* pin = static_cast<COggSplitterOutputPin*>(splitter->OutputPin(0));
  EXPECT_TRUE(pin->IsVideo());
  const CMediaType& type = pin->OfferedTypes().at(0);
  EXPECT_EQ(dsguid::FourccSubtype(MAKEFOURCC('T', 'H', 'E', 'O')), type.subtype);
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.Format());
  EXPECT_EQ(64, vih->bmiHeader.biWidth);
  EXPECT_EQ(48, vih->bmiHeader.biHeight);
  EXPECT_EQ(kFrame, vih->AvgTimePerFrame);
  const Bytes identification = TheoraIdentification();
  // Both sizes are below 255 and fit in a byte each. The setup header's size is not listed, as it
  // takes what is left.
  Bytes laced = {2, BYTE(identification.size()), BYTE(comment.size())};
  for (const Bytes& b : {identification, comment, setup}) laced.insert(laced.end(), b.begin(), b.end());
  EXPECT_EQ(laced, Bytes(type.Format() + sizeof(VIDEOINFOHEADER), type.Format() + type.FormatLength()));
  EXPECT_EQ(L"clip", pin->GetCommentValue(L"TITLE"));
  // Up to the end of frame 4.
  LONGLONG duration = 0;
  splitter->GetDuration(&duration);
  // The last granule gives the start of frame 4, 1200000; its own length brings the end to
  // 1600000.
  EXPECT_EQ(4 * kFrame, duration);

  SplitterGraph graph;
  ASSERT_EQ(S_OK, graph.Add(splitter));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  const std::vector<RecordedSample> samples = graph.Sink(0)->Samples();
  // Four frames but three samples: the empty packet delivers nothing, yet its time passes, so the
  // last sample starts at 3 * kFrame and not at 2 * kFrame.
  ASSERT_EQ(3u, samples.size());
  const struct {
    BYTE payload;
    REFERENCE_TIME start;
    bool key;
  } expected[] = {{1, 0, true}, {2, kFrame, false}, {4, 3 * kFrame, true}};
  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    // Byte 0 is Theora's own flag byte, which stays in the sample, so the marker is at 1.
    EXPECT_EQ(expected[i].payload, samples[i].bytes.at(1));
    EXPECT_EQ(expected[i].start, samples[i].start);
    EXPECT_EQ(expected[i].start + kFrame, samples[i].stop);
    EXPECT_EQ(expected[i].key, samples[i].sync);
  }
}

// Two channels with a pre-skip of 312 samples (65000 units).
Bytes OpusHead() {
  // Numbers are little-endian: 312 is stored as 56, 1. The bytes 0x44, 0xAC give an input rate of
  // 44100, which must not reach the media type: Opus is timed and decoded at 48000.
  return {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 312 & 0xFF, 312 >> 8, 0x44, 0xAC, 0, 0, 0, 0, 0};
}

TEST(OggOpus, TheHeadGoesInTheFormatAndPacketsAreTimedFromTheirFramesLessThePreSkip) {
  const Bytes comment = VorbisCommentPacket({"TITLE=song"});
  Bytes tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
  // The 7 bytes skipped are the Vorbis packet's type and name; the comment list behind them has
  // the same layout in an Opus tags packet.
  tags.insert(tags.end(), comment.begin() + 7, comment.end());
  Bytes file;
  StreamWriter s(9);
  s.Add(file, {OpusHead()}, 0, kFirst);
  s.Add(file, {tags}, 0);
  // Three 20 ms frames (the third a code-3 packet of one frame, whose 'O' also opens a header's name), then two 10 ms
  // frames in one packet.
  s.Add(file, {{0xF8, 1}, {0xFC, 2}, {'O', 1, 3}}, 2880);
  // The last page's position trims the stream's end by 140 samples: the last packet stops there.
  s.Add(file, {{0xF3, 2, 4}}, 3700, kLast);
  HRESULT hr = E_FAIL;
  auto splitter = Opened(file, &hr);
  ASSERT_EQ(S_OK, hr);
  ASSERT_EQ(1u, splitter->OutputPinCount());
  auto* pin = static_cast<COggSplitterOutputPin*>(splitter->OutputPin(0));
  EXPECT_FALSE(pin->IsVideo());
  const CMediaType& type = pin->OfferedTypes().at(0);
  EXPECT_EQ(dsguid::FourccSubtype(0x704F), type.subtype);
  ASSERT_EQ(FORMAT_WaveFormatEx, type.formattype);
  const auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(type.Format());
  EXPECT_EQ(0x704F, wfe->wFormatTag);
  EXPECT_EQ(2, wfe->nChannels);
  EXPECT_EQ(48000u, wfe->nSamplesPerSec);
  // The whole head packet follows the WAVEFORMATEX, and cbSize has to cover it.
  EXPECT_EQ(OpusHead().size(), wfe->cbSize);
  EXPECT_EQ(OpusHead(), Bytes(type.Format() + sizeof(WAVEFORMATEX), type.Format() + type.FormatLength()));
  EXPECT_EQ(L"song", pin->GetCommentValue(L"TITLE"));
  LONGLONG duration = 0;
  splitter->GetDuration(&duration);
  // 3700 - 312 = 3388 samples at 48000 a second, rounded down to the unit.
  EXPECT_EQ(705833, duration);

  SplitterGraph graph;
  ASSERT_EQ(S_OK, graph.Add(splitter));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  const std::vector<RecordedSample> samples = graph.Sink(0)->Samples();
  ASSERT_EQ(4u, samples.size());
  const struct {
    BYTE payload;
    // The pre-skip puts the first start at -65000. Each packet holds 20 ms, or 200000 units, so
    // the last would stop at 735000 if the final granule did not cut it to 705833.
    REFERENCE_TIME start, stop;
  } expected[] = {{1, -65000, 135000}, {2, 135000, 335000}, {3, 335000, 535000}, {4, 535000, 705833}};
  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    // The marker is the last byte, because packets with a frame count byte carry it one place
    // further on.
    EXPECT_EQ(expected[i].payload, samples[i].bytes.back());
    EXPECT_EQ(expected[i].start, samples[i].start);
    EXPECT_EQ(expected[i].stop, samples[i].stop);
  }
}

TEST(OggDirectShowSamples, OnlyAStoredVideoTypeIsOffered) {
  VIDEOINFOHEADER vih = {};
  vih.AvgTimePerFrame = 333333;
  vih.bmiHeader.biWidth = 32;
  const BYTE* v = reinterpret_cast<const BYTE*>(&vih);
  HRESULT hr = E_FAIL;
  auto video = Opened(OneStream(DirectShowHeaderPacket(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo,
                                                       Bytes(v, v + sizeof vih))),
                      &hr);
  ASSERT_EQ(S_OK, hr);
  ASSERT_EQ(1u, video->OutputPinCount());
  EXPECT_EQ(L"DirectShow 0", PinName(video->OutputPin(0)));
  const CMediaType& mt = video->OutputPin(0)->OfferedTypes().at(0);
  EXPECT_EQ(MEDIASUBTYPE_RGB24, mt.subtype);
  EXPECT_EQ(32, reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format())->bmiHeader.biWidth);
  // The stored frame duration is the length of a granule unit: 3 * 333333 = 999999.
  EXPECT_EQ(3 * 333333, static_cast<COggSplitterOutputPin*>(video->OutputPin(0))->GranuleToTime(3));

  auto audio = Opened(
      OneStream(DirectShowHeaderPacket(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, Bytes(18, 0))), &hr);
  ASSERT_EQ(S_OK, hr);
  ASSERT_EQ(1u, audio->OutputPinCount());
  // The audio stream still gets its pin and the file opens, but nothing is offered to connect
  // with.
  EXPECT_TRUE(audio->OutputPin(0)->OfferedTypes().empty());

  // A format block longer than its packet is refused.
  Bytes overlong =
      DirectShowHeaderPacket(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, Bytes(v, v + sizeof vih));
  // This byte is part of the stored format length, which then claims more than the packet holds.
  overlong[116] = 0xFF;
  Opened(OneStream(overlong), &hr);
  EXPECT_EQ(E_FAIL, hr);
}

TEST(OggComments, BecomePropertiesPinNamesAndChapters) {
  // A null property or pinKey means that side is not checked. Keys match in either letter case,
  // and repeated ones are joined with a semicolon. A known language, by code or by name, yields
  // both a name and a code; an unknown one is kept only as the pin's name.
  struct Case {
    std::vector<std::string> comments;
    const wchar_t* property;
    const wchar_t* value;
    const wchar_t* pinName;
    const wchar_t* pinKey;
    const wchar_t* pinValue;
  } cases[] = {
      {{"ARTIST=first", "artist=second"}, L"AUTH", L"first;second", L"Video 0", nullptr, nullptr},
      {{"title=lower-case key"}, L"TITL", L"lower-case key", L"Video 0", nullptr, nullptr},
      {{"LANGUAGE=kor"}, nullptr, nullptr, L"Korean", L"LANG", L"kor"},
      {{"LANGUAGE=English"}, nullptr, nullptr, L"English", L"LANG", L"eng"},
      {{"LANGUAGE=Elvish"}, nullptr, nullptr, L"Elvish", L"NAME", L"Elvish"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comments[0]);
    HRESULT hr = E_FAIL;
    auto splitter = Opened(VideoFile(9, 5, 5, 0, 10, c.comments), &hr);
    ASSERT_EQ(S_OK, hr);
    CBaseSplitterOutputPin* pin = splitter->OutputPin(0);
    EXPECT_EQ(c.pinName, PinName(pin));
    CComBSTR value;
    // No case has both a property and a pinKey, so value is still empty whenever its address is
    // taken and no string is overwritten.
    if (c.property) {
      ASSERT_EQ(S_OK, splitter->GetProperty(c.property, &value));
      EXPECT_STREQ(c.value, value);
    }
    if (c.pinKey) {
      ASSERT_EQ(S_OK, pin->GetProperty(c.pinKey, &value));
      EXPECT_STREQ(c.pinValue, value);
    }
  }

  // A comment whose length runs past its packet ends the list; what came before it stays.
  Bytes file;
  StreamWriter s(9);
  s.Add(file, {StreamHeaderPacket({})}, 0, kFirst);
  Bytes comments = VorbisCommentPacket({"TITLE=kept", "ARTIST=cut", "COPYRIGHT=after"});
  // Adds up to 40: the 7-byte start, the vendor text's length and its 11 bytes, the comment count,
  // then the first comment's length and its 10 bytes.
  const size_t secondLength = 7 + 4 + 11 + 4 + 4 + 10;
  // The top byte of a little-endian length: 10 becomes 0x7F00000A, far past the end of the packet.
  comments[secondLength + 3] = 0x7F;
  s.Add(file, {comments}, 0);
  s.Add(file, {DataPacket(8, 0, 0, Bytes(3, 1))}, 1);
  HRESULT hr = E_FAIL;
  auto cut = Opened(file, &hr);
  ASSERT_EQ(S_OK, hr);
  CComBSTR title;
  ASSERT_EQ(S_OK, cut->GetProperty(L"TITL", &title));
  EXPECT_STREQ(L"kept", title);
  EXPECT_NE(S_OK, cut->GetProperty(L"AUTH", &title.m_str));
  // The third comment is intact, but its place cannot be found once the second length is wrong.
  EXPECT_NE(S_OK, cut->GetProperty(L"CPYR", &title.m_str));

  auto chapters = Opened(VideoFile(9, 5, 5, 0, 10,
                                   {"CHAPTER01=00:01:30.500", "CHAPTER02=01:00:00.000", "CHAPTER02NAME=Second",
                                    "CHAPTER03=not a time", "CHAPTER04=00:00:01.000"}),
                         &hr);
  ASSERT_EQ(S_OK, hr);
  // 90.5 seconds are 905000000 units. A chapter without a name is called by its number. The
  // unreadable third time ends the list, so the valid fourth chapter is missing too.
  EXPECT_EQ((std::vector<Chapter>{{905000000, L"Chapter 1"}, {36000000000, L"Second"}}), Chapters(chapters));
}

TEST(OggStreamHeaders, PinsAreCapped) {
  // 3,000 first pages of as many video streams: each became a pin.
  diag::ScopedCapture capture;
  Bytes file;
  for (uint32_t serial = 1; serial <= 3000; ++serial)
    StreamWriter(serial).Add(file, {StreamHeaderPacket({})}, 0, kFirst);
  StreamWriter first(1);
  // This writer stands for a stream whose page 0 is already in the file, so its data page has to
  // carry number 1.
  first.sequence() = 1;
  first.Add(file, {DataPacket(8, 0, 0, Bytes(3, 1))}, 1);
  HRESULT hr = E_FAIL;
  auto splitter = Opened(file, &hr);
  ASSERT_EQ(S_OK, hr);
  // Reaching the cap does not fail the file: the first 100 streams stay usable and one diagnostic
  // tells of the others.
  EXPECT_EQ(100u, splitter->OutputPinCount());
  EXPECT_TRUE(capture.Has(L"ogg", L"streams after the first 100"));
}

TEST(OggSeeking, AVideoSeekStartsAtAKeyFrameBeforeTheTarget) {
  HRESULT hr = E_FAIL;
  // 4 s of 25 frames a second, a key frame every 10, each frame a page of 4 KiB.
  auto splitter = Opened(VideoFile(3, 100, 10, 0, 4096), &hr);
  ASSERT_EQ(S_OK, hr);
  LONGLONG duration = 0;
  splitter->GetDuration(&duration);
  // The duration reaches to the start of the last of the 100 frames, numbered from 0.
  EXPECT_EQ(99 * kFrame, duration);
  SplitterGraph graph;
  ASSERT_EQ(S_OK, graph.Add(splitter));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  EXPECT_EQ(100u, graph.Sink(0)->Samples().size());
  // The first target lies just inside frame 22, whose key frame is 20; that one would arrive at
  // -801000. The others have their key frames at 60 and 90. An earlier key frame would also pass.
  for (REFERENCE_TIME target : {22 * kFrame + 1000, 61 * kFrame, 98 * kFrame}) {
    ASSERT_TRUE(graph.SeekToEnd(target));
    std::vector<RecordedSample> after = graph.Sink(0)->Samples();
    ASSERT_FALSE(after.empty());
    // Times run from the target; a key frame at or before it is among what arrives, and every frame after it.
    auto key = std::find_if(after.begin(), after.end(), [](const RecordedSample& s) { return s.sync; });
    ASSERT_NE(after.end(), key) << target;
    EXPECT_LE(key->start, 0) << target;
    // Adding the target gives the time in the file, which cannot lie before its start.
    EXPECT_GE(key->start, -target);
    // The last frame still arrives, at its own time in the file.
    EXPECT_EQ(target + after.back().start, 99 * kFrame);
  }
}

// Thread entry for the bounded search test. The pointer must have been converted to
// COggSplitterFilter* before it became void*, as the cast back here assumes exactly that type.
DWORD WINAPI RepositionToOneSecond(void* splitter) {
  static_cast<COggSplitterFilter*>(splitter)->RepositionDemux(10000000);
  return 0;
}

// The search from a probe whose first timed page already lies after the target used to move back
// to the same position for ever; now it ends.
TEST(OggSeeking, TheProportionalSearchIsBounded) {
  Bytes file;
  StreamWriter s(4);
  // Granule -1 leaves both header pages untimed, so no page can serve as a point before the
  // target.
  s.Add(file, {StreamHeaderPacket({})}, -1, kFirst);
  s.Add(file, {VorbisCommentPacket({})}, -1);
  // The first data page is at 250 units, or 10 seconds, so a search for 1 second finds every timed
  // page too late. Each tenth packet is a key frame.
  for (int i = 0; i < 50; ++i) s.Add(file, {DataPacket(i % 10 ? 0 : 8, 0, 0, Bytes(2000, 1))}, 250 + i);
  HRESULT hr = E_FAIL;
  auto splitter = Opened(file, &hr);
  ASSERT_EQ(S_OK, hr);
  // The search runs on its own thread so that one that never ends fails the test after 10 seconds
  // instead of hanging the whole run.
  HANDLE thread =
      CreateThread(nullptr, 0, RepositionToOneSecond, static_cast<COggSplitterFilter*>(splitter), 0, nullptr);
  ASSERT_NE(nullptr, thread);
  const bool ended = WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
  if (!ended) TerminateThread(thread, 1);  // the splitter is lost with it; the test has failed
  // Closed before the assertion, which leaves the function when it fails.
  CloseHandle(thread);
  ASSERT_TRUE(ended);
  // Ending in time is not enough: the number of probes has a limit too.
  EXPECT_LE(splitter->LastSeekProbes(), 48);
  // The start needs no search.
  splitter->RepositionDemux(0);
  EXPECT_EQ(0, splitter->LastSeekProbes());

  SplitterGraph graph;
  // The same file now through a running graph: one seek to before the first data page, at 1
  // second, and one to exactly its time, at 10 seconds.
  ASSERT_EQ(S_OK, graph.Add(splitter));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  EXPECT_TRUE(graph.SeekToEnd(10000000));
  EXPECT_TRUE(graph.SeekToEnd(100000000));
}

TEST(OggWriterFiles, EveryCutAndMutationEnds) {
  // The comments and the chapter are there so that some cuts fall inside the comment packet as
  // well.
  EXPECT_TRUE(EveryTruncationEnds(VideoFile(3, 40, 10, 0, 300, {"TITLE=x", "CHAPTER01=00:00:01.000"}),
                                  OpenerFor<COggSplitterFilter>(), 120, 200));
  EXPECT_TRUE(EveryMutationEnds(VideoFile(3, 40, 10, 0, 300), OpenerFor<COggSplitterFilter>(), 150));
}

}  // namespace
