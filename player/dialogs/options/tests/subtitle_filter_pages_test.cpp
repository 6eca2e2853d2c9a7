// The subtitle and filter pages.
#include "options_test_support.h"

#include <dialogs/options/filter_page.h>
#include <dialogs/options/style_controls.h>
#include <dialogs/options/subtitle_page.h>
#include <graph/outside_decoders.h>

#include <cstdio>

namespace {
// Control ids are unique only within one page: 11160 is the folder list here but the filter list
// on the filter page, and 1034 removes a folder on one and deletes a filter on the other.
enum { kCharset = 1045, kOutline = 1075, kShadow = 11066, kScaleX = 1071, kHPos = 1074, kFolders = 11160 };
enum { kTextAlpha = 11020, kOutlineAlpha = 11021, kAdd = 1046, kRemove = 1034, kFont = 11113 };
enum { kFilterList = 11160, kDelete = 1034, kUp = 1048, kDown = 1049, kByMerit = 11042, kMerit = 11060, kSource = 3022 };

// Makes an entry for a library file whose path is not meant to exist, which is why the rows below
// carry the mark for a filter that was not found. The caller puts the raw pointer into the
// settings list and does not delete it.
FilterOverride* FileRecord(LPCWSTR name, bool disabled) {
  auto* record = new FilterOverride;
  record->type = FilterOverride::LibraryFile;
  record->name = name;
  record->path = L"C:\\nowhere\\filters.ax";
  record->fDisabled = disabled;
  return record;
}

// A timer callback takes no user data, so the owner window reaches PickFirstFilter through this
// global.
HWND g_chooser_owner = nullptr;

void CALLBACK PickFirstFilter(HWND, UINT, UINT_PTR timer, DWORD) {
  ::KillTimer(nullptr, timer);
  // The chooser is a modal popup owned by the options window, so it is the owner's last active
  // popup once it is up.
  HWND chooser = ::GetLastActivePopup(g_chooser_owner);
  HWND list = ::GetDlgItem(chooser, 11160);
  // An expectation rather than an assertion, so that an empty list still leads to IDOK and the
  // chooser is told to close.
  EXPECT_GT(ListView_GetItemCount(list), 0);
  ListView_SetItemState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
  ::SendMessageW(chooser, WM_COMMAND, IDOK, 0);
}

CString ListText(CWnd* page, int id, int row) {
  CString text;
  static_cast<CListBox*>(page->GetDlgItem(id))->GetText(row, text);
  return text;
}
}  // namespace

// Follows style values to the page and back, including ones the page cannot show. Opacity is the
// inverse of the stored alpha: alpha 0 puts the slider at 255, and moving it to 0 stores 255.
TEST_F(OptionsTest, SubtitlePageStyle) {
  STSStyle& style = S().subDefStyle;
  style.charSet = 3;  // in none of the rows
  style.angleZ = -90;
  style.outlineWidth = 2;
  style.alphas[0] = 0;
  style.alphas[2] = 255;
  style.fontName = L"굴림";
  RunOptions(kOptionPageSubtitle, [&](COptionBaseTreeDlg& w) {
    CWnd* page = w.Page(kOptionPageSubtitle);
    // A character set without a row leaves the list unselected, and OK must then keep the stored 3
    // instead of writing a row's value.
    EXPECT_EQ(SelectedRow(page, kCharset), -1);
    EXPECT_EQ(SliderPosition(page, kTextAlpha), 255);
    EXPECT_EQ(SliderPosition(page, kOutlineAlpha), 0);
    EXPECT_EQ(Text(page, kOutline), L"2");
    EXPECT_EQ(Text(page, kFont), L"굴림");
    MoveSlider(page, kTextAlpha, 0);
    Type(page, kShadow, L"-4");     // below the spin range: the stored depth stays
    Type(page, kScaleX, L"150");
    Type(page, kHPos, L"500");      // outside -10..110
    PressOk(&w);
  });
  EXPECT_EQ(style.charSet, 3);
  // The angle comes back as the equal positive one: -90 + 360 = 270.
  EXPECT_EQ(style.angleZ, 270);
  EXPECT_EQ(style.alphas[0], 255);
  EXPECT_EQ(style.alphas[2], 255);
  EXPECT_EQ(style.scaleX, 150);
  EXPECT_EQ(style.borderStyle, 0);
  // The rejected 500 leaves 50 in place; it is not clamped to 110.
  EXPECT_EQ(S().subHPos, 50);
  EXPECT_EQ(host_.subtitle_applies, 1);
  RunOptions(kOptionPageSubtitle, [&](COptionBaseTreeDlg& w) {
    CWnd* page = w.Page(kOptionPageSubtitle);
    SelectRow(page, kCharset, 4);
    PressOk(&w);
  });
  EXPECT_EQ(S().subDefStyle.charSet, 129);
  EXPECT_EQ(FontButtonText(L"0123456789abcdef"), L"0123456789abcdef");
  // Sixteen characters still fit on the button. With seventeen, the first fourteen are kept and
  // three dots follow.
  EXPECT_EQ(FontButtonText(L"0123456789abcdefg"), L"0123456789abcd...");
}

TEST_F(OptionsTest, SubtitlePageFolders) {
  S().SubtitlesPathes.Add(L"C:\\a");
  S().SubtitlesPathes.Add(L"C:\\b");
  RunOptions(kOptionPageSubtitle, [&](COptionBaseTreeDlg& w) {
    auto* page = static_cast<COptionSubtitleDlg*>(w.Page(kOptionPageSubtitle));
    int asked = 0;
    // The chooser is replaced so that no folder dialog opens: the first call returns a folder, and
    // later calls return an empty string, which stands for cancel.
    page->SetFolderChooser([&](CWnd*) { return ++asked == 1 ? CString(L"C:\\c") : CString(); });
    Click(page, kAdd);
    Click(page, kAdd);  // cancelled: nothing added
    EXPECT_EQ(page->SendDlgItemMessage(kFolders, LB_GETCOUNT), 3);
    SelectRow(page, kFolders, 2);
    Click(page, kRemove);
    // Removing the last row moves the selection to the new last row, so the user can go on
    // removing.
    EXPECT_EQ(page->SendDlgItemMessage(kFolders, LB_GETCURSEL), 1);
    SelectRow(page, kFolders, 0);
    Click(page, kRemove);
    // Row 0 held the first folder; with it gone, the second one moves up.
    EXPECT_EQ(ListText(page, kFolders, 0), L"C:\\b");
    Click(page, kAdd);
    PressOk(&w);
  });
  ASSERT_EQ(S().SubtitlesPathes.GetSize(), 1);
  EXPECT_EQ(S().SubtitlesPathes[0], L"C:\\b");
}

// Moves rows about and checks that name, load type, merit and check mark travel with their record.
// The order goes from A B C to C A B and ends as C B A.
TEST_F(OptionsTest, FilterPageOrderChecksAndMerit) {
  S().filters.AddTail(FileRecord(L"A", false));
  S().filters.AddTail(FileRecord(L"B", true));
  S().filters.AddTail(FileRecord(L"C", false));
  S().filters.GetTail()->fTemporary = true;
  S().UseWMSourceFilter = 1;
  RunOptions(kOptionPageFilter, [&](COptionBaseTreeDlg& w) {
    CWnd* page = w.Page(kOptionPageFilter);
    EXPECT_EQ(ListText(page, kFilterList, 0), L"A <검색 안됨!>");
    EXPECT_EQ(ListText(page, kFilterList, 2), L"C <임시> <검색 안됨!>");
    EXPECT_EQ(SelectedRow(page, kSource), 1);
    // No row is selected yet, so there is no record that a merit could belong to.
    EXPECT_FALSE(page->GetDlgItem(kMerit)->IsWindowEnabled());
    SelectRow(page, kFilterList, 2);
    Click(page, kUp);
    Click(page, kUp);  // C B... -> C A B
    Click(page, kUp);  // at the top: nothing
    Check(page, kByMerit, true);
    EXPECT_TRUE(page->GetDlgItem(kMerit)->IsWindowEnabled());
    // The text is read as hexadecimal. It belongs to the selected record C and must survive the
    // selection moving to another row below.
    Type(page, kMerit, L"00600001");
    SelectRow(page, kFilterList, 1);
    Click(page, kDown);  // C B A
    SelectRow(page, kSource, 0);
    PressOk(&w);
  });
  ASSERT_EQ(S().filters.GetCount(), 3);
  POSITION pos = S().filters.GetHeadPosition();
  const FilterOverride* c = S().filters.GetNext(pos);
  const FilterOverride* b = S().filters.GetNext(pos);
  const FilterOverride* a = S().filters.GetNext(pos);
  EXPECT_EQ(c->name, L"C");
  EXPECT_EQ(c->iLoadType, FilterOverride::ByMerit);
  EXPECT_EQ(c->dwMerit, 0x00600001u);
  // The check mark is the opposite of fDisabled: a checked row is an enabled filter.
  EXPECT_FALSE(c->fDisabled);
  EXPECT_EQ(b->name, L"B");
  EXPECT_TRUE(b->fDisabled);  // the row kept its cleared check mark through the move
  EXPECT_EQ(a->name, L"A");
  EXPECT_EQ(S().UseWMSourceFilter, 0);
}

TEST_F(OptionsTest, FilterPageDeletesAndTakesLibrariesOnlyByFullPath) {
  S().filters.AddTail(FileRecord(L"A", false));
  std::vector<CString> notices;
  // The notice handler is a lambda without captures, which can still reach a static variable. The
  // static pointer leads it to this test's local vector.
  static std::vector<CString>* seen = nullptr;
  seen = &notices;
  SetUserNoticeHandler([](const wchar_t* text) { seen->push_back(text); });
  // A file that is no library of this architecture.
  wchar_t folder[MAX_PATH] = {}, bogus[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, folder);
  ::GetTempFileNameW(folder, L"flt", 0, bogus);
  FILE* file = _wfopen(bogus, L"wb");
  ASSERT_TRUE(file);
  // The file starts like an executable but has no valid image behind it, so loading it must fail
  // and give exactly one notice, with no row added.
  fputs("MZ but nothing more", file);
  fclose(file);
  RunOptions(kOptionPageFilter, [&](COptionBaseTreeDlg& w) {
    auto* page = static_cast<COptionFilterDlg*>(w.Page(kOptionPageFilter));
    page->AddFilterLibrary(L"filters.ax");  // a bare name is never looked up on the search path
    EXPECT_TRUE(notices.empty());
    page->AddFilterLibrary(bogus);
    EXPECT_EQ(notices, std::vector<CString>{L"LoadLibrary Fail"});
    EXPECT_EQ(page->SendDlgItemMessage(kFilterList, LB_GETCOUNT), 1);
    SelectRow(page, kFilterList, 0);
    Click(page, kDelete);
    // Deleting the sole row leaves nothing selected, so the merit box is disabled and the load
    // type returns to button 11040.
    EXPECT_EQ(page->SendDlgItemMessage(kFilterList, LB_GETCURSEL), LB_ERR);
    EXPECT_FALSE(page->GetDlgItem(kMerit)->IsWindowEnabled());
    EXPECT_TRUE(IsChecked(page, 11040));
    PressOk(&w);
  });
  // The handler is taken off before the vector it writes to goes out of scope.
  SetUserNoticeHandler(nullptr);
  ::DeleteFileW(bogus);
  EXPECT_EQ(S().filters.GetCount(), 0);
}

TEST_F(OptionsTest, FilterChooserTakesARegisteredFilterByMerit) {
  RunOptions(kOptionPageFilter, [&](COptionBaseTreeDlg& w) {
    CWnd* page = w.Page(kOptionPageFilter);
    // The chooser runs modally inside the page: pick its first row once it is up.
    g_chooser_owner = w.m_hWnd;
    ::SetTimer(nullptr, 0, 50, &PickFirstFilter);
    // This click returns only after the chooser has closed, so the timer that operates the chooser
    // has to be started first.
    Click(page, 1033);
    EXPECT_EQ(page->SendDlgItemMessage(kFilterList, LB_GETCOUNT), 1);
    EXPECT_TRUE(page->GetDlgItem(kMerit)->IsWindowEnabled());  // by merit, selected
    PressOk(&w);
  });
  ASSERT_EQ(S().filters.GetCount(), 1);
  const FilterOverride* record = S().filters.GetHead();
  EXPECT_EQ(record->type, FilterOverride::Registered);
  EXPECT_EQ(record->iLoadType, FilterOverride::ByMerit);
  // Both names come from the chosen filter. Which filter is first depends on the machine, so they
  // are only checked for not being empty.
  EXPECT_FALSE(record->dispname.IsEmpty());
  EXPECT_FALSE(record->name.IsEmpty());
  EXPECT_FALSE(record->fDisabled);
}
