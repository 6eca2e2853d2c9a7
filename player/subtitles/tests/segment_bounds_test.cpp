// The time segments of a document: exact for ordinary files, whichever way they are built, and bounded in
// memory for files whose cues all overlap.
#include <gtest/gtest.h>

#include <app/core/diagnostics.h>

#include <cstdio>
#include <string>
#include <vector>

#include <subtitles/simple_text_subtitle.h>
#include "test_files.h"

namespace {

// Each segment as {start, end, entry indices...}.
std::vector<std::vector<int>> Segments(const CSimpleTextSubtitle& doc) {
  std::vector<std::vector<int>> r;
  for (size_t i = 0; i < doc.m_segments.GetCount(); ++i) {
    const STSSegment& s = doc.m_segments[i];
    std::vector<int> v = {s.start, s.end};
    for (size_t k = 0; k < s.subs.GetCount(); ++k) v.push_back(s.subs[k]);
    r.push_back(v);
  }
  return r;
}

std::string SubRipCue(int number, int startMs, int endMs, const std::string& text) {
  auto time = [](int ms) {
    char t[32];
    std::snprintf(t, sizeof t, "%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return std::string(t);
  };
  return std::to_string(number) + "\n" + time(startMs) + " --> " + time(endMs) + "\n" + text + "\n\n";
}

struct Cue {
  int start, end;
  const char* text;
};

// Out of order, overlapping, repeated times, a cue of no length and one that holds the others.
const Cue kOrdinaryCues[] = {{5000, 8000, "c"}, {1000, 3000, "a"},  {2000, 6000, "b"},   {6000, 6000, "z"},
                             {7000, 9000, "d"}, {1000, 3000, "a2"}, {500, 12000, "all"}, {9000, 9500, "e"}};

// What the reader-built segments of this file were before the segment lists had a bound.
const std::vector<std::vector<int>> kOrdinarySegments = {
    {500, 1000, 6},     {1000, 2000, 1, 5, 6}, {2000, 3000, 1, 2, 5, 6}, {3000, 5000, 2, 6}, {5000, 6000, 0, 2, 6},
    {6000, 7000, 0, 6}, {7000, 8000, 0, 4, 6}, {8000, 9000, 4, 6},       {9000, 9500, 6, 7}, {9500, 12000, 6}};

TEST(SegmentBounds, OrdinaryFilesKeepTheirSegments) {
  std::string file;
  for (size_t i = 0; i < sizeof kOrdinaryCues / sizeof kOrdinaryCues[0]; ++i)
    file += SubRipCue(static_cast<int>(i) + 1, kOrdinaryCues[i].start, kOrdinaryCues[i].end, kOrdinaryCues[i].text);
  ScratchFile srt(L".srt", file);
  CSimpleTextSubtitle opened;
  diag::ScopedCapture cap;
  ASSERT_TRUE(opened.Open(srt.path(), DEFAULT_CHARSET));
  EXPECT_EQ(kOrdinarySegments, Segments(opened));
  EXPECT_EQ(23u, opened.SegmentIndexCount());

  // One cue at a time, as the subtitle input pin adds them: the same segments, the time between 3 and 5 s
  // (which no earlier cue covered) included.
  CSimpleTextSubtitle added;
  for (const Cue& c : kOrdinaryCues) added.Add(CString(c.text), true, c.start, c.end);
  EXPECT_EQ(kOrdinarySegments, Segments(added));
  EXPECT_EQ(23u, added.SegmentIndexCount());
  EXPECT_TRUE(cap.Taken().empty());
}

// Sum of the segment lists, counted independently of the document's own count.
size_t ListedIndices(const CSimpleTextSubtitle& doc) {
  size_t total = 0;
  for (size_t i = 0; i < doc.m_segments.GetCount(); ++i) total += doc.m_segments[i].subs.GetCount();
  return total;
}

constexpr int kOverlappingCues = 30000;

// Cue i runs from i × 10 ms for 400 s, so every cue overlaps every other; `order` says where each goes.
int OverlappingStart(int i) {
  return i * 10;
}
int OverlappingEnd(int i) {
  return i * 10 + 400000;
}
int Scrambled(int i) {
  return static_cast<int>((static_cast<long long>(i) * 7919) % kOverlappingCues);
}

TEST(SegmentBounds, OverlappingCuesOfAFileStayWithinTheBound) {
  for (bool sorted : {true, false}) {
    SCOPED_TRACE(sorted ? "sorted" : "scrambled");
    std::string file;
    for (int n = 0; n < kOverlappingCues; ++n) {
      const int i = sorted ? n : Scrambled(n);
      file += SubRipCue(n + 1, OverlappingStart(i), OverlappingEnd(i), "x");
    }
    ScratchFile srt(L".srt", file);
    CSimpleTextSubtitle doc;
    diag::ScopedCapture cap;
    ASSERT_TRUE(doc.Open(srt.path(), DEFAULT_CHARSET));
    ASSERT_EQ(static_cast<size_t>(kOverlappingCues), doc.GetCount());
    EXPECT_EQ(ListedIndices(doc), doc.SegmentIndexCount());
    EXPECT_LE(doc.SegmentIndexCount(), CSimpleTextSubtitle::kMaxSegmentIndices);
    EXPECT_GT(doc.SegmentIndexCount(), CSimpleTextSubtitle::kMaxSegmentIndices / 2);
    EXPECT_TRUE(cap.Has(L"subtitles", L"overlap"));
    // The first cue of the file is shown for all of its time.
    const int first = sorted ? 0 : Scrambled(0);
    for (int t : {OverlappingStart(first), OverlappingEnd(first) - 1}) {
      const STSSegment* seg = doc.FindSegment(t, 25.0);
      ASSERT_NE(nullptr, seg) << t;
      EXPECT_EQ(0, seg->subs[0]) << t;
    }
  }
}

TEST(SegmentBounds, OverlappingCuesAddedOneAtATimeStayWithinTheBound) {
  for (bool sorted : {true, false}) {
    SCOPED_TRACE(sorted ? "sorted" : "scrambled");
    CSimpleTextSubtitle doc;
    diag::ScopedCapture cap;
    for (int n = 0; n < kOverlappingCues; ++n) {
      const int i = sorted ? n : Scrambled(n);
      doc.Add(L"x", true, OverlappingStart(i), OverlappingEnd(i));
    }
    ASSERT_EQ(static_cast<size_t>(kOverlappingCues), doc.GetCount());
    EXPECT_EQ(ListedIndices(doc), doc.SegmentIndexCount());
    // One entry's share may pass the bound: its segments and the two it splits.
    EXPECT_LE(doc.SegmentIndexCount(), CSimpleTextSubtitle::kMaxSegmentIndices + 4u * kOverlappingCues);
    EXPECT_TRUE(cap.Has(L"subtitles", L"overlap"));
  }
}

}  // namespace
