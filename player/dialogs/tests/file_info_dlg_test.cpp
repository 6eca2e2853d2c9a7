// The file information dialog shows the media information report of a file made by ffmpeg.
#include <dialogs/file_info_dlg.h>

#include "dialog_driver.h"
#include "host_tools.h"

namespace {

using FileInfoDialog = DialogTest;

// Pressing 3133 ends the dialog with IDOK, while closing the window gives IDCANCEL. The second
// dialog gets a path with no file behind it, so it also has to open and close without a report to
// show.
TEST_F(FileInfoDialog, ShowsThePathAndTheReport) {
  ASSERT_TRUE(MakeMp3("report.mp3", "-metadata title=Report"));
  const std::wstring path = WorkPath(L"report.mp3");
  CFileInfoDlg dialog;
  dialog.SetFilePath(path.c_str());
  // Asked for before any window exists: the report is ready once the path is set.
  EXPECT_NE(-1, dialog.GetReport().Find(L"MPEG Audio"));
  const INT_PTR result = RunModal(dialog, [&](CDialog& d) {
    EXPECT_STREQ(path.c_str(), ItemText(d.m_hWnd, 3058));
    EXPECT_TRUE(GetWindowLongW(GetDlgItem(d.m_hWnd, 3058), GWL_STYLE) & ES_READONLY);
    EXPECT_FALSE(GetWindowLongW(GetDlgItem(d.m_hWnd, 3102), GWL_STYLE) & ES_READONLY);
    CString report = ItemText(d.m_hWnd, 3102);
    // The word comes from the title tag. Find respects case, so the file name report.mp3 does not
    // satisfy it.
    EXPECT_NE(-1, report.Find(L"Report"));
    Press(d.m_hWnd, 3133);
  });
  EXPECT_EQ(IDOK, result);

  CFileInfoDlg closed;
  closed.SetFilePath(WorkPath(L"nothing at all.avi").c_str());
  EXPECT_EQ(IDCANCEL, RunModal(closed, [&](CDialog& d) { SendMessageW(d.m_hWnd, WM_CLOSE, 0, 0); }));
}

}  // namespace
