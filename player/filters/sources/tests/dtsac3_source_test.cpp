// The raw AC-3/DTS source: header arithmetic, offered types, the wrapped forms and large files.
#include <filters/sources/dtsac3_source.h>

#include <app/core/diagnostics.h>
#include <gtest/gtest.h>

#include <memory>

#include "ac3_dts_frame_header.h"
#include "ac3_dts_types.h"
#include "source_graph.h"

namespace {

// 448000 / 8 * 0.032 = 1792 bytes.
const int kAc3Frame = 1792;  // 448 kbit/s, 32 ms

// AC-3 frames at 448 kbit/s, 48 kHz; byte 6 of frame n holds n. `swapped` swaps every byte pair.
std::vector<BYTE> Ac3Frames(int frames, int extraBytes = 0, bool swapped = false) {
  // The frame number lets a test tell which frame a sample holds; after swapping it is found at
  // byte 7. Extra bytes of 0xAA form a tail that is shorter than a frame as long as fewer than
  // 1792 are asked for.
  std::vector<BYTE> out;
  for (int n = 0; n < frames; ++n) {
    std::vector<BYTE> f(kAc3Frame, 0);
    f[0] = 0x0B, f[1] = 0x77, f[4] = 0x1E, f[6] = BYTE(n);
    if (swapped)
      for (size_t i = 0; i + 1 < f.size(); i += 2) std::swap(f[i], f[i + 1]);
    out.insert(out.end(), f.begin(), f.end());
  }
  out.resize(out.size() + extraBytes, 0xAA);
  return out;
}

// A DTS header of 1024-byte frames at 48 kHz with the given bit-rate code.
std::vector<BYTE> DtsHeader(int rateCode) {
  // The five-bit code straddles two bytes: its upper two bits end byte 8 and its lower three begin
  // byte 9. Code 15 gives 0x35 and 0xE0, code 29 gives 0x37 and 0xA0.
  return {0x7F, 0xFE, 0x80, 0x01, 0x00, 0x00, 0x3F, 0xF0, BYTE(0x34 | (rateCode >> 3)), BYTE((rateCode & 7) << 5),
          0, 0};
}

// The sample rate does not change the AC-3 frame size here: 44.1 kHz still gives 1792 bytes. The
// swapped row gives 64000 / 8 * 0.032 = 256 bytes. The last row shows that the sync word has to be
// at offset 0; it is not searched for.
TEST(Ac3DtsHeader, ReadsRatesAndSizesAndRefusesWhatHasNoTiming) {
  struct Case {
    const char* what;
    std::vector<BYTE> head;
    bool ok, dts;
    int bytesPerFrame, bitRate, samplesPerSecond;
    const wchar_t* reason;
  } cases[] = {
      {"ac3 448k", {0x0B, 0x77, 0, 0, 0x1E, 0}, true, false, 1792, 448000, 48000, nullptr},
      {"ac3 44.1k keeps 32 ms", {0x0B, 0x77, 0, 0, 0x40 | 0x1E, 0}, true, false, 1792, 448000, 44100, nullptr},
      {"ac3 swapped reads offset 5", {0x77, 0x0B, 0, 0, 0x00, 0x80 | 0x08}, true, false, 256, 64000, 32000, nullptr},
      {"ac3 size code 38", {0x0B, 0x77, 0, 0, 38, 0}, false, false, 0, 0, 0, L"frame-size code 38"},
      {"dts code 15", DtsHeader(15), true, true, 1024, 754500, 48000, nullptr},
      {"dts code 24", DtsHeader(24), true, true, 1024, 1509750, 48000, nullptr},
      {"dts code 29 has no rate", DtsHeader(29), false, true, 0, 0, 0, L"bit-rate code 29"},
      {"dts code 31 has no rate", DtsHeader(31), false, true, 0, 0, 0, L"bit-rate code 31"},
      {"dts after a stray byte", {0x00, 0x7F, 0xFE, 0x80, 0x01, 0, 0, 0x3F, 0xF0, 0x35, 0xE0, 0}, false, false, 0, 0,
       0, L"no AC-3 or DTS header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    diag::ScopedCapture cap;
    Ac3DtsStreamInfo info;
    ASSERT_EQ(c.ok, ReadAc3DtsHeader(c.head.data(), c.head.size(), info));
    // A refused header is judged by its logged reason alone; the numbers in its row are not
    // compared.
    if (!c.ok) {
      EXPECT_TRUE(cap.Has(L"dtsac3", c.reason));
      continue;
    }
    EXPECT_EQ(c.dts, info.dts);
    EXPECT_EQ(c.bytesPerFrame, info.bytesPerFrame);
    EXPECT_EQ(c.bitRate, info.bitRate);
    EXPECT_EQ(c.samplesPerSecond, info.samplesPerSecond);
  }
}

// Keeps one graph and the paths of the files written for it. Each Open replaces the graph, while
// the files stay until TearDown.
class DtsAc3SourceTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  // The graph goes first: its source may still hold the file open, which would make the deletion
  // fail, and its COM objects must be released before CoUninitialize.
  void TearDown() override {
    g.reset();
    for (auto& p : paths) DeleteFileW(p.c_str());
    CoUninitialize();
  }
  HRESULT Open(const std::vector<BYTE>& bytes) { return OpenPath(Keep(WriteTempFile(bytes, L".ac3"))); }
  // The constructor reports through hr and the load through the return value, so a test can expect
  // a refused file without mistaking it for a failed construction.
  HRESULT OpenPath(const std::wstring& path) {
    HRESULT hr = S_OK;
    g.reset(new SourceGraph(new CDTSAC3Source(nullptr, &hr)));
    EXPECT_EQ(S_OK, hr);
    return g->Load(path);
  }
  // Borrowed from the graph: call it after an Open and drop the pointer before the next one.
  CDTSAC3Stream* Stream() { return static_cast<CDTSAC3Stream*>(g->source->GetPin(0)); }
  // The reference points into the vector, so the next Keep may invalidate it.
  const std::wstring& Keep(const std::wstring& path) {
    paths.push_back(path);
    return paths.back();
  }
  std::unique_ptr<SourceGraph> g;
  std::vector<std::wstring> paths;
};

TEST_F(DtsAc3SourceTest, EveryOfferedTypePassesThePinsOwnTest) {
  for (bool dts : {false, true}) {
    SCOPED_TRACE(dts ? "dts" : "ac3");
    std::vector<BYTE> file = dts ? DtsHeader(15) : Ac3Frames(2);
    // Zeros bring both files to 4096 bytes, so the DTS header, 12 bytes on its own, is followed by
    // data.
    file.resize(4096);
    ASSERT_EQ(S_OK, Open(file));
    for (int position = 0; position <= 5; ++position) {
      SCOPED_TRACE(position);
      CMediaType mt;
      ASSERT_EQ(S_OK, Stream()->GetMediaType(position, &mt));
      EXPECT_EQ(S_OK, Stream()->CheckMediaType(&mt));
      EXPECT_FALSE(mt.bTemporalCompression);
      const bool formatless = position == 1 || position == 3;
      EXPECT_EQ(formatless ? FORMAT_None : FORMAT_WaveFormatEx, mt.formattype);
    }
    CMediaType mt;
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, Stream()->GetMediaType(6, &mt));
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, Stream()->GetMediaType(-1, &mt));
    ASSERT_EQ(S_OK, Stream()->GetMediaType(5, &mt));
    EXPECT_EQ(dts ? ac3dts::kSubtypeWaveDts : ac3dts::kSubtypeWaveAc3, mt.subtype);
    // 754500 / 8 is 94312.5 and is expected rounded up; 448000 / 8 is exactly 56000.
    EXPECT_EQ(dts ? 94313u : 56000u, reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat)->nAvgBytesPerSec);
  }
}

// The 100 spare bytes still count in the duration, 960000 + 17857 = 977857 units, although they
// are too few for a fourth sample.
TEST_F(DtsAc3SourceTest, PackFormWrapsEachFrameAndTheShortTailIsDropped) {
  ASSERT_EQ(S_OK, Open(Ac3Frames(3, 100)));
  LONGLONG duration = 0;
  g->Seeking()->GetDuration(&duration);
  EXPECT_EQ(3 * 320000 + 100 * 320000 / kAc3Frame, duration);
  ASSERT_EQ(S_OK, g->ConnectSink(g->OfferedType(3)));
  ASSERT_TRUE(g->RunToEnd());
  auto samples = g->sink->Samples();
  ASSERT_EQ(3u, samples.size());
  for (int n = 0; n < 3; ++n) {
    const auto& b = samples[n].bytes;
    // 35 bytes of headers precede the frame: the 14-byte pack header, then a packet header from
    // offset 14, whose start code ends at b[17]. The frame's own byte 6 is therefore at 41.
    ASSERT_EQ(size_t(kAc3Frame + 35), b.size());
    EXPECT_EQ(0, memcmp(b.data(), ac3dts::kPackHeader, 14));
    EXPECT_EQ(0xBDu, b[17]);
    EXPECT_EQ(0x07ECu, Be16(&b[18]));
    EXPECT_EQ(0x80u, b[14 + 17]);
    EXPECT_EQ(0x0Bu, b[35]);
    EXPECT_EQ(n, b[35 + 6]);
    // A frame lasts 32 ms, 320000 units of 100 ns.
    EXPECT_EQ(n * 320000, samples[n].start);
  }
}

// The sample keeps the byte order of the file: 0x77 comes first, and the frame number has moved
// from byte 6 to byte 7.
TEST_F(DtsAc3SourceTest, SwappedAc3IsDeliveredAsItLies) {
  ASSERT_EQ(S_OK, Open(Ac3Frames(2, 0, true)));
  ASSERT_EQ(S_OK, g->ConnectSink(g->OfferedType(0)));
  ASSERT_TRUE(g->RunToEnd());
  auto samples = g->sink->Samples();
  ASSERT_EQ(2u, samples.size());
  EXPECT_EQ(0x77u, samples[1].bytes[0]);
  EXPECT_EQ(1u, samples[1].bytes[7]);
}

// One capture serves all three files because each reason has a different text. The DTS header is
// extended to 4096 bytes so that it fails on its rate code and not on its length.
TEST_F(DtsAc3SourceTest, UnusableFilesAreRefusedWithAReason) {
  diag::ScopedCapture cap;
  EXPECT_EQ(E_FAIL, Open({0x0B, 0x77}));
  EXPECT_TRUE(cap.Has(L"dtsac3", L"shorter than a header"));
  std::vector<BYTE> dts = DtsHeader(30);
  dts.resize(4096);
  EXPECT_EQ(E_FAIL, Open(dts));
  EXPECT_TRUE(cap.Has(L"dtsac3", L"bit-rate code 30"));
  EXPECT_EQ(E_FAIL, OpenPath(L"Z:\\nonexistent\\file.ac3"));
  EXPECT_TRUE(cap.Has(L"dtsac3", L"cannot open"));
}

// Frames past 2 GiB lie beyond a 32-bit offset product.
TEST_F(DtsAc3SourceTest, FramesBeyondTwoGigabytesAreReached) {
  // A reference into paths: Open would add a path and could move it, whereas OpenPath below adds
  // none.
  const std::wstring& path = Keep(WriteTempFile(Ac3Frames(1), L".ac3"));
  // 5 << 29 is 2,684,354,560; dividing by 1792 gives frame 1,497,965, which starts at byte
  // 2,684,353,280, past 2^31. The division puts the mark on a frame boundary.
  const LONGLONG frame = (LONGLONG(5) << 29) / kAc3Frame;  // about 2.5 GiB in
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, f);
  LARGE_INTEGER at;
  at.QuadPart = frame * kAc3Frame;
  std::vector<BYTE> marked = Ac3Frames(1);
  marked[6] = 0x5A;
  // Writing beyond the end extends the file, so the gap need not be written by the test.
  ASSERT_TRUE(SetFilePointerEx(f, at, nullptr, FILE_BEGIN));
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(f, marked.data(), DWORD(marked.size()), &written, nullptr));
  // Opened without sharing, so the handle must be closed before the source can open the file.
  CloseHandle(f);

  ASSERT_EQ(S_OK, OpenPath(path));
  ASSERT_EQ(S_OK, g->ConnectSink(g->OfferedType(0)));
  // The range covers exactly one frame, so a single sample is expected and the 0x5A in it proves
  // the offset. The products are 64-bit because frame is a LONGLONG.
  LONGLONG start = frame * 320000, stop = (frame + 1) * 320000;
  ASSERT_EQ(S_OK, g->Seeking()->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                             AM_SEEKING_AbsolutePositioning));
  ASSERT_TRUE(g->RunToEnd());
  auto samples = g->sink->Samples();
  ASSERT_EQ(1u, samples.size());
  EXPECT_EQ(0x5Au, samples[0].bytes.at(6));
}

}  // namespace
