// The Dirac splitter on ffmpeg's VC-2 file (fixtures/make_fixtures.sh): its
// media type, pictures, duration and seeking, the truncation sweep and the
// mutation loop; and on streams written here: picture numbers, units that
// hold a prefix followed by 0xFF, a frame rate of 0, and refusals.
#include <gtest/gtest.h>

#include <splitters/dirac/dirac_splitter.h>

#include "dirac_parse_units.h"
#include "dirac_stream_writer.h"

#include <app/core/diagnostics.h>
#include <dsutil/media_guids.h>
#include <splitters/testing/damaged_files.h>

#include <dvdmedia.h>

#include <string>

namespace {

using namespace splitters::testing;
using namespace dirac_test;

// Feeds the splitter a fixture file or a byte stream built in memory and compares the samples
// recorded at a sink with values worked out from the bytes themselves. Fixtures are loaded by path
// through the source filter or handed as bytes to the damage sweeps, while most written streams go
// through Play, which builds a graph of its own for each call. The order is fixed: open, add to
// the graph, connect sinks, run to the end, and only then read the samples.
std::wstring FixturePath(const wchar_t* name) { return std::wstring(DIRAC_FIXTURE_DIR) + L"\\" + name; }

// The picture units of a bare stream, by their stated lengths.
std::vector<Bytes> PictureUnits(const Bytes& file) {
  std::vector<Bytes> units;
  // A bare unit starts with 13 bytes (prefix, code, two 32-bit offsets), so this bound keeps the
  // reads at p + 4 and p + 5 inside the file.
  for (size_t p = 0; p + 13 <= file.size();) {
    const size_t size = ReadDiracUint32(&file[p + 5]);
    // Bit 0x08 of the code marks a picture: 0xE8 has it, a sequence header's 0x00 and the closing
    // 0x10 do not. The stated length is used as it stands, so the input must be an intact file.
    if (file[p + 4] & 0x08) units.emplace_back(file.begin() + ptrdiff_t(p), file.begin() + ptrdiff_t(p + size));
    // An offset of 0 would leave p where it is and the loop would not end.
    if (!size) break;
    p += size;
  }
  return units;
}

TEST(DiracRealFile, OffersTheSequenceHeaderAndDeliversEveryPictureTimedFromItsNumber) {
  const Bytes file = ReadWholeFile(FixturePath(L"vc2_420.drc"));
  ASSERT_FALSE(file.empty());
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<CDiracSourceFilter> source = new CDiracSourceFilter(nullptr, &hr);
  ASSERT_EQ(S_OK, source->Load(FixturePath(L"vc2_420.drc").c_str(), nullptr));
  ASSERT_EQ(1u, source->OutputPinCount());
  const CMediaType& mt = source->OutputPin(0)->OfferedTypes()[0];
  EXPECT_EQ(dsguid::SubtypeDiracVideo, mt.subtype);
  EXPECT_EQ(dsguid::FormatDiracVideo, mt.formattype);
  // The block is a 112-byte VIDEOINFOHEADER2, a DWORD holding 24, then the first 24 + 5 bytes of
  // the file: the header unit and the five bytes that follow it.
  ASSERT_EQ(116u + 24 + 5, mt.cbFormat);
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
  // Times count 100 ns, so 400000 is 40 ms, or 25 pictures a second.
  EXPECT_EQ(400000, vih->AvgTimePerFrame);
  EXPECT_EQ(96, vih->bmiHeader.biWidth);
  EXPECT_EQ(64, vih->bmiHeader.biHeight);
  EXPECT_EQ(96u, vih->dwPictAspectRatioX);
  EXPECT_EQ(24u, *reinterpret_cast<const DWORD*>(mt.pbFormat + 112));
  EXPECT_EQ(0, memcmp(mt.pbFormat + 116, file.data(), 24 + 5));
  // Six pictures of 40 ms: the duration comes from their numbers and rate.
  LONGLONG duration = 0;
  source->GetDuration(&duration);
  EXPECT_EQ(6 * 400000, duration);

  ASSERT_EQ(S_OK, graph.Add(source));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  const std::vector<Bytes> units = PictureUnits(file);
  ASSERT_EQ(6u, units.size());
  std::vector<RecordedSample> got = graph.Sink(0)->Samples();
  ASSERT_EQ(units.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) {
    // A sample is the unit byte for byte, its prefix and offsets included. Picture 2 runs from
    // 800000 to 1200000.
    EXPECT_EQ(units[i], got[i].bytes) << i;
    EXPECT_EQ(REFERENCE_TIME(i) * 400000, got[i].start) << i;
    EXPECT_EQ(REFERENCE_TIME(i + 1) * 400000, got[i].stop) << i;
    EXPECT_TRUE(got[i].sync) << i;
  }

  // A seek starts at the last random-access picture at or before the target.
  ASSERT_TRUE(graph.SeekToEnd(1300000));
  got = graph.Sink(0)->Samples();
  // 130 ms falls inside picture 3, which lasts from 120 to 160 ms. Each picture is a sync sample,
  // so play restarts there and pictures 3, 4 and 5 arrive.
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ(units[3], got[0].bytes);
  ASSERT_TRUE(graph.SeekToEnd(0));
  // Six rather than nine: the sink's list covers only the pass since the last seek.
  EXPECT_EQ(6u, graph.Sink(0)->Samples().size());
}

const wchar_t* const kFixtures[] = {L"vc2_420.drc", L"vc2_422.drc"};

TEST(DiracRealFile, EveryCutEndsEveryStreamOrFailsTheOpen) {
  for (const wchar_t* name : kFixtures) {
    const Bytes file = ReadWholeFile(FixturePath(name));
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(EveryTruncationEnds(file, OpenerFor<CDiracSplitterFilter>(), 100, 200)) << name;
  }
}

TEST(DiracRealFile, EveryMutationEndsEveryStreamOrFailsTheOpen) {
  for (const wchar_t* name : kFixtures) {
    const Bytes file = ReadWholeFile(FixturePath(name));
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(EveryMutationEnds(file, OpenerFor<CDiracSplitterFilter>(), 150)) << name;
  }
}

TEST(DiracPictureNumbers, TheVariableLengthCodeReadsLeastSignificantBitFirst) {
  const struct {
    // Leading zeros z are counted up to a 1, then z bits follow, lowest first, and 2^z - 1 is
    // added. 0x30 is 0011 0: z is 2, the bits 1, 0 make 1, and 1 + 3 gives 4; read highest first
    // they would give 5.
    BYTE bits;  // the code, from the top bit on
    uint64_t number;
  } cases[] = {{0x80, 0}, {0x40, 1}, {0x60, 2}, {0x20, 3}, {0x30, 4}, {0x28, 5}};
  for (const auto& c : cases) {
    const BYTE unit[] = {'B', 'B', 'C', 'D', 0xD4, c.bits, 0};
    // 99 is none of the expected numbers, so a call that leaves it untouched fails even the case
    // of 0.
    uint64_t number = 99;
    EXPECT_TRUE(ReadDiracPictureNumber(DiracSyntax::kSignature, unit, sizeof unit, number));
    EXPECT_EQ(c.number, number) << int(c.bits);
  }
  // 64 zeros take no 1 bit; the sum saturates instead of wrapping.
  Bytes zeros(16, 0);
  zeros.resize(24, 0xFF);
  uint64_t number = 0;
  EXPECT_TRUE(ReadDiracVariableLengthNumber(zeros.data(), zeros.size(), number));
  EXPECT_EQ(UINT64_MAX, number);
  // Eight bytes hold just the 64 zeros, with nothing left for the value bits.
  EXPECT_FALSE(ReadDiracVariableLengthNumber(zeros.data(), 8, number));
}

// An empty result can mean a refused open, a graph that failed or a stream without samples. Only
// the first shows in openResult, so callers check that and then the sample count.
std::vector<RecordedSample> Play(const Bytes& file, HRESULT& openResult, LONGLONG* duration = nullptr) {
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<MemoryOpened<CDiracSplitterFilter>> splitter = new MemoryOpened<CDiracSplitterFilter>(&hr);
  openResult = splitter->Open(file);
  if (FAILED(openResult)) return {};
  if (duration) splitter->GetDuration(duration);
  if (FAILED(graph.Add(splitter)) || FAILED(graph.ConnectSinks()) || !graph.RunToEnd()) return {};
  return graph.Sink(0)->Samples();
}

TEST(DiracStreams, AUnitWithoutAStatedLengthRunsToTheNextPrefixNotFollowedBy0xFF) {
  Bytes file = SequenceHeader(64, 48, 25, 1);
  // These nine bytes end a 26-byte unit. Ending it at the inner prefix would deliver only 19 of
  // them.
  const Bytes inner = {1, 2, 'B', 'B', 'C', 'D', 0xFF, 3, 4};
  Bytes picture = BareUnit(0xE8, {0, 0, 0, 7}, 0);
  Append(picture, inner);
  Append(file, picture);
  Append(file, BareUnit(0x10, {}));
  HRESULT hr = E_FAIL;
  const std::vector<RecordedSample> got = Play(file, hr);
  ASSERT_EQ(S_OK, hr);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(picture, got[0].bytes);
  // The start follows the picture number 7, giving 280 ms, although this is the first picture in
  // the stream.
  EXPECT_EQ(7 * 400000, got[0].start);
}

TEST(DiracStreams, AFrameRateOfZeroLeavesPicturesUntimedInsteadOfDividingByIt) {
  Bytes file = SequenceHeader(64, 48, 0, 1);
  Append(file, BareUnit(0xE8, {0, 0, 0, 3, 9, 9}));
  HRESULT hr = E_FAIL;
  // Starts at -1 so that the 0 expected below has to be written by GetDuration.
  LONGLONG duration = -1;
  const std::vector<RecordedSample> got = Play(file, hr, &duration);
  ASSERT_EQ(S_OK, hr);
  EXPECT_EQ(0, duration);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(0, got[0].start);
}

TEST(DiracStreams, UnitsWithoutAUsableLengthAreReadOnceAtOpen) {
  // 20,000 pictures whose next-unit offsets are 0: each one's end is searched for. A block of 64 KB
  // read for each of them read the file thousands of times over.
  Bytes file = SequenceHeader(64, 48, 25, 1);
  for (uint32_t i = 0; i < 20000; ++i) Append(file, BareUnit(0xE8, {BYTE(i >> 24), BYTE(i >> 16), BYTE(i >> 8), BYTE(i)}, 0));
  MemoryReader* reader = new MemoryReader(file);
  HRESULT hr = S_OK;
  CComPtr<MemoryOpened<CDiracSplitterFilter>> splitter = new MemoryOpened<CDiracSplitterFilter>(&hr);
  EXPECT_EQ(S_OK, splitter->Open(reader));
  // The file is about 340,000 bytes, 17 for each picture. A 64 KB block for each would come to 1.3
  // GB, some 3,800 times the file, while a few passes stay under the limit of four.
  EXPECT_LT(reader->BytesRead(), 4 * LONGLONG(file.size()));
  reader->Release();
  LONGLONG duration = 0;
  splitter->GetDuration(&duration);
  // The numbers run from 0 to 19999, so the last picture ends at 20000 * 40 ms, which is 800 s.
  EXPECT_EQ(20000LL * 400000, duration);
  EXPECT_EQ("", EndsOrFailsToOpen(file, OpenerFor<CDiracSplitterFilter>()));
}

TEST(DiracStreams, RefusesOtherDataAndHeadersTheLibraryCannotRead) {
  diag::ScopedCapture capture;
  HRESULT hr = S_OK;
  CComPtr<MemoryOpened<CDiracSplitterFilter>> splitter = new MemoryOpened<CDiracSplitterFilter>(&hr);
  EXPECT_EQ(E_FAIL, splitter->Open(Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}));
  EXPECT_TRUE(capture.Has(L"dirac", L"no KW-DIRAC signature"));
  // The signature layout's header is one the decoder library does not read.
  Bytes old = {'K', 'W', '-', 'D', 'I', 'R', 'A', 'C', 'B', 'B', 'C', 'D', 0xD7, 1, 2, 3, 'B', 'B', 'C', 'D', 0xD6, 0x80};
  // The signature is present here, so this refusal comes from the header and not from the check
  // above.
  EXPECT_EQ(E_FAIL, splitter->Open(old));
  EXPECT_TRUE(capture.Has(L"dirac", L"cannot read"));
  Bytes alone = SequenceHeader(64, 48, 25, 1);
  EXPECT_EQ(E_FAIL, splitter->Open(alone));
  EXPECT_TRUE(capture.Has(L"dirac", L"nothing follows"));
  // The same splitter has now refused three opens, and none of them may leave a pin behind.
  EXPECT_EQ(0u, splitter->OutputPinCount());
}

}  // namespace
