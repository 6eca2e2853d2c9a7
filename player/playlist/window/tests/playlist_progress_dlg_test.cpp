// The loading dialog: a stop keeps what was read, and a list of a million lines loads in bounded memory.
#include <playlist/window/playlist_progress_dlg.h>

#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "playlist_window_fixture.h"

namespace {

std::string MillionLineM3U() {
  std::string text = "#EXTM3U\r\n";
  text.reserve(40 * 1000000);
  char line[64];
  // Each round gives one information line and one path, so a million rounds give a million items.
  // The longest pair takes 51 characters and its ending zero, which fits the buffer of 64.
  for (int i = 0; i < 1000000; ++i) {
    snprintf(line, sizeof line, "#EXTINF:%d,Song %d\r\nC:\\media\\file%07d.mp3\r\n", i % 300, i, i);
    text += line;
  }
  return text;
}

// Presses the dialog's stop button once it shows a count above 0.
void StopWhenCounting(std::atomic<bool>& pressed) {
  // Gives up after 600 waits of 20 ms, about 12 seconds. The test can also end the loop earlier by
  // setting the shared flag itself.
  for (int i = 0; i < 600 && !pressed; ++i) {
    ::Sleep(20);
    HWND dialog = ::FindWindowW(L"#32770", L"재생목록 읽기");
    if (!dialog) continue;
    BOOL ok = FALSE;
    // The count must be above 0 so that the stop comes after something was read; ok tells a number
    // really read from the control from a failed call, which also returns 0.
    if (::GetDlgItemInt(dialog, IDC_PROGRESS_COUNT, &ok, TRUE) > 0 && ok) {
      ::PostMessageW(dialog, WM_COMMAND, IDC_PROGRESS_STOP, 0);
      pressed = true;
    }
  }
}

}  // namespace

TEST_F(PlaylistWindowTest, StoppingTheLoadingDialogKeepsWhatWasRead) {
  TempFolder folder(L"playlist_progress");
  const std::wstring list = folder.Write(L"huge.m3u", MillionLineM3U());
  CPlaylist target;
  std::atomic<bool> pressed{false};
  // DoModal holds the test's thread until the dialog ends, so the button has to be pressed from a
  // second thread, started before the dialog opens.
  std::thread stopper(StopWhenCounting, std::ref(pressed));
  CPlayListProgressDlg dialog(window_.get());
  dialog.m_path = list.c_str();
  dialog.m_mode = kProgressPlaylistRead;
  dialog.m_target = &target;
  const INT_PTR result = dialog.DoModal();
  // If the dialog ended without a press, this releases the stopper from its loop; without it the
  // join below could wait out the full 12 seconds.
  pressed = true;
  stopper.join();
  EXPECT_EQ(result, IDOK) << "a stopped job still ends the dialog with OK";
  EXPECT_GT(target.GetCount(), 0);
  // A count at the bound would mean that the reading ran to its limit and the stop came too late
  // to test anything.
  EXPECT_LT(target.GetCount(), kMaxLoadedPlaylistItems);
  // The dialog's reader keeps no titles or durations; the information lines give no items.
  const CPlaylistItem& first = target.GetHead();
  EXPECT_EQ(first.m_fns.GetHead(), CString(L"C:\\media\\file0000000.mp3"));
  EXPECT_EQ(first.m_duration, 0);
}

TEST_F(PlaylistWindowTest, AMillionLineListLoadsUpToItsBoundWithoutExhaustingMemory) {
  TempFolder folder(L"playlist_million");
  // The text is a temporary that is gone once this statement ends, so its tens of megabytes are
  // not held while the list loads.
  const std::wstring list = folder.Write(L"huge.m3u", MillionLineM3U());
  window_->AddPath(list.c_str(), true, true);
  EXPECT_EQ(window_->GetCount(), kMaxLoadedPlaylistItems);
  EXPECT_TRUE(RowsFollowList(*window_));
  PROCESS_MEMORY_COUNTERS_EX memory{};
  ASSERT_TRUE(::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                                     sizeof memory));
  // PrivateUsage is what the process holds now, after the load, and not its peak; the limit is 700
  // MB for the whole test process.
  EXPECT_LT(memory.PrivateUsage, 700u * 1024 * 1024);
}

TEST_F(PlaylistWindowTest, AFolderSearchSkipsHiddenFoldersAndListFiles) {
  TempFolder folder(L"playlist_search");
  folder.Write(L"a.avi", "x");
  folder.Write(L"deep\\deeper\\b.flac", "x");
  folder.Write(L"cover.jpg", "x");
  folder.Write(L"list.asx", "x");
  folder.Write(L"secret\\c.avi", "x");
  ::SetFileAttributesW((folder.Path() + L"\\secret").c_str(), FILE_ATTRIBUTE_HIDDEN);
  CPlayListProgressDlg dialog(window_.get());
  dialog.m_path = folder.Path().c_str();
  dialog.m_mode = kProgressFolderSearch;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  std::vector<std::wstring> found;
  for (POSITION p = dialog.m_found.GetHeadPosition(); p;) found.push_back(dialog.m_found.GetNext(p).GetString());
  // Sorted because this test judges only which files are found; the order has its own test.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::wstring>{folder.Path() + L"\\a.avi", folder.Path() + L"\\deep\\deeper\\b.flac"}));
}

// Whatever order the file system gives, a folder's files come in name order, numbers by value, each
// subfolder's where its name falls.
TEST_F(PlaylistWindowTest, AFolderSearchFindsTheFilesInNameOrder) {
  TempFolder folder(L"playlist_order");
  // The array is itself the expected order: 10 comes after 9 by value, "B" after "a" without
  // regard to case, 03 after 1 inside folder c, and that folder's files before "d.mkv".
  const std::vector<std::wstring> names = {L"2.mp3", L"9.mp3", L"10.mp3", L"a.avi", L"B.avi",
                                           L"c\\1.mp3", L"c\\03.mp3", L"d.mkv", L"노래.mp3"};
  // Written in reverse, so that creation order cannot pass for name order.
  for (auto name = names.rbegin(); name != names.rend(); ++name) folder.Write(*name, "x");
  CPlayListProgressDlg dialog(window_.get());
  dialog.m_path = folder.Path().c_str();
  dialog.m_mode = kProgressFolderSearch;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  std::vector<std::wstring> found, expected;
  for (POSITION p = dialog.m_found.GetHeadPosition(); p;) found.push_back(dialog.m_found.GetNext(p).GetString());
  for (const std::wstring& name : names) expected.push_back(folder.Path() + L"\\" + name);
  EXPECT_EQ(found, expected);
}

TEST_F(PlaylistWindowTest, LargeListsGoThroughTheLoadingDialogAndSmallOnesAreReadDirectly) {
  TempFolder folder(L"playlist_sizes");
  auto list = [](int entries) {
    std::string text = "#EXTM3U\r\n";
    char line[96];
    for (int i = 0; i < entries; ++i) {
      snprintf(line, sizeof line, "#EXTINF:61,Title %d\r\nC:\\music\\a fairly long folder name\\song%05d.mp3\r\n", i, i);
      text += line;
    }
    return text;
  };
  struct Case {
    const wchar_t* name;
    int entries;
    bool titled;  // the dialog's reader keeps no titles or durations
  };
  // The first list comes to about 101,000 bytes and the second to about 313,000, one on each side
  // of the 204,800 that the test takes as the border.
  const Case cases[] = {{L"small.m3u", 1400, true}, {L"large.m3u", 4300, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = list(c.entries);
    ASSERT_EQ(text.size() > 204800, !c.titled);
    window_->AddPath(folder.Write(c.name, text).c_str(), true, true);
    ASSERT_EQ(window_->GetCount(), c.entries);
    const CPlaylistItem& first = window_->GetPlaylist().GetHead();
    // The duration shows which reader ran: 61 comes from the information line, 0 from the dialog's
    // reader.
    EXPECT_EQ(first.m_duration, c.titled ? 61 : 0);
  }
  // Lists that give nothing still end like every addition.
  for (const wchar_t* name : {L"list.wvx", L"missing.m3u"}) {
    // Only the .wvx file is written; "missing.m3u" names a file that does not exist, and both must
    // leave an empty list and one status message.
    if (CString(name) == L"list.wvx") folder.Write(name, "<asx version=\"3.0\"><entry><ref href=\"C:\\a.avi\"/></entry></asx>");
    host_.status.clear();
    window_->AddPath((folder.Path() + L"\\" + name).c_str(), true, true);
    EXPECT_EQ(window_->GetCount(), 0);
    EXPECT_EQ(host_.status, std::vector<CString>{L"목록 추가됨"});
  }
}
