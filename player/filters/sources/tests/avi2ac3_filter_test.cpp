// The AC-3/DTS wrapping filter between a pushing upstream and a recording sink.
#include <filters/sources/avi2ac3_filter.h>

#include <app/core/diagnostics.h>
#include <gtest/gtest.h>

#include <memory>

#include "ac3_dts_types.h"
#include "sample_pusher.h"
#include "source_graph.h"

namespace {

// Checks how the filter converts AC-3 and DTS between the wave form and the DVD forms, PES and
// pack, in both directions. Wave and Dvd build the input types; the fixture's Connect wires a
// pusher, the filter and a sink into a running graph. Tests then push bytes with times and compare
// what the sink recorded: headers, lengths, pointers, stamps and flags. Type checks that need no
// connection call the filter directly.
CMediaType Wave(bool dts) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Audio);
  mt.SetSubtype(dts ? &ac3dts::kSubtypeWaveDts : &ac3dts::kSubtypeWaveAc3);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX wfe = {};
  wfe.wFormatTag = dts ? ac3dts::kTagDts : ac3dts::kTagAc3;
  wfe.nChannels = 2;
  wfe.nSamplesPerSec = 44100;
  wfe.nAvgBytesPerSec = 56000;
  wfe.wBitsPerSample = 16;
  mt.SetFormat(reinterpret_cast<BYTE*>(&wfe), sizeof(wfe));
  return mt;
}

// Starts from the wave type and replaces just the major type and subtype, so the format block with
// its 44100 Hz stays. The DVD input test relies on that rate.
CMediaType Dvd(bool dts, const GUID& major) {
  CMediaType mt = Wave(dts);
  mt.SetType(&major);
  mt.SetSubtype(dts ? &ac3dts::kSubtypeDts : &ac3dts::kSubtypeAc3);
  return mt;
}

// The fixture holds its own reference on each filter besides the graph's, so the raw pointers stay
// valid until TearDown releases them.
class Avi2Ac3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT hr = S_OK;
    filter = new CAVI2AC3Filter(nullptr, &hr);
    filter->AddRef();
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(&graph));
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->AddFilter(filter, L"avi2ac3");
  }
  void TearDown() override {
    // Streaming has to stop before the references go, and CoUninitialize must come after the last
    // release.
    control->Stop();
    control->Release();
    graph->Release();
    // Null in tests that never call Connect.
    if (sink) sink->Release();
    if (pusher) pusher->Release();
    filter->Release();
    CoUninitialize();
  }
  // Connects upstream of type `in`, and the sink with the filter's offered output type `position`.
  void Connect(const CMediaType& in, int position) {
    pusher = new SamplePusher(in);
    pusher->AddRef();
    graph->AddFilter(pusher, L"pusher");
    // The input goes first: the filter derives its output offers from the connected input type and
    // has none before that. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_EQ(S_OK, graph->ConnectDirect(pusher->OutputPin(), filter->GetPin(0), &in));
    CMediaType out;
    ASSERT_EQ(S_OK, filter->GetMediaType(position, &out));
    sink = new RecordingSink(L"sink");
    sink->AddRef();
    graph->AddFilter(sink, L"sink");
    ASSERT_EQ(S_OK, graph->ConnectDirect(filter->GetPin(1), sink->InputPin(), &out));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
  }

  CAVI2AC3Filter* filter = nullptr;
  SamplePusher* pusher = nullptr;
  RecordingSink* sink = nullptr;
  IGraphBuilder* graph = nullptr;
  IMediaControl* control = nullptr;
};

TEST_F(Avi2Ac3Test, AcceptsOnlyTheFourPairings) {
  const CMediaType waveAc3 = Wave(false), waveDts = Wave(true);
  const CMediaType pesAc3 = Dvd(false, ac3dts::kMajorPes), packDts = Dvd(true, ac3dts::kMajorPack);
  CMediaType formatless = pesAc3;
  // Same major type and subtype as an accepted input but without a format block, which the filter
  // is expected to refuse.
  formatless.ResetFormatBuffer();
  formatless.SetFormatType(&FORMAT_None);
  EXPECT_EQ(S_OK, filter->CheckInputType(&waveAc3));
  EXPECT_EQ(S_OK, filter->CheckInputType(&packDts));
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, filter->CheckInputType(&formatless));
  EXPECT_EQ(S_OK, filter->CheckTransform(&waveAc3, &pesAc3));
  EXPECT_EQ(S_OK, filter->CheckTransform(&pesAc3, &waveAc3));
  EXPECT_EQ(S_OK, filter->CheckTransform(&packDts, &waveDts));
  // Mixing the codecs is refused, and so is wave to wave on the next line: a pairing must keep the
  // codec and change the form.
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, filter->CheckTransform(&waveAc3, &packDts));
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, filter->CheckTransform(&waveAc3, &waveAc3));
  CMediaType mt;
  // Nothing is connected to the input yet, so there is no type to derive an offer from.
  EXPECT_EQ(E_UNEXPECTED, filter->GetMediaType(0, &mt));
}

TEST_F(Avi2Ac3Test, WaveInputOffersTheDvdFormsInOrder) {
  Connect(Wave(false), 4);
  // PES and pack each appear twice, first without a format block (positions 1 and 3) and then with
  // one (2 and 4).
  const GUID majors[5] = {MEDIATYPE_Audio, ac3dts::kMajorPes, ac3dts::kMajorPes, ac3dts::kMajorPack,
                          ac3dts::kMajorPack};
  for (int position = 0; position < 5; ++position) {
    SCOPED_TRACE(position);
    CMediaType mt;
    ASSERT_EQ(S_OK, filter->GetMediaType(position, &mt));
    EXPECT_EQ(majors[position], mt.majortype);
    EXPECT_EQ(ac3dts::kSubtypeAc3, mt.subtype);
    if (position == 1 || position == 3) {
      EXPECT_EQ(FORMAT_None, mt.formattype);
      EXPECT_EQ(0u, mt.cbFormat);
    } else {
      // The 18 bytes of WAVEFORMATEX plus the 5 extra bytes that cbSize announces; index 18 is the
      // first extra byte.
      ASSERT_EQ(23u, mt.cbFormat);
      EXPECT_EQ(5, reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat)->cbSize);
      EXPECT_EQ(1, mt.pbFormat[18]);
    }
  }
  CMediaType mt;
  EXPECT_EQ(VFW_S_NO_MORE_ITEMS, filter->GetMediaType(5, &mt));
  EXPECT_EQ(E_INVALIDARG, filter->GetMediaType(-1, &mt));
}

TEST_F(Avi2Ac3Test, DvdInputOffersTheWaveFormWithTheInputsRate) {
  Connect(Dvd(true, ac3dts::kMajorPack), 0);
  CMediaType mt;
  ASSERT_EQ(S_OK, filter->GetMediaType(0, &mt));
  EXPECT_EQ(ac3dts::kSubtypeWaveDts, mt.subtype);
  auto* wfe = reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat);
  EXPECT_EQ(ac3dts::kTagDts, wfe->wFormatTag);
  // Taken from the input's format block, which Dvd copied from Wave.
  EXPECT_EQ(44100u, wfe->nSamplesPerSec);
  EXPECT_EQ(1, wfe->nBlockAlign);
  EXPECT_EQ(VFW_S_NO_MORE_ITEMS, filter->GetMediaType(1, &mt));
}

TEST_F(Avi2Ac3Test, AWholeSampleBecomesOnePesPacket) {
  Connect(Wave(false), 2);
  // The largest payload that fits one packet: the length field counts 15 header bytes as well, and
  // 65520 + 15 = 65535 fills its 16 bits.
  std::vector<BYTE> frame(65520, 0x11);
  frame[0] = 0x0B, frame[1] = 0x77;
  ASSERT_EQ(S_OK, pusher->Push(frame, 1000, 2000));
  auto samples = sink->Samples();
  ASSERT_EQ(1u, samples.size());
  const auto& b = samples[0].bytes;
  // 6 bytes of start code and length, then the 15 header bytes that the length field counts.
  ASSERT_EQ(frame.size() + 21, b.size());
  EXPECT_EQ(0xBDu, b[3]);
  EXPECT_EQ(0xFFFFu, Be16(&b[4]));
  EXPECT_EQ(0x80u, b[17]);
  // The pointer is 1-based: the sync word at payload offset 0 gives 1.
  EXPECT_EQ(1u, Be16(&b[19]));
  EXPECT_EQ(1000, samples[0].start);
}

// Every piece carries its share of the sample's time; the pointer names the piece's first sync word.
TEST_F(Avi2Ac3Test, ALargeSampleIsSplitIntoTimedPieces) {
  Connect(Wave(true), 3);
  // One byte over the single-packet limit, which forces the split.
  const long size = 65521;
  std::vector<BYTE> payload(size, 0x22);
  const BYTE sync[4] = {0x7F, 0xFE, 0x80, 0x01};
  // Offset 100 within the second piece, so its pointer is expected to be 101.
  memcpy(&payload[2013 + 100], sync, 4);
  memcpy(&payload[2 * 2013 - 3], sync, 4);  // straddles pieces 2 and 3: no pointer in either
  // Ten time units per byte keep the shares exact: the second piece starts at 10000000 + 2013 * 10
  // = 10020130.
  const REFERENCE_TIME start = 10000000, stop = 10000000 + 65521 * 10;
  ASSERT_EQ(S_OK, pusher->Push(payload, start, stop, true));
  ASSERT_EQ(S_OK, pusher->Push(std::vector<BYTE>(100, 0x33), stop, stop + 1000));
  auto samples = sink->Samples();
  // Rounds up: 32 full pieces hold 64416 bytes and the 33rd takes the remaining 1105.
  const size_t pieces = (size + 2012) / 2013;
  ASSERT_EQ(pieces + 1, samples.size());
  long offset = 0;
  for (size_t i = 0; i < pieces; ++i) {
    SCOPED_TRACE(i);
    const auto& b = samples[i].bytes;
    const long chunk = std::min<long>(2013, size - offset);
    // 14 bytes of pack header and 21 of PES header. A full piece comes to 2048 bytes, a DVD
    // sector; the last one is left short, at 1140.
    ASSERT_EQ(size_t(chunk + 35), b.size());
    EXPECT_EQ(0xBAu, b[3]);
    // The PES packet begins after the 14-byte pack header, hence the offset on this and the
    // following header checks.
    EXPECT_EQ(unsigned(chunk + 15), Be16(&b[14 + 4]));
    EXPECT_EQ(0x88u, b[14 + 17]);
    // Pieces in which no whole sync word lies also carry 1, among them the third, which holds just
    // the last byte of the straddling one.
    EXPECT_EQ(i == 1 ? 101u : 1u, Be16(&b[14 + 19]));
    ASSERT_TRUE(samples[i].timed);
    EXPECT_EQ(start + (stop - start) * offset / size, samples[i].start);
    EXPECT_EQ(start + (stop - start) * (offset + chunk) / size, samples[i].stop);
    // Only the first piece may carry the flag, as the rest follow it without a gap.
    EXPECT_EQ(i == 0, samples[i].discontinuity);
    offset += chunk;
  }
  EXPECT_EQ(stop, samples[pieces - 1].stop);
  // The next sample is no discontinuity: nothing was dropped.
  EXPECT_FALSE(samples[pieces].discontinuity);
}

TEST_F(Avi2Ac3Test, ARefusedPieceStopsTheSplitAndReachesUpstream) {
  Connect(Wave(false), 1);
  sink->InputPin()->BeginFlush();  // its pin now refuses samples with S_FALSE
  EXPECT_EQ(S_FALSE, pusher->Push(std::vector<BYTE>(70000, 0x44), 0, 1000));
  sink->InputPin()->EndFlush();
  EXPECT_EQ(S_OK, pusher->Push(std::vector<BYTE>(70000, 0x44), 0, 1000));
  // Just the second push arrives: 34 pieces of 2013 bytes hold 68442, and a 35th takes the
  // remaining 1558. Nothing of the refused sample was recorded.
  EXPECT_EQ(35u, sink->Samples().size());
}

TEST_F(Avi2Ac3Test, DvdPacketsLoseTheirHeadersAndAShortHeaderIsRefused) {
  Connect(Dvd(false, ac3dts::kMajorPack), 0);
  std::vector<BYTE> packet(ac3dts::kPackHeader, ac3dts::kPackHeader + 14);
  // The ninth byte, 0x05, gives the length of the optional header data. The audio therefore begins
  // after 9 + 5 bytes and 4 more of substream header, 18 in all, which is the size of this array.
  const BYTE pes[] = {0x00, 0x00, 0x01, 0xBD, 0x00, 0x20, 0x81, 0x80, 0x05, 0x21, 0x00, 0x01,
                      0x00, 0x01, 0x80, 0x01, 0x00, 0x01};
  packet.insert(packet.end(), pes, pes + sizeof(pes));
  const BYTE frames[] = {0x0B, 0x77, 0x12, 0x34, 0x56};
  packet.insert(packet.end(), frames, frames + sizeof(frames));
  ASSERT_EQ(S_OK, pusher->Push(packet, 0, 100));

  diag::ScopedCapture cap;
  // Claims 0xF0 (240) bytes of header data in a 12-byte sample. Such a packet is reported and
  // dropped, yet the push still returns S_OK so that upstream keeps going.
  std::vector<BYTE> lying = {0x00, 0x00, 0x01, 0xBD, 0x00, 0x20, 0x81, 0x80, 0xF0, 0x21, 0x00, 0x01};
  EXPECT_EQ(S_OK, pusher->Push(lying, 100, 200));
  // Has a pack start code but only 5 of the 14 header bytes.
  EXPECT_EQ(S_OK, pusher->Push({0x00, 0x00, 0x01, 0xBA, 0x44}, 200, 300));
  EXPECT_TRUE(cap.Has(L"avi2ac3", L"runs past its sample"));
  EXPECT_TRUE(cap.Has(L"avi2ac3", L"shorter than its pack header"));
  auto samples = sink->Samples();
  // Only the first, well-formed packet produced output.
  ASSERT_EQ(1u, samples.size());
  EXPECT_EQ(std::vector<BYTE>(frames, frames + sizeof(frames)), samples[0].bytes);
}

}  // namespace
