// The RealAudio decoder in Wine's graph with a fake codec library
// (fakes/fake_realaudio_codec.cpp): what it tells the library at start, COOK
// sub-packets de-interleaved into blocks, a sample longer than the block
// buffer carried into the next blocks, a failed frame leaving no gap in the
// times, the SIPR nibble swap, and the PCM types it offers.
#include <gtest/gtest.h>

#include <splitters/realmedia/realaudio_decoder.h>

#include "codec_folders.h"
#include "decoder_chain.h"
#include "rm_writer.h"

#include <app/core/diagnostics.h>
#include <dsutil/media_guids.h>
#include <filters/test_support/test_graph.h>

#include <mmreg.h>

#include <numeric>
#include <string>

namespace {

using namespace rm_test;

// COOK at 1000 Hz, 16 bits: blocks of 2 rows of 4 bytes in sub-packets of 2; frames of 4 bytes.
CMediaType CookType(WORD channels = 1, uint32_t codedFrameSize = 4, uint16_t rows = 2) {
  Bytes ra = {'.', 'r', 'a', 0xFD};
  Be(ra, 4, 2), Be(ra, 0, 2);
  Put(ra, ".ra4");
  Be(ra, 0, 4);
  Be(ra, 4, 2), Be(ra, 0, 4);  // header version, header size
  Be(ra, 3, 2), Be(ra, codedFrameSize, 4);  // flavour, coded frame size
  ra.resize(40, 0);
  Be(ra, rows, 2), Be(ra, 4, 2), Be(ra, 2, 2), Be(ra, 0, 2);  // sub-packet height, frame size, sub-packet size
  Be(ra, 1000, 2), Be(ra, 0, 2), Be(ra, 16, 2), Be(ra, channels, 2);
  ra.push_back(4), Put(ra, "Int4"), ra.push_back(4), Put(ra, "cook");
  ra.insert(ra.end(), {0, 0, 0, 2, 0, 0, 0, 0xAB, 0xCD});  // 3 bytes, then the opaque data's length as it lies
  WAVEFORMATEX wfe = {};
  wfe.wFormatTag = 0x2004;
  wfe.nChannels = channels;
  wfe.nSamplesPerSec = 1000;
  wfe.wBitsPerSample = 16;
  Bytes block(reinterpret_cast<BYTE*>(&wfe), reinterpret_cast<BYTE*>(&wfe) + sizeof wfe);
  Put(block, ra);
  CMediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = dsguid::FourccSubtype(MAKEFOURCC('C', 'O', 'O', 'K'));
  mt.formattype = FORMAT_WaveFormatEx;
  mt.SetFormat(block.data(), ULONG(block.size()));
  return mt;
}

filtertest::Packet Sample(REFERENCE_TIME start, Bytes data, bool sync) {
  filtertest::Packet p;
  p.data = std::move(data);
  p.timed = true;
  p.start = start;
  p.stop = start + 1;
  p.syncPoint = sync;
  return p;
}

FakeAudioCodecLog* Log() { return FakeLog<FakeAudioCodecLog>(L"cook.dll", "FakeAudioCodecLogOf"); }

Decoding Decode(std::vector<filtertest::Packet> packets, int failEvery = 0) {
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> decoder = new CRealAudioDecoder(nullptr, &hr);
  const Decoding r = DecodeThrough(
      decoder, CookType(), std::move(packets), [](const CMediaType& mt) { return mt.subtype == MEDIASUBTYPE_PCM; },
      [failEvery] {
        FakeAudioCodecLog* log = Log();
        if (!log) return false;
        log->decodedBytes = 0;
        log->decodes = 0;
        log->failEvery = failEvery;
        return true;
      });
  if (FakeAudioCodecLog* log = Log()) log->failEvery = 0;
  return r;
}

Bytes Decoded() {
  FakeAudioCodecLog* log = Log();
  return log ? Bytes(log->decoded, log->decoded + log->decodedBytes) : Bytes();
}

TEST(RealAudioDecoder, DeinterleavesCookBlocksAndTimesTheirPcm) {
  ScopedCodecFolders folders(L"", FAKE_CODEC_DIR);
  const Decoding r = Decode({Sample(0, {0, 1, 2, 3}, true), Sample(1, {4, 5, 6, 7}, false)});
  ASSERT_EQ(S_OK, r.connect);
  FakeAudioCodecLog* log = Log();
  ASSERT_NE(nullptr, log);
  const std::wstring wide = FAKE_CODEC_DIR;
  const std::string folder = std::string(wide.begin(), wide.end()) + "\\";
  EXPECT_EQ("DT_Codecs=" + folder, std::string(log->accessPath));
  EXPECT_EQ(folder, std::string(log->openFolder));
  EXPECT_EQ(1000u, log->sampleRate);
  EXPECT_EQ(100, log->quality);
  EXPECT_EQ(2u, log->subPacketSize);
  EXPECT_EQ(4u, log->codedFrameSize);
  ASSERT_EQ(2u, log->opaqueLength);
  EXPECT_EQ(0xAB, log->opaque[0]);
  EXPECT_EQ(3, log->flavour);
  // Row 0's sub-packets go to slots 0 and 2, row 1's to slots 1 and 3.
  EXPECT_EQ((Bytes{0, 1, 4, 5, 2, 3, 6, 7}), Decoded());
  ASSERT_EQ(2u, r.samples.size());
  EXPECT_EQ(0, r.samples[0].start);
  EXPECT_EQ(40000, r.samples[0].stop);  // 8 bytes at 2000 bytes a second
  EXPECT_EQ(40000, r.samples[1].start);
}

TEST(RealAudioDecoder, ASyncPointMidBlockStartsTheBlockAgain) {
  ScopedCodecFolders folders(FAKE_CODEC_DIR, L"");
  const Decoding r = Decode({Sample(0, {0, 1, 2, 3}, true), Sample(100000, {10, 11, 12, 13}, true),
                             Sample(200000, {14, 15, 16, 17}, false)});
  ASSERT_EQ(S_OK, r.connect);
  EXPECT_EQ((Bytes{10, 11, 14, 15, 12, 13, 16, 17}), Decoded());
  ASSERT_EQ(2u, r.samples.size());
  EXPECT_EQ(100000, r.samples[0].start);
}

TEST(RealAudioDecoder, ASampleLongerThanTheBlockBufferFillsTheNextBlocks) {
  ScopedCodecFolders folders(FAKE_CODEC_DIR, L"");
  Bytes long40(40);
  std::iota(long40.begin(), long40.end(), BYTE(0));
  const Decoding r = Decode({Sample(0, long40, true)});
  ASSERT_EQ(S_OK, r.connect);
  EXPECT_EQ(40u, Decoded().size());
  EXPECT_EQ(10u, r.samples.size());
}

TEST(RealAudioDecoder, AFrameTheCodecFailsLeavesNoGapInTheTimes) {
  ScopedCodecFolders folders(FAKE_CODEC_DIR, L"");
  const Decoding r = Decode({Sample(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, true)}, 2);
  ASSERT_EQ(S_OK, r.connect);
  ASSERT_EQ(2u, r.samples.size());
  EXPECT_EQ(0, r.samples[0].start);
  EXPECT_EQ(r.samples[0].stop, r.samples[1].start);
}

TEST(RealAudioDecoder, OffersFiveChannelsAsExtensibleFirstThenPlain) {
  ScopedCodecFolders folders(FAKE_CODEC_DIR, L"");
  filtertest::TestGraph graph;
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> source = new filtertest::PacketSource(CookType(5), {}, &hr);
  CComPtr<CRealAudioDecoder> decoder = new CRealAudioDecoder(nullptr, &hr);
  graph.Add(source, L"source");
  graph.Add(decoder, L"decoder");
  ASSERT_EQ(S_OK, graph.Connect(source, decoder));
  CMediaType first, second, none;
  ASSERT_EQ(S_OK, decoder->GetMediaType(0, &first));
  ASSERT_EQ(S_OK, decoder->GetMediaType(1, &second));
  EXPECT_EQ(VFW_S_NO_MORE_ITEMS, decoder->GetMediaType(2, &none));
  ASSERT_EQ(sizeof(WAVEFORMATEXTENSIBLE), first.cbFormat);
  const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(first.pbFormat);
  EXPECT_EQ(WAVE_FORMAT_EXTENSIBLE, x->Format.wFormatTag);
  EXPECT_EQ(0x37u, x->dwChannelMask);
  EXPECT_EQ(WAVE_FORMAT_PCM, reinterpret_cast<const WAVEFORMATEX*>(second.pbFormat)->wFormatTag);
  EXPECT_EQ(10 * 1000u, reinterpret_cast<const WAVEFORMATEX*>(second.pbFormat)->nAvgBytesPerSec);
}

TEST(RealAudioDecoder, RefusesABlockTooLargeToHold) {
  ScopedCodecFolders folders(FAKE_CODEC_DIR, L"");
  // Twice the first block wraps to 4 bytes in 32 bits; the second claims 4 GB x 65535.
  const struct {
    uint32_t frameSize;
    uint16_t rows;
  } claims[] = {{0x80000002u, 1}, {0xFFFFFFFFu, 0xFFFF}, {(16u << 20) + 1, 1}};
  for (const auto& c : claims) {
    diag::ScopedCapture capture;
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> decoder = new CRealAudioDecoder(nullptr, &hr);
    const Decoding r = DecodeThrough(decoder, CookType(1, c.frameSize, c.rows), {Sample(0, Bytes(4096, 7), true)},
                                     [](const CMediaType& mt) { return mt.subtype == MEDIASUBTYPE_PCM; });
    EXPECT_NE(S_OK, r.connect) << c.frameSize;
    EXPECT_TRUE(capture.Has(L"realaudio", L"a block of")) << c.frameSize;
  }
}

TEST(RealAudioSipr, ExchangesTheTablesRunsOfNibbles) {
  Bytes block(96);  // n = 2 nibbles a run
  for (size_t i = 0; i < block.size(); ++i) block[i] = BYTE(i);
  const Bytes before = block;
  SwapSiprNibbles(block.data(), block.size());
  // The pair (0, 63): nibbles 0-1 (byte 0) and 126-127 (byte 63) change places.
  EXPECT_EQ(before[63], block[0]);
  EXPECT_EQ(before[0], block[63]);
  // Nibble 8 (byte 4, low half) lies in no run of the table.
  EXPECT_EQ(before[4] & 0x0F, block[4] & 0x0F);
  SwapSiprNibbles(block.data(), block.size());
  EXPECT_EQ(before, block);
}

}  // namespace
