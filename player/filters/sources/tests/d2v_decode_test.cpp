// The D2V source's MPEG-2 decoding against ffmpeg's decode of the same streams (made by the test's
// fixture): every frame's YUY2 within 45 dB PSNR of ffmpeg's planes packed the way the source packs
// them. Not bit-exact: the encoder and ffmpeg apply mismatch control and ffmpeg has its own inverse
// transform, while this decoder follows the project's transform without mismatch control, so single
// samples differ by a few levels (measured: 57-63 dB).
#include <filters/sources/d2v_source.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "d2v_decoder.h"
#include "d2v_project_writer.h"
#include "source_graph.h"

namespace {

std::wstring StreamPath(const wchar_t* name) { return std::wstring(ORVALON_MPEG2_DIR L"\\") + name; }

// ffmpeg's decoded frames (planar) and the packing the source applies to its own pictures.
struct Reference {
  std::vector<uint8_t> raw;
  int width, height, chroma;  // chroma 1: 4:2:0, 2: 4:2:2
  size_t FrameBytes() const { return size_t(width) * height * (chroma == 1 ? 3 : 4) / 2; }
  int Frames() const { return int(raw.size() / FrameBytes()); }

  std::vector<uint8_t> Yuy2(int f, bool progressive) const {
    const uint8_t* y = raw.data() + FrameBytes() * size_t(f);
    const int cw = width / 2, ch = chroma == 1 ? height / 2 : height;
    const uint8_t* planes[2] = {y + width * height, y + width * height + cw * ch};
    std::vector<uint8_t> out(size_t(width) * height * 2);
    for (int p = 0; p < 2; ++p) {
      for (int x = 0; x < cw; ++x) {
        auto r = [&](int k) { return int(planes[p][k * cw + x]); };
        for (int row = 0; row < height; ++row) {
          int v;
          if (chroma == 2) {
            v = r(row);
          } else if (progressive) {
            const int k = row / 2;
            v = row == 0 ? r(0) : row == height - 1 ? r(ch - 1)
                : row % 2 ? (3 * r(k) + r(k + 1) + 2) / 4 : (r(k - 1) + 3 * r(k) + 2) / 4;
          } else {
            const int m = row / 4, t = 2 * m, last = (ch - 2) / 2;
            switch (row % 4) {
              case 0: v = m ? (r(t - 2) + 7 * r(t) + 4) / 8 : r(0); break;
              case 1: v = m ? (3 * r(t - 1) + 5 * r(t + 1) + 4) / 8 : (3 * r(0) + 5 * r(1) + 4) / 8; break;
              case 2: v = m == last ? r(t) : (5 * r(t) + 3 * r(t + 2) + 4) / 8; break;
              default: v = m == last ? (r(t) + 7 * r(t + 1) + 4) / 8 : (7 * r(t + 1) + r(t + 3) + 4) / 8; break;
            }
          }
          out[(size_t(row) * width + 2 * x) * 2 + 1 + 2 * p] = uint8_t(v);
        }
      }
    }
    for (int i = 0; i < width * height; ++i) out[size_t(i) * 2] = y[i];
    return out;
  }
};

Reference LoadReference(const wchar_t* name, int width, int height, int chroma) {
  return Reference{ReadBinaryFile(StreamPath(name)), width, height, chroma};
}

// PSNR of one component of two YUY2 pictures (0: luminance, 1: U, 3: V) over their first `bytes`.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int component, size_t bytes = SIZE_MAX) {
  double se = 0;
  size_t n = 0;
  const size_t step = component ? 4 : 2;
  for (size_t i = size_t(component); i < a.size() && i < b.size() && i < bytes; i += step, ++n)
    se += double(a[i] - b[i]) * (a[i] - b[i]);
  return se ? 10 * std::log10(255.0 * 255.0 * double(n) / se) : 99;
}

// A project over an elementary stream (laid out so that its GOPs start at sectors).
struct Project {
  std::wstring path;
  StreamLayout layout;
  std::vector<uint8_t> stream;
};

Project MakeProject(const wchar_t* stream, ProjectOptions o = ProjectOptions()) {
  Project p;
  p.stream = AlignSequenceHeaders(ReadBinaryFile(StreamPath(stream)), p.layout);
  const std::wstring video = WriteTempFile(std::vector<BYTE>(p.stream.begin(), p.stream.end()), L".m2v");
  p.path = WriteTextFile(ProjectText({Narrow(video)}, p.layout, o), L".d2v");
  return p;
}

std::vector<uint8_t> DecodeFrame(CD2VDecoder& d, int f) {
  std::vector<uint8_t> out(size_t(d.Width()) * d.Height() * 2);
  EXPECT_TRUE(d.Decode(out.data(), f, d.Width() * 2)) << "frame " << f;
  return out;
}

struct StreamCase {
  const wchar_t* name;
  int width, height, chroma;
  bool progressive;
  int idct;
  int cropBottom;  // interlaced sequences code whole pairs of macroblock rows
};

class D2VDecodeTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(D2VDecodeTest, EveryFrameMatchesFfmpeg) {
  const StreamCase& c = GetParam();
  ProjectOptions o;
  o.idct = c.idct;
  o.crop[1] = c.cropBottom;
  const std::wstring name = std::wstring(c.name) + L".m2v", yuv = std::wstring(c.name) + L".yuv";
  Project p = MakeProject(name.c_str(), o);
  CD2VDecoder d;
  ASSERT_TRUE(d.Open(Narrow(p.path)));
  ASSERT_EQ(c.width, d.Width());
  ASSERT_EQ(c.height, d.Height());
  const Reference ref = LoadReference(yuv.c_str(), c.width, c.height, c.chroma);
  ASSERT_EQ(ref.Frames() - 2, d.FrameCount());
  // The last two chroma rows of a cropped interlaced picture are made with coded rows below it, which
  // ffmpeg's planes do not have.
  const size_t chromaBytes = size_t(c.width) * 2 * (c.height - (c.cropBottom && c.chroma == 1 ? 2 : 0));
  for (int f = 0; f < d.FrameCount(); ++f) {
    const std::vector<uint8_t> got = DecodeFrame(d, f), want = ref.Yuy2(f, c.progressive);
    EXPECT_LT(45, Psnr(got, want, 0)) << "frame " << f;
    EXPECT_LT(45, Psnr(got, want, 1, chromaBytes)) << "frame " << f;
    EXPECT_LT(45, Psnr(got, want, 3, chromaBytes)) << "frame " << f;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, D2VDecodeTest,
    ::testing::Values(StreamCase{L"progressive", 176, 144, 1, true, 4, 0}, StreamCase{L"progressive", 176, 144, 1, true, 1, 0},
                      StreamCase{L"progressive", 176, 144, 1, true, 3, 0},
                      StreamCase{L"interlaced", 176, 144, 1, false, 4, 16},
                      StreamCase{L"interlaced_skips", 176, 160, 1, false, 4, 0},
                      StreamCase{L"chroma422", 64, 48, 2, false, 2, 16}, StreamCase{L"small", 64, 48, 1, true, 4, 0}));

TEST(D2VSeekTest, SeeksAreFrameExactAndStepsWithinAGopDecodeNothing) {
  Project p = MakeProject(L"progressive.m2v");
  CD2VDecoder sequential, seeking;
  ASSERT_TRUE(sequential.Open(Narrow(p.path)));
  ASSERT_TRUE(seeking.Open(Narrow(p.path)));
  std::vector<std::vector<uint8_t>> frames;
  for (int f = 0; f < sequential.FrameCount(); ++f) frames.push_back(DecodeFrame(sequential, f));
  // Frame 5 of the first GOP: its I picture and six more; then frame 4 comes from what was kept.
  EXPECT_TRUE(DecodeFrame(seeking, 5) == frames[5]);
  EXPECT_EQ(7u, seeking.PicturesDecoded());
  EXPECT_TRUE(DecodeFrame(seeking, 4) == frames[4]);
  EXPECT_EQ(7u, seeking.PicturesDecoded());
  for (int f : {30, 47, 12, 13, 0, 11, 24, 36, 35, 1}) EXPECT_TRUE(DecodeFrame(seeking, f) == frames[size_t(f)]) << f;
}

TEST(D2VSeekTest, ProgramStreamDecodesAsItsVideoAlone) {
  Project es = MakeProject(L"progressive.m2v");
  const std::vector<uint8_t> vob = ReadBinaryFile(StreamPath(L"program.vob"));
  ProjectOptions o;
  o.streamType = 1;
  const std::wstring ps =
      WriteTextFile(ProjectText({Narrow(StreamPath(L"program.vob"))}, LayOutProgramStream(vob), o), L".d2v");
  CD2VDecoder a, b;
  ASSERT_TRUE(a.Open(Narrow(es.path)));
  ASSERT_TRUE(b.Open(Narrow(ps)));
  ASSERT_EQ(a.FrameCount(), b.FrameCount());
  for (int f = 0; f < a.FrameCount(); ++f) EXPECT_TRUE(DecodeFrame(a, f) == DecodeFrame(b, f)) << f;
  for (int f : {40, 3, 26}) EXPECT_TRUE(DecodeFrame(a, f) == DecodeFrame(b, f)) << f;
}

TEST(D2VStreamTest, LaterLargerSequenceIsDecodedWithinTheFirstPicture) {
  // 64x48 for 50 frames, then 176x144: the output keeps the first size and shows the later
  // pictures' top left corner (the last 64x48 reference is lost with the pictures remade).
  Project p = MakeProject(L"growing.m2v");
  CD2VDecoder d;
  ASSERT_TRUE(d.Open(Narrow(p.path)));
  ASSERT_EQ(64, d.Width());
  const Reference small = LoadReference(L"small.yuv", 64, 48, 1), large = LoadReference(L"progressive.yuv", 176, 144, 1);
  for (int f = 0; f < d.FrameCount(); ++f) {
    const std::vector<uint8_t> got = DecodeFrame(d, f);
    if (f == 49) continue;
    std::vector<uint8_t> want;
    if (f < 49) {
      want = small.Yuy2(f, true);
    } else {
      const std::vector<uint8_t> whole = large.Yuy2(f - 50, true);
      for (int row = 0; row < 48; ++row) want.insert(want.end(), &whole[row * 352], &whole[row * 352 + 128]);
    }
    EXPECT_LT(45, Psnr(got, want, 0)) << f;
  }
}

TEST(D2VStreamTest, CorruptSliceLeavesItsRowAndTheNextSliceDecodes) {
  Project clean = MakeProject(L"progressive.m2v");
  Project p = clean;
  // Garbage inside the first I picture's third slice (macroblock row 2).
  size_t at = 0;
  while (!(p.stream[at] == 0 && p.stream[at + 1] == 0 && p.stream[at + 2] == 1 && p.stream[at + 3] == 3)) ++at;
  memset(&p.stream[at + 6], 0xFF, 12);
  const std::wstring video = WriteTempFile(std::vector<BYTE>(p.stream.begin(), p.stream.end()), L".m2v");
  p.path = WriteTextFile(ProjectText({Narrow(video)}, p.layout, ProjectOptions()), L".d2v");
  CD2VDecoder good, bad;
  ASSERT_TRUE(good.Open(Narrow(clean.path)));
  ASSERT_TRUE(bad.Open(Narrow(p.path)));
  const std::vector<uint8_t> a = DecodeFrame(good, 0), b = DecodeFrame(bad, 0);
  const size_t row = 176 * 2;
  EXPECT_FALSE(std::equal(a.begin() + 32 * row, a.begin() + 48 * row, b.begin() + 32 * row));
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + 32 * row, b.begin()));
  EXPECT_TRUE(std::equal(a.begin() + 48 * row, a.end(), b.begin() + 48 * row));
}

// The project of `p` over other stream bytes, written to `video`; false when it does not open.
bool OpenOver(const Project& p, const std::vector<uint8_t>& stream, CD2VDecoder& d, std::wstring& video) {
  video = WriteTempFile(std::vector<BYTE>(stream.begin(), stream.end()), L".m2v");
  const std::wstring project = WriteTextFile(ProjectText({Narrow(video)}, p.layout, ProjectOptions()), L".d2v");
  const bool opened = d.Open(Narrow(project));
  DeleteFileW(project.c_str());
  return opened;
}

TEST(D2VStreamTest, DamagedAndCutStreamsEnd) {
  Project clean = MakeProject(L"small.m2v");
  std::mt19937 random(22);
  int opened = 0, decoded = 0, asked = 0;
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> s = clean.stream;
    if (round % 3 == 0) {
      s.resize(random() % s.size());  // ends inside a GOP: reading starts the file again
    } else {
      for (int i = 0; i < 20; ++i) s[random() % s.size()] = uint8_t(random());
    }
    std::wstring video;
    {
      CD2VDecoder d;
      if (OpenOver(clean, s, d, video)) {
        ++opened;
        std::vector<uint8_t> out(size_t(d.Width()) * d.Height() * 2);
        for (int f : {0, 1, 2, 20, 47, 13, 14, 40, 41}) decoded += d.Decode(out.data(), f, d.Width() * 2), ++asked;
      }
    }
    DeleteFileW(video.c_str());
  }
  // Damage that leaves the sequence header opens, and most frames still decode from what is left.
  EXPECT_GE(opened, 50);
  EXPECT_GE(decoded * 10, asked * 9);
}

TEST(D2VStreamTest, AStreamWithoutIntraPicturesGivesNoFrameInsteadOfSearchingForEver) {
  Project p = MakeProject(L"small.m2v");
  // Every I picture made a P picture (the coding type's three bits after the temporal reference).
  std::vector<uint8_t> s = p.stream;
  int changed = 0;
  for (size_t at = 0; at + 6 <= s.size(); ++at)
    if (s[at] == 0 && s[at + 1] == 0 && s[at + 2] == 1 && s[at + 3] == 0 && (s[at + 5] >> 3 & 7) == 1)
      s[at + 5] = uint8_t((s[at + 5] & 0xC7) | 2 << 3), ++changed;
  ASSERT_GT(changed, 0);
  std::wstring video;
  {
    CD2VDecoder d;
    ASSERT_TRUE(OpenOver(p, s, d, video));
    std::vector<uint8_t> out(size_t(d.Width()) * d.Height() * 2);
    for (int f : {0, 20, 40}) EXPECT_FALSE(d.Decode(out.data(), f, d.Width() * 2)) << f;
  }
  DeleteFileW(video.c_str());
}

TEST(D2VStreamTest, LuminanceAndCropApplyToTheCodedPicture) {
  Project plain = MakeProject(L"progressive.m2v");
  ProjectOptions o;
  o.luminance = "Luminance=64,16";
  o.crop[0] = 8;
  o.crop[2] = 8;
  Project adjusted = MakeProject(L"progressive.m2v", o);
  CD2VDecoder a, b;
  ASSERT_TRUE(a.Open(Narrow(plain.path)));
  ASSERT_TRUE(b.Open(Narrow(adjusted.path)));
  ASSERT_EQ(168, b.Width());
  ASSERT_EQ(136, b.Height());
  const std::vector<uint8_t> whole = DecodeFrame(a, 3), cut = DecodeFrame(b, 3);
  for (int y = 0; y < 136; ++y)
    for (int x = 0; x < 168; ++x) {
      const uint8_t* w = &whole[((y + 8) * 176 + x + 8) * 2];
      const uint8_t* c = &cut[(y * 168 + x) * 2];
      ASSERT_EQ((64 * w[0] + 64) / 128 + 16, c[0]) << x << "," << y;
      ASSERT_EQ(w[1], c[1]) << x << "," << y;
    }
}

// The source in a graph: frames stamped one frame time apart, a seek delivering its frame first, frames
// skipped by lateness, and a connected picture taller than the source's, of which only the source's
// rows are filled.
class D2VGraphTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(D2VGraphTest, PlaysSeeksAndFillsOnlyThePicturesRows) {
  Project p = MakeProject(L"progressive.m2v");
  CD2VDecoder d;
  ASSERT_TRUE(d.Open(Narrow(p.path)));
  HRESULT hr = S_OK;
  {
    SourceGraph g(new CD2VSource(nullptr, &hr));
    ASSERT_EQ(S_OK, g.Load(p.path));
    ASSERT_EQ(S_OK, g.ConnectSink(g.OfferedType(0)));
    ASSERT_TRUE(g.RunToEnd());
    const auto samples = g.sink->Samples();
    ASSERT_EQ(size_t(d.FrameCount()), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(LONGLONG(i) * 400000, samples[i].start);
    const std::vector<uint8_t> seventh(samples[7].bytes.begin(), samples[7].bytes.end()), want = DecodeFrame(d, 7);
    ASSERT_EQ(want.size(), seventh.size());
    EXPECT_EQ(want.size(), size_t(std::mismatch(want.begin(), want.end(), seventh.begin()).first - want.begin()));
  }
  {
    SourceGraph g(new CD2VSource(nullptr, &hr));
    ASSERT_EQ(S_OK, g.Load(p.path));
    ASSERT_EQ(S_OK, g.ConnectSink(g.OfferedType(0)));
    LONGLONG start = 20 * 400000 + 1;
    ASSERT_EQ(S_OK, g.Seeking()->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                              AM_SEEKING_NoPositioning));
    ASSERT_TRUE(g.RunToEnd());
    const auto samples = g.sink->Samples();
    ASSERT_EQ(size_t(d.FrameCount() - 20), samples.size());
    EXPECT_TRUE(std::vector<uint8_t>(samples[0].bytes.begin(), samples[0].bytes.end()) == DecodeFrame(d, 20));
  }
  {
    // Late by 2.5 frame times skips two frames, whenever it comes; 10 s late is no lateness.
    SourceGraph g(new CD2VSource(nullptr, &hr));
    ASSERT_EQ(S_OK, g.Load(p.path));
    ASSERT_EQ(S_OK, g.ConnectSink(g.OfferedType(0)));
    IQualityControl* quality = nullptr;
    ASSERT_EQ(S_OK, g.Output()->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&quality)));
    g.sink->SetGate(false);
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    Quality late = {Famine, 1000, 1000000, 0};
    EXPECT_EQ(S_OK, quality->Notify(g.source, late));
    late.Late = 100000000;
    EXPECT_EQ(S_OK, quality->Notify(g.source, late));
    quality->Release();
    g.sink->SetGate(true);
    ASSERT_TRUE(g.sink->WaitForEndOfStream(1));
    const auto samples = g.sink->Samples();
    ASSERT_EQ(size_t(d.FrameCount() - 2), samples.size());
    EXPECT_EQ(LONGLONG(d.FrameCount() - 1) * 400000, samples.back().start);
  }
  {
    SourceGraph g(new CD2VSource(nullptr, &hr));
    ASSERT_EQ(S_OK, g.Load(p.path));
    CMediaType tall = g.OfferedType(0);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(tall.pbFormat);
    vih->bmiHeader.biHeight = 144 * 4;
    vih->bmiHeader.biSizeImage = 176 * 2 * 144 * 4;
    tall.SetSampleSize(vih->bmiHeader.biSizeImage);
    ASSERT_EQ(S_OK, g.ConnectSink(tall));
    ASSERT_TRUE(g.RunToEnd());
    const auto samples = g.sink->Samples();
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(size_t(176 * 2 * 144), samples[0].bytes.size());
  }
}

}  // namespace
