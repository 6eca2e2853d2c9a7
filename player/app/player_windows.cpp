/*
 * Connects the main window's commands to the dialogs that carry them out, and the options window's
 * requests back to the main window. Address, capture and file information dialogs are modal and
 * live on the stack for one call. The bookmark and contents windows are made on first need, kept
 * and reused on later calls. The remaining methods mostly forward to the main window or to a
 * dialog function.
 */
#include "player_windows.h"

#include <dialogs/file_info_dlg.h>
#include <dialogs/id3_main_dlg.h>
#include <dialogs/image_capture_dlg.h>
#include <dialogs/open_dlg.h>
#include <dialogs/options/options_window.h>
#include <mainwnd/player_main_dlg.h>

#include "about_dialog.h"

namespace {
constexpr UINT kBookmarkTemplate = 154, kContentsTemplate = 176;
}  // namespace

// True only when the dialog is confirmed and its result names at least one file. Cancelling leaves
// the item unchanged, but confirming replaces it even when the file list is empty and the answer
// is false.
bool PlayerCommandWindows::OpenAddressDialog(CWnd* parent, CPlaylistItem& item) {
  COpenDlg dialog(parent);
  if (dialog.DoModal() != IDOK) return false;
  item = dialog.GetResult();
  return !item.m_fns.IsEmpty();
}

void PlayerCommandWindows::ImageCaptureDialog(CPlayerMainDlg* main) {
  // The dialog captures through this callback instead of calling the main window itself.
  CImageCaptureDlg dialog(main, [main] { main->CaptureFrameToFolder(); });
  dialog.DoModal();
}

void PlayerCommandWindows::BookmarkWindow(CPlayerMainDlg* main, bool show) {
  if (!bookmarks_) {
    // A request to hide or refresh does not create a window that was never opened.
    if (!show) return;
    // This object is also passed as the bookmark host, so it must outlive the window; the
    // favourites methods below answer its calls.
    bookmarks_.reset(new CBookMarkDlg(main, this));
    if (!bookmarks_->Create(kBookmarkTemplate, main)) {
      // Dropping the object after a failed Create lets the next call try again from the start.
      bookmarks_.reset();
      return;
    }
  }
  // The list is refreshed on every call. With show false, a window that already exists is updated
  // and its visibility is left as it is.
  bookmarks_->SyncList(false);
  if (show) bookmarks_->ShowWindow(SW_SHOW);
}

void PlayerCommandWindows::ContentsInfoWindow(CPlayerMainDlg* main, int source, const CString& file,
                                              IGraphBuilder* graph) {
  if (!contents_) {
    contents_.reset(new CContentsDlg(main));
    if (!contents_->Create(kContentsTemplate, main)) {
      contents_.reset();
      return;
    }
  }
  // For a file or a DVD the window gets the media and its graph. Other sources clear it, so
  // details of the previous media do not remain.
  if (source == kSourceFile || source == kSourceDvd) {
    contents_->SetMedia(source == kSourceDvd ? CContentsDlg::kMediaDvd : CContentsDlg::kMediaFile, file, graph,
                        nullptr);
  } else {
    contents_->ClearInfo();
  }
  contents_->ShowWindow(SW_SHOW);
}

// The file of the current playlist item: MP3 files in the tag editor, others with their media information.
void PlayerCommandWindows::FileInfoWindow(CPlayerMainDlg* main) {
  CString file;
  // Without a current item or a file name, no dialog opens.
  if (!main->Playlist().GetCurFileName(file) || file.IsEmpty()) return;
  const int dot = file.ReverseFind(L'.');
  // The comparison ignores case and starts at the last dot, so "song.MP3" goes to the tag editor
  // while "song.mp3.bak" does not.
  if (dot >= 0 && file.Mid(dot).CompareNoCase(L".mp3") == 0) {
    CID3_MainDlg editor(main);
    editor.SetFilePath(file);
    editor.DoModal();
    return;
  }
  CFileInfoDlg information(main);
  information.SetFilePath(file);
  information.DoModal();
}

void PlayerCommandWindows::AboutBox(CWnd*) { ShowAboutDialog(); }

void PlayerCommandWindows::OptionsWindow(CWnd* parent, int page, IGraphBuilder* graph) {
  ShowOptionsDialog(parent, page, graph);
}

void PlayerCommandWindows::PlaylistWindow(CPlayerMainDlg* main, bool show) { main->ShowPlaylistWindow(show); }

void PlayerCommandWindows::OpenFavourite(const CString& entry) { main_->OpenFavourite(entry, false); }
void PlayerCommandWindows::AddFilesToFavourites() { main_->AddFilesToFavourites(); }
void PlayerCommandWindows::AddFolderToFavourites() { main_->AddFolderToFavourites(); }

void PlayerOptionsHost::SetAlwaysOnTop(UINT id) { main_->SetAlwaysOnTop(id); }
void PlayerOptionsHost::ShowTrayIcon(bool show) { main_->ShowTrayIcon(show); }

// The pages count brightness, contrast, saturation, hue; the window brightness, saturation, contrast, hue.
void PlayerOptionsHost::SetPictureAdjustment(int kind, int value) {
  // The table is indexed by the page's number and gives the window's kind. Passing the number
  // straight through would mix up contrast and saturation, whose places differ in the two orders.
  static const PictureAdjustKind kKinds[4] = {kPictureBrightness, kPictureContrast, kPictureSaturation, kPictureHue};
  // Kinds outside 0 to 3 are ignored. The arguments also change places: kind 2 with value 30
  // becomes a call with 30 first and kPictureSaturation second.
  if (kind >= 0 && kind < 4) main_->SetPictureAdjustment(value, kKinds[kind]);
}

void PlayerOptionsHost::ApplySubtitleSettings() { main_->ApplySubtitleSettings(false, 0); }
void PlayerOptionsHost::ApplySubtitleRendererOptions() { main_->ApplySubtitleRendererOptions(); }
int PlayerOptionsHost::GetViewMode() { return main_->GetViewMode(); }
HWND PlayerOptionsHost::MainWindow() { return main_->m_hWnd; }
void PlayerOptionsHost::SetStatusMessage(const CString& text) { main_->SetStatusMessage(text); }
