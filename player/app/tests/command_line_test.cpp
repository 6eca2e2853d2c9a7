// The command-line forms, the open modes they give and the copy into the settings record.
#include <app/settings/command_line.h>
#include <gtest/gtest.h>
#include <app/orvalon_player_app.h>
#include <app/single_instance.h>

#include <string>
#include <vector>

namespace {

// One row: a command line and the Explorer action go in; the open mode, switch bits and files are
// expected out. The action does not always decide the mode: with action 0, /add still gives 1.
struct Case {
  const wchar_t* line;
  int explorer_action;
  int mode;
  UINT switches;
  std::vector<std::wstring> files;
};

// Converts to std::wstring so that whole lists compare by content against the expected ones.
std::vector<std::wstring> Wide(const std::vector<CString>& files) {
  std::vector<std::wstring> out;
  for (const CString& f : files) out.emplace_back(f.GetString());
  return out;
}

// The rows also fix the splitting rules. Empty pieces between bars are dropped, while a quoted
// empty argument stays as an empty file. Backslashes and quotes follow the usual Windows rules:
// a\\"b c" becomes a\b c, and "x""y" becomes x"y.
TEST(CommandLine, FormsModesAndFiles) {
  const Case cases[] = {
      {L"OrvalonPlayer.exe", 0, 0, 0, {}},
      {L"\"C:\\Program Files\\Orvalon\\OrvalonPlayer.exe\"", 7, 4, 0, {}},
      {L"p.exe opplaycontents:http://a/x.asf|mms://b/y", 1, 0, 0, {L"http://a/x.asf", L"mms://b/y"}},
      {L"\"C:\\Program Files\\O P\\p.exe\" |-addtolist|C:\\My Music\\a.mp3|D:\\b c.avi",
       0,
       1,
       0,
       {L"C:\\My Music\\a.mp3", L"D:\\b c.avi"}},
      {L"\"C:\\O P\\p.exe\" |-playtoplayer|C:\\a.avi||C:\\b.avi|", 2, 2, 0, {L"C:\\a.avi", L"C:\\b.avi"}},
      {L"p.exe |-PLAYTOPLAYER|C:\\a.avi", 9, 4, 0, {L"C:\\a.avi"}},
      {L"p.exe |-ADDTOLIST|C:\\a.avi", 0, 1, 0, {L"C:\\a.avi"}},
      // Mixed case matches no switch: the argument is a file.
      {L"p.exe -AddToList", 0, 0, 0, {L"-AddToList"}},
      {L"p.exe /add \"C:\\a b.avi\" /Add C:\\c.avi", 0, 1, 0, {L"C:\\a b.avi", L"C:\\c.avi"}},
      {L"p.exe E: -cdPlay", 0, 3, kSwitchAudioCdDrive, {L"E:"}},
      {L"p.exe F: -dvdPlay", 0, 3, kSwitchDvdDrive, {L"F:"}},
      {L"p.exe \"C:\\clips\\my-cdPlay.avi\"", 0, 3, kSwitchAudioCdDrive, {L"C:\\clips\\my-cdPlay.avi"}},
      {L"p.exe \"C:\\a b.avi\" \"\" c.avi", 1, 1, 0, {L"C:\\a b.avi", L"", L"c.avi"}},
      {L"p.exe a\\\\\"b c\" d\\\"e \"x\"\"y\"", 0, 0, 0, {L"a\\b c", L"d\"e", L"x\"y"}},
  };
  for (const Case& c : cases) {
    // Adds the row's command line to a failure message, as the checks themselves do not show which
    // row failed.
    SCOPED_TRACE(c.line);
    ParsedCommandLine parsed = ParseCommandLine(c.line, c.explorer_action, kOpenModeNone);
    EXPECT_EQ(parsed.open_mode, c.mode);
    EXPECT_EQ(parsed.switches, c.switches);
    EXPECT_EQ(Wide(parsed.files), c.files);
  }
}

// Quotes keep blanks inside the program path, the spaces or tab after it are dropped, and a path
// alone leaves an empty text.
TEST(CommandLine, ArgumentsTextStartsAfterTheProgramPath) {
  EXPECT_EQ(GetArgumentsText(L"\"C:\\a b\\p.exe\"   x y"), L"x y");
  EXPECT_EQ(GetArgumentsText(L"p.exe\t|-addtolist|z"), L"|-addtolist|z");
  EXPECT_EQ(GetArgumentsText(L"p.exe"), L"");
}

// The record starts with leftovers from an earlier command line: the subtitle list and start time
// must be reset, while the switch bits survive.
TEST(CommandLine, ReceivedListSkipsEmptyPathsAndKeepsParsedSwitches) {
  COrvalonPlayerApp::Settings settings;
  settings.slSubs.AddTail(L"old.srt");
  settings.rtStart = 5;
  settings.CommandLineSwitches = kSwitchDvdDrive;
  settings.StartFS = true;
  CStringList files;
  files.AddTail(L"a.avi");
  files.AddTail(L"");
  files.AddTail(L"b.avi");
  settings.SetCommandLineFiles(files);
  // Fatal on purpose: GetHead and GetTail below need a list that is not empty.
  ASSERT_EQ(settings.slFiles.GetCount(), 2);
  EXPECT_EQ(settings.slFiles.GetHead(), L"a.avi");
  EXPECT_EQ(settings.slFiles.GetTail(), L"b.avi");
  EXPECT_TRUE(settings.slSubs.IsEmpty());
  EXPECT_EQ(settings.rtStart, 0);
  // StartFS was set as a separate flag and is expected back as a bit next to the DVD one.
  EXPECT_EQ(settings.CommandLineSwitches, kSwitchDvdDrive | kSwitchStartFullScreen);
}

// The record is a four-byte count, low byte first, then each path in UTF-16 with its terminator.
// Here that makes 4 + 4 + 6 + 2 = 16 bytes: 가 (U+AC00) is stored as 00 AC, and the empty path
// takes only its terminator.
TEST(InstanceCopyData, RecordLayoutAndCodes) {
  CStringList files;
  files.AddTail(L"a");
  files.AddTail(L"가b");
  files.AddTail(L"");
  std::vector<BYTE> data = BuildInstanceCopyData(files);
  const std::vector<BYTE> expected = {3, 0, 0, 0, 'a', 0, 0, 0, 0x00, 0xAC, 'b', 0, 0, 0, 0, 0};
  EXPECT_EQ(data, expected);
  const struct {
    int mode;
    ULONG_PTR code;
  } codes[] = {{0, 0x6ABE51}, {1, 0x6ABE52}, {3, 0x6ABE53}, {2, 0x6ABE55}, {4, 0x6ABE54}, {-1, 0x6ABE54}};
  // Codes do not follow the mode numbers: mode 2 gives base + 4, while 4 and the unknown -1 share
  // the default, base + 3.
  for (const auto& c : codes) EXPECT_EQ(InstanceCopyDataCode(c.mode), c.code) << c.mode;
}

}  // namespace
