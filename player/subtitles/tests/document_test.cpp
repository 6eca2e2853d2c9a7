/*
 * Exercises the subtitle document from outside: entries added by hand, files of several formats,
 * memory buffers and side files. The tests look at the entries, the segments built from them, the
 * styles and the chosen SAMI class. Segments cut the time line wherever an entry starts or ends,
 * and hold the indexes of the entries shown in between, so many expectations are lists of indexes.
 * Tests that write files outside ScratchFile delete them themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <subtitles/simple_text_subtitle.h>
#include "test_files.h"
#include "text_file.h"

namespace {

// Copies the index list into a vector, which gtest can compare and print.
std::vector<int> Subs(const STSSegment& s) {
  std::vector<int> v;
  for (size_t i = 0; i < s.subs.GetCount(); ++i) v.push_back(s.subs[i]);
  return v;
}

// Expects entry 0 alone, then both while they overlap from 1500 to 2000, then entry 1 alone.
void ExpectSegments(const CSimpleTextSubtitle& doc) {
  ASSERT_EQ(3u, doc.m_segments.GetCount());
  const int bounds[3][2] = {{1000, 1500}, {1500, 2000}, {2000, 2500}};
  const std::vector<int> lists[3] = {{0}, {0, 1}, {1}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(bounds[i][0], doc.m_segments[i].start);
    EXPECT_EQ(bounds[i][1], doc.m_segments[i].end);
    EXPECT_EQ(lists[i], Subs(doc.m_segments[i]));
  }
}

TEST(SubtitleDocument, OverlappingEntriesSplitIntoSegments) {
  CSimpleTextSubtitle doc;
  EXPECT_EQ(0, doc.Add(L"one", true, 1000, 2000));
  EXPECT_EQ(1, doc.Add(L"two", true, 1500, 2500));
  ExpectSegments(doc);
  // Rebuilding from the entries must give what the single additions gave.
  doc.CreateSegments();
  ExpectSegments(doc);

  // Entries added one at a time before, inside and after the others.
  doc.Add(L"three", true, 500, 1200);
  doc.Add(L"four", true, 3000, 3100);
  doc.Add(L"five", true, 2200, 2300);
  // Both ways give the same non-empty segments (only CreateSegments also lists the gaps).
  auto shown = [](const CSimpleTextSubtitle& d) {
    std::vector<std::vector<int>> r;
    for (size_t i = 0; i < d.m_segments.GetCount(); ++i) {
      std::vector<int> v = Subs(d.m_segments[i]);
      if (v.empty()) continue;
      // The order of indexes inside a segment is not compared. The times go in front only after
      // sorting, or they would mix with the indexes.
      std::sort(v.begin(), v.end());
      v.insert(v.begin(), {d.m_segments[i].start, d.m_segments[i].end});
      r.push_back(v);
    }
    return r;
  };
  auto incremental = shown(doc);
  doc.CreateSegments();
  EXPECT_EQ(shown(doc), incremental);
  // The bounds 500, 1000, 1200, 1500, 2000, 2200, 2300, 2500, 3000 and 3100 make nine spans, and
  // 2500 to 3000 is empty.
  EXPECT_EQ(8u, incremental.size());
}

TEST(SubtitleDocument, AddCleansItsInput) {
  CSimpleTextSubtitle doc;
  // Text that is blank after trimming is refused, and so is an end before the start. An entry of
  // zero length is accepted but gets no segment, as the last check shows.
  EXPECT_EQ(-1, doc.Add(L"   ", true, 0, 10));
  EXPECT_EQ(-1, doc.Add(L"x", true, 10, 5));
  EXPECT_EQ(0, doc.Add(L" a\r\nb ", true, 7, 7, CString(), L"**Top"));
  EXPECT_EQ(CString(L"a\\Nb"), doc[0].text);
  EXPECT_EQ(CString(L"Top"), doc[0].style);
  doc.CreateSegments();
  EXPECT_EQ(0u, doc.m_segments.GetCount());
}

TEST(SubtitleDocument, FrameTimesAndSegmentSearch) {
  CSimpleTextSubtitle doc;
  doc.Add(L"a", true, 100, 200);
  doc.Add(L"b", true, 1, 2);
  doc.m_timeMode = CSimpleTextSubtitle::TimeInFrames;
  // Frame 100 at 25 frames per second is 4000 ms. Frame 1 at 23.976 is 41.7 ms, cut to 41.
  EXPECT_EQ(4000, doc.EntryStartMs(0, 25.0));
  EXPECT_EQ(41, doc.EntryStartMs(1, 23.976));
  EXPECT_EQ(-1, doc.EntryStartMs(5, 25.0));

  CSimpleTextSubtitle one;
  one.Add(L"x", true, 1000, 2000);
  // The odd start value shows whether FindSegment wrote the index: before the only segment it
  // leaves it alone.
  int index = 77, count = 0;
  EXPECT_EQ(nullptr, one.FindSegment(500, 25, &index, &count));
  EXPECT_EQ(77, index);
  EXPECT_EQ(nullptr, one.FindSegment(2000, 25, &index, &count));
  // A segment's end is exclusive, so at 2000 the search is already past the only segment.
  EXPECT_EQ(1, index);
  EXPECT_NE(nullptr, one.FindSegment(1000, 25, &index, &count));
  EXPECT_EQ(0, index);

  CSimpleTextSubtitle gaps;
  gaps.Add(L"a", true, 1000, 2000);
  gaps.Add(L"b", true, 3000, 4000);
  gaps.Add(L"c", true, 5000, 6000);
  gaps.CreateSegments();  // [1000,2000) [2000,3000) empty [3000,4000) ...
  // Here a time before the first segment does write the index, as -1.
  EXPECT_EQ(nullptr, gaps.FindSegment(999, 25, &index));
  EXPECT_EQ(-1, index);
  EXPECT_EQ(nullptr, gaps.FindSegment(2500, 25, &index));
  // The gap is a segment of its own with index 1, but it holds no entries and so null is returned.
  EXPECT_EQ(1, index);
  const STSSegment* s = gaps.FindSegment(3500, 25, &index);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(2, index);
  EXPECT_EQ(std::vector<int>{1}, Subs(*s));
}

TEST(SubtitleDocument, EntryTextWithoutOverrides) {
  CSimpleTextSubtitle doc;
  // The last brace is never closed, so it stays as text, while "\N" becomes a line break and "\h"
  // a space.
  doc.Add(L"{\\i1}a{\\i}\\Nb\\hc{", true, 0, 1);
  EXPECT_EQ(CString(L"a\nb c{"), doc.EntryText(0, false));
  EXPECT_EQ(CString(L"{\\i1}a{\\i}\\Nb\\hc{"), doc.EntryText(0, true));
}

TEST(SubtitleDocument, NameComesFromTheFileName) {
  CString folder = ScratchPath(L"");
  CreateDirectoryW(folder, nullptr);
  // The name is taken from between the last two dots, so the file needs a fixed name in a folder
  // of its own.
  CString path = folder + L"\\movie.ko.smi";
  WriteBytes(path, "<SAMI><BODY>\n<SYNC Start=1000><P>Hi\n<SYNC Start=2000><P>&nbsp;\n</BODY></SAMI>\n");
  CSimpleTextSubtitle doc;
  ASSERT_TRUE(doc.Open(path, DEFAULT_CHARSET));
  EXPECT_EQ(CString(L"ko"), doc.m_name);
  EXPECT_EQ(384, doc.m_screenSize.cx);
  EXPECT_TRUE(doc.m_defaultStyleGenerated);
  DeleteFileW(path);
  RemoveDirectoryW(folder);
}

// The encoding sniff, the search for a format's marker and the reader's pass take one reading of the
// file, longer here than a read-ahead block; a file streamed instead gives the same entries.
TEST(SubtitleDocument, OpeningReadsTheFileOnce) {
  constexpr int kEntries = 3000;
  // "0:MM:SS.00" in scripts, "00:MM:SS,000" in SubRip.
  auto times = [](int i, bool subRip) {
    char t[64];
    // With 3000 entries of one second the last time is 50:00, so the hour can stay a constant 0.
    snprintf(t, sizeof t, subRip ? "00:%02d:%02d,000" : "0:%02d:%02d.00", i / 60 % 60, i % 60);
    return std::string(t);
  };
  std::string ass = "[Script Info]\nScriptType: v4.00+\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, "
                    "MarginR, MarginV, Effect, Text\n";
  std::string korean = ass, srt, sami = "<SAMI><BODY>\n";
  for (int i = 0; i < kEntries; ++i) {
    const std::string n = std::to_string(i);
    ass += "Dialogue: 0," + times(i, false) + "," + times(i + 1, false) + ",Default,,0,0,0,,Line " + n + "\n";
    // The three escaped bytes are one UTF-8 character, which gives the encoding sniff text that is
    // not ASCII.
    korean += "Dialogue: 0," + times(i, false) + "," + times(i + 1, false) + ",Default,,0,0,0,,\xEC\xA4\x84 " + n + "\n";
    srt += n + "\n" + times(i, true) + " --> " + times(i + 1, true) + "\nLine " + n + "\n\n";
    sami += "<SYNC Start=" + std::to_string(i * 1000) + "><P>Line " + n + "\n";
  }
  // The closing blank SYNC adds no entry of its own, so the count stays kEntries.
  sami += "<SYNC Start=" + std::to_string(kEntries * 1000) + "><P>&nbsp;\n</BODY></SAMI>\n";
  const struct {
    const char* name;
    const wchar_t* extension;
    std::string bytes;
  } cases[] = {
      {"ASS", L".ass", ass}, {"UTF-8 ASS", L".ass", korean}, {"SubRip", L".srt", srt}, {"SAMI", L".smi", sami}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFile file(c.extension, c.bytes);
    CTextFile whole;
    ASSERT_TRUE(whole.Open(file.path()));
    CSimpleTextSubtitle doc;
    ASSERT_TRUE(doc.Open(&whole, DEFAULT_CHARSET, L"x"));
    EXPECT_EQ(static_cast<size_t>(kEntries), doc.GetCount());
    // A second pass over the file would push the byte count above the file's size.
    EXPECT_EQ(c.bytes.size(), whole.BytesReadFromFile());

    CTextFile streamed(CTextFile::TextMode, 0);
    ASSERT_TRUE(streamed.Open(file.path()));
    CSimpleTextSubtitle same;
    ASSERT_TRUE(same.Open(&streamed, DEFAULT_CHARSET, L"x"));
    // Must hold before the loop, which uses the same indexes on both documents.
    ASSERT_EQ(doc.GetCount(), same.GetCount());
    EXPECT_EQ(doc.m_encoding, same.m_encoding);
    for (size_t i : {size_t(0), doc.GetCount() / 2, doc.GetCount() - 1}) {
      EXPECT_EQ(doc[i].start, same[i].start) << i;
      EXPECT_TRUE(doc.EntryUnicodeText(static_cast<int>(i)) == same.EntryUnicodeText(static_cast<int>(i))) << i;
    }
  }
}

TEST(SubtitleDocument, BrokenCueReportsItsLineAndEmptiesTheDocument) {
  MessageBoxRecorder boxes;
  ScratchFile file(L".srt",
                   "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n\n"
                   "3\n00:00:0x,000 -> 00:00:06,000\nC\n");
  CSimpleTextSubtitle doc;
  EXPECT_FALSE(doc.Open(file.path(), DEFAULT_CHARSET));
  // The two good cues read before the broken one are dropped too.
  EXPECT_EQ(0u, doc.GetCount());
  EXPECT_EQ(1, boxes.count());
  EXPECT_EQ(L"자막 파싱 에러 10!\t", boxes.lastText());
}

TEST(SubtitleDocument, StyleSideFileAddsStyles) {
  ScratchFile srt(L".srt", "1\n00:00:01,000 --> 00:00:02,000\nA\n");
  // The side file's name is the full subtitle name, extension included, with ".style" added.
  WriteBytes(srt.path() + L".style",
             "[V4+ Styles]\nStyle: Default,Arial,33,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,"
             "1,2,1,2,10,10,10,1\n");
  CSimpleTextSubtitle doc;
  ASSERT_TRUE(doc.Open(srt.path(), DEFAULT_CHARSET));
  STSStyle* s = nullptr;
  ASSERT_TRUE(doc.m_styles.Lookup(L"Default", s));
  EXPECT_EQ(33.0, s->fontSize);
  // Default came from the side file, so it no longer counts as generated.
  EXPECT_FALSE(doc.m_defaultStyleGenerated);
  DeleteFileW(srt.path() + L".style");
}

TEST(SubtitleDocument, OpensFromMemoryAndCopies) {
  const char srt[] = "1\n00:00:01,000 --> 00:00:02,000\nA\n";
  CSimpleTextSubtitle doc;
  // The size leaves out the literal's terminating null.
  ASSERT_TRUE(doc.OpenFromMemory(reinterpret_cast<const BYTE*>(srt), sizeof srt - 1, DEFAULT_CHARSET, L"mem"));
  EXPECT_EQ(CString(L"mem"), doc.m_name);
  CSimpleTextSubtitle copy;
  copy.CopyFrom(doc);
  ASSERT_EQ(1u, copy.GetCount());
  EXPECT_EQ(1u, copy.m_segments.GetCount());
  EXPECT_EQ(1u, copy.m_styles.GetCount());
  // Four bytes that fit no format make opening fail.
  EXPECT_FALSE(doc.OpenFromMemory(reinterpret_cast<const BYTE*>("junk"), 4, DEFAULT_CHARSET));
}

TEST(SubtitleDocument, SamiClassSelection) {
  CSimpleTextSubtitle doc;
  doc.AddSamiClass(L"KRCC", L"KOREAN", L"KO-KR", false, 1);
  EXPECT_EQ(1, doc.SamiClassCount());
  EXPECT_EQ(CString(L"KOREAN"), doc.SamiClassName(0));
  EXPECT_EQ(CString(), doc.SamiClassName(-1));
  // Index 1 is one past the only class and is refused, while -1 is accepted and clears the
  // selection.
  EXPECT_FALSE(doc.SelectSamiClass(1));
  EXPECT_TRUE(doc.SelectSamiClass(0));
  EXPECT_EQ(CString(L"KRCC"), doc.m_selectedSamiClass);
  EXPECT_TRUE(doc.SelectSamiClass(-1));
  EXPECT_TRUE(doc.m_selectedSamiClass.IsEmpty());
}

}  // namespace
