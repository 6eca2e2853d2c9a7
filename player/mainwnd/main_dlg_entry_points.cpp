// Every way media reaches the main window: open dialogs, discs, drives, bookmarks, the last-played
// record, similar file names, dropped files and the playlist and DVD navigation commands.
#include <mainwnd/player_main_dlg.h>

#include <app/settings/player_settings.h>
#include <mainwnd/media_entry_texts.h>
#include <mainwnd/subtitle_files.h>

#include <shlobj.h>
#include <shellapi.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

// A drop of more files than this keeps the first ones: the list is the user's, but not without bound.
constexpr UINT kMaxDroppedFiles = 10000;

// The current item of the playlist; a list without one (an emptied one too) starts at its first.
bool CurrentOrFirstItem(COrvalonPlaylistDlg& playlist, CPlaylistItem& item) {
  if (playlist.GetCurItem(item)) return true;
  playlist.SelectFirst();
  return playlist.GetCurItem(item);
}

// The playlist's add, from a vector.
void AddPathList(COrvalonPlaylistDlg& playlist, const std::vector<CString>& paths, bool clear) {
  CStringList list;
  for (const CString& p : paths) list.AddTail(p);
  playlist.AddPaths(list, clear, true);
  // Makes sure that the playlist has a current item after the add; the item itself is not needed
  // here.
  CPlaylistItem current;
  CurrentOrFirstItem(playlist, current);
}

bool FileExists(const CString& path) {
  // A folder does not count as a file. OpenFavourite passes this function on as the test for
  // bookmark paths.
  const DWORD attributes = ::GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The paths of a drop list of this process's heap, read within its memory: a stray handle, a list that
// points past it or one without its end is no drop list (false). The system's reader is not used: given
// an empty list it reads on past the list's end. A path beyond MAX_PATH is left out: cut, its first
// characters would name some other file.
bool ReadDropList(HDROP drop, std::vector<CString>& paths) {
  // GlobalSize gives 0 for a handle it does not know, so the size test below also covers null and
  // stray handles.
  const SIZE_T size = drop ? ::GlobalSize(drop) : 0;
  if (size < sizeof(DROPFILES)) return false;
  const auto* header = static_cast<const DROPFILES*>(::GlobalLock(drop));
  if (!header) return false;
  bool ended = false;
  // Collected apart from the caller's vector, which is changed only if the list proves to be
  // complete.
  std::vector<CString> found;
  // pFiles is the distance from the block's start to the first name; it must lie behind the header
  // and inside the block.
  if (header->pFiles >= sizeof(DROPFILES) && header->pFiles < size) {
    const auto* bytes = reinterpret_cast<const BYTE*>(header);
    const SIZE_T unit = header->fWide ? sizeof(wchar_t) : 1;
    SIZE_T start = header->pFiles;
    // Looks for the zero after each name and never reads beyond the block. In a wide list with
    // C:\a at offset 20 the zero is at 28, the length is (28 - 20) / 2 = 4 and the next name
    // starts at 30. A zero there ends the list.
    for (SIZE_T at = start; at + unit <= size; at += unit) {
      const bool zero = unit == 1 ? bytes[at] == 0 : (bytes[at] | bytes[at + 1]) == 0;
      if (!zero) continue;
      const SIZE_T length = (at - start) / unit;
      // An empty name ends the list.
      if (length == 0) {
        ended = true;
        break;
      }
      if (length < MAX_PATH && found.size() < kMaxDroppedFiles) {
        if (unit == 1) {
          found.emplace_back(CStringA(reinterpret_cast<const char*>(bytes + start), static_cast<int>(length)));
        } else {
          // Copied bytewise: the list need not start on an even offset.
          CString name;
          wchar_t* text = name.GetBuffer(static_cast<int>(length));
          memcpy(text, bytes + start, length * sizeof(wchar_t));
          name.ReleaseBuffer(static_cast<int>(length));
          found.push_back(name);
        }
      }
      // Moves on for names that were left out as well, so one overlong path does not affect those
      // after it.
      start = at + unit;
    }
  }
  ::GlobalUnlock(drop);
  // True with no paths is possible: an empty but well-formed list. OnDropFiles frees such a list
  // and then stops.
  if (ended) paths = std::move(found);
  return ended;
}

bool EndsWith(const CString& text, wchar_t c) { return !text.IsEmpty() && text[text.GetLength() - 1] == c; }

}  // namespace

void CPlayerMainDlg::BringToFront() {
  ShowWindow(SW_SHOW);
  SetForegroundWindow();
}

void CPlayerMainDlg::PlayCurrentPlaylistItem(REFERENCE_TIME start) {
  if (playlist_.GetCount() == 0) return;
  CPlaylistItem item;
  if (!CurrentOrFirstItem(playlist_, item)) return;
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  // With random play on and no history yet, the history is started before the request is made.
  if (settings && settings->RandomStatus && playlist_.GetShuffleCount() == 0) playlist_.RestartShuffleHistory();
  if (OpenMediaData* request = playlist_.CreateOpenMediaData(start)) RequestOpen(request);
}

bool CPlayerMainDlg::OpenDialogPaths(const CString& filter, std::vector<CString>& paths) {
  // False for a cancelled dialog and for an empty choice alike, so the callers may use paths[0]
  // without a check.
  return windows_->OpenFileDialog(this, filter, paths) && !paths.empty();
}

// With play the chosen files replace the playlist and start; without it they are added and the
// current playback goes on.
void CPlayerMainDlg::OpenFiles(bool play) {
  if (GetLoadState() == kMediaLoading) return;
  std::vector<CString> paths;
  if (!OpenDialogPaths(OpenFilterText(OpenFilter::kMedia), paths)) return;
  // Sent only after the dialog was confirmed, so cancelling leaves the playback untouched.
  // SendMessage waits for the handler, so the close command has been handled before the playlist
  // changes.
  if (play) SendMessage(WM_COMMAND, kCmdCloseMedia);
  BringToFront();
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  // Similar files are looked for only when a single name was chosen and it ends neither in a
  // backslash nor in a star, which would not name one file.
  if (settings && settings->AutoLoadAnalogyFiles && paths.size() == 1 && !EndsWith(paths[0], L'\\') &&
      !EndsWith(paths[0], L'*')) {
    AddSimilarFiles(paths[0], play);
  } else {
    AddPathList(playlist_, paths, play);
  }
  if (!play) return;
  // The similar files may stand before the chosen one in the list, so the chosen one is selected
  // by name before playing.
  playlist_.SelectByFileName(paths[0]);
  PlayCurrentPlaylistItem(0);
}

void CPlayerMainDlg::OpenFolder(bool play) {
  if (GetLoadState() == kMediaLoading) return;
  std::vector<CString> files, labels;
  int disc = 0;
  if (!windows_->OpenFolderDialog(this, files, labels, disc) || files.empty()) return;
  if (play) SendMessage(WM_COMMAND, kCmdCloseMedia);
  BringToFront();
  if (disc == 1) {
    // Each track its own item; only the first clears the list. The stand-in playlist keeps no labels.
    bool clear = play;
    for (const CString& track : files) {
      CPlaylistItem item;
      item.m_fns.AddTail(track);
      playlist_.AddItem(item, clear, true);
      clear = false;
    }
  } else {
    AddPathList(playlist_, files, play);
  }
  if (play) PlayCurrentPlaylistItem(0);
}

void CPlayerMainDlg::OpenUrl(bool play) {
  if (GetLoadState() == kMediaLoading) return;
  CPlaylistItem item;
  if (!windows_->OpenAddressDialog(this, item) || item.m_fns.IsEmpty()) return;
  for (POSITION p = item.m_fns.GetHeadPosition(); p;)
    if (item.m_fns.GetNext(p).GetLength() > kMaxEntryPathLength) return;
  if (play) SendMessage(WM_COMMAND, kCmdCloseMedia);
  BringToFront();
  playlist_.AddItem(item, play, true);
  if (!play) return;
  // Shown before the open request, so that the message is there while the connection is being
  // made.
  SetStatusMessage(L"연결 중...");
  PlayCurrentPlaylistItem(0);
}

// Always replaces the playlist and plays its current item, without looking for similar files.
void CPlayerMainDlg::AddFilesAndPlay() {
  if (GetLoadState() == kMediaLoading) return;
  std::vector<CString> paths;
  if (!OpenDialogPaths(OpenFilterText(OpenFilter::kPlaylist), paths)) return;
  SendMessage(WM_COMMAND, kCmdCloseMedia);
  BringToFront();
  AddPathList(playlist_, paths, true);
  PlayCurrentPlaylistItem(0);
}

void CPlayerMainDlg::OpenDvdFile() {
  if (GetLoadState() == kMediaLoading) return;
  std::vector<CString> paths;
  if (!OpenDialogPaths(OpenFilterText(OpenFilter::kDvd), paths)) return;
  SendMessage(WM_COMMAND, kCmdCloseMedia);
  BringToFront();
  AddPathList(playlist_, paths, true);
  PlayCurrentPlaylistItem(0);
}

void CPlayerMainDlg::OpenDefaultDvd() {
  if (GetLoadState() == kMediaLoading) return;
  SendMessage(WM_COMMAND, kCmdCloseMedia);
  BringToFront();
  // The disc is requested directly and not through the playlist. Without a usable folder in the
  // settings the path stays as OpenDVDData sets it up.
  auto* request = new OpenDVDData;
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (settings && settings->SetDVD && !settings->DVD.IsEmpty() && settings->DVD.GetLength() <= kMaxEntryPathLength) {
    request->path = settings->DVD;
    // Brings the folder into one form, with backslashes and one at the end: D:/VIDEO_TS becomes
    // D:\VIDEO_TS\.
    request->path.Replace(L'/', L'\\');
    if (!EndsWith(request->path, L'\\')) request->path += L'\\';
  }
  RequestOpen(request);
}

void CPlayerMainDlg::OpenDrive(UINT id) {
  CString root;
  // Reverses the id given by BuildDriveMenu: 35103 - 35035 = 68, the letter D, and so D:\.
  root.Format(L"%c:\\", static_cast<wchar_t>(id - 35035));
  SendMessage(WM_COMMAND, kCmdCloseMedia);
  BringToFront();
  playlist_.AddPath(root, true, true);
  PlayCurrentPlaylistItem(0);
}

void CPlayerMainDlg::OpenBookmark(UINT id) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (!settings) return;
  CStringList entries;
  settings->GetBookmarks(kBookmarkFiles, entries);
  // The bookmarks are read again, so the id is a place in the list as it is now; a place past its
  // end gives null and nothing opens.
  const POSITION at = entries.FindIndex(static_cast<INT_PTR>(id - 33800));
  if (at) OpenFavourite(entries.GetAt(at), false);
}

void CPlayerMainDlg::OpenFavourite(const CString& text, bool quiet) {
  if (text.IsEmpty()) return;
  BookmarkFields fields;
  bool openable = ParseBookmarkEntry(text, fields);
  // One path that cannot be opened rejects the whole entry, and the playlist is left as it was.
  for (const CString& path : fields.paths) openable = openable && IsOpenableBookmarkPath(path, FileExists);
  if (!openable) {
    if (!quiet) windows_->Notice(this, L"해당 파일이 북마크 되어 있는곳에 존재 하지 않습니다.\n경로를 다시 확인하세요.");
    return;
  }
  AddPathList(playlist_, fields.paths, true);
  PlayCurrentPlaylistItem(fields.start);
}

// With save the current file and position are written to the settings; without it the stored entry
// is opened like a bookmark, but without a notice if its files are gone.
void CPlayerMainDlg::RememberOrResumeLastPlay(bool save) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (!settings) return;
  if (!save) {
    if (!settings->LastPlayInfo.IsEmpty()) OpenFavourite(settings->LastPlayInfo, true);
    return;
  }
  // Cleared first, so that each early return below leaves no record of an older session.
  settings->LastPlayInfo.Empty();
  CPlaylistItem item;
  if (GetPlaybackSource() != kSourceFile || (playlist_.GetCount() == 0 && GetLoadState() != kMediaLoaded) ||
      !playlist_.GetCurItem(item) || item.m_fns.IsEmpty())
    return;
  std::vector<CString> paths;
  for (POSITION p = item.m_fns.GetHeadPosition(); p;) paths.push_back(item.m_fns.GetNext(p));
  // The position is asked for only while media is loaded; otherwise the entry starts at 0.
  const REFERENCE_TIME position = GetLoadState() == kMediaLoaded ? GetPosition() : 0;
  settings->LastPlayInfo = FormatBookmarkEntry(PathDisplayName(paths[0]), position, paths);
}

BOOL CPlayerMainDlg::AddSimilarFiles(const CString& path, bool clear) {
  if (path.IsEmpty()) return FALSE;
  if (path.GetLength() > kMaxEntryPathLength) return FALSE;
  // Splits the path: D:\show\ep01.avi gives the folder D:\show, the title ep01 and the extension
  // .avi. Without a backslash the search gives -1, so Mid starts at 0 and the folder is the
  // current one.
  const int slash = path.ReverseFind(L'\\');
  const CString folder = slash >= 0 ? path.Left(slash) : CString(L".");
  CString name = path.Mid(slash + 1);
  const int dot = name.ReverseFind(L'.');
  CString extension = dot >= 0 ? name.Mid(dot) : CString();
  extension.MakeLower();
  const CString title = dot >= 0 ? name.Left(dot) : name;
  // Tells IsSimilarTitle whether the chosen title consists of digits alone.
  const bool numbered = IsAllDigits(title);
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  CStringList matches;
  int found = 0;
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW(folder + L"\\*" + extension, &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      CString candidate = data.cFileName;
      const int cdot = candidate.ReverseFind(L'.');
      if (cdot >= 0) candidate = candidate.Left(cdot);
      if (!IsSimilarTitle(title, candidate, numbered)) continue;
      // Acts once, at the second match, when there is more than one file to add. The automatic
      // loading setting is read after the notice, so a change made while it is open counts. If it
      // is off, the search handle is closed and only the given path is added.
      if (++found == 2) {
        if (settings && settings->DoNotShowAnalogyFiles) windows_->SimilarFilesNotice(this);
        if (settings && !settings->AutoLoadAnalogyFiles) {
          ::FindClose(find);
          playlist_.AddPath(path, clear, true);
          return TRUE;
        }
      }
      matches.AddTail(folder + L"\\" + candidate + extension);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }
  // TRUE means that the path could be searched, not that files were added: without a match the
  // playlist stays unchanged, even with clear.
  if (!matches.IsEmpty()) playlist_.AddPaths(matches, clear, true);
  return TRUE;
}

void CPlayerMainDlg::OnDropFiles(HDROP drop) {
  SetForegroundWindow();
  std::vector<CString> paths;
  // A handle that is no drop list of this process is neither read nor freed.
  if (!ReadDropList(drop, paths)) return;
  ::DragFinish(drop);
  if (paths.empty()) return;
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  // A single subtitle file dropped on loaded media joins the current playback, provided subtitles
  // are enabled; in other cases the drop replaces the playlist.
  if (paths.size() == 1 && IsSubtitleFile(paths[0]) && GetLoadState() == kMediaLoaded && settings && settings->UseSub) {
    LoadSubtitleFile(paths[0]);
    return;
  }
  if (settings && settings->AutoLoadAnalogyFiles && paths.size() == 1) {
    AddSimilarFiles(paths[0], true);
    // The dropped file need not be the first of its similar files, so it is selected by name.
    playlist_.SelectByFileName(paths[0]);
  } else {
    AddPathList(playlist_, paths, true);
  }
  PlayCurrentPlaylistItem(0);
}

void CPlayerMainDlg::StepChapterOrItem(bool next) {
  const PlaybackSource source = GetPlaybackSource();
  if (source == kSourceFile || source == kSourceDevice) {
    // Without a chapter list the step goes to the neighbouring playlist item.
    SendMessage(WM_COMMAND, next ? 35436 : 35435);
    return;
  }
  if (source != kSourceDvd || GetLoadState() != kMediaLoaded || !m_graph->pDVDI || !m_graph->pDVDC) return;
  m_iSpeedLevel = 0;
  // A paused or stopped disc is set playing first; SendMessage returns after the command was
  // handled, so the navigation below follows it.
  if (QueryGraphState() != State_Running) SendMessage(WM_COMMAND, kCmdPlay);
  ULONG volumes = 0, volume = 0, titles = 0;
  DVD_DISC_SIDE side;
  DVD_PLAYBACK_LOCATION2 location{};
  if (FAILED(m_graph->pDVDI->GetDVDVolumeInfo(&volumes, &volume, &side, &titles)) ||
      FAILED(m_graph->pDVDI->GetCurrentLocation(&location)))
    return;
  ULONG chapters = 0;
  // If this fails the count stays 0, no chapter matches it, and a step forward is left to the
  // disc's own next chapter command.
  m_graph->pDVDI->GetNumberOfChapters(location.TitleNum, &chapters);
  const DWORD flags = DVD_CMD_FLAG_Flush | DVD_CMD_FLAG_Block;
  // Going back from the first chapter leads to the last chapter of the title before: from title 3,
  // chapter 1, to title 2, chapter 12, if title 2 has 12. Going forward from the last chapter
  // leads to chapter 1 of the next title.
  if (!next && location.ChapterNum == 1 && location.TitleNum > 1) {
    ULONG previous = 0;
    if (SUCCEEDED(m_graph->pDVDI->GetNumberOfChapters(location.TitleNum - 1, &previous)) && previous > 0)
      m_graph->pDVDC->PlayChapterInTitle(location.TitleNum - 1, previous, flags, nullptr);
  } else if (!next) {
    m_graph->pDVDC->PlayPrevChapter(flags, nullptr);
  } else if (location.ChapterNum == chapters && location.TitleNum < titles) {
    m_graph->pDVDC->PlayChapterInTitle(location.TitleNum + 1, 1, flags, nullptr);
  } else {
    m_graph->pDVDC->PlayNextChapter(flags, nullptr);
  }
}

void CPlayerMainDlg::StepPlaylistItem(bool next) {
  const PlaybackSource source = GetPlaybackSource();
  if (GetLoadState() != kMediaLoading && (source == kSourceFile || source == kSourceDevice)) {
    COrvalonPlayerAppSettings* settings = CurrentAppSettings();
    const bool shuffle = settings && settings->RandomStatus;
    const int repeat = settings ? settings->RepeatStatus : 0;
    if (playlist_.GetCount() == 1) {
      // With a single item there is no neighbour, so the step restarts it by stop and play instead
      // of opening it again.
      SendMessage(WM_COMMAND, kCmdStop);
      SendMessage(WM_COMMAND, kCmdPlay);
    } else {
      if (!next) {
        shuffle ? playlist_.SelectRandom(false) : playlist_.SelectPrev();
      } else if (!shuffle) {
        playlist_.SelectNext();
      } else if (repeat == 0) {
        playlist_.SelectRandom(false);
      } else if (repeat == 1) {
        // With repeat 1 the random choice is told whether the shuffle has run through. Any other
        // repeat value besides 0 selects nothing new, and the current item is opened again.
        playlist_.SelectRandom(playlist_.IsShuffleDone());
      }
      PlayCurrentPlaylistItem(0);
    }
  }
  // Runs even when no step was possible, so the keyboard focus returns to the main window.
  SetFocus();
}

void CPlayerMainDlg::OpenNavigationItem(UINT id) {
  if (GetLoadState() != kMediaLoaded) return;
  if (GetPlaybackSource() == kSourceFile) {
    // No chapter list yet: every index names a playlist item.
    const int j = static_cast<int>(id - 33400);
    // Choosing the item that is already current does nothing, so it is not started over.
    if (j < playlist_.GetCount() && j != playlist_.GetCurIndex()) {
      playlist_.SetCurIndex(j);
      PlayCurrentPlaylistItem(0);
    }
    return;
  }
  if (GetPlaybackSource() != kSourceDvd || !m_graph->pDVDI || !m_graph->pDVDC) return;
  ULONG volumes = 0, volume = 0, titles = 0, chapters = 0;
  DVD_DISC_SIDE side;
  DVD_PLAYBACK_LOCATION2 location{};
  if (FAILED(m_graph->pDVDI->GetDVDVolumeInfo(&volumes, &volume, &side, &titles)) ||
      FAILED(m_graph->pDVDI->GetCurrentLocation(&location)))
    return;
  m_graph->pDVDI->GetNumberOfChapters(location.TitleNum, &chapters);
  // Counts from 1 through titles and then chapters, as BuildDvdNavigationMenu laid them out. With
  // 5 titles, id 33402 gives 3, title 3; id 33405 gives 6, which is past the titles, so 6 - 5 = 1
  // is chapter 1 of the current title.
  const ULONG c = id - 33399;
  if (c <= titles) {
    m_graph->pDVDC->PlayTitle(c, DVD_CMD_FLAG_Flush, nullptr);
    m_graph->pDVDC->PlayChapterInTitle(c, 1, DVD_CMD_FLAG_Flush, nullptr);
  } else if (c - titles <= chapters) {
    m_graph->pDVDC->PlayChapter(c - titles, DVD_CMD_FLAG_Flush, nullptr);
  }
}
