// The windows that the main window's commands open and that other parts of the player build: one
// function per window. Until a window is wired in, its function does what the command does without it;
// tests replace the whole object so that no modal window stands in their way.
#pragma once

#include <afx.h>
#include <dshow.h>
#include <playlist/playlist_item.h>

#include <vector>

class CPlayerMainDlg;

class CommandWindows {
 public:
  virtual ~CommandWindows() = default;
  // The multi-selection open-file dialog with `filter` (pairs of label and pattern joined by "|"); false
  // on cancel. Paths longer than the dialog's buffer can hold never come back.
  virtual bool OpenFileDialog(CWnd* parent, const CString& filter, std::vector<CString>& paths);
  // The folder dialog with the media files of the chosen folder; `discKind` 1 for an audio CD, whose
  // `labels` pair with the track files.
  virtual bool OpenFolderDialog(CWnd* parent, std::vector<CString>& files, std::vector<CString>& labels, int& discKind);
  // The address dialog: on OK an item of the entered addresses.
  virtual bool OpenAddressDialog(CWnd* parent, CPlaylistItem& item);
  virtual void SimilarFilesNotice(CWnd* parent);
  virtual void Notice(CWnd* parent, const CString& text);
  // The capture dialog; without it, the frame is captured into the capture folder at once.
  virtual void ImageCaptureDialog(CPlayerMainDlg* main);
  // The bookmark window: shown with its list reloaded, or only reloaded when it is visible.
  virtual void BookmarkWindow(CPlayerMainDlg* main, bool show);
  virtual void ContentsInfoWindow(CPlayerMainDlg* main, int source, const CString& file, IGraphBuilder* graph);
  virtual void FileInfoWindow(CPlayerMainDlg* main);
  virtual void AboutBox(CWnd* parent);
  virtual void OptionsWindow(CWnd* parent, int page, IGraphBuilder* graph);
  virtual void PlaylistWindow(CPlayerMainDlg* main, bool show);
  // The property pages of a filter or a pin.
  virtual void PropertySheet(CWnd* parent, IUnknown* object);
  // The shell's "open" of a folder, shown normally.
  virtual void OpenShellFolder(const CString& folder);
};

// The open-file dialog's filters of the media formats: every media file, playlist files, DVD files.
enum class OpenFilter { kMedia, kPlaylist, kDvd };
CString OpenFilterText(OpenFilter which);

// The player's own: the system's dialogs where one serves, nothing for the windows still to come.
CommandWindows* DefaultCommandWindows();
