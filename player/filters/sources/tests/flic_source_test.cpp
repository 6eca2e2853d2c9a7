// The FLIC source: timing, the frame index, every chunk decoder, key-frame seeking, hostile chunks and
// output pictures larger than the animation.
#include <filters/sources/flic_source.h>

#include <app/core/diagnostics.h>
#include <gtest/gtest.h>

#include <dvdmedia.h>

#include <memory>

#include "flic_writer.h"
#include "source_graph.h"

using namespace flictest;

namespace {

// Index i becomes the colour with i in all three channels, so a decoded pixel reveals its index:
// 0x40 shows as 0x404040.
std::vector<DWORD> Grey() {
  std::vector<DWORD> p(256);
  for (DWORD i = 0; i < 256; ++i) p[i] = i * 0x010101;
  return p;
}

// A key frame: the grey palette and a picture of one index.
FrameChunks KeyFrame(BYTE index, int pixels = 32) {
  // 32 pixels in rows of 8 give the 4 rows of the default picture. Setting the palette and all
  // pixels makes the frame independent of those before it.
  return {{4, Palette256(Grey())}, {15, ByteRun(Bytes(pixels, index), 8)}};
}

// A byte delta that sets pixel (x, y) to `value`.
Chunk SetPixel(int x, int y, BYTE value) {
  // The data holds the first line, a line count of 1, then for that line one packet: skip x
  // pixels, copy one byte, the value.
  Bytes d = Le16(WORD(y));
  Bytes count = Le16(1);
  d.insert(d.end(), count.begin(), count.end());
  d.insert(d.end(), {1, BYTE(x), 1, value});
  return {12, d};
}

class FlicTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  // The graph is released before the files are deleted and before COM is closed, since its source
  // may hold a file open.
  void TearDown() override {
    g.reset();
    for (auto& p : paths) DeleteFileW(p.c_str());
    CoUninitialize();
  }
  HRESULT Open(const Animation& a) { return Open(Build(a)); }
  // Keeps the path first, so the file is deleted in TearDown even when the load is refused.
  HRESULT Open(const Bytes& file) {
    paths.push_back(WriteTempFile(file, L".flc"));
    g.reset(new SourceGraph(new CFLICSource(nullptr, nullptr)));
    return g->Load(paths.back());
  }
  CFLICStream* Stream() { return static_cast<CFLICStream*>(g->source->GetPin(0)); }
  // Plays the whole animation in the offered type (or `type`) and returns the pictures.
  std::vector<RecordedSample> Play(const CMediaType* type = nullptr) {
    // Needs a successful Open, since the type comes from the loaded source.
    EXPECT_EQ(S_OK, g->ConnectSink(type ? *type : g->OfferedType(0)));
    EXPECT_TRUE(g->RunToEnd());
    return g->sink->Samples();
  }
  std::unique_ptr<SourceGraph> g;
  std::vector<std::wstring> paths;
};

DWORD Pixel(const RecordedSample& s, int x, int y, int width = 8) {
  // Pixels are 32 bits wide and row 0 is the top. width is that of the output row, so a larger
  // output must pass its own: (8, 3) at width 10 is pixel 38.
  return reinterpret_cast<const DWORD*>(s.bytes.data())[y * width + x];
}

// FLI counts in 1/70 s: 5 * 10,000,000 / 70 is cut to 714285. FLC counts in milliseconds: 0
// becomes 1 ms, and of 0x10028 only the low 16 bits, 40, take effect.
TEST_F(FlicTest, FrameTimeFollowsTheSpeedUnitOfEachKind) {
  const struct {
    bool fli;
    DWORD speed;
    REFERENCE_TIME frameTime;
  } cases[] = {{true, 5, 714285}, {false, 0, 10000}, {false, 0x10028, 400000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    Animation a;
    a.fli = c.fli;
    a.speed = c.speed;
    a.prefix = true;
    a.frames = {KeyFrame(1), {SetPixel(0, 0, 2)}};
    ASSERT_EQ(S_OK, Open(a));
    CMediaType mt;
    ASSERT_EQ(S_OK, Stream()->GetMediaType(0, &mt));
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat);
    EXPECT_EQ(c.frameTime, vih->AvgTimePerFrame);
    // A negative height marks a top-down picture; 8 * 4 pixels of 4 bytes make 128.
    EXPECT_EQ(-4, vih->bmiHeader.biHeight);
    EXPECT_EQ(128u, vih->bmiHeader.biSizeImage);
    LONGLONG duration = 0;
    g->Seeking()->GetDuration(&duration);
    EXPECT_EQ(2 * c.frameTime, duration);  // both frames indexed after the prefix chunk
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, Stream()->GetMediaType(1, &mt));
    EXPECT_EQ(E_INVALIDARG, Stream()->GetMediaType(-1, &mt));
  }
}

// Each frame changes the picture left by the one before, so the checks cover the pixels a chunk
// sets as well as neighbours it must keep. The order of the frames therefore matters.
TEST_F(FlicTest, EveryChunkKindDecodesIntoTheTopDownPicture) {
  Animation a;
  Bytes ramp(32);
  // The index at (x, y) is y * 8 + x, so a misplaced pixel shows where it came from.
  for (int i = 0; i < 32; ++i) ramp[i] = BYTE(i);
  Bytes wordDelta = Le16(1);
  // As signed words: 0xFFFE is -2 and skips two lines, 0x8000 | 77 sets the last pixel of the line
  // to 77, and 1 is the packet count. The packet after them skips nothing and copies one word, 5
  // and 6.
  for (WORD w : {WORD(0xFFFE), WORD(0x8000 | 77), WORD(1)}) {
    Bytes b = Le16(w);
    wordDelta.insert(wordDelta.end(), b.begin(), b.end());
  }
  wordDelta.insert(wordDelta.end(), {0, 1, 5, 6});
  Bytes black = Bytes(32, 20);
  // Index 15 lies just below the first palette entry the last frame changes, index 20 above it.
  black[0] = 15;
  a.frames = {
      {{4, Palette256(Grey())}, {15, ByteRun(ramp, 8)}},
      {{12, {1, 0, 1, 0, 1, 2, 0xFD, 200}}},  // line 1: three pixels of 200 from column 2
      {{7, wordDelta}},                        // line 2: pixels 5, 6 at the left, 77 at the right
      {{16, Bytes(32, 9)}},
      {{13, {}}},
      {{11, {1, 0, 16, 0, 63, 0, 0}}, {16, black}},  // 6-bit entries 16..255 only (count 0 from 16)
  };
  // The 6-bit packet sets only its first triple in this fixture; fill the rest of its 240.
  Bytes& six = a.frames[5][0].data;
  // One triple is there already and 239 more make 240, the entries 16 to 255.
  for (int i = 1; i < 240; ++i) six.insert(six.end(), {63, 0, 0});
  ASSERT_EQ(S_OK, Open(a));
  auto s = Play();
  ASSERT_EQ(6u, s.size());
  EXPECT_EQ(128u, s[0].bytes.size());
  EXPECT_EQ(0x000000u, Pixel(s[0], 0, 0));
  EXPECT_EQ(0x1F1F1Fu, Pixel(s[0], 7, 3));  // the last index is the last pixel: rows run top-down
  EXPECT_EQ(0xC8C8C8u, Pixel(s[1], 2, 1));
  EXPECT_EQ(0xC8C8C8u, Pixel(s[1], 4, 1));
  // Column 5 is just past the run of three and keeps 8 + 5 = 13 from the ramp.
  EXPECT_EQ(0x0D0D0Du, Pixel(s[1], 5, 1));
  EXPECT_EQ(0x050505u, Pixel(s[2], 0, 2));
  EXPECT_EQ(0x060606u, Pixel(s[2], 1, 2));
  EXPECT_EQ(0x4D4D4Du, Pixel(s[2], 7, 2));
  EXPECT_EQ(0x121212u, Pixel(s[2], 2, 2));
  EXPECT_EQ(0x090909u, Pixel(s[3], 3, 3));
  EXPECT_EQ(0x000000u, Pixel(s[4], 3, 3));
  // A 6-bit 63 becomes 0xFC, shifted left by two.
  EXPECT_EQ(0xFC0000u, Pixel(s[5], 1, 0));
  EXPECT_EQ(0x0F0F0Fu, Pixel(s[5], 0, 0));  // below the packet's start: untouched
}

// Playing from the start gives the reference pictures. Each delta sets a pixel of its own, so one
// left out after the seek would show as a difference.
TEST_F(FlicTest, SeekingBackDecodesFromTheNearestKeyFrame) {
  Animation a;
  a.frames.push_back(KeyFrame(0));
  for (int k = 1; k < 12; ++k) {
    // Key frame 4 fills the picture with 50 (0x32), hiding frames 1 to 3. Reaching frame 10 thus
    // takes frames 4 to 10.
    if (k == 4)
      a.frames.push_back(KeyFrame(50));
    else
      a.frames.push_back({SetPixel(k % 8, k / 8, BYTE(k))});
  }
  ASSERT_EQ(S_OK, Open(a));
  auto sequential = Play();
  ASSERT_EQ(12u, sequential.size());
  EXPECT_EQ(0x323232u, Pixel(sequential[10], 1, 0));  // frame 1's pixel lies under key frame 4
  // Drops the pictures of the first run, so that the two expected below come from after the seek.
  g->sink->Clear();
  LONGLONG at = 10 * 400000, none = 0;
  ASSERT_EQ(S_OK, g->Seeking()->SetPositions(&at, AM_SEEKING_AbsolutePositioning, &none, AM_SEEKING_NoPositioning));
  ASSERT_TRUE(g->sink->WaitForEndOfStream(1));
  auto after = g->sink->Samples();
  ASSERT_EQ(2u, after.size());
  EXPECT_EQ(sequential[10].bytes, after[0].bytes);
  EXPECT_EQ(sequential[11].bytes, after[1].bytes);
}

// Counts and skips that point outside the picture or past the chunk's data write nothing outside.
TEST_F(FlicTest, HostileChunksStayInsideThePicture) {
  Bytes farLines = Le16(60000);
  farLines.insert(farLines.end(), {1, 0, 1, 0, 100, 7, 7, 7});
  // Skips 250 pixels in a row of 8, then copies 127 that are really present.
  Bytes wideCopy = {0, 0, 1, 0, 1, 250, 127};
  wideCopy.resize(wideCopy.size() + 127, 3);
  Bytes longRuns;
  // 64 rows of 127 pixels each, where the picture has 4 rows of 8.
  for (int i = 0; i < 64; ++i) longRuns.insert(longRuns.end(), {1, 127, 4});
  Bytes wordSkips = Le16(3);
  // Skips 16384 lines, sets a last pixel, then announces 16383 packets with data for one.
  for (WORD w : {WORD(0xC000), WORD(0x8001), WORD(0x3FFF)}) {
    Bytes b = Le16(w);
    wordSkips.insert(wordSkips.end(), b.begin(), b.end());
  }
  wordSkips.insert(wordSkips.end(), {0, 0x80, 1, 2});
  Bytes wordRun = Le16(1);
  Bytes one = Le16(2);
  wordRun.insert(wordRun.end(), one.begin(), one.end());
  // The first packet starts at column 6 and repeats a two-pixel word 128 times; the second skips
  // 200 more.
  wordRun.insert(wordRun.end(), {6, 0x80, 1, 2, 200, 0x80, 1, 2});
  const std::vector<Chunk> hostile = {
      {12, farLines},         {12, wideCopy},      {15, longRuns},    {7, wordSkips}, {7, wordRun},
      {16, Bytes(1000, 8)},   {12, {5, 0}},        {15, {2, 0x81}},   {4, {0xFF, 0xFF, 0, 0}},
      {11, {1, 0, 0, 1, 2}},  {7, {0xFF, 0xFF}},
  };
  Animation a;
  a.frames.push_back(KeyFrame(1));
  // Each chunk gets a frame of its own, and an ordinary delta follows them, so 13 pictures show
  // that playback went through all 11.
  for (const Chunk& c : hostile) a.frames.push_back({c});
  a.frames.push_back({SetPixel(0, 0, 9)});
  ASSERT_EQ(S_OK, Open(a));
  auto s = Play();
  ASSERT_EQ(a.frames.size(), s.size());
  for (const auto& sample : s) EXPECT_EQ(128u, sample.bytes.size());
}

TEST_F(FlicTest, AFrameReachingPastTheFileEndsTheAnimationBeforeIt) {
  Animation a;
  a.frames = {KeyFrame(1), {SetPixel(0, 0, 2)}, {SetPixel(0, 0, 3)}};
  Bytes file = Build(a);
  // The last frame's only chunk claims more bytes than its frame holds.
  const size_t last = file.size() - (16 + 6 + 8);
  // Raises the low byte of the chunk size from 14 to 240. The file still opens, with the two
  // frames before it; the log counts frames from 0.
  file[last + 16] = 0xF0;
  diag::ScopedCapture cap;
  ASSERT_EQ(S_OK, Open(file));
  LONGLONG duration = 0;
  g->Seeking()->GetDuration(&duration);
  EXPECT_EQ(2 * 400000, duration);
  EXPECT_TRUE(cap.Has(L"flic", L"frame 2 is damaged"));
}

// The picture stays at the top left: (7, 3) is its last pixel, (8, 3) lies right of it and (0, 4)
// below. The size is 10 * 6 * 4 = 240 bytes.
TEST_F(FlicTest, OutputLargerThanThePictureGetsBlackBorders) {
  Animation a;
  a.frames = {KeyFrame(0x40)};
  ASSERT_EQ(S_OK, Open(a));
  CMediaType big = g->OfferedType(0);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(big.pbFormat);
  vih->bmiHeader.biWidth = 10;
  vih->bmiHeader.biHeight = -6;
  vih->bmiHeader.biSizeImage = 240;
  auto s = Play(&big);
  ASSERT_EQ(1u, s.size());
  ASSERT_EQ(240u, s[0].bytes.size());
  EXPECT_EQ(0x404040u, Pixel(s[0], 7, 3, 10));
  EXPECT_EQ(0u, Pixel(s[0], 8, 3, 10));
  EXPECT_EQ(0u, Pixel(s[0], 0, 4, 10));
  EXPECT_EQ(0u, Pixel(s[0], 9, 5, 10));
}

// Each file departs from a good one in a single field, apart from the 100 zero bytes, which are
// too short for any header.
TEST_F(FlicTest, UnusableFilesAreRefusedWithAReason) {
  Animation good;
  good.frames = {KeyFrame(1)};
  Animation depth = good, empty = good, wide = good;
  depth.depth = 16;
  empty.frames.clear();
  wide.width = 0;
  Bytes magic = Build(good);
  magic[4] = 0x13;
  const struct {
    Bytes file;
    const wchar_t* reason;
  } cases[] = {
      {Bytes(100, 0), L"shorter than its 128-byte header"},
      {magic, L"neither FLI nor FLC"},
      {Build(depth), L"depth 16"},
      {Build(wide), L"picture of 0x4"},
      {Build(empty), L"no frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    diag::ScopedCapture cap;
    EXPECT_EQ(E_FAIL, Open(c.file));
    EXPECT_TRUE(cap.Has(L"flic", c.reason));
  }
}

}  // namespace
