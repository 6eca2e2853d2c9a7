// The playlist window's adding, the remembered last playlist, saving to a file and the open requests.
#include <playlist/window/orvalon_playlist_dlg.h>

#include <app/core/orvalon_config.h>
#include <app/core/program_paths.h>
#include <app/settings/player_settings.h>
#include <kor_resource_ids.h>
#include <playlist/playlist_files.h>
#include <playlist/window/playlist_progress_dlg.h>
#include <playlist/window/playlist_zip.h>
#include <playlist/window/save_text_file_dialog.h>

#include <shlobj.h>
#include <shlwapi.h>
#include <sys/stat.h>

namespace {

// Larger playlist files are read on a worker behind the loading dialog.
constexpr long kDirectReadLimit = 204800;

// Returns everything from the last dot on, in lower case, or an empty string without a dot.
// Separators are not looked at, so "C:\a.b\film" gives ".b\film"; IsPlaylistExtension refuses that
// for its backslash.
CString LowerExtension(const CString& path) {
  const int dot = path.ReverseFind(L'.');
  CString ext = dot < 0 ? CString() : path.Mid(dot);
  ext.MakeLower();
  return ext;
}

// Expects lower case. The added ";" makes the match end where the extension ends: ".m3u" is
// searched as ".m3u;" and cannot hit ".m3u8;". An empty extension must be refused first, because a
// bare ";" would match any separator.
bool IsPlaylistExtension(const CString& ext) {
  return !ext.IsEmpty() && ext.Find(L'\\') < 0 && wcsstr(kPlaylistExtensions, ext + L";") != nullptr;
}

// Missing settings count as off, and then both LoadLastPlaylist and SaveLastPlaylist delete the
// remembered file.
bool SavePlaylistEnabled() {
  const COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  return settings && settings->SavePlaylist;
}

// Empty on any failure, which AddOnePath takes as nothing to add. COM must already be initialised
// on the calling thread, or no link object can be created.
CString ShortcutTarget(const CString& path) {
  CString target;
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL, IID_IShellLinkW, reinterpret_cast<void**>(&link))))
    return target;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    wchar_t found[MAX_PATH] = {};
    // Each call needs the one before it, so found is used only after all three succeed. SLR_NO_UI
    // keeps a broken shortcut from opening a dialog in the middle of adding.
    if (SUCCEEDED(file->Load(path, STGM_READ)) && SUCCEEDED(link->Resolve(nullptr, SLR_NO_UI | SLR_ANY_MATCH)) &&
        SUCCEEDED(link->GetPath(found, MAX_PATH, nullptr, 0)))
      target = found;
    file->Release();
  }
  link->Release();
  return target;
}

}  // namespace

// Changes only the playlist, not the rows or the saved file; callers finish with AfterAdding. With
// append false each item goes to the head, so adding a and then b leaves b, a.
bool COrvalonPlaylistDlg::PutItem(const CPlaylistItem& item, bool append) {
  CPlaylistItem copy = item;
  if (append) {
    m_playlist.AddTail(copy);
  } else {
    m_playlist.AddHead(copy);
  }
  return true;
}

void COrvalonPlaylistDlg::AddItem(const CPlaylistItem& item, bool clear, bool append) {
  if (clear) {
    m_playlist.Clear();
    if (m_list.m_hWnd) m_list.SendMessage(LVM_DELETEALLITEMS);
    CPlaylistItem copy = item;
    m_playlist.AddTail(copy);
  } else {
    PutItem(item, append);
  }
  AfterAdding();
}

void COrvalonPlaylistDlg::AddPath(const CString& path, bool clear, bool append) {
  CStringList paths;
  paths.AddTail(path);
  AddPaths(paths, clear, append);
}

void COrvalonPlaylistDlg::AddPaths(const CStringList& paths, bool clear, bool append) {
  if (clear) {
    m_playlist.Clear();
    if (m_list.m_hWnd) m_list.SendMessage(LVM_DELETEALLITEMS);
    // Into a cleared list the paths must go to the tail to keep their given order.
    append = true;
  }
  AddPathList(paths, append);
  AfterAdding();
}

// The order matters: the kept sort is applied first without flipping its direction, then the rows
// are built from the sorted list, and the file is saved in that same order.
void COrvalonPlaylistDlg::AfterAdding() {
  ApplySort(m_sortMode, false);
  RefreshList();
  SaveLastPlaylist();
  if (m_host) {
    m_host->SetStatusMessage(L"목록 추가됨");
    m_host->ShowOSDMessage(L"목록 추가됨");
  }
}

// A path that cannot be added does not stop the others: the result of AddOnePath is dropped.
bool COrvalonPlaylistDlg::AddPathList(const CStringList& paths, bool append) {
  for (POSITION p = paths.GetHeadPosition(); p;) AddOnePath(paths.GetNext(p), append);
  return true;
}

void COrvalonPlaylistDlg::AddFoundPaths(const CString& path, bool append) {
  CPlayListProgressDlg dialog(this);
  dialog.m_path = path;
  dialog.m_mode = kProgressFolderSearch;
  dialog.m_found.RemoveAll();
  // The dialog's result is not looked at. After a stop, m_found holds what was found until then,
  // and those files are still added.
  dialog.DoModal();
  for (POSITION p = dialog.m_found.GetHeadPosition(); p;) AddOnePath(dialog.m_found.GetNext(p), append);
}

// Sorts a path into a drive root, folder, wildcard, playlist, shortcut, archive or plain file, and
// calls itself again for whatever these lead to. False comes only from AddPlaylistFile; an empty
// path counts as done.
bool COrvalonPlaylistDlg::AddOnePath(const CString& path, bool append) {
  if (path.IsEmpty()) return true;
  if (PathIsRootW(path)) {
    if (GetDriveTypeW(path) == DRIVE_CDROM) {
      CStringList paths, labels;
      const DiscKind kind = ScanDisc(path, paths, labels);
      if (kind == kDiscNone) {
        AddFoundPaths(path, append);
      } else if (kind == kDiscAudioCd) {
        // Tracks and labels are walked in step, so the shorter list ends the loop.
        for (POSITION p = paths.GetHeadPosition(), l = labels.GetHeadPosition(); p && l;) {
          CPlaylistItem item;
          item.m_fns.AddTail(paths.GetNext(p));
          item.m_label = labels.GetNext(l);
          PutItem(item, append);
        }
      } else {
        for (POSITION p = paths.GetHeadPosition(); p;) AddOnePath(paths.GetNext(p), append);
      }
    } else {
      // The folder search adds its own backslash: "D:\" is cut to "D:" and searched as "D:\*.*".
      AddFoundPaths(path.Left(2), append);
    }
    return true;
  }
  if (PathIsDirectoryW(path)) {
    AddFoundPaths(path, append);
    return true;
  }
  // A trailing star stands for its folder: "C:\Music\*" becomes "C:\Music" and takes the folder
  // branch above. A lone "*" leaves an empty path, which the inner call ignores.
  if (path.Right(1) == L"*") {
    wchar_t folder[MAX_PATH] = {};
    lstrcpynW(folder, path, MAX_PATH);
    PathRemoveFileSpecW(folder);
    // "C:\*" leaves the root itself; anything shorter would come back here.
    if (CString(folder) != path) AddOnePath(folder, append);
    return true;
  }
  const CString ext = LowerExtension(path);
  if (IsPlaylistExtension(ext)) return AddPlaylistFile(path, ext, append);
  if (ext == L".lnk") {
    const CString target = ShortcutTarget(path);
    // A shortcut to itself, or to another shortcut, is not followed further.
    if (!target.IsEmpty() && LowerExtension(target) != L".lnk") AddOnePath(target, append);
    return true;
  }
  if (ext == L".zip") {
    CStringList entries;
    ListZipEntries(path, entries, kMaxLoadedPlaylistItems);
    for (POSITION p = entries.GetHeadPosition(); p;) {
      CPlaylistItem item;
      // The bar cannot occur in a Windows file name, so CreateOpenMediaData can split archive and
      // entry at the first one.
      item.m_fns.AddTail(path + L"|" + entries.GetNext(p));
      PutItem(item, append);
    }
    return true;
  }
  CPlaylistItem item;
  item.m_fns.AddTail(path);
  PutItem(item, append);
  return true;
}

bool COrvalonPlaylistDlg::AddPlaylistFile(const CString& path, const CString& ext, bool append) {
  struct _stat info {};
  if (_wstat(path, &info) != 0) return false;
  // An .asx that IsASXFile refuses is added as one plain item under its own path instead of being
  // parsed.
  if (ext == L".asx" && !IsASXFile(path)) {
    CPlaylistItem item;
    item.m_fns.AddTail(path);
    PutItem(item, append);
    return true;
  }
  // A file of exactly 204800 bytes is still read directly; one byte more goes to the dialog, whose
  // worker writes straight into m_playlist while DoModal holds this call.
  if (info.st_size > kDirectReadLimit) {
    CPlayListProgressDlg dialog(this);
    dialog.m_path = path;
    dialog.m_mode = kProgressPlaylistRead;
    dialog.m_target = &m_playlist;
    dialog.DoModal();
    ApplySort(m_sortMode, false);
    RefreshList();
    m_playlist.QueueAllItemInfo();
    return true;
  }
  // ext is already lower case, so at most one reader runs. A playlist extension without a reader
  // adds nothing and still returns true.
  if (ext == L".asx") ReadASXPlaylist(path, m_playlist);
  if (ext == L".m3u" || ext == L".m3u8") ReadM3UPlaylist(path, m_playlist);
  if (ext == L".pls") ReadPLSPlaylist(path, m_playlist);
  if (ext == L".orvapls") ReadOrvaplsPlaylist(path, m_playlist);
  RefreshList();
  m_playlist.QueueAllItemInfo();
  return true;
}

// The remembered list.

CString COrvalonPlaylistDlg::LastPlaylistPath() {
  CString folder;
  // An empty result means there is no usable path; loading and saving both stop on it.
  if (!GetModuleFolder(folder)) return CString();
  CString name;
  if (!name.LoadString(IDS_SAVED_PLAYLIST_FILE)) name = L"OrvaPlaylist.asx";
  wchar_t joined[MAX_PATH] = {};
  if (!PathCombineW(joined, folder, name)) return CString();
  return joined;
}

void COrvalonPlaylistDlg::LoadLastPlaylist() {
  const CString path = LastPlaylistPath();
  if (path.IsEmpty()) return;
  if (SavePlaylistEnabled()) {
    // Replaces the whole list. AddPath ends in AfterAdding, so the file just read is also written
    // back at once.
    AddPath(path, true, true);
  } else {
    DeleteFileW(path);
  }
}

void COrvalonPlaylistDlg::SaveLastPlaylist() {
  const CString path = LastPlaylistPath();
  if (path.IsEmpty()) return;
  if (SavePlaylistEnabled()) {
    // The format is ASX whatever the resource calls the file, so that name must keep an extension
    // that AddPlaylistFile reads as ASX.
    WriteASXPlaylist(path, m_playlist);
  } else {
    DeleteFileW(path);
  }
}

void COrvalonPlaylistDlg::SavePlaylistAs() {
  CSaveTextFileDialog dialog(nullptr, nullptr,
                             L"Windows Media Playlist (*.asx)|*.asx|WinAmp playlist (*.m3u)|*.m3u|Playlist (*.pls)|*.pls||",
                             this);
  if (dialog.DoModal() != IDOK) return;
  wchar_t path[MAX_PATH] = {};
  lstrcpynW(path, dialog.GetPathName(), MAX_PATH);
  // The filter index counts from 1 in the order of the filter string, so the cases must follow
  // that string. The filter alone picks the format: PathAddExtensionW turns "list" into "list.m3u"
  // but leaves a name that already has an extension.
  switch (dialog.GetFilterIndex()) {
    case 1:
      PathAddExtensionW(path, L".asx");
      WriteASXPlaylist(path, m_playlist);
      break;
    case 2:
      PathAddExtensionW(path, L".m3u");
      WriteM3UPlaylist(path, m_playlist);
      break;
    case 3:
      PathAddExtensionW(path, L".pls");
      WritePLSPlaylist(path, m_playlist);
      break;
    default: break;
  }
}

// The open request of the current item.

OpenMediaData* COrvalonPlaylistDlg::CreateOpenMediaData(REFERENCE_TIME start) {
  CPlaylistItem item;
  // Null means there is nothing to open. Otherwise the caller owns the object created below.
  if (!GetCurItem(item) || item.m_fns.IsEmpty()) return nullptr;
  const CString first = item.m_fns.GetHead();
  CString lower = first;
  lower.MakeLower();
  // Tested before the item type, on a lower-cased copy, so that the path handed on keeps its own
  // case.
  if (lower.Find(L"video_ts.ifo") >= 0 || lower.Find(L".ratdvd") >= 0) {
    auto* dvd = new OpenDVDData;
    dvd->path = first;
    dvd->subs.AddTail(&item.m_subs);
    dvd->title = item.m_label;
    return dvd;
  }
  if (item.m_type == kItemCaptureDevice) {
    auto* device = new OpenDeviceData;
    int i = 0;
    // A capture item keeps device names in place of files; only the first two are taken.
    for (POSITION p = item.m_fns.GetHeadPosition(); p && i < 2; ++i) device->DisplayName[i] = item.m_fns.GetNext(p);
    device->vinput = item.m_device[0];
    device->vchannel = item.m_device[1];
    device->ainput = item.m_device[2];
    return device;
  }
  auto* file = new OpenFileData;
  // "C:\a.zip|b.avi" splits into the archive "C:\a.zip" and the entry "b.avi". In that case only
  // the item's first name is used; otherwise all its files are passed on.
  const int bar = first.Find(L'|');
  if (bar >= 0) {
    // A file inside an archive plays from its extracted copy, made once.
    const CString archive = first.Left(bar), entry = first.Mid(bar + 1);
    CString target = ZipEntryTarget(COrvalonConfig::GetInstance()->GetPath(kConfigPathTemp), entry);
    if (target.IsEmpty()) target = first;
    if (GetFileAttributesW(target) == INVALID_FILE_ATTRIBUTES) ExtractZipEntry(archive, entry, target);
    file->fns.AddTail(target);
  } else {
    file->fns.AddTail(&item.m_fns);
  }
  file->subs.AddTail(&item.m_subs);
  file->title = item.GetLabel(LabelFormat());
  // Only file requests carry the start time; the DVD and device requests have returned before
  // this.
  file->rtStart = start;
  return file;
}
