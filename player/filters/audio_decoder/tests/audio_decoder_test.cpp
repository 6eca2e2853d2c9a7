// The audio decoder filter inside Wine's filter graph: its PCM equals the
// libraries' own decode of the fixtures, with contiguous times; S/PDIF,
// media type lists, settings and broken input.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmreg.h>

#include <cstring>

#include <app/core/diagnostics.h>
#include <dsutil/media_guids.h>
#include <filters/audio_decoder/orva_ac3_filter.h>
#include <filters/test_support/capture_sink.h>
#include <filters/test_support/packet_source.h>
#include <filters/test_support/test_graph.h>

#include "line_breaks.h"
#include "reference_decode.h"
#include "speaker_media_type.h"

namespace {

using filtertest::CaptureSink;
using filtertest::PacketSource;
using filtertest::TestGraph;

const GUID kSubtypeAc3 = {0xE06D802C, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
const GUID kSubtypeDts = {0xE06D8033, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};

// The tag is simply the low 16 bits of the subtype, and the channel count stays at 2 even for mono
// or 5.1 fixtures. Neither matters to the filter, which identifies compressed input by subtype and
// takes just the rate from this block.
CMediaType CompressedType(const GUID& subtype, int rate = 48000) {
  CMediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = subtype;
  mt.formattype = FORMAT_WaveFormatEx;
  WAVEFORMATEX wfe = {};
  wfe.wFormatTag = WORD(subtype.Data1 & 0xFFFF);
  wfe.nChannels = 2;
  wfe.nSamplesPerSec = DWORD(rate);
  mt.SetFormat(reinterpret_cast<BYTE*>(&wfe), sizeof wfe);
  return mt;
}

// Goes through the converter under test, in the plain form. A channel count other than 1 gives
// stereo.
CMediaType PcmType(int channels, int rate) {
  audio::SpeakerFormat spk;
  spk.format = audio::FORMAT_PCM16;
  spk.mask = channels == 1 ? audio::MODE_MONO : audio::MODE_STEREO;
  spk.sample_rate = rate;
  CMediaType mt;
  SpeakerToMediaType(spk, false, mt);
  return mt;
}

bool AnyAudio(const CMediaType& mt) { return mt.majortype == MEDIATYPE_Audio; }

// Source, decoder and capture sink in one graph, added but not yet connected, so that a test can
// change settings first. The smart pointers hold the references; the raw pointers beside them
// reach members that are not on the COM interfaces and are valid as long as the Chain is. The
// graph is declared first and therefore destroyed last.
struct Chain {
  TestGraph graph;
  CComPtr<IBaseFilter> source, decoder, sink;
  PacketSource* sourceObject = nullptr;
  COrvaAC3Filter* decoderObject = nullptr;
  CaptureSink* sinkObject = nullptr;

  Chain(const CMediaType& type, const std::vector<BYTE>& data, size_t piece = 500,
        CaptureSink::Accept accept = AnyAudio) {
    HRESULT hr = S_OK;
    sourceObject = new PacketSource(type, filtertest::SplitIntoPackets(data, piece), &hr);
    source = sourceObject;
    decoderObject = static_cast<COrvaAC3Filter*>(COrvaAC3Filter::CreateInstance(nullptr, &hr));
    decoder = decoderObject;
    sinkObject = new CaptureSink(std::move(accept), &hr);
    sink = sinkObject;
    graph.Add(source, L"source");
    graph.Add(decoder, L"decoder");
    graph.Add(sink, L"sink");
  }
  IDecoder* Decoder() { return decoderObject->Decoder(); }
  // The source side comes first because the decoder lists no output types until its input is
  // connected.
  HRESULT Connect() {
    HRESULT hr = graph.Connect(source, decoder);
    if (FAILED(hr)) return hr;
    return graph.Connect(decoder, sink);
  }
  // False covers both a graph that would not run and a stream whose end did not arrive. The graph
  // is stopped in either of the two wait outcomes.
  bool Play() {
    if (FAILED(graph.Run())) return false;
    bool ended = sinkObject->WaitForEndOfStream();
    graph.Stop();
    return ended;
  }
};

// Full scale is 1.0 for float, against 32767 in the PCM16 formats used further down. No rate is
// set here; the decode test expects the stream's own rate at the output.
SpeakerFormat FloatFormat(int mask) {
  SpeakerFormat spk;
  spk.format = audio::FORMAT_PCMFLOAT;
  spk.mask = mask;
  spk.level = 1.0;
  return spk;
}

// Copying avoids reading floats through a byte pointer. Leftover bytes short of a full float are
// dropped, so 10 bytes give 2 values.
std::vector<float> Floats(const std::vector<BYTE>& bytes) {
  std::vector<float> f(bytes.size() / 4);
  std::memcpy(f.data(), bytes.data(), f.size() * 4);
  return f;
}


TEST(OrvaAC3Filter, DeliversTheLibrariesDecodeWithContiguousTimes) {
  const struct {
    const wchar_t* file;
    GUID subtype;
    int mask;
    reference::Pcm (*decode)(std::vector<uint8_t>);
  } cases[] = {
      {L"surround.ac3", kSubtypeAc3, audio::MODE_5_1, reference::DecodeAc3Surround},
      {L"surround.dts", kSubtypeDts, audio::MODE_5_1, reference::DecodeDtsSurround},
      {L"stereo.mp2", MEDIASUBTYPE_MPEG1AudioPayload, audio::MODE_STEREO, reference::DecodeMp2},
      {L"mono.mp3", MEDIASUBTYPE_MPEG1AudioPayload, audio::MODE_MONO, reference::DecodeMp3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file);
    std::vector<uint8_t> file = reference::ReadFixture(c.file);
    reference::Pcm expected = c.decode(file);
    ASSERT_FALSE(expected.samples.empty());
    Chain chain(CompressedType(c.subtype, expected.rate), file);
    // Set before connecting, since the output type is picked from the list this format produces.
    ASSERT_EQ(chain.Decoder()->SetUserFormat(FloatFormat(c.mask)), S_OK);
    ASSERT_EQ(chain.Connect(), S_OK);
    ASSERT_TRUE(chain.Play());

    CMediaType connected = chain.sinkObject->ConnectionType();
    const WAVEFORMATEX* wfe = reinterpret_cast<const WAVEFORMATEX*>(connected.pbFormat);
    ASSERT_NE(wfe, nullptr);
    EXPECT_EQ(int(wfe->nChannels), expected.channels);
    EXPECT_EQ(int(wfe->nSamplesPerSec), expected.rate);
    std::vector<float> got = Floats(chain.sinkObject->Bytes());
    ASSERT_EQ(got.size(), expected.samples.size());
    // The match is exact, without a tolerance: same decoder output, no gain or rounding in
    // between. Comparing inside EXPECT_TRUE keeps a failure from printing whole buffers of
    // samples.
    EXPECT_TRUE(got == expected.samples);

    // Stamped from the first packet's time 0, each sample where the last ended.
    std::vector<filtertest::Received> samples = chain.sinkObject->Samples();
    REFERENCE_TIME next = 0;
    LONGLONG frames = 0;
    for (const auto& s : samples) {
      ASSERT_TRUE(s.timed);
      EXPECT_EQ(s.start, next);
      frames += LONGLONG(s.data.size() / (4 * expected.channels));
      // The stop time is worked out from the running total, so rounding does not build up. With
      // 1152 frames per sample at 44100 Hz, the third stop is 783673, while adding three truncated
      // durations of 261224 would give 783672.
      EXPECT_EQ(s.stop, frames * 10000000LL / expected.rate);
      next = s.stop;
    }
  }
}

TEST(OrvaAC3Filter, PassesPcmThroughAsPcm16) {
  // 4410 stereo frames of 4 bytes are a tenth of a second at 44100 Hz; pieces of 1764 bytes hold
  // 441 frames. The varied byte pattern makes lost, swapped or scaled samples show up in the exact
  // comparison.
  std::vector<BYTE> pcm(2 * 2 * 4410);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = BYTE(i * 31 + 7);
  Chain chain(PcmType(2, 44100), pcm, 1764);
  ASSERT_EQ(chain.Connect(), S_OK);
  ASSERT_TRUE(chain.Play());
  EXPECT_EQ(chain.sinkObject->Bytes(), pcm);
  EXPECT_EQ(chain.sinkObject->ConnectionType().subtype, MEDIASUBTYPE_PCM);
}

// A renderer that connected with the plain form and takes no type change while it streams (the system's
// sound renderer) must never see one when the sound keeps its format.
TEST(OrvaAC3Filter, KeepsTheConnectedPlainFormWithoutATypeChange) {
  std::vector<BYTE> pcm(2 * 22050 / 5);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = BYTE(i * 13 + 1);
  bool connected = false;
  // While connecting, the sink takes the plain PCM tag alone. Afterwards it would accept another
  // audio type, so an unwanted change is not hidden by a refusal but appears as typeChanged on a
  // received sample. The flag is captured by reference so that setting it later reaches the sink.
  Chain chain(PcmType(1, 22050), pcm, 882, [&connected](const CMediaType& mt) {
    const auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    return mt.majortype == MEDIATYPE_Audio && (connected || (wfe && wfe->wFormatTag == WAVE_FORMAT_PCM));
  });
  ASSERT_EQ(chain.Connect(), S_OK);
  connected = true;
  ASSERT_TRUE(chain.Play());
  EXPECT_FALSE(chain.sinkObject->Bytes().empty());
  for (const auto& r : chain.sinkObject->Samples()) EXPECT_FALSE(r.typeChanged);
}

TEST(OrvaAC3Filter, SpdifOutputOffersTheSpdifTypeFirstAndCarriesBursts) {
  std::vector<uint8_t> file = reference::ReadFixture(L"surround.ac3");
  Chain chain(CompressedType(kSubtypeAc3), file);
  ASSERT_EQ(chain.Decoder()->SetUseSpdif(true), S_OK);
  // Connected in two steps so that the offered list can be read while the output is still free.
  ASSERT_EQ(chain.graph.Connect(chain.source, chain.decoder), S_OK);
  CMediaType first;
  ASSERT_EQ(chain.decoderObject->GetMediaType(0, &first), S_OK);
  const WAVEFORMATEX* wfe = reinterpret_cast<const WAVEFORMATEX*>(first.pbFormat);
  EXPECT_EQ(wfe->wFormatTag, WAVE_FORMAT_DOLBY_AC3_SPDIF);
  EXPECT_EQ(wfe->nSamplesPerSec, 48000u);
  ASSERT_EQ(chain.graph.Connect(chain.decoder, chain.sink), S_OK);
  ASSERT_TRUE(chain.Play());
  std::vector<BYTE> out = chain.sinkObject->Bytes();
  // A burst is 6144 bytes because an AC3 frame covers 1536 sample frames, at 4 bytes each in
  // 16-bit stereo.
  ASSERT_EQ(out.size(), 4u * 6144u);  // four frames, one burst each
  // The burst header is read as little-endian 16-bit words: two sync words, then data type 1 for
  // AC3, then the payload length in bits. A 768-byte frame gives 6144.
  EXPECT_EQ(out[0] | out[1] << 8, 0xF872);
  EXPECT_EQ(out[2] | out[3] << 8, 0x4E1F);
  EXPECT_EQ(out[4], 1);
  EXPECT_EQ(out[6] | out[7] << 8, 768 * 8);
  int status = -1;
  chain.Decoder()->GetSpdifStatus(&status);
  EXPECT_EQ(status, audio::SPDIF_PASSTHROUGH);
}

TEST(OrvaAC3Filter, FallsBackToPcmWhenDownstreamRefusesSpdif) {
  std::vector<uint8_t> file = reference::ReadFixture(L"surround.ac3");
  // This sink turns down both S/PDIF types at the head of the list, so the connection settles on a
  // PCM type. S/PDIF stays switched on in the settings, and the decoder still has to deliver PCM
  // that fits the connection.
  Chain chain(CompressedType(kSubtypeAc3), file, 500, [](const CMediaType& mt) {
    return mt.majortype == MEDIATYPE_Audio && mt.subtype == MEDIASUBTYPE_PCM;
  });
  chain.Decoder()->SetUseSpdif(true);
  ASSERT_EQ(chain.Connect(), S_OK);
  diag::ScopedCapture capture;
  ASSERT_TRUE(chain.Play());
  EXPECT_GT(chain.sinkObject->Bytes().size(), 0u);
  EXPECT_EQ(chain.sinkObject->ConnectionType().subtype, MEDIASUBTYPE_PCM);
}

TEST(OrvaAC3Filter, ListsOneTypeForPlainStereoAndTwoOtherwise) {
  std::vector<uint8_t> file = reference::ReadFixture(L"surround.ac3");
  Chain chain(CompressedType(kSubtypeAc3), file);
  // The output stays unconnected. The list is built afresh from the user format on each call, so
  // one chain serves the four cases.
  ASSERT_EQ(chain.graph.Connect(chain.source, chain.decoder), S_OK);
  const struct {
    int format, mask, types;
    bool extensibleFirst;
  } cases[] = {{audio::FORMAT_PCM16, audio::MODE_STEREO, 1, false},
               {audio::FORMAT_PCM16, audio::MODE_MONO, 1, false},
               {audio::FORMAT_PCM16, 7, 2, true},
               {audio::FORMAT_PCMFLOAT, audio::MODE_STEREO, 2, true}};
  for (const auto& c : cases) {
    SpeakerFormat user;
    user.format = c.format;
    user.mask = c.mask;
    user.level = 32767;
    ASSERT_EQ(chain.Decoder()->SetUserFormat(user), S_OK);
    CMediaType mt;
    int n = 0;
    while (chain.decoderObject->GetMediaType(n, &mt) == S_OK) ++n;
    EXPECT_EQ(n, c.types) << c.mask;
    chain.decoderObject->GetMediaType(0, &mt);
    EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat)->wFormatTag == WAVE_FORMAT_EXTENSIBLE, c.extensibleFirst);
  }
  CMediaType mt;
  // The input is connected here, so the negative position itself is what gets refused; without a
  // connection the answer would be E_UNEXPECTED.
  EXPECT_EQ(chain.decoderObject->GetMediaType(-1, &mt), E_INVALIDARG);
  SpeakerFormat bad;
  bad.format = audio::FORMAT_AC3;
  EXPECT_EQ(chain.Decoder()->SetUserFormat(bad), E_FAIL);
}

TEST(OrvaAC3Filter, RefusesToConnectBehindAnotherOfItsKind) {
  std::vector<uint8_t> file = reference::ReadFixture(L"surround.ac3");
  Chain chain(CompressedType(kSubtypeAc3), file);
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> second = static_cast<COrvaAC3Filter*>(COrvaAC3Filter::CreateInstance(nullptr, &hr));
  chain.graph.Add(second, L"second");
  // Needed for the test to mean anything: without an input the first decoder offers no types, and
  // the connection below would fail for that reason instead.
  ASSERT_EQ(chain.graph.Connect(chain.source, chain.decoder), S_OK);
  diag::ScopedCapture capture;
  EXPECT_TRUE(FAILED(chain.graph.Connect(chain.decoder, second)));
  // Confirms that the refusal came from the upstream search and not from a type mismatch.
  EXPECT_TRUE(capture.Has(L"audio decoder", L"upstream"));
}

TEST(OrvaAC3Filter, ResetSettingsGroupsTouchOnlyTheirSettings) {
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> filter = static_cast<COrvaAC3Filter*>(COrvaAC3Filter::CreateInstance(nullptr, &hr));
  CComQIPtr<IDecoder> decoder(filter);
  CComQIPtr<IAudioProcessor> processor(filter);
  ASSERT_TRUE(decoder && processor);
  int formats = 0;
  decoder->GetInputFormats(&formats);
  EXPECT_EQ(formats, 30204);
  decoder->SetSpdifPassthrough(SPDIF_PASSTHROUGH_AC3);
  decoder->SetUseSpdif(true);
  processor->SetMasterGain(2.0);
  decoder->ResetSettings(RESET_USER_FORMAT);
  // The variables start with values other than the expected ones, so a getter that wrote nothing
  // would fail the test.
  bool spdif = true;
  int passthrough = 0;
  double master = 0;
  decoder->GetUseSpdif(&spdif);
  decoder->GetSpdifPassthrough(&passthrough);
  processor->GetMasterGain(&master);
  EXPECT_FALSE(spdif);
  EXPECT_EQ(passthrough, SPDIF_PASSTHROUGH_AC3);
  EXPECT_EQ(master, 2.0);
  // The processor group restores the gain that the user format group left at 2.0.
  decoder->ResetSettings(RESET_PROCESSOR);
  processor->GetMasterGain(&master);
  EXPECT_EQ(master, 1.0);

  // Delay units convert the stored delays: 48 samples at 48 kHz are 1 ms.
  float delays[6] = {48, 0, 0, 0, 0, 0};
  processor->SetDelays(delays);
  processor->SetDelayUnits(audio::DELAY_MS);
  processor->GetDelays(delays);
  EXPECT_NEAR(delays[0], 1.0f, 1e-5);
}

TEST(OrvaAC3Filter, BrokenStreamsEndCleanlyAndCountErrors) {
  std::vector<uint8_t> file = reference::ReadFixture(L"surround.ac3");
  // Holds the first 768-byte frame whole and 232 bytes of the second, so the stream ends in the
  // middle of a frame.
  std::vector<uint8_t> cut(file.begin(), file.begin() + 1000);
  std::vector<uint8_t> garbage(file.begin(), file.begin() + 768 * 2);
  // Damage begins 32 bytes into the second frame: its beginning is still intact while the rest is
  // noise.
  for (size_t i = 800; i < garbage.size(); ++i) garbage[i] = BYTE(i * 97);
  for (const auto* data : {&cut, &garbage}) {
    Chain chain(CompressedType(kSubtypeAc3), *data, 300);
    ASSERT_EQ(chain.Connect(), S_OK);
    ASSERT_TRUE(chain.Play());
    int frames = 0, errors = 0;
    chain.Decoder()->GetFrameCounts(&frames, &errors);
    // The intact first frame is decoded in both cases, and the broken remainder adds at least one
    // error without keeping the end of stream from arriving.
    EXPECT_EQ(frames, 1);
    EXPECT_GE(errors, 1);
  }
}

TEST(OrvaAC3Filter, TextsGetCrLfAndAreCutToTheBuffer) {
  // For "a\nb" in 4 bytes, the text fits but its expansion needs 5 with the NUL, so the b is
  // dropped. In 3 bytes the copy already loses the b, and expanding the rest pushes the LF out,
  // leaving a lone CR.
  const struct {
    const char* in;
    int size;
    const char* out;
  } cases[] = {{"a\nb", 16, "a\r\nb"}, {"a\nb", 4, "a\r\n"}, {"a\nb", 3, "a\r"}, {"\n\n", 16, "\r\n\r\n"}, {"", 4, ""}};
  for (const auto& c : cases) {
    char buffer[16] = {};
    CopyWithLineBreaks(c.in, buffer, c.size);
    EXPECT_STREQ(buffer, c.out) << c.in << " " << c.size;
  }
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> filter = static_cast<COrvaAC3Filter*>(COrvaAC3Filter::CreateInstance(nullptr, &hr));
  CComQIPtr<IOrvaAC3Filter> info(filter);
  char small[40];  // shorter than the text, longer than its first line
  ASSERT_EQ(info->GetBuildInfo(small, sizeof small), S_OK);
  // The cut text fills the buffer up to the terminating NUL in its last byte.
  EXPECT_EQ(std::strlen(small), sizeof small - 1);
  EXPECT_NE(std::strstr(small, "\r\n"), nullptr);
}

}  // namespace
