// The Ogg splitter on ffmpeg's files (fixtures/make_fixtures.sh): packets
// against ffprobe's, Theora with its headers in the format block, a chained
// file's first link, Korean comments, what the Vorbis decoder makes of the
// packets, seeking, and the truncation sweep and the mutation loop.
#include <gtest/gtest.h>

#include "ogg_output_pin.h"
#include "ogg_test_helpers.h"

#include <filters/vorbis/ogg_vorbis_decoder.h>
#include <splitters/ogg/ogg_splitter.h>
#include <splitters/testing/damaged_files.h>
#include <splitters/testing/packet_dump.h>

#include <dsutil/media_guids.h>

#include <mmreg.h>

#include <string>

namespace {

using namespace splitters::testing;

std::wstring FixturePath(const char* name) {
  return std::wstring(OGG_FIXTURE_DIR) + L"\\" + std::wstring(name, name + strlen(name));
}

CComPtr<COggSourceFilter> Loaded(const char* name) {
  HRESULT hr = S_OK;
  CComPtr<COggSourceFilter> source = new COggSourceFilter(nullptr, &hr);
  EXPECT_EQ(S_OK, source->Load(FixturePath(name).c_str(), nullptr)) << name;
  return source;
}

constexpr size_t kSecondVorbisType = 1;  // the one whose decoder takes its headers from the stream

TEST(OggRealFiles, PacketsMatchFfprobe) {
  struct Case {
    const char* file;
    REFERENCE_TIME duration;
    size_t vorbisPin;  // behind the Theora pin, if any
  } cases[] = {{"vorbis.ogg", 15000000, 0},
               {"theora_vorbis.ogg", 10000000, 1},
               {"chained.ogg", 6000000, 0},  // the first link only: the second's stream begins past the header scan
               {"korean_comments.ogg", 15000000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CComPtr<COggSourceFilter> source = Loaded(c.file);
    ASSERT_EQ(c.vorbisPin + 1, source->OutputPinCount());
    CBaseSplitterOutputPin* vorbis = source->OutputPin(c.vorbisPin);
    EXPECT_EQ(dsguid::SubtypeVorbis, vorbis->OfferedTypes().at(0).subtype);
    EXPECT_EQ(dsguid::SubtypeVorbisDeprecated, vorbis->OfferedTypes().at(1).subtype);
    LONGLONG duration = 0;
    source->GetDuration(&duration);
    EXPECT_EQ(c.duration, duration);
    SplitterGraph graph;
    ASSERT_EQ(S_OK, graph.Add(source));
    ASSERT_EQ(S_OK, graph.ConnectSinks(kSecondVorbisType));
    ASSERT_TRUE(graph.RunToEnd());
    EXPECT_TRUE(MatchesReference(DumpPackets(graph), FixturePath(c.file) + L".packets"));
  }
}

// Under the first type, whose decoders read times as any stream's, each audio packet spans its output
// and the last one stops where the last page's position ends the stream (short of its whole output).
TEST(OggRealFiles, UnderTheFirstVorbisTypePacketsSpanTheirOutputToTheStreamsEnd) {
  const struct {
    const char* file;
    size_t vorbisPin;
    REFERENCE_TIME end;
  } cases[] = {{"vorbis.ogg", 0, 15000000}, {"theora_vorbis.ogg", 1, 10000000}, {"korean_comments.ogg", 0, 15000000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    SplitterGraph graph;
    ASSERT_EQ(S_OK, graph.Add(Loaded(c.file)));
    ASSERT_EQ(S_OK, graph.ConnectSinks());
    ASSERT_TRUE(graph.RunToEnd());
    std::vector<RecordedSample> audio;
    for (const RecordedSample& s : graph.Sink(c.vorbisPin)->Samples())
      if (!s.bytes.empty() && !(s.bytes[0] & 1)) audio.push_back(s);  // not a header
    ASSERT_GT(audio.size(), 2u);
    EXPECT_EQ(0, audio.front().start);
    for (size_t i = 1; i < audio.size(); ++i) {
      // Packet times add up rounded; a page's position puts them right again.
      EXPECT_NEAR(audio[i - 1].stop, audio[i].start, 10000000 / 48000) << i;
      EXPECT_LE(audio[i].start, audio[i].stop) << i;
    }
    EXPECT_EQ(c.end, audio.back().stop);
  }
}

// The splitter behind the platform's file source reads what the source filter reads.
TEST(OggRealFiles, TheSplitterReadsThroughTheFileSourceToo) {
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<COggSplitterFilter> splitter = new COggSplitterFilter(nullptr, &hr);
  ASSERT_EQ(S_OK, graph.Add(splitter));
  ASSERT_EQ(S_OK, graph.ConnectFileSource(FixturePath("theora_vorbis.ogg")));
  ASSERT_EQ(2u, splitter->OutputPinCount());
  ASSERT_EQ(S_OK, graph.ConnectSinks(kSecondVorbisType));
  ASSERT_TRUE(graph.RunToEnd());
  EXPECT_TRUE(MatchesReference(DumpPackets(graph), FixturePath("theora_vorbis.ogg") + L".packets"));
}

TEST(OggRealFiles, TheVorbisTypesCarryTheStreamsHeaders) {
  CComPtr<COggSourceFilter> source = Loaded("vorbis.ogg");
  auto* vorbis = static_cast<COggVorbisOutputPin*>(source->OutputPin(0));
  EXPECT_EQ((std::vector<BYTE>{0, 1}), vorbis->ModeBlockFlags());
  const CMediaType& first = vorbis->OfferedTypes().at(0);
  auto* block2 = reinterpret_cast<const VorbisFormatBlock2*>(first.Format());
  EXPECT_EQ(1u, block2->Channels);
  EXPECT_EQ(48000u, block2->SamplesPerSec);
  // The sizes ffprobe's reference lists for the three header packets.
  EXPECT_EQ(30u, block2->HeaderSize[0]);
  EXPECT_EQ(64u, block2->HeaderSize[1]);
  EXPECT_EQ(3077u, block2->HeaderSize[2]);
  EXPECT_EQ(sizeof(VorbisFormatBlock2) + 30 + 64 + 3077, size_t(first.FormatLength()));
  const CMediaType& second = vorbis->OfferedTypes().at(1);
  auto* block = reinterpret_cast<const VorbisFormatBlock*>(second.Format());
  EXPECT_EQ(48000u, block->nSamplesPerSec);
  EXPECT_EQ(-1.0f, block->fQuality);
}

// The decoder's configuration: the three header packets, Xiph-laced, behind the VIDEOINFOHEADER.
TEST(OggRealFiles, TheTheoraTypeCarriesTheStreamsHeaders) {
  CComPtr<COggSourceFilter> source = Loaded("theora_vorbis.ogg");
  ASSERT_EQ(2u, source->OutputPinCount());
  const std::vector<CMediaType> types = source->OutputPin(0)->OfferedTypes();
  ASSERT_EQ(1u, types.size());
  EXPECT_EQ(dsguid::FourccSubtype(MAKEFOURCC('T', 'H', 'E', 'O')), types[0].subtype);
  ASSERT_EQ(FORMAT_VideoInfo, types[0].formattype);
  ASSERT_GT(types[0].FormatLength(), sizeof(VIDEOINFOHEADER) + 3);
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(types[0].Format());
  EXPECT_EQ(64, vih->bmiHeader.biWidth);
  EXPECT_EQ(48, vih->bmiHeader.biHeight);
  EXPECT_EQ(1000000, vih->AvgTimePerFrame);  // 10 frames a second
  const BYTE* laced = types[0].Format() + sizeof(VIDEOINFOHEADER);
  const size_t lacedSize = types[0].FormatLength() - sizeof(VIDEOINFOHEADER);
  // Count minus one, the identification header's 42 bytes, the comment header's size, then the headers.
  ASSERT_EQ(2, laced[0]);
  EXPECT_EQ(42, laced[1]);
  const size_t commentSize = laced[2];
  ASSERT_LT(3 + 42 + commentSize, lacedSize);
  EXPECT_EQ(0, memcmp(laced + 3, "\x80theora", 7));
  EXPECT_EQ(0, memcmp(laced + 3 + 42, "\x81theora", 7));
  EXPECT_EQ(0, memcmp(laced + 3 + 42 + commentSize, "\x82theora", 7));
}

TEST(OggRealFiles, KoreanCommentsBecomePropertiesChaptersAndThePinsLanguage) {
  CComPtr<COggSourceFilter> source = Loaded("korean_comments.ogg");
  CComBSTR value;
  ASSERT_EQ(S_OK, source->get_Title(&value));
  EXPECT_STREQ(L"가을 하늘 노래", value);
  value.Empty();
  ASSERT_EQ(S_OK, source->get_AuthorName(&value));
  EXPECT_STREQ(L"오르발론", value);
  EXPECT_EQ((std::vector<oggtest::Chapter>{{0, L"첫째 마당"}, {7000000, L"Chapter 2"}}), oggtest::Chapters(source));
  EXPECT_EQ(L"Korean", oggtest::PinName(source->OutputPin(0)));
  value.Empty();
  ASSERT_EQ(S_OK, source->OutputPin(0)->GetProperty(L"LANG", &value));
  EXPECT_STREQ(L"kor", value);
}

// Frames the Vorbis decoder gives for the whole file and after a seek (as many as ffmpeg decodes: 72,000).
TEST(OggRealFiles, TheVorbisDecoderDecodesWhatTheSplitterDelivers) {
  SplitterGraph graph;
  CComPtr<COggSourceFilter> source = Loaded("vorbis.ogg");
  ASSERT_EQ(S_OK, graph.Add(source));
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> decoder = static_cast<COrvaOggVorbisDec*>(COrvaOggVorbisDec::CreateInstance(nullptr, &hr));
  ASSERT_EQ(S_OK, graph.Graph()->AddFilter(decoder, L"decoder"));
  CComPtr<RecordingSink> sink = new RecordingSink(L"pcm");
  ASSERT_EQ(S_OK, graph.Graph()->AddFilter(sink, L"pcm"));
  CMediaType vorbis = source->OutputPin(0)->OfferedTypes().at(kSecondVorbisType);
  CComPtr<IEnumPins> pins;
  decoder->EnumPins(&pins);
  CComPtr<IPin> decoderIn, decoderOut;
  pins->Next(1, &decoderIn, nullptr);
  pins->Next(1, &decoderOut, nullptr);
  ASSERT_EQ(S_OK, graph.Graph()->ConnectDirect(source->OutputPin(0), decoderIn, &vorbis));
  ASSERT_EQ(S_OK, graph.Graph()->ConnectDirect(decoderOut, sink->InputPin(), nullptr));
  AM_MEDIA_TYPE pcm = {};
  ASSERT_EQ(S_OK, sink->InputPin()->ConnectionMediaType(&pcm));
  const auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(pcm.pbFormat);
  const size_t frameBytes = wfe->nBlockAlign;
  FreeMediaType(pcm);

  auto frames = [&sink, frameBytes] {
    size_t bytes = 0;
    for (const RecordedSample& s : sink->Samples()) bytes += s.bytes.size();
    return bytes / frameBytes;
  };
  ASSERT_EQ(S_OK, graph.Run());
  ASSERT_TRUE(sink->WaitForEndOfStream(1, kEndOfStreamWaitMs));
  EXPECT_EQ(72000u, frames());
  sink->Clear();
  CComQIPtr<IMediaSeeking> seeking(source.p);
  LONGLONG target = 7500000;
  ASSERT_EQ(S_OK, seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  ASSERT_TRUE(sink->WaitForEndOfStream(1, kEndOfStreamWaitMs));
  EXPECT_GT(frames(), 0u);
  EXPECT_LT(frames(), 72000u);
  graph.Control()->Stop();
}

::testing::AssertionResult EveryCutAndMutationEnds(const char* name) {
  Bytes bytes = ReadWholeFile(FixturePath(name));
  if (bytes.empty()) return ::testing::AssertionFailure() << "no fixture " << name;
  ::testing::AssertionResult cuts = EveryTruncationEnds(bytes, OpenerFor<COggSplitterFilter>(), 120, 250);
  return cuts ? EveryMutationEnds(bytes, OpenerFor<COggSplitterFilter>(), 150) : cuts;
}

// One test a file, so that they run side by side.
TEST(OggRealFiles, EveryCutAndMutationOfAVorbisFileEnds) {
  EXPECT_TRUE(EveryCutAndMutationEnds("vorbis.ogg"));
}

TEST(OggRealFiles, EveryCutAndMutationOfATheoraAndVorbisFileEnds) {
  EXPECT_TRUE(EveryCutAndMutationEnds("theora_vorbis.ogg"));
}

TEST(OggRealFiles, EveryCutAndMutationOfAnOpusFileEnds) {
  EXPECT_TRUE(EveryCutAndMutationEnds("opus.ogg"));
}

}  // namespace
