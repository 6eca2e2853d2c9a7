// The D2V project file as read (every limit and missing part refused with a reason) and the output
// frames built from its field flags.
#include <filters/sources/d2v_source.h>

#include <app/core/diagnostics.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "d2v_project.h"
#include "source_graph.h"

namespace {

// A sequence header with its extension: enough of a stream for a project to open.
std::vector<BYTE> SequenceHeaderOnly(int width, int height) {
  // Packs the fields most significant bit first: put appends to a bit buffer and emits a byte
  // whenever eight bits are pending, so n stays below 8 between calls.
  std::vector<BYTE> out = {0, 0, 1, 0xB3};
  uint64_t bits = 0;
  int n = 0;
  auto put = [&](uint64_t v, int count) {
    // Bits already emitted stay in the buffer and shift out at the top; only the low n bits still
    // count.
    bits = bits << count | v;
    n += count;
    while (n >= 8) {
      out.push_back(BYTE(bits >> (n - 8)));
      n -= 8;
    }
  };
  // These widths add up to 64 bits, so eight whole bytes are out and n is 0 before the next start
  // code is inserted. A changed width must keep a multiple of eight, or the leftover bits would
  // land after that code.
  put(width, 12), put(height, 12), put(1, 4), put(3, 4), put(0x3FFFF, 18), put(1, 1), put(112, 10), put(0, 3);
  out.insert(out.end(), {0, 0, 1, 0xB5});
  // 48 bits, six whole bytes: nothing is left in the buffer at the return.
  put(1, 4), put(0x48, 8), put(1, 1), put(1, 2), put(0, 2), put(0, 2), put(0, 12), put(1, 1), put(0, 8), put(0, 1),
      put(0, 7);
  return out;
}

// The path is preceded by its length in bytes, so "a.m2v" is written as "5 a.m2v". The middle ends
// with a newline of its own, which makes the added one a blank line before the GOP list.
std::string Project(const std::string& video, const std::string& middle, const std::string& list) {
  return "DVD2AVIProjectFile\n1\n" + std::to_string(video.size()) + " " + video + "\n\n" + middle + "\n" + list;
}

// The refusal cases edit these lines by exact text, so a changed value here must be changed in
// their search strings too.
const char* const kMiddle =
    "Stream_Type=0,0,0\niDCT_Algorithm=4\nYUVRGB_Scale=1\nLuminance=128,0\nPicture_Size=0,0,0,0,0,0\n"
    "Field_Operation=0\nFrame_Rate=25000\nLocation=0,0,0,0\n";

// Replaces the first match. The text must occur: find returns npos otherwise, and replace then
// throws std::out_of_range.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  s.replace(s.find(from), from.size(), to);
  return s;
}

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Loads the text through a graph that lives only for this call, so each project meets a new
// source.
HRESULT LoadProject(const std::string& text) {
  HRESULT hr = S_OK;
  SourceGraph g(new CD2VSource(nullptr, &hr));
  return g.Load(WriteTempFile(std::vector<BYTE>(text.begin(), text.end()), L".d2v"));
}

class D2VProjectTest : public ::testing::Test {
 protected:
  // COM is set up per test. Graphs are locals of the test bodies or of LoadProject, so they are
  // gone before TearDown uninitializes it.
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    video = Narrow(WriteTempFile(SequenceHeaderOnly(64, 48), L".m2v"));
  }
  void TearDown() override { CoUninitialize(); }
  // Narrows one character at a time, which keeps the text intact for plain ASCII paths and
  // reasons.
  static std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
  std::string video;
};

// The unmodified project has to open first; otherwise the refusals below would prove nothing about
// the part each one changes.
TEST_F(D2VProjectTest, OpensAndRefusesEveryPartOutOfItsBounds) {
  const std::string list = "7 0 0 0 0 0 0\n9\n";
  EXPECT_EQ(S_OK, LoadProject(Project(video, kMiddle, list)));
  const std::string garbage = Narrow(WriteTempFile(std::vector<BYTE>(5000, 0x47), L".m2v"));
  const std::string longPath(260, 'a');
  // Sizes sit just past a limit: a 260-character path against 259, 1025 flags against 1024, 1 +
  // 1,000,000 GOPs. The frame case uses 1001 GOPs of 1000 flags, 1,001,000 in all, so that it
  // stays below the flag and GOP limits. In the last case two coded frames leave nothing to show.
  const struct {
    std::string text;
    const wchar_t* reason;
  } cases[] = {
      {Replace(Project(video, kMiddle, list), "Frame_Rate=25000", "Frame_Rate=0"), L"Frame_Rate"},
      {Replace(Project(video, kMiddle, list), "Frame_Rate=25000", "Frame_Rate=-25"), L"Frame_Rate"},
      {Replace(Project(video, kMiddle, list), "\n1\n", "\n257\n"), L"file count"},
      {"DVD2AVIProjectFile\n1\n260 " + longPath + "\n" + kMiddle + list, L"259"},
      {Project(video + ".missing", kMiddle, list), L"does not open"},
      {Project(garbage, kMiddle, list), L"sequence header"},
      {Replace(Project(video, kMiddle, list), "DVD2AVIProjectFile", "DVD2AVIProjectFilx"), L"DVD2AVIProjectFile"},
      {Replace(Project(video, kMiddle, list), "iDCT_Algorithm=4\n", ""), L"iDCT_Algorithm"},
      {Replace(Project(video, kMiddle, list), "Luminance=128,0", "Luminance=70000,0"), L"16 bits"},
      {Replace(Project(video, kMiddle, list), "Picture_Size=0,0,0,0", "Picture_Size=0,48,0,0"), L"crop"},
      {Replace(Project(video, kMiddle, list), "Picture_Size=0,0,0,0", "Picture_Size=0,0,3,0"), L"crop"},
      {Replace(Project(video, kMiddle, list), "Picture_Size=0,0,0,0", "Picture_Size=-2,0,0,0"), L"crop"},
      {Project(video, kMiddle, "0 0 7 0 0 0\n9\n"), L"begin with a GOP"},
      {Project(video, kMiddle, "7 3 0 0 0\n9\n"), L"names no file"},
      {Project(video, kMiddle, "7 0 0 " + Repeat("0 ", 1025) + "\n9\n"), L"1024"},
      {Project(video, kMiddle, "7 0 0 0 " + Repeat("7 0 0 0 ", 1000000) + "\n9\n"), L"1,000,000 GOPs"},
      {Project(video, kMiddle, Repeat("7 0 0 " + Repeat("0 ", 1000) + "\n", 1001) + "9\n"), L"1,000,000 frames"},
      {Project(video, kMiddle, "7 0 0 0 0\n9\n"), L"no frame"},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so a reason logged for an earlier project cannot satisfy this
    // one.
    diag::ScopedCapture cap;
    EXPECT_EQ(E_FAIL, LoadProject(c.text)) << Narrow(std::wstring(c.reason));
    EXPECT_TRUE(cap.Has(L"d2v", c.reason)) << Narrow(std::wstring(c.reason));
  }
}

// 25000 frames per thousand seconds is 25 per second, and 10,000,000 / 25 gives 400000 units of
// 100 ns. The width and height come from the video's sequence header, as the project carries no
// picture size other than the crop.
TEST_F(D2VProjectTest, FrameTimeComesFromTheRatePerThousandSeconds) {
  HRESULT hr = S_OK;
  SourceGraph g(new CD2VSource(nullptr, &hr));
  const std::string text = Project(video, kMiddle, "7 0 0 " + Repeat("0 ", 100) + "\n9\n");
  ASSERT_EQ(S_OK, g.Load(WriteTempFile(std::vector<BYTE>(text.begin(), text.end()), L".d2v")));
  CMediaType mt = g.OfferedType(0);
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
  EXPECT_EQ(400000, vih->AvgTimePerFrame);
  EXPECT_EQ(64, vih->bmiHeader.biWidth);
  EXPECT_EQ(48, vih->bmiHeader.biHeight);
  LONGLONG duration = 0;
  ASSERT_EQ(S_OK, g.Seeking()->GetDuration(&duration));
  EXPECT_EQ(98 * 400000LL, duration);  // the last two coded frames are never shown
}

// Reduces each output frame to the coded frames its top and bottom fields come from, so a whole
// list compares with a literal.
std::vector<std::pair<int, int>> Pairs(const D2VFrameList& list) {
  std::vector<std::pair<int, int>> out;
  for (const D2VFrameEntry& e : list.frames) out.emplace_back(e.top, e.bottom);
  return out;
}

// A project with nothing but flags and field operation set, for calling the list builder without
// any file.
D2VProject Flags(std::vector<uint8_t> flags, int fieldOperation) {
  D2VProject p;
  p.flags = std::move(flags);
  p.fieldOperation = fieldOperation;
  return p;
}

// In the flags, 2 stands for top field first and 1 for a repeated first field, so 3 is both. Field
// operation 0 honours the flags, 1 forces film and 2 swaps the field order. Swapping six frames
// gives three pairs: a fourth would need the top field of frame 4, one of the last two.
TEST(D2VFrameListTest, PairsFieldsDropsForFilmAndNeverShowsTheLastTwo) {
  using P = std::vector<std::pair<int, int>>;
  // 3:2 pulldown: A top first repeating, B bottom first, C bottom first repeating, D top first.
  const D2VFrameList pulldown = BuildD2VFrameList(Flags({3, 0, 1, 2, 2, 2}, 0));
  // The fields run At Ab At, Bb Bt, Cb Ct Cb, Dt Db. Taken two at a time they give ten fields in
  // five frames, the second mixing A's top with B's bottom.
  EXPECT_EQ((P{{0, 0}, {0, 1}, {1, 2}, {2, 2}, {3, 3}}), Pairs(pulldown));
  EXPECT_FALSE(pulldown.allWholeFrames);
  // Output frames 0 and 1 both use the top field of coded frame 0, so the link is marked on both
  // sides.
  EXPECT_TRUE(pulldown.frames[0].sharesNext && pulldown.frames[1].sharesPrevious);
  EXPECT_FALSE(pulldown.frames[3].sharesNext);

  // Forced film shows each coded frame of regular pulldown once.
  const D2VFrameList film = BuildD2VFrameList(Flags({3, 0, 1, 2, 3, 0, 1, 2, 0, 0}, 1));
  EXPECT_EQ((P{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}), Pairs(film));
  EXPECT_TRUE(film.allWholeFrames);
  // Without repeated fields it drops the third frame, then one in every five.
  const D2VFrameList drops = BuildD2VFrameList(Flags(std::vector<uint8_t>(20, 0), 1));
  // Of 20 coded frames 2, 7, 12 and 17 are dropped and 18 and 19 are never shown, which leaves 14.
  std::vector<int> shown;
  for (const D2VFrameEntry& e : drops.frames) shown.push_back(e.top);
  EXPECT_EQ((std::vector<int>{0, 1, 3, 4, 5, 6, 8, 9, 10, 11, 13, 14, 15, 16}), shown);

  EXPECT_EQ(98u, BuildD2VFrameList(Flags(std::vector<uint8_t>(100, 2), 0)).frames.size());
  // Swapped field order takes one field from the next frame.
  EXPECT_EQ((P{{1, 0}, {2, 1}, {3, 2}}), Pairs(BuildD2VFrameList(Flags({2, 2, 2, 2, 2, 2}, 2))));
}

}  // namespace
