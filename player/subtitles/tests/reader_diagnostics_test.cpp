// Readers say why they give up on a file or leave part of it out.
#include <gtest/gtest.h>

#include <app/core/diagnostics.h>

#include <string>

#include <subtitles/simple_text_subtitle.h>
#include "test_files.h"

namespace {

// Joins the captured rejections, one "component: reason" line each, to show in a failure message
// what was reported instead.
std::wstring AllReasons(const diag::ScopedCapture& cap) {
  std::wstring all;
  for (const diag::Rejection& r : cap.Taken()) all += r.component + L": " + r.reason + L"\n";
  return all;
}

TEST(ReaderDiagnostics, RefusedAndSkippedInputIsExplained) {
  const struct {
    const char* name;
    const wchar_t* extension;
    std::string file;
    // False where the whole file is refused, true where the reader only leaves something out or
    // reports it. For example, 999999 hours is about 3.6 × 10^12 ms, far past the int limit of
    // 2147483647, yet that file still opens with its first cue.
    bool opens;
    const wchar_t* component;
    const wchar_t* fragment;
  } cases[] = {
      {"subrip broken time line", L".srt",
       "1\n00:00:01,000 --> 00:00:02,000\na\n\n2\n00:00:03,000 --> 00:00:04,000\nb\n\n3\n00:00:05 -> bad\nc\n", false,
       L"subrip", L"unreadable line after 2 cues: 00:00:05 -> bad"},
      {"subrip time past the int range", L".srt",
       "1\n00:00:01,000 --> 00:00:02,000\na\n\n2\n999999:00:00,000 --> 999999:00:01,000\nb\n", true, L"subrip",
       L"out of range"},
      {"document names the line", L".srt", "1\n00:00:01,000 --> 00:00:02,000\na\n\n2\nbroken\n", false, L"subtitles",
       L"SubRip file broken at line 6 after 1 entries"},
      {"no format", L".txt", "just words\n", false, L"subtitles", L"no subtitle format"},
      {"microdvd", L".sub", "{1}{2}a\nnot a cue\n", false, L"microdvd", L"not a cue"},
      {"mpl2", L".txt", "[1][2]a\n[x]\n", false, L"mpl2", L"[x]"},
      {"sami caption running backwards", L".smi",
       "<SAMI><BODY>\n<SYNC Start=3000><P Class=KRCC>late\n<SYNC Start=1000><P Class=KRCC>early\n</BODY></SAMI>\n",
       true, L"sami", L"at 3000 ms ends earlier, at 1000 ms"},
      {"ssa dialogue", L".ass",
       "[Script Info]\nScriptType: v4.00+\n[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,a\n"
       "Dialogue: x\n",
       false, L"ssa", L"Dialogue: x"},
  };
  MessageBoxRecorder boxes;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFile file(c.extension, c.file);
    CSimpleTextSubtitle doc;
    // Declared before Open so that it is in place when the reader reports, and anew for each case
    // so that an earlier case's reasons cannot satisfy this one.
    diag::ScopedCapture cap;
    // EXPECT rather than ASSERT: the reason is still checked, and listed if it does not match,
    // when the open result is wrong.
    EXPECT_EQ(c.opens, doc.Open(file.path(), DEFAULT_CHARSET));
    EXPECT_TRUE(cap.Has(c.component, c.fragment)) << AllReasons(cap);
  }
}

}  // namespace
