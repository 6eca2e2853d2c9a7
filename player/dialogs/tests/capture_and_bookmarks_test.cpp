// The frame capture settings dialog and the bookmark dialogs over a settings record of the test's own,
// whose bookmarks live under a scratch registry key.
#include <dialogs/bookmark_dlg.h>
#include <dialogs/image_capture_dlg.h>

#include <app/settings/player_settings.h>

#include <string>
#include <vector>

#include "dialog_driver.h"

namespace {

// Makes a settings record of its own the current one for the length of each test. The dialogs find
// it through CurrentAppSettings, so a test sets its fields before opening a dialog and reads them
// after.
class SettingsDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // The process id keeps test programs that run at the same time out of each other's bookmarks.
    base_.Format(L"Software\\OrvalonTest\\dialogs_%lu", GetCurrentProcessId());
    settings_.RegistryBasePath = base_;
    previous_ = CurrentAppSettings();
    SetCurrentAppSettings(&settings_);
  }
  void TearDown() override {
    // settings_ dies with the fixture, so the pointer has to go back first or it would be left
    // dangling.
    SetCurrentAppSettings(previous_);
    RegDeleteTreeW(HKEY_CURRENT_USER, base_);
    DialogTest::TearDown();
  }

  COrvalonPlayerAppSettings settings_;
  COrvalonPlayerAppSettings* previous_ = nullptr;
  CString base_;
};

// A main window that records the commands the dialog sends it.
class RecordingWindow : public CWnd {
 public:
  RecordingWindow() { CreateEx(0, L"STATIC", L"main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr); }
  ~RecordingWindow() override { DestroyWindow(); }
  // The low word of wParam is the command id. Returning TRUE ends MFC's routing, so no handler is
  // looked for.
  BOOL OnCommand(WPARAM wParam, LPARAM) override {
    commands.push_back(LOWORD(wParam));
    return TRUE;
  }
  std::vector<UINT> commands;
};

// Answers the folder question from a field instead of opening a picker; an empty answer stands for
// a cancelled choice.
class ChoosingCaptureDlg : public CImageCaptureDlg {
 public:
  using CImageCaptureDlg::CImageCaptureDlg;
  CString answer;

 protected:
  CString ChooseFolder() override { return answer; }
};

using FrameCapture = SettingsDialogTest;

TEST_F(FrameCapture, FormatAndFolderFollowTheSettings) {
  struct Case {
    const wchar_t* extension;
    int entry;
    const wchar_t* written;
  };
  for (const Case& c : {Case{L".jpg", 1, L".jpg"}, Case{L".bmp", 0, L".bmp"}, Case{L".png", 0, L".bmp"}}) {
    SCOPED_TRACE(c.extension);
    settings_.SetDefaultCaptureType = c.extension;
    settings_.CapturePath = L"C:\\captures";
    RecordingWindow main;
    int captures = 0;
    CImageCaptureDlg dialog(&main, [&] { ++captures; });
    RunModal(dialog, [&](CDialog& d) {
      EXPECT_STREQ(L"C:\\captures", ItemText(d.m_hWnd, 1083));
      EXPECT_EQ(c.entry, SendDlgItemMessageW(d.m_hWnd, 1086, CB_GETCURSEL, 0, 0));
      EXPECT_STREQ(c.entry ? L"JPEG" : L"BITMAP", ItemText(d.m_hWnd, 1086));
      Press(d.m_hWnd, 1087);
      Press(d.m_hWnd, 1087);
      Press(d.m_hWnd, 1085);
      Press(d.m_hWnd, IDOK);
    });
    EXPECT_EQ(2, captures) << "the dialog stays open for more captures";
    EXPECT_STREQ(c.written, settings_.SetDefaultCaptureType);
    // Exactly one command is expected from the whole run, although 1087 was pressed twice: the
    // captures go through the callback and not through the main window.
    EXPECT_EQ(std::vector<UINT>{36111}, main.commands);
  }
}

TEST_F(FrameCapture, ChosenFolderIsTakenAndCancelKeepsTheOld) {
  settings_.CapturePath = L"C:\\old";
  RecordingWindow main;
  // With a null callback, the press of 1087 below also checks that the dialog copes with having
  // nothing to call.
  ChoosingCaptureDlg dialog(&main, nullptr);
  RunModal(dialog, [&](CDialog& d) {
    // The lambda uses the outer dialog, not d, because only the derived type has the answer field.
    // It is changed between presses, so one run covers both a cancelled and a made choice.
    dialog.answer = L"";
    Press(d.m_hWnd, 1084);
    EXPECT_STREQ(L"C:\\old", ItemText(d.m_hWnd, 1083));
    dialog.answer = L"D:\\새 폴더";
    Press(d.m_hWnd, 1084);
    EXPECT_STREQ(L"D:\\새 폴더", ItemText(d.m_hWnd, 1083));
    SendDlgItemMessageW(d.m_hWnd, 1086, CB_SETCURSEL, 1, 0);
    Press(d.m_hWnd, 1087);
    Press(d.m_hWnd, IDOK);
  });
  EXPECT_STREQ(L"D:\\새 폴더", settings_.CapturePath);
  EXPECT_STREQ(L".jpg", settings_.SetDefaultCaptureType);
}

// Stands in for the main window. Opened entries are only noted down, while adding files writes a
// fixed bookmark straight into the settings, so the settings pointer must be set before a test
// presses the add command.
class RecordingHost : public IBookmarkHost {
 public:
  void OpenFavourite(const CString& entry) override { opened.push_back(entry.GetString()); }
  void AddFilesToFavourites() override { settings->AddBookmark(kBookmarkFiles, L"Added;0;C:\\added.avi"); }
  void AddFolderToFavourites() override {}
  COrvalonPlayerAppSettings* settings = nullptr;
  std::vector<std::wstring> opened;
};

// Replaces the two places where the dialog would wait for a user, the name prompt and the popup
// menu, with preset answers.
class RenamingBookmarkDlg : public CBookMarkDlg {
 public:
  using CBookMarkDlg::CBookMarkDlg;
  CString answer;
  bool menuEnabled = false;

 protected:
  CString AskName(const CString&) override { return answer; }
  // An enabled menu answers 1, as if its item had been picked; a disabled one answers 0, the
  // result of a menu closed without a choice.
  int TrackPlayMenu(bool enabled, CPoint) override {
    menuEnabled = enabled;
    return enabled ? 1 : 0;
  }
};

// Entries are strings of the form name;start;path. Store and Stored go through the settings while
// Rows reads the list control, so a test can compare what is kept with what is shown.
class Bookmarks : public SettingsDialogTest {
 protected:
  void Store(std::initializer_list<const wchar_t*> entries) {
    CStringList list;
    for (const wchar_t* e : entries) list.AddTail(e);
    settings_.SetBookmarks(kBookmarkFiles, list);
  }
  std::vector<std::wstring> Stored() {
    CStringList list;
    settings_.GetBookmarks(kBookmarkFiles, list);
    std::vector<std::wstring> out;
    for (POSITION pos = list.GetHeadPosition(); pos;) out.emplace_back(list.GetNext(pos).GetString());
    return out;
  }
  static HWND List(CDialog& d) { return GetDlgItem(d.m_hWnd, 11180); }
  static std::vector<std::wstring> Rows(CDialog& d) {
    std::vector<std::wstring> rows;
    const int n = int(SendMessageW(List(d), LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      wchar_t text[256] = {};
      LVITEMW item{};
      item.pszText = text;
      item.cchTextMax = 256;
      SendMessageW(List(d), LVM_GETITEMTEXTW, WPARAM(i), LPARAM(&item));
      rows.emplace_back(text);
    }
    return rows;
  }
  static void Select(CDialog& d, int row) {
    LVITEMW state{};
    // Only the bits in stateMask change, so the row's other states stay as they were.
    state.stateMask = LVIS_SELECTED;
    state.state = LVIS_SELECTED;
    SendMessageW(List(d), LVM_SETITEMSTATE, WPARAM(row), LPARAM(&state));
  }
  // Starting at -1 includes row 0 in the search; the result is -1 when no row is selected.
  static int Selected(CDialog& d) { return int(SendMessageW(List(d), LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)); }

  // The modeless dialog as the main window keeps it.
  void WithDialog(RenamingBookmarkDlg& dialog, const std::function<void(CDialog&)>& drive) {
    // A failed ASSERT returns from this helper only: the drive is skipped, but the calling test
    // goes on.
    ASSERT_TRUE(dialog.Create(154, nullptr));
    drive(dialog);
    dialog.DestroyWindow();
  }
  RecordingHost host_;
};

// The semicolon separates the fields of an entry, so it must not survive in a name: typing
// "New;Name" for "Movie;120;C:\a.avi" stores "NewName;120;C:\a.avi", with start and path
// untouched.
TEST_F(Bookmarks, RowsShowNamesAndRenameKeepsStartAndPath) {
  Store({L"Movie;120;C:\\a.avi", L"Song;0;C:\\b.mp3"});
  RenamingBookmarkDlg dialog(nullptr, &host_);
  WithDialog(dialog, [&](CDialog& d) {
    EXPECT_EQ((std::vector<std::wstring>{L"Movie", L"Song"}), Rows(d));
    Select(d, 0);
    dialog.answer = L"New;Name";
    Press(d.m_hWnd, 11123);
    EXPECT_EQ((std::vector<std::wstring>{L"NewName;120;C:\\a.avi", L"Song;0;C:\\b.mp3"}), Stored());
    EXPECT_EQ((std::vector<std::wstring>{L"NewName", L"Song"}), Rows(d));
    Select(d, 1);
    dialog.answer = L"";  // a name emptied or cancelled changes nothing
    Press(d.m_hWnd, 11123);
    EXPECT_EQ((std::vector<std::wstring>{L"NewName", L"Song"}), Rows(d));
  });
}

// With five rows, deleting row 4 leaves no row 4, so the selection moves up to 3, the new last
// one. Deleting row 1 moves "c" into its place, and row 1 is selected again. The case with -1
// selects nothing, and the delete command must then change nothing.
TEST_F(Bookmarks, DeleteSelectsTheRowThatTakesItsPlace) {
  struct Case {
    int row;
    int selectedAfter;
    std::vector<std::wstring> rows;
  };
  for (const Case& c : {Case{4, 3, {L"a", L"b", L"c", L"d"}}, Case{1, 1, {L"a", L"c", L"d", L"e"}},
                        Case{-1, -1, {L"a", L"b", L"c", L"d", L"e"}}}) {
    SCOPED_TRACE(c.row);
    Store({L"a;0;A", L"b;0;B", L"c;0;C", L"d;0;D", L"e;0;E"});
    RenamingBookmarkDlg dialog(nullptr, &host_);
    WithDialog(dialog, [&](CDialog& d) {
      if (c.row >= 0) Select(d, c.row);
      Press(d.m_hWnd, 11113);
      EXPECT_EQ(c.rows, Rows(d));
      EXPECT_EQ(c.selectedAfter, Selected(d));
      // Checked while the dialog is still open: a deletion has to reach the settings at once, not
      // when the dialog closes.
      EXPECT_EQ(c.rows.size(), Stored().size());
    });
  }
}

TEST_F(Bookmarks, DeleteAllAddAndPlay) {
  Store({L"Movie;30;C:\\a.avi"});
  host_.settings = &settings_;
  RenamingBookmarkDlg dialog(nullptr, &host_);
  WithDialog(dialog, [&](CDialog& d) {
    // The double click is a notification built by hand, with the sender, id and code a list
    // control would fill in; iItem names the row.
    NMITEMACTIVATE click{};
    click.hdr.hwndFrom = List(d);
    click.hdr.idFrom = 11180;
    click.hdr.code = NM_DBLCLK;
    click.iItem = 0;
    SendMessageW(d.m_hWnd, WM_NOTIFY, 11180, LPARAM(&click));
    EXPECT_EQ(std::vector<std::wstring>{L"Movie;30;C:\\a.avi"}, host_.opened);

    // Beside the rows the menu's only item is disabled.
    RECT row{};
    // LVM_GETITEMRECT reads from the left field which part of the row is wanted, so it is set
    // before the call.
    row.left = LVIR_BOUNDS;
    SendMessageW(List(d), LVM_GETITEMRECT, 0, LPARAM(&row));
    // With a single row in the list, a point 170 pixels down lies below it.
    POINT on{row.left + 5, (row.top + row.bottom) / 2}, beside{5, 170};
    ClientToScreen(List(d), &beside);
    // WM_CONTEXTMENU carries screen coordinates, hence the conversion from the list's client area.
    SendMessageW(d.m_hWnd, WM_CONTEXTMENU, WPARAM(d.m_hWnd), MAKELPARAM(beside.x, beside.y));
    EXPECT_FALSE(dialog.menuEnabled);
    ClientToScreen(List(d), &on);
    SendMessageW(d.m_hWnd, WM_CONTEXTMENU, WPARAM(d.m_hWnd), MAKELPARAM(on.x, on.y));
    EXPECT_TRUE(dialog.menuEnabled);
    // One entry from the double click and one from the enabled menu; the disabled menu added none.
    EXPECT_EQ(2u, host_.opened.size());

    // This command ends in the host's AddFilesToFavourites, which only writes to the settings, so
    // the new row shows that the dialog reads them again afterwards.
    Press(d.m_hWnd, 32960);
    EXPECT_EQ((std::vector<std::wstring>{L"Movie", L"Added"}), Rows(d));
    Press(d.m_hWnd, 11122);
    EXPECT_TRUE(Rows(d).empty());
    EXPECT_TRUE(Stored().empty());
    // Shown first, so that the check after 11124 can only pass if the press hides the window.
    d.ShowWindow(SW_SHOW);
    Press(d.m_hWnd, 11124);
    EXPECT_FALSE(IsWindowVisible(d.m_hWnd));
  });
}

// The name goes in through m_name before the run and comes back through it after OK. The Korean
// text checks that it stays wide all the way.
TEST_F(Bookmarks, NameEditorReturnsTheTypedName) {
  CBookmarkItemDlg editor;
  editor.m_name = L"Old";
  const INT_PTR result = RunModal(editor, [&](CDialog& d) {
    EXPECT_STREQ(L"Old", ItemText(d.m_hWnd, 11060));
    SetDlgItemTextW(d.m_hWnd, 11060, L"새 이름");
    Press(d.m_hWnd, IDOK);
  });
  EXPECT_EQ(IDOK, result);
  EXPECT_STREQ(L"새 이름", editor.m_name);
}

}  // namespace
