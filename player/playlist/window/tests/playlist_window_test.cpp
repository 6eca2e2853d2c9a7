// The playlist window's list operations on a real window: adding, deleting, moving, sorting, shuffle and
// navigation, each with the current row after it; the remembered last list; dropped folders.
#include "playlist_window_fixture.h"

#include <app/core/orvalon_config.h>
#include <shlobj.h>

#include "test_zip_writer.h"

#include <algorithm>
#include <set>

namespace {

// The paths as the window takes them.
struct Paths {
  // Takes literals directly, so a test can write its paths in the call. The conversion below hands
  // out a reference to the list inside, which lives until the end of that call's statement when
  // the object is a temporary.
  Paths(std::initializer_list<const wchar_t*> paths) {
    for (const wchar_t* path : paths) list.AddTail(path);
  }
  explicit Paths(const std::vector<std::wstring>& paths) {
    for (const std::wstring& path : paths) list.AddTail(path.c_str());
  }
  operator const CStringList&() const { return list; }
  CStringList list;
};

std::vector<std::wstring> V(std::initializer_list<const wchar_t*> names) { return {names.begin(), names.end()}; }

int SelectedRow(COrvalonPlaylistDlg& window) {
  // Starting from -1 makes the search include row 0. The result is the first selected row, or -1
  // when none is selected.
  return static_cast<int>(window.List().SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

}  // namespace

TEST_F(PlaylistWindowTest, AddingPutsItemsInOrderAndTheRowsFollow) {
  struct Case {
    std::vector<std::wstring> paths;
    bool clear, append;
    std::vector<std::wstring> expected;
  };
  // The cases build on one another: each starts from the list the one before it left, so their
  // order matters. The second puts x before a, then y before x, which gives y, x, a, b, c.
  Case cases[] = {
      {V({L"C:\\a.avi", L"C:\\b.avi", L"C:\\c.avi"}), false, true, V({L"C:\\a.avi", L"C:\\b.avi", L"C:\\c.avi"})},
      // Without append each goes before the first: the call's items end up reversed in front.
      {V({L"C:\\x.avi", L"C:\\y.avi"}), false, false,
       V({L"C:\\y.avi", L"C:\\x.avi", L"C:\\a.avi", L"C:\\b.avi", L"C:\\c.avi"})},
      // A clear always appends.
      {V({L"C:\\p.avi", L"C:\\q.avi"}), true, false, V({L"C:\\p.avi", L"C:\\q.avi"})},
      {V({L"mms://host/live"}), false, true, V({L"C:\\p.avi", L"C:\\q.avi", L"mms://host/live"})},
  };
  for (Case& c : cases) {
    // Emptied in each round so that the check below proves exactly one message for the call,
    // however many paths it added.
    host_.status.clear();
    window_->AddPaths(Paths(c.paths), c.clear, c.append);
    EXPECT_EQ(Names(*window_), c.expected);
    EXPECT_TRUE(RowsFollowList(*window_));
    EXPECT_EQ(host_.status, std::vector<CString>{L"목록 추가됨"});
  }
  EXPECT_EQ(window_->GetCurIndex(), -1) << "adding makes nothing current";
  window_->SetCurIndex(1);
  EXPECT_EQ(window_->GetCurFileName(), CString(L"C:\\q.avi"));
}

TEST_F(PlaylistWindowTest, DeletingRowsStopsOnlyForTheCurrentItemAndSelectsTheNextRow) {
  struct Case {
    std::vector<int> selected;
    int current;
    std::vector<int> kept;  // the original rows left
    // The selection and current row are numbered as they stand after the deletion; -1 means that
    // no item is current any more.
    int selectedAfter, currentAfter, stops;
  };
  const Case cases[] = {
      {{2, 5}, 5, {0, 1, 3, 4, 6, 7}, 2, -1, 1},
      {{7}, 0, {0, 1, 2, 3, 4, 5, 6}, 6, 0, 0},
      {{0}, 3, {1, 2, 3, 4, 5, 6, 7}, 0, 2, 0},
  };
  // In the first case rows 2 and 5 go. Row 5 was current, so playback stops once and nothing stays
  // current, while the selection falls on new row 2, the former row 3. In the second the last row
  // goes and the selection steps back to 6. In the third the current item moves from row 3 to row
  // 2 without a stop.
  for (const Case& c : cases) {
    CStringList paths;
    std::vector<std::wstring> all;
    for (int i = 0; i < 8; ++i) {
      CString path;
      path.Format(L"C:\\row%d.avi", i);
      paths.AddTail(path);
      all.push_back(path.GetString());
    }
    window_->AddPaths(paths, true, true);
    window_->SetCurIndex(c.current);
    for (int row : c.selected) window_->List().SetSelected(row, true);
    // Reset after the list has been refilled, so that only stops caused by the deletion are
    // counted.
    host_.stops = 0;
    window_->DeleteSelectedRowsByKey();
    std::vector<std::wstring> expected;
    for (int row : c.kept) expected.push_back(all[static_cast<size_t>(row)]);
    EXPECT_EQ(Names(*window_), expected);
    EXPECT_TRUE(RowsFollowList(*window_));
    EXPECT_EQ(SelectedRow(*window_), c.selectedAfter);
    EXPECT_EQ(window_->GetCurIndex(), c.currentAfter);
    EXPECT_EQ(host_.stops, c.stops);
  }
}

TEST_F(PlaylistWindowTest, MovingARowTradesPlacesAndTheCurrentRowFollowsItsItem) {
  struct Case {
    // Each pair is the row being moved and the row it goes to, applied in the order given.
    std::vector<std::pair<int, int>> swaps;
    std::vector<std::wstring> expected;
    int currentAfter;
  };
  // Row 1 holds the current item.
  const Case cases[] = {
      // Dragged slowly down to row 4: rows 2 to 4 move up by one.
      {{{1, 2}, {2, 3}, {3, 4}}, V({L"C:\\0.avi", L"C:\\2.avi", L"C:\\3.avi", L"C:\\4.avi", L"C:\\1.avi"}), 4},
      // A jump of the pointer exchanges only the two rows.
      {{{1, 4}}, V({L"C:\\0.avi", L"C:\\4.avi", L"C:\\2.avi", L"C:\\3.avi", L"C:\\1.avi"}), 4},
      // Past the end is the last row; onto itself changes nothing.
      {{{1, 99}, {4, 4}}, V({L"C:\\0.avi", L"C:\\4.avi", L"C:\\2.avi", L"C:\\3.avi", L"C:\\1.avi"}), 4},
  };
  for (const Case& c : cases) {
    window_->AddPaths(Paths({L"C:\\0.avi", L"C:\\1.avi", L"C:\\2.avi", L"C:\\3.avi", L"C:\\4.avi"}), true, true);
    window_->SetCurIndex(1);
    // The slow drag runs 0 1 2 3 4, then 0 2 1 3 4, 0 2 3 1 4 and 0 2 3 4 1. The single jump from
    // 1 to 4 gives 0 4 2 3 1 instead, so the path of the pointer changes the result.
    for (const auto& swap : c.swaps) window_->SwapRows(swap.first, swap.second);
    EXPECT_EQ(Names(*window_), c.expected);
    EXPECT_TRUE(RowsFollowList(*window_));
    EXPECT_EQ(window_->GetCurIndex(), c.currentAfter);
  }
}

TEST_F(PlaylistWindowTest, SortKeysToggleTheirDirectionAndAdditionsTakeTheirPlace) {
  // The folders run against the file names, so sorting by name and by path give different orders
  // and cannot be mistaken for each other.
  window_->AddPaths(Paths({L"C:\\z\\b.avi", L"C:\\y\\c.avi", L"C:\\x\\a.avi"}), true, true);
  window_->SetCurIndex(0);  // b.avi
  struct Step {
    int mode;
    std::vector<std::wstring> expected;
    int current;
  };
  // The last field is the row of b.avi, the current item. By name it is in the middle in both
  // directions, so row 1 stays; by path its folder z comes last and makes it row 2.
  const Step steps[] = {
      {kSortByName, V({L"C:\\x\\a.avi", L"C:\\z\\b.avi", L"C:\\y\\c.avi"}), 1},
      {kSortByName, V({L"C:\\y\\c.avi", L"C:\\z\\b.avi", L"C:\\x\\a.avi"}), 1},
      // Another key starts ascending, and the name key starts over after it.
      {kSortByPath, V({L"C:\\x\\a.avi", L"C:\\y\\c.avi", L"C:\\z\\b.avi"}), 2},
      {kSortByName, V({L"C:\\x\\a.avi", L"C:\\z\\b.avi", L"C:\\y\\c.avi"}), 1},
  };
  for (const Step& step : steps) {
    // With true, asking for the same key again turns its direction; a different key begins
    // ascending.
    window_->ApplySort(step.mode, true);
    window_->RefreshList();
    EXPECT_EQ(Names(*window_), step.expected);
    EXPECT_TRUE(RowsFollowList(*window_));
    EXPECT_EQ(window_->GetCurIndex(), step.current);
  }
  EXPECT_EQ(window_->SortMode(), kSortByName);
  EXPECT_TRUE(window_->SortAscending(kSortByName));
  // The sort is applied again, without turning, to what is added.
  window_->AddPath(L"C:\\w\\ab.avi", false, true);
  // "ab" falls between "a" and "b", so the new item takes row 1 and the current b.avi moves on to
  // row 2.
  EXPECT_EQ(Names(*window_), V({L"C:\\x\\a.avi", L"C:\\w\\ab.avi", L"C:\\z\\b.avi", L"C:\\y\\c.avi"}));
  EXPECT_EQ(window_->GetCurIndex(), 2);
  // After a shuffle nothing is re-sorted.
  window_->ApplySort(kSortShuffle, false);
  EXPECT_EQ(window_->SortMode(), kSortNone);
}

TEST_F(PlaylistWindowTest, ShuffleVisitsEveryRowOnceThenStartsOver) {
  window_->AddPaths(Paths({L"C:\\0.avi", L"C:\\1.avi", L"C:\\2.avi", L"C:\\3.avi", L"C:\\4.avi"}), true, true);
  std::set<int> visited;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(window_->SelectRandom(false));
    visited.insert(window_->GetCurIndex());
    EXPECT_EQ(window_->GetShuffleCount(), i + 1);
  }
  // Five steps reach five different rows only if none is repeated, and a set shows this for
  // whatever order the random choice took.
  EXPECT_EQ(visited, (std::set<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(window_->IsShuffleDone());
  ASSERT_TRUE(window_->SelectRandom(false));
  EXPECT_EQ(window_->GetShuffleCount(), 1) << "a full history is emptied first";
  window_->RestartShuffleHistory();
  // Restarting leaves one entry in the history and not zero.
  EXPECT_EQ(window_->GetShuffleCount(), 1);
  // Rows removed after they were chosen: every remaining row is in the history, which does not hold as
  // many entries as there are rows; the step still ends.
  for (int i = 0; i < 4; ++i) window_->SelectRandom(false);
  // Rows 0 and 1 go, which leaves three rows.
  for (int row : {0, 1}) window_->List().SetSelected(row, true);
  window_->DeleteSelectedRowsByKey();
  ASSERT_TRUE(window_->SelectRandom(false));
  // Which row comes up is random, so the test asks only that some row is current.
  EXPECT_GE(window_->GetCurIndex(), 0);
}

TEST_F(PlaylistWindowTest, NavigationSkipsInvalidItemsAndWraps) {
  struct Case {
    std::vector<bool> invalid;
    int current;
    // A pointer to the member function lets one table drive the next, previous, first and last
    // steps.
    bool (COrvalonPlaylistDlg::*step)();
    int expected;
  };
  // With rows 1 and 2 invalid, a step forward from 0 passes both and reaches 3, and a step back
  // wraps to 3 at once. When each other row is invalid the step goes round and ends on 0 again.
  const Case cases[] = {
      {{false, false, false, false}, 3, &COrvalonPlaylistDlg::SelectNext, 0},
      {{false, true, true, false}, 0, &COrvalonPlaylistDlg::SelectNext, 3},
      {{false, true, true, false}, 0, &COrvalonPlaylistDlg::SelectPrev, 3},
      {{false, true, true, true}, 0, &COrvalonPlaylistDlg::SelectNext, 0},  // every other item invalid
      {{true, true, false, false}, 3, &COrvalonPlaylistDlg::SelectFirst, 2},
      {{true, true, true, true}, 1, &COrvalonPlaylistDlg::SelectFirst, 3},  // all invalid: the last
      {{false, false, true, true}, 0, &COrvalonPlaylistDlg::SelectLast, 1},
  };
  for (const Case& c : cases) {
    window_->AddPaths(Paths({L"C:\\0.avi", L"C:\\1.avi", L"C:\\2.avi", L"C:\\3.avi"}), true, true);
    for (int i = 0; i < 4; ++i) {
      window_->SetCurIndex(i);
      // Validity is set on the current item, so each row has to be made current first; the case's
      // own starting row is set only after this loop.
      window_->SetCurValid(!c.invalid[static_cast<size_t>(i)]);
    }
    window_->SetCurIndex(c.current);
    (window_.get()->*c.step)();
    EXPECT_EQ(window_->GetCurIndex(), c.expected);
  }
  window_->SetCurIndex(0);
  // The name matches without regard to case. The last case above left row 2 invalid, so a search
  // by name also finds items that the navigation steps skip.
  EXPECT_TRUE(window_->SelectByFileName(L"c:\\2.AVI"));
  EXPECT_EQ(window_->GetCurIndex(), 2);
  EXPECT_FALSE(window_->SelectByFileName(L"C:\\none.avi"));
  // A failed search leaves the current row where it was.
  EXPECT_EQ(window_->GetCurIndex(), 2);
  window_->SetCurIndex(3);
  EXPECT_TRUE(window_->IsLastItem());
}

TEST_F(PlaylistWindowTest, DurationsAreWholeSecondsAndRequestsCarryTheCurrentItem) {
  window_->AddPaths(Paths({L"C:\\a.avi", L"D:\\VIDEO_TS\\VIDEO_TS.IFO"}), true, true);
  EXPECT_EQ(window_->CreateOpenMediaData(0), nullptr) << "no current item";
  window_->SetCurIndex(0);
  // Times come in units of 100 ns, so 25000000 is 2.5 seconds and is kept as 2. The negative
  // -15000000 is -1.5 and becomes -1: the fraction is dropped toward zero.
  for (const auto& c : {std::make_pair(25000000LL, 2LL), std::make_pair(-15000000LL, -1LL)}) {
    window_->SetCurDuration(c.first);
    CPlaylistItem item;
    ASSERT_TRUE(window_->GetCurItem(item));
    EXPECT_EQ(item.m_duration, c.second);
  }
  std::unique_ptr<OpenMediaData> file(window_->CreateOpenMediaData(5));
  // The kind of request depends on the item: an ordinary file gives an OpenFileData that carries
  // the name and the start time passed in, and the VIDEO_TS.IFO path below gives an OpenDVDData.
  auto* request = dynamic_cast<OpenFileData*>(file.get());
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->fns.GetHead(), CString(L"C:\\a.avi"));
  EXPECT_EQ(request->rtStart, 5);
  window_->SetCurIndex(1);
  std::unique_ptr<OpenMediaData> dvd(window_->CreateOpenMediaData(0));
  ASSERT_NE(dynamic_cast<OpenDVDData*>(dvd.get()), nullptr);
}

TEST_F(PlaylistWindowTest, TheLastListComesBackAtTheNextStartWithKoreanNames) {
  const CString path = COrvalonPlaylistDlg::LastPlaylistPath();
  ASSERT_FALSE(path.IsEmpty());
  // Must be on before the items are added, because the addition itself is expected to write the
  // list file.
  settings_.SavePlaylist = true;
  // Hangul in folders, file names and an address shows that the text survives both the writing and
  // the reading.
  const auto names = V({L"C:\\음악\\첫 노래.mp3", L"C:\\영화\\둘째 영화.avi", L"http://example.invalid/라디오"});
  CStringList paths;
  for (const std::wstring& name : names) paths.AddTail(name.c_str());
  window_->AddPaths(paths, true, true);
  ASSERT_EQ(::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES, true) << "adding saves the list";
  // A second save replaces the file whole and leaves no temporary file beside it.
  window_->SaveLastPlaylist();
  const CString folder = path.Left(path.ReverseFind(L'\\'));
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(folder + L"\\opl*.tmp", &found);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "a temporary file was left";
  if (search != INVALID_HANDLE_VALUE) ::FindClose(search);
  // The first window is destroyed before the next one is made, so the list can come back only from
  // the file.
  window_.reset();

  auto next = NewWindow();
  next->LoadLastPlaylist();
  EXPECT_EQ(Names(*next), names);
  EXPECT_TRUE(RowsFollowList(*next));
  // With the setting off the next start forgets the list and deletes its file.
  settings_.SavePlaylist = false;
  // The fixture's settings record is shared by pointer, so the changed setting holds for this
  // window too.
  auto third = NewWindow();
  third->LoadLastPlaylist();
  EXPECT_EQ(third->GetCount(), 0);
  EXPECT_EQ(::GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
}

// An ".m3u8" list is a playlist in UTF-8, read directly or, when large, through the loading dialog.
TEST_F(PlaylistWindowTest, AnM3u8ListAddsItsEntriesReadAsUtf8) {
  TempFolder folder(L"playlist_m3u8");
  // Three entries make a file of 147 bytes, and 9000 make about 440,000, well past the size at
  // which the loading dialog takes over; both ways must read the same text.
  for (const int entries : {3, 9000}) {
    SCOPED_TRACE(entries);
    std::string text = "#EXTM3U\r\n";
    for (int i = 0; i < entries; ++i)
      text += "#EXTINF:61,\xEB\x85\xB8\xEB\x9E\x98\r\nC:\\music\\\xED\x95\x9C\xEA\xB8\x80 \xE0\xB8\x81 " + std::to_string(i) + ".mp3\r\n";
    window_->AddPath(folder.Write(L"list.m3u8", text).c_str(), true, true);
    ASSERT_EQ(window_->GetCount(), entries);
    // Hangul and a Thai letter stand in one path, so reading the bytes in the Korean code page
    // could not give this name.
    EXPECT_EQ(window_->GetPlaylist().GetHead().m_fns.GetHead(), CString(L"C:\\music\\한글 ก 0.mp3"));
  }
}

TEST_F(PlaylistWindowTest, ADroppedFolderAddsItsMediaFiles) {
  TempFolder folder(L"playlist_drop");
  folder.Write(L"a.avi", "x");
  folder.Write(L"b.mp3", "x");
  folder.Write(L"sub\\c.mkv", "x");
  folder.Write(L"notes.txt", "x");
  folder.Write(L"list.m3u", "#EXTM3U\r\n");
  folder.Write(L"hidden\\d.avi", "x");
  ::SetFileAttributesW((folder.Path() + L"\\hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
  // The drop as the shell hands it: a DROPFILES header and a double-zero-ended list of wide paths.
  const std::wstring dropped = folder.Path() + std::wstring(2, L'\0');
  // GHND gives zeroed memory, so the header fields not set below are 0. The size counts both
  // ending zeros, since they are part of the string.
  HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + dropped.size() * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
  // The offset from the start of the header to the names, which follow it directly.
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  memcpy(reinterpret_cast<BYTE*>(drop) + sizeof(DROPFILES), dropped.data(), dropped.size() * sizeof(wchar_t));
  ::GlobalUnlock(memory);
  window_->SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(memory));
  std::vector<std::wstring> names = Names(*window_);
  // Sorted because only the choice of files matters here: the text file, the list file and the
  // hidden folder's file are left out.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{folder.Path() + L"\\a.avi", folder.Path() + L"\\b.mp3",
                                              folder.Path() + L"\\sub\\c.mkv"}));
  EXPECT_TRUE(RowsFollowList(*window_));
}

TEST_F(PlaylistWindowTest, AnArchiveGivesAnItemPerEntryThatPlaysFromItsExtractedCopy) {
  TempFolder folder(L"playlist_zip");
  const std::wstring archive =
      folder.Write(L"a.zip", BuildStoredZip({{"x.avi", "first"}, {"dir/", ""}, {"dir/y.mp3", "second"}}));
  window_->AddPath(archive.c_str(), true, true);
  // An item's name is the archive path, a bar and the entry's name. The folder entry "dir/" holds
  // no file and gives no item.
  EXPECT_EQ(Names(*window_), (std::vector<std::wstring>{archive + L"|x.avi", archive + L"|dir/y.mp3"}));
  const CString temp = COrvalonConfig::GetInstance()->GetPath(kConfigPathTemp);
  for (int row : {0, 1}) {
    // Adds a backslash only when the temporary path does not end with one. The file is then
    // deleted, so a copy left by an earlier run cannot pass for a fresh one.
    const CString target = temp + (temp.Right(1) == L"\\" ? L"" : L"\\") + (row ? L"y.mp3" : L"x.avi");
    ::DeleteFileW(target);
    window_->SetCurIndex(row);
    // The second request finds the copy from the first already in place and must name the same
    // file.
    for (int open = 0; open < 2; ++open) {
      std::unique_ptr<OpenMediaData> request(window_->CreateOpenMediaData(0));
      auto* file = dynamic_cast<OpenFileData*>(request.get());
      ASSERT_NE(file, nullptr);
      // The archive's folders are left out: no entry reaches outside the temporary folder.
      EXPECT_EQ(file->fns.GetHead(), target);
    }
    HANDLE copy = ::CreateFileW(target, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(copy, INVALID_HANDLE_VALUE);
    char bytes[16] = {};
    DWORD read = 0;
    ::ReadFile(copy, bytes, sizeof bytes, &read, nullptr);
    ::CloseHandle(copy);
    ::DeleteFileW(target);
    // The buffer has no ending zero of its own when read, so the string is built from the number
    // of bytes received; the contents prove that each row got its own entry.
    EXPECT_EQ(std::string(bytes, read), row ? "second" : "first");
  }
}

TEST_F(PlaylistWindowTest, DraggingARowWithTheMouseCarriesItsItem) {
  window_->AddPaths(Paths({L"C:\\0.avi", L"C:\\1.avi", L"C:\\2.avi", L"C:\\3.avi", L"C:\\4.avi"}), true, true);
  // The message reads the wanted kind of rectangle from the left field and then overwrites the
  // structure with the result.
  RECT row{LVIR_BOUNDS, 0, 0, 0};
  window_->List().SendMessage(LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
  auto move_to = [&](int r) {
    // Other rows are reckoned from row 1 by its height: row 3 lies two heights lower, and 5 pixels
    // keep the point inside the row. The point is then converted from the list to its parent,
    // which receives the mouse messages.
    POINT p{row.left + 20, row.top + (r - 1) * (row.bottom - row.top) + 5};
    window_->List().ClientToScreen(&p);
    window_->ScreenToClient(&p);
    window_->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y));
  };
  window_->BeginRowDrag(1);
  // Passing over each row in turn makes swaps between neighbours, so rows 2 to 4 move up by one as
  // in a slow drag.
  for (int r : {2, 3, 4}) move_to(r);
  window_->SendMessage(WM_LBUTTONUP, 0, 0);
  EXPECT_FALSE(window_->IsDragging());
  EXPECT_EQ(Names(*window_), V({L"C:\\0.avi", L"C:\\2.avi", L"C:\\3.avi", L"C:\\4.avi", L"C:\\1.avi"}));
  EXPECT_TRUE(RowsFollowList(*window_));
  // Once the drag has ended the pointer moves nothing.
  move_to(0);
  EXPECT_EQ(Names(*window_), V({L"C:\\0.avi", L"C:\\2.avi", L"C:\\3.avi", L"C:\\4.avi", L"C:\\1.avi"}));
}

TEST_F(PlaylistWindowTest, RowTooltipsNameTheItemAndADevicesInputs) {
  window_->AddPath(L"C:\\a.avi", true, true);
  CPlaylistItem device;
  device.m_fns.AddTail(L"@device:camera");
  // The spaces around the label are there to be trimmed from the tooltip.
  device.m_label = L"  카메라 ";
  device.m_type = kItemCaptureDevice;
  device.m_device[0] = 0;
  device.m_device[2] = 2;
  window_->AddItem(device, false, true);
  RECT row{LVIR_BOUNDS, 0, 0, 0};
  window_->List().SendMessage(LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
  TOOLINFOW tool{};
  const INT_PTR id = window_->List().OnToolHitTest({row.left + 30, (row.top + row.bottom) / 2}, &tool);
  // The row number stands above the low ten bits, so row 1 gives 1024 + 1 = 1025.
  EXPECT_EQ(id, (1 << 10) + 1);
  EXPECT_EQ(tool.hwnd, window_->List().m_hWnd);
  EXPECT_EQ(window_->List().OnToolHitTest({row.right - 5, (row.top + row.bottom) / 2}, nullptr), -1)
      << "the duration's place has no tooltip";
  auto ask = [&](UINT_PTR tool_id, LPARAM from) {
    // Zeroed first, so a request that nobody answers keeps a null text pointer and comes back as
    // "(none)".
    NMTTDISPINFOW request{};
    request.hdr.code = TTN_NEEDTEXTW;
    request.hdr.idFrom = tool_id;
    // Carries the window the tooltip belongs to; with 0 here the same id gets no answer.
    request.lParam = from;
    window_->SendMessage(WM_NOTIFY, tool_id, reinterpret_cast<LPARAM>(&request));
    return request.lpszText ? CString(request.lpszText) : CString(L"(none)");
  };
  const LPARAM list = reinterpret_cast<LPARAM>(window_->List().m_hWnd);
  EXPECT_EQ(ask(static_cast<UINT_PTR>(id), list), CString(L"카메라\nVideo Input 0\nAudio Input 2"));
  EXPECT_EQ(ask(static_cast<UINT_PTR>(id), 0), CString(L"(none)")) << "only the list's requests are answered";
  EXPECT_EQ(ask((5 << 10) + 1, list), CString(L"(none)")) << "a row past the end";
}

TEST_F(PlaylistWindowTest, EnterPlaysTheOneSelectedRow) {
  window_->AddPaths(Paths({L"C:\\0.avi", L"C:\\1.avi", L"C:\\2.avi"}), true, true);
  struct Case {
    std::vector<int> selected;
    int plays, current;
  };
  const Case cases[] = {{{2}, 1, 2}, {{0, 1}, 0, -1}};
  for (const Case& c : cases) {
    // Clears the current row and the selection left by the case before, so that -1 afterwards
    // means Enter made nothing current.
    window_->SetCurIndex(-1);
    for (int row = 0; row < 3; ++row) window_->List().SetSelected(row, false);
    for (int row : c.selected) window_->List().SetSelected(row, true);
    host_.plays = 0;
    // The message is built by hand and goes through MFC's translation step, where the key is
    // taken, so no message loop has to run.
    MSG key{window_->List().m_hWnd, WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
    EXPECT_TRUE(AfxPreTranslateMessage(&key)) << "the key is taken in every case";
    EXPECT_EQ(host_.plays, c.plays);
    EXPECT_EQ(window_->GetCurIndex(), c.current);
  }
}
