// The section-skip and the audio/video sync dialogs of the main window.
#include <mainwnd/play_skip_dlg.h>
#include <mainwnd/play_sync_dlg.h>
#include <mainwnd/player_main_dlg.h>

namespace {

// The section skip the position timer keeps, through the window.
class WindowSectionSkip : public ISectionSkipValues {
 public:
  explicit WindowSectionSkip(CPlayerMainDlg& main) : main_(main) {}
  void GetSectionSkipFlags(bool* enabled, bool* skipStart, bool* skipEnd) override {
    main_.GetSectionSkipFlags(enabled, skipStart, skipEnd);
  }
  void SetSectionSkipFlags(bool enabled, bool skipStart, bool skipEnd) override {
    main_.SetSectionSkipFlags(enabled, skipStart, skipEnd);
  }
  void GetSectionSkipTimes(LONGLONG* startSeconds, LONGLONG* endSeconds) override {
    main_.GetSectionSkipTimes(startSeconds, endSeconds);
  }
  void SetSectionSkipTimes(LONGLONG startSeconds, LONGLONG endSeconds) override {
    main_.SetSectionSkipTimes(startSeconds, endSeconds);
  }

 private:
  CPlayerMainDlg& main_;
};

// The audio delay of the graph's time-sync filters, through the window: the dialog opens at the present
// value and moves from it.
class WindowAudioSync : public IAudioSyncOffset {
 public:
  explicit WindowAudioSync(CPlayerMainDlg& main) : main_(main) {}
  int GetAudioSyncOffset() override { return main_.GetAudioSyncOffset(); }
  bool SetAudioSyncOffset(int seconds) override { return main_.SetAudioSyncOffset(seconds); }

 private:
  CPlayerMainDlg& main_;
};

}  // namespace

void CPlayerMainDlg::OpenSectionSkipDialog() {
  WindowSectionSkip values(*this);
  CPlaySkipDlg dialog(values);
  dialog.DoModal();
}

void CPlayerMainDlg::OpenAudioSyncDialog() {
  WindowAudioSync offset(*this);
  CPlaySyncDlg dialog(offset);
  dialog.DoModal();
}
