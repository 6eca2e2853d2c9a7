// The playlist window of the main window: made once after the main window, destroyed with it; it calls
// the main window back through the host below.
#include <app/settings/player_settings.h>
#include <kor_resource_ids.h>
#include <mainwnd/player_main_dlg.h>

namespace {

class MainWindowPlaylistHost : public PlaylistWindowHost {
 public:
  explicit MainWindowPlaylistHost(CPlayerMainDlg* main) : main_(main) {}
  void PlayCurrentPlaylistItem(REFERENCE_TIME start) override {
    if (OpenMediaData* request = main_->Playlist().CreateOpenMediaData(start)) main_->RequestOpen(request);
  }
  void StopOrCloseMedia(bool stop) override { main_->StopOrCloseMedia(stop); }
  void SetStatusMessage(const CString& text) override { main_->SetStatusMessage(text); }
  void ShowOSDMessage(const CString& text) override { main_->ShowOSDMessage(text); }
  int QueryGraphState() override { return main_->QueryGraphState(); }
  bool IsMaximizedOrFullScreen() override { return ::IsZoomed(main_->m_hWnd) != FALSE; }
  // The main window's open dialogs are wired where they are built.
  void OpenFiles() override {}
  void OpenFolder() override {}
  void OpenUrl() override {}
  void AddFilesAndPlay() override {}
  HACCEL Accelerators() override { return nullptr; }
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
    if (r.right > r.left && r.bottom > r.top) playlist_.MoveWindow(&r);
  }
  playlist_.ShowWindow(settings && settings->ShowPlayList ? SW_SHOW : SW_HIDE);
  if (!playlist_magnetic_) AddWindow(&playlist_, FALSE, 1);
  playlist_magnetic_ = true;
  playlist_.SetMaster(1, this);
}

void CPlayerMainDlg::DestroyPlaylistWindow() {
  if (!playlist_.m_hWnd) return;
  playlist_.SaveLastPlaylist();
  playlist_.DestroyWindow();
}
