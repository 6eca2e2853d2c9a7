// The Ogg Vorbis decoder in Wine's graph on packets made by libvorbis's own
// encoder: its PCM equals libvorbis's decode of the same packets, in the
// channel order of the output, with the post gain, the seek discard and the
// float-or-16-bit choice.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmreg.h>

#include <cmath>
#include <cstring>

#include <vorbis/vorbisenc.h>

#include <app/core/diagnostics.h>
#include <dsutil/media_guids.h>
#include <filters/test_support/capture_sink.h>
#include <filters/test_support/packet_source.h>
#include <filters/test_support/test_graph.h>
#include <filters/vorbis/ogg_vorbis_decoder.h>

namespace {

using filtertest::Packet;

// Test input together with its expected result. The pcm vectors keep Vorbis channel order, so
// tests apply the output order themselves.
struct Encoded {
  int channels = 0, rate = 0;
  std::vector<Packet> packets;          // three headers, then audio, timed as the Ogg splitter times them
  std::vector<std::vector<float>> pcm;  // libvorbis's decode of the same packets, one vector per channel
  int64_t lastGranule = 0;
};

// Channel c carries a tone of its own, 0.4 of full scale.
Encoded Encode(int channels, int rate, int frames, const char* postGain = nullptr) {
  // Works in two passes: tones are encoded into packets, then these packets are decoded again with
  // plain libvorbis calls to give the reference PCM.
  Encoded e;
  e.channels = channels;
  e.rate = rate;
  vorbis_info vi;
  vorbis_comment vc;
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_info_init(&vi);
  vorbis_encode_init_vbr(&vi, channels, rate, 0.4f);
  vorbis_comment_init(&vc);
  if (postGain) vorbis_comment_add_tag(&vc, "POSTGAIN", postGain);
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_packet header[3];
  vorbis_analysis_headerout(&vd, &vc, &header[0], &header[1], &header[2]);
  std::vector<ogg_packet> all;
  std::vector<std::vector<BYTE>> copies;
  for (auto& h : header) {
    Packet p;
    // The bytes are copied because libvorbis owns the packet memory and reuses it in later calls.
    p.data.assign(h.packet, h.packet + h.bytes);
    p.timed = true;
    p.stop = 1;
    e.packets.push_back(p);
  }
  // Moves each finished block through analysis and the bitrate layer and collects the resulting
  // packets. It runs after each write, since one write may complete no block or several.
  auto drain = [&] {
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        Packet p;
        p.data.assign(op.packet, op.packet + op.bytes);
        p.timed = true;
        // The start carries the packet's granule position in 100 ns units, cut off to a whole
        // number: position 1000 at 44100 Hz becomes 226757.
        p.start = op.granulepos * 10000000 / rate;
        p.stop = p.start + 1;
        e.packets.push_back(p);
        e.lastGranule = op.granulepos;
      }
    }
  };
  // Feeds at most 1024 frames at a time: 20000 frames make 19 full pieces and one of 544.
  for (int done = 0; done < frames;) {
    int n = std::min(1024, frames - done);
    float** buffer = vorbis_analysis_buffer(&vd, n);
    // The phase runs on across pieces through done + i. Channel c advances by 0.01 * (c + 1)
    // radians a frame, so swapped channels would show in a comparison.
    for (int c = 0; c < channels; ++c)
      for (int i = 0; i < n; ++i) buffer[c][i] = 0.4f * float(std::sin((done + i) * 0.01 * (c + 1)));
    vorbis_analysis_wrote(&vd, n);
    done += n;
    drain();
  }
  // Writing zero frames marks the end of the input; the second drain then collects the closing
  // packets.
  vorbis_analysis_wrote(&vd, 0);
  drain();
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);

  // The library's own decode of those packets.
  vorbis_info_init(&vi);
  vorbis_comment_init(&vc);
  e.pcm.resize(size_t(channels));
  for (size_t i = 0; i < e.packets.size(); ++i) {
    ogg_packet op = {};
    op.packet = e.packets[i].data.data();
    op.bytes = long(e.packets[i].data.size());
    op.b_o_s = i == 0;
    op.e_o_s = i + 1 == e.packets.size();
    op.packetno = int64_t(i);
    op.granulepos = i < 3 ? 0 : int64_t(e.packets[i].start) * rate / 10000000;
    if (i < 3) {
      vorbis_synthesis_headerin(&vi, &vc, &op);
      // The decoder state can be set up only when all three headers have been read.
      if (i == 2) {
        vorbis_synthesis_init(&vd, &vi);
        vorbis_block_init(&vd, &vb);
      }
      continue;
    }
    if (vorbis_synthesis(&vb, &op) == 0) vorbis_synthesis_blockin(&vd, &vb);
    float** pcm;
    int n;
    while ((n = vorbis_synthesis_pcmout(&vd, &pcm)) > 0) {
      // The pointers lead into libvorbis's own buffers, so the frames are copied out before they
      // are marked as read.
      for (int c = 0; c < channels; ++c) e.pcm[size_t(c)].insert(e.pcm[size_t(c)].end(), pcm[c], pcm[c] + n);
      vorbis_synthesis_read(&vd, n);
    }
  }
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return e;
}

// Fills in just the channel count and the rate, the two format fields from which the decoder
// builds its output types.
CMediaType VorbisType(int channels, int rate) {
  VorbisFormatBlock vf = {};
  vf.nChannels = WORD(channels);
  vf.nSamplesPerSec = DWORD(rate);
  CMediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = dsguid::SubtypeVorbisDeprecated;
  mt.formattype = dsguid::FormatVorbis;
  mt.SetFormat(reinterpret_cast<BYTE*>(&vf), sizeof vf);
  return mt;
}

// Removes the stored preference so that a new filter falls back to its built-in default. The key
// is opened and not created; when it is missing there is nothing to delete.
void ForgetFloatModeSetting() {
  WCHAR clsid[40], path[80];
  StringFromGUID2(CLSID_OrvaOggVorbisDecoder, clsid, 40);
  swprintf(path, 80, L"CLSID\\%ls\\Defaults", clsid);
  HKEY key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
    RegDeleteValueW(key, L"FloatModeFirst");
    RegCloseKey(key);
  }
}

// Source, decoder and sink in one graph. The raw object pointers own nothing and are valid while
// the CComPtr members hold the filters.
struct Chain {
  filtertest::TestGraph graph;
  CComPtr<IBaseFilter> source, decoder, sink;
  COrvaOggVorbisDec* decoderObject = nullptr;
  filtertest::CaptureSink* sinkObject = nullptr;

  Chain(const Encoded& e, std::vector<Packet> packets, bool wantFloat) {
    HRESULT hr = S_OK;
    source = new filtertest::PacketSource(VorbisType(e.channels, e.rate), std::move(packets), &hr);
    decoderObject = static_cast<COrvaOggVorbisDec*>(COrvaOggVorbisDec::CreateInstance(nullptr, &hr));
    decoder = decoderObject;
    sinkObject = new filtertest::CaptureSink(
        [wantFloat](const CMediaType& mt) {
          const WAVEFORMATEX* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
          return mt.majortype == MEDIATYPE_Audio && wfe && (wfe->wBitsPerSample == 32) == wantFloat;
        },
        &hr);
    sink = sinkObject;
    graph.Add(source, L"source");
    graph.Add(decoder, L"decoder");
    graph.Add(sink, L"sink");
  }
  bool Play() {
    // The source is connected first because the decoder has no output types to offer until its
    // input is connected.
    if (graph.Connect(source, decoder) != S_OK || graph.Connect(decoder, sink) != S_OK) return false;
    if (FAILED(graph.Run())) return false;
    bool ended = sinkObject->WaitForEndOfStream();
    graph.Stop();
    return ended;
  }
};

// Runs the chain until the decoder gives a reason containing the fragment (at most 2 s).
bool RunUntilReason(Chain& chain, const diag::ScopedCapture& capture, const wchar_t* fragment) {
  // Waits for the diagnostic and not for the end of the stream, which is what Play waits for.
  if (chain.graph.Connect(chain.source, chain.decoder) != S_OK || chain.graph.Connect(chain.decoder, chain.sink) != S_OK ||
      chain.graph.Run() != S_OK)
    return false;
  for (int i = 0; i < 200 && !capture.Has(L"vorbis", fragment); ++i) Sleep(10);
  chain.graph.Stop();
  return capture.Has(L"vorbis", fragment);
}

std::vector<float> Floats(const std::vector<BYTE>& b) {
  // A remainder of fewer than four bytes is dropped; tests that compare sizes do so on the
  // resulting float count.
  std::vector<float> f(b.size() / 4);
  std::memcpy(f.data(), b.data(), f.size() * 4);
  return f;
}

// Exact equality is possible because filter and reference run the same library on the same packets
// and no gain is applied.
TEST(OggVorbisDecoder, FloatOutputEqualsLibvorbisInTheOutputChannelOrder) {
  const struct {
    int channels;
    std::vector<int> order;  // output position of Vorbis channel j
  } cases[] = {{2, {0, 1}}, {6, {0, 2, 1, 4, 5, 3}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channels);
    Encoded e = Encode(c.channels, 44100, 20000);
    Chain chain(e, e.packets, true);
    ASSERT_TRUE(chain.Play());
    EXPECT_EQ(chain.decoderObject->ChannelMap(), c.order);
    CMediaType connected = chain.sinkObject->ConnectionType();
    const WAVEFORMATEX* wfe = reinterpret_cast<const WAVEFORMATEX*>(connected.pbFormat);
    ASSERT_EQ(int(wfe->nChannels), c.channels);
    if (c.channels > 2) {
      ASSERT_EQ(wfe->wFormatTag, WAVE_FORMAT_EXTENSIBLE);
      EXPECT_EQ(reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wfe)->dwChannelMask, 0u);
    }
    std::vector<float> got = Floats(chain.sinkObject->Bytes());
    size_t frames = e.pcm[0].size();
    ASSERT_EQ(got.size(), frames * size_t(c.channels));
    // Differences are counted and checked once, so one wrong channel does not produce thousands of
    // failures. For six channels, Vorbis channel 1 of frame i is looked up at got[i * 6 + 2].
    size_t differ = 0;
    for (size_t i = 0; i < frames; ++i)
      for (int j = 0; j < c.channels; ++j) differ += got[i * c.channels + size_t(c.order[size_t(j)])] != e.pcm[size_t(j)][i];
    EXPECT_EQ(differ, 0u);
    // Times follow libvorbis's granule position: each block starts where the last ended.
    auto samples = chain.sinkObject->Samples();
    ASSERT_FALSE(samples.empty());
    for (size_t i = 1; i < samples.size(); ++i) EXPECT_EQ(samples[i].start, samples[i - 1].stop);
    // The last sample has to end at the granule position of the last packet, which also covers the
    // trimming of the final block.
    EXPECT_EQ(samples.back().stop, MulDivRound64(e.lastGranule, 10000000, 44100));
  }
}

// The tones peak near 0.4, so a gain of 2 brings them to about 0.8, and both output widths are
// checked against the scaled reference.
TEST(OggVorbisDecoder, PostGainScalesFloatAndSixteenBitOutput) {
  Encoded e = Encode(2, 44100, 8000, "2.0");
  Chain floatChain(e, e.packets, true);
  ASSERT_TRUE(floatChain.Play());
  std::vector<float> f = Floats(floatChain.sinkObject->Bytes());
  ASSERT_EQ(f.size(), e.pcm[0].size() * 2);
  for (size_t i = 0; i < e.pcm[0].size(); ++i) ASSERT_EQ(f[i * 2], e.pcm[0][i] * 2.0f) << i;
  VARIANT v;
  VariantInit(&v);
  // The graph has already stopped here; the gain stays readable because stopping the decoder does
  // not reset it.
  ASSERT_EQ(floatChain.decoderObject->Read(L"PostGain", &v, nullptr), S_OK);
  EXPECT_EQ(v.vt, VT_R4);
  EXPECT_EQ(v.fltVal, 2.0f);

  Chain wordChain(e, e.packets, false);
  ASSERT_TRUE(wordChain.Play());
  std::vector<BYTE> bytes = wordChain.sinkObject->Bytes();
  // A stereo frame of 16 bits takes 4 bytes, and the left sample is read from the first two.
  ASSERT_EQ(bytes.size(), e.pcm[0].size() * 4);
  for (size_t i = 0; i < e.pcm[0].size(); ++i) {
    int16_t w;
    std::memcpy(&w, &bytes[i * 4], 2);
    // The gain is applied in float before the widening to double, the same order as in the filter,
    // so that both round alike.
    double expected = std::min(32767.0, std::max(-32768.0, std::trunc(double(e.pcm[0][i] * 2.0f) * 32767.0)));
    ASSERT_EQ(w, int16_t(expected)) << i;
  }
}

TEST(OggVorbisDecoder, PacketsBeforeASeekTargetGiveNoOutput) {
  Encoded e = Encode(2, 44100, 20000);
  std::vector<Packet> packets = e.packets;
  // After a seek the splitter stamps the packets before the target with negative times.
  const size_t skipped = 10;
  // Packets 3 to 12 get starts of about -0.1 s. The decoder still decodes packet 12, since packet
  // 13 is not negative, and the first sound comes out with packet 13.
  for (size_t i = 3; i < 3 + skipped; ++i) packets[i].start = -1000000 + REFERENCE_TIME(i);
  Chain all(e, e.packets, true), seeked(e, packets, true);
  ASSERT_TRUE(all.Play());
  ASSERT_TRUE(seeked.Play());
  size_t full = all.sinkObject->Bytes().size(), rest = seeked.sinkObject->Bytes().size();
  EXPECT_LT(rest, full);
  EXPECT_GT(rest, 0u);
  EXPECT_GE(seeked.sinkObject->Samples().front().start, 0);
}

TEST(OggVorbisDecoder, AudioWithoutHeadersIsRefusedWithAReason) {
  Encoded e = Encode(2, 44100, 8000);
  // Leaves out the three headers, so the first packet to be decoded finds the header slots empty.
  std::vector<Packet> audioOnly(e.packets.begin() + 3, e.packets.end());
  diag::ScopedCapture capture;
  Chain chain(e, audioOnly, true);
  EXPECT_TRUE(RunUntilReason(chain, capture, L"header"));
  EXPECT_TRUE(chain.sinkObject->Bytes().empty());
}

TEST(OggVorbisDecoder, HeadersThatDisagreeWithTheMediaTypeAreRefused) {
  Encoded six = Encode(6, 44100, 4000);
  Encoded two = Encode(2, 44100, 4000);
  diag::ScopedCapture capture;
  // The media type says two channels; the stream's headers say six.
  Chain chain(two, six.packets, true);
  // The fragment is matched against the channel count that the stream's headers give in the
  // decoder's message.
  EXPECT_TRUE(RunUntilReason(chain, capture, L"6 channels"));
  EXPECT_TRUE(chain.sinkObject->Bytes().empty());
}

TEST(OggVorbisDecoder, FloatModeFirstComesFromTheRegistryAndIsWrittenBack) {
  ForgetFloatModeSetting();
  Encoded e = Encode(2, 48000, 2000);
  // Builds a new chain for each call because the filter reads the preference in its constructor.
  // Connecting the input is enough for GetMediaType.
  auto firstBits = [&]() {
    Chain chain(e, e.packets, true);
    EXPECT_EQ(chain.graph.Connect(chain.source, chain.decoder), S_OK);
    CMediaType mt;
    EXPECT_EQ(chain.decoderObject->GetMediaType(0, &mt), S_OK);
    CMediaType other;
    EXPECT_EQ(chain.decoderObject->GetMediaType(2, &other), VFW_S_NO_MORE_ITEMS);
    return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->wBitsPerSample;
  };
  EXPECT_EQ(firstBits(), 32);  // Windows NT without a stored value
  {
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> f = static_cast<COrvaOggVorbisDec*>(COrvaOggVorbisDec::CreateInstance(nullptr, &hr));
    CComQIPtr<IPropertyBag> bag(f);
    ASSERT_TRUE(bag);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    // A string is passed on purpose, to go through the conversion to an integer in Write.
    v.bstrVal = SysAllocString(L"0");
    EXPECT_EQ(bag->Write(L"FloatModeFirst", &v), S_OK);
    VariantClear(&v);
    EXPECT_EQ(bag->Write(L"Channels", &v), E_FAIL);
    EXPECT_EQ(bag->Read(L"OutputMode", &v, nullptr), S_OK);
    // This filter was never connected, so it has no output format to report.
    EXPECT_EQ(v.lVal, -1);
    EXPECT_EQ(bag->Read(L"Nothing", &v, nullptr), E_FAIL);
  }
  // A filter made after the write offers 16 bits first, which shows that the value went through
  // the registry.
  EXPECT_EQ(firstBits(), 16);
  // Clears the setting again so that it does not carry over into later runs.
  ForgetFloatModeSetting();
}

TEST(OggVorbisDecoder, MulDivRound64RoundsHalfUp) {
  // With 1 / 2 the doubled remainder 2 reaches the divisor and rounds up; with 1 / 3 it is 2
  // against 3 and the quotient stays 0.
  EXPECT_EQ(MulDivRound64(1, 1, 2), 1);
  EXPECT_EQ(MulDivRound64(1, 1, 3), 0);
  EXPECT_EQ(MulDivRound64(10000000, 44100, 10000000), 44100);
  EXPECT_EQ(MulDivRound64(226757, 44100, 10000000), 1000);  // 999.998
}

}  // namespace
