// The playlist window of the main window: made once after the main window, destroyed with it; it calls
// the main window back through the host below.
#include <app/settings/player_settings.h>
#include <kor_resource_ids.h>
#include <mainwnd/player_main_dlg.h>

namespace {

// Joins the playlist window to the main window. The host turns the playlist's callbacks into calls
// on the main window, through a plain pointer it does not own. Creation sets the host before the
// window is created, then loads the last list, restores the saved position, shows or hides the
// window and docks it to its master. Destruction saves the list while the window still exists.
class MainWindowPlaylistHost : public PlaylistWindowHost {
 public:
  explicit MainWindowPlaylistHost(CPlayerMainDlg* main) : main_(main) {}
  void PlayCurrentPlaylistItem(REFERENCE_TIME start) override {
    // A null request, when the playlist gives nothing to open, ends here without touching the
    // current media.
    if (OpenMediaData* request = main_->Playlist().CreateOpenMediaData(start)) main_->RequestOpen(request);
  }
  void StopOrCloseMedia(bool stop) override { main_->StopOrCloseMedia(stop); }
  void SetStatusMessage(const CString& text) override { main_->SetStatusMessage(text); }
  void ShowOSDMessage(const CString& text) override { main_->ShowOSDMessage(text); }
  int QueryGraphState() override { return main_->QueryGraphState(); }
  bool IsMaximizedOrFullScreen() override {
    return main_->IsFullScreen() || main_->IsWorkAreaMaximized() || ::IsZoomed(main_->m_hWnd) != FALSE;
  }
  // The playlist window's open buttons add to the list; its add-and-play plays the first addition.
  void OpenFiles() override { main_->OpenFiles(false); }
  void OpenFolder() override { main_->OpenFolder(false); }
  void OpenUrl() override { main_->OpenUrl(false); }
  void AddFilesAndPlay() override { main_->AddFilesAndPlay(); }
  HACCEL Accelerators() override {
    const COrvalonPlayerAppSettings* settings = CurrentAppSettings();
    return settings ? settings->hAccel : nullptr;
  }
  CWnd* MainWindow() override { return main_; }

 private:
  CPlayerMainDlg* main_;
};

}  // namespace

void CPlayerMainDlg::CreatePlaylistWindow() {
  playlist_host_ = std::make_unique<MainWindowPlaylistHost>(this);
  playlist_.SetHost(playlist_host_.get());
  if (!playlist_.Create(IDD_PLAYLIST, this)) return;
  playlist_.LoadLastPlaylist();
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (settings) {
    const RECT& r = settings->PosPlayList;
    // An empty or inverted saved rectangle is ignored, so the window keeps the place its creation
    // gave it.
    if (r.right > r.left && r.bottom > r.top) playlist_.MoveWindow(&r);
  }
  playlist_.ShowWindow(settings && settings->ShowPlayList ? SW_SHOW : SW_HIDE);
  // The flag limits this registration to one call, while SetMaster below runs on each successful
  // creation.
  if (!playlist_magnetic_) AddWindow(&playlist_, FALSE, 1);
  playlist_magnetic_ = true;
  playlist_.SetMaster(1, this);
}

void CPlayerMainDlg::DestroyPlaylistWindow() {
  // Without a window nothing is saved, so calling this twice, or after a failed creation, does no
  // harm.
  if (!playlist_.m_hWnd) return;
  playlist_.SaveLastPlaylist();
  playlist_.DestroyWindow();
}
