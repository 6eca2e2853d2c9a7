// The address dialog over address lists written by the test, the file box's item filter and the media
// files a folder choice collects.
#include <dialogs/open_dlg.h>
#include <dialogs/open_file_dlg.h>

#include <commctrl.h>

#include <fstream>

#include "dialog_driver.h"
#include "host_tools.h"

namespace {

// Binary mode keeps the bytes as given, and truncation replaces what an earlier test wrote under
// the same name.
void WriteText(const std::wstring& path, const std::string& text) {
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  out << text;
}

// Gives each test a folder with two address lists, one of two entries and one of a single entry,
// beside a text file that the dialog must leave out.
class OpenDialog : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // The folder outlasts a single test, so CreateDirectoryW may find it already there; the files
    // are written afresh each time.
    folder_ = WorkPath(L"urls");
    CreateDirectoryW(folder_.c_str(), nullptr);
    // This list starts with a UTF-8 byte order mark and the next one has none, so both forms are
    // read.
    WriteText(folder_ + L"\\a radio.asx",
              "\xEF\xBB\xBF<asx version=\"3.0\"><entry><title>방송 하나</title><ref href=\"http://radio.example/one\"/></entry>"
              "<entry><title>Two</title><ref href=\"mms://radio.example/Two\"/></entry></asx>");
    WriteText(folder_ + L"\\b tv.asx",
              "<asx version=\"3.0\"><entry><title>TV</title><ref href=\"http://tv.example/live\"/></entry></asx>");
    WriteText(folder_ + L"\\notes.txt", "not a list");
  }

  HWND List(CDialog& d) { return GetDlgItem(d.m_hWnd, COpenDlg::kAddressListId); }

  // The list view reports the state change to its parent as it does for a user's click, which lets
  // the dialog react. The row goes in wParam.
  void SelectRow(CDialog& d, int row) {
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(List(d), LVM_SETITEMSTATE, WPARAM(row), LPARAM(&state));
  }

  // Column 0 holds the title and column 1 the address. The buffer takes 511 characters and the
  // terminator.
  CString Cell(CDialog& d, int row, int column) {
    wchar_t text[512] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 512;
    SendMessageW(List(d), LVM_GETITEMTEXTW, WPARAM(row), LPARAM(&item));
    return CString(text);
  }

  std::wstring folder_;
};

TEST_F(OpenDialog, ListsTheAddressFilesAndTakesAChosenEntry) {
  COpenDlg dialog;
  dialog.SetAddressFolder(folder_.c_str());
  const INT_PTR result = RunModal(dialog, [&](CDialog& d) {
    // Two of the three files are counted, since notes.txt is no address list.
    EXPECT_EQ(2, SendDlgItemMessageW(d.m_hWnd, 1000, CB_GETCOUNT, 0, 0));
    EXPECT_STREQ(L"a radio.asx", ItemText(d.m_hWnd, 1000));
    ASSERT_EQ(2, SendMessageW(List(d), LVM_GETITEMCOUNT, 0, 0));
    EXPECT_STREQ(L"방송 하나", Cell(d, 0, 0));
    EXPECT_STREQ(L"http://radio.example/one", Cell(d, 0, 1));
    // Selecting the row puts its address into the edit, and OK then returns the entry's title as
    // label and its address as the one file.
    SelectRow(d, 1);
    EXPECT_STREQ(L"mms://radio.example/Two", ItemText(d.m_hWnd, 1002));
    Press(d.m_hWnd, IDOK);
  });
  EXPECT_EQ(IDOK, result);
  EXPECT_STREQ(L"Two", dialog.GetResult().m_label);
  ASSERT_EQ(1, dialog.GetResult().m_fns.GetCount());
  EXPECT_STREQ(L"mms://radio.example/Two", dialog.GetResult().m_fns.GetHead());
}

// An address that equals a list entry takes that entry's title. With the scheme in upper case it
// is still opened as typed, but without a label, and empty text gives no file.
TEST_F(OpenDialog, TypedAddressesMatchOnlyExactly) {
  struct Case {
    const wchar_t* typed;
    const wchar_t* label;
    int files;
  };
  for (const Case& c : {Case{L"http://radio.example/one", L"방송 하나", 1}, Case{L"HTTP://radio.example/one", L"", 1},
                        Case{L"", L"", 0}}) {
    // Names the typed text in failure messages, since all cases share the same checks.
    SCOPED_TRACE(WideToUtf8(c.typed));
    COpenDlg dialog;
    dialog.SetAddressFolder(folder_.c_str());
    RunModal(dialog, [&](CDialog& d) {
      Type(d.m_hWnd, 1002, c.typed);
      Press(d.m_hWnd, IDOK);
    });
    EXPECT_STREQ(c.label, dialog.GetResult().m_label);
    // Must stop the test on a wrong count, because GetHead needs a list that is not empty.
    ASSERT_EQ(c.files, dialog.GetResult().m_fns.GetCount());
    if (c.files) {
      EXPECT_STREQ(c.typed, dialog.GetResult().m_fns.GetHead());
    }
  }
}

TEST_F(OpenDialog, ChangingTheAddressFileClearsTheEditAndDoubleClickOpens) {
  COpenDlg dialog;
  dialog.SetAddressFolder(folder_.c_str());
  const INT_PTR result = RunModal(dialog, [&](CDialog& d) {
    Type(d.m_hWnd, 1002, L"typed");
    SendDlgItemMessageW(d.m_hWnd, 1000, CB_SETCURSEL, 1, 0);
    // CB_SETCURSEL sends no notification of its own, so the change is reported by hand as a user's
    // choice would be.
    SendMessageW(d.m_hWnd, WM_COMMAND, MAKEWPARAM(1000, CBN_SELCHANGE), LPARAM(GetDlgItem(d.m_hWnd, 1000)));
    EXPECT_STREQ(L"", ItemText(d.m_hWnd, 1002));
    ASSERT_EQ(1, SendMessageW(List(d), LVM_GETITEMCOUNT, 0, 0));
    // A made-up double click on row 0. It must close the dialog with IDOK and that row's entry,
    // without a press on OK.
    NMITEMACTIVATE click{};
    click.hdr.hwndFrom = List(d);
    click.hdr.idFrom = COpenDlg::kAddressListId;
    click.hdr.code = NM_DBLCLK;
    click.iItem = 0;
    SendMessageW(d.m_hWnd, WM_NOTIFY, COpenDlg::kAddressListId, LPARAM(&click));
  });
  EXPECT_EQ(IDOK, result);
  EXPECT_STREQ(L"TV", dialog.GetResult().m_label);
}

TEST_F(OpenDialog, WithoutAddressFilesOnlyTypingWorks) {
  COpenDlg dialog;
  // This folder is not created, so both lists must stay empty while a typed path, here a plain
  // file, is still returned.
  dialog.SetAddressFolder(WorkPath(L"no urls here").c_str());
  RunModal(dialog, [&](CDialog& d) {
    EXPECT_EQ(0, SendDlgItemMessageW(d.m_hWnd, 1000, CB_GETCOUNT, 0, 0));
    EXPECT_EQ(0, SendMessageW(List(d), LVM_GETITEMCOUNT, 0, 0));
    Type(d.m_hWnd, 1002, L"C:\\movie.avi");
    Press(d.m_hWnd, IDOK);
  });
  EXPECT_STREQ(L"C:\\movie.avi", dialog.GetResult().m_fns.GetHead());
}

// The extension must match as a whole: ".av" is refused although ".avi;" begins with it. Items
// without an extension are shown, which keeps folders visible, and the dot in "v.d" belongs to a
// folder name. "*.*" lets everything through.
TEST(OpenFileFilter, ExtensionsComparedInLowerCase) {
  struct Case {
    const wchar_t* path;
    const wchar_t* list;
    bool shown;
  };
  for (const Case& c : {Case{L"C:\\v\\MOVIE.AVI", L".avi;", true}, Case{L"C:\\v\\movie.mkv", L".avi;", false},
                        Case{L"C:\\v\\movie.av", L".avi;", false}, Case{L"C:\\v\\folder", L".avi;", true},
                        Case{L"C:\\v.d\\noext", L".avi;", true}, Case{L"C:\\v\\a.txt", L"*.*", true}})
    EXPECT_EQ(c.shown, COpenFileDlg::ShowsItem(c.path, c.list)) << WideToUtf8(c.path);
}

TEST(OpenFolder, CollectsTheMediaFilesOfAFolder) {
  const std::wstring folder = WorkPath(L"media folder");
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW((folder + L"\\inner").c_str(), nullptr);
  // The files hold one letter each, so they can be chosen by name alone. An upper-case extension
  // and a subfolder must both be accepted.
  WriteText(folder + L"\\a.AVI", "x");
  WriteText(folder + L"\\inner\\b.mp3", "x");
  WriteText(folder + L"\\c.txt", "x");
  COpenFolderDlg dialog;
  dialog.CollectFrom(folder.c_str());
  EXPECT_EQ(4, dialog.m_discKind);
  ASSERT_EQ(2, dialog.m_files.GetCount());
  CString all;
  // Joining the paths makes the check independent of their order, and the bar shows that each name
  // ends its path.
  for (POSITION pos = dialog.m_files.GetHeadPosition(); pos;) all += dialog.m_files.GetNext(pos) + L"|";
  EXPECT_NE(-1, all.Find(L"a.AVI|"));
  EXPECT_NE(-1, all.Find(L"inner\\b.mp3|"));
}

}  // namespace
