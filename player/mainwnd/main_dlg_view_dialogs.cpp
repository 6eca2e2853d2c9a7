// The section-skip and the audio/video sync dialogs of the main window.
#include <mainwnd/play_skip_dlg.h>
#include <mainwnd/play_sync_dlg.h>
#include <mainwnd/player_main_dlg.h>

namespace {

// What the dialogs edit. The position timer keeps the section-skip state and the audio switcher the time
// shift; until the window hands them over, the dialogs start from nothing and what they set is dropped.
class WindowSectionSkip : public ISectionSkipValues {
 public:
  void GetSectionSkipFlags(bool* enabled, bool* skipStart, bool* skipEnd) override {
    *enabled = *skipStart = *skipEnd = false;
  }
  void SetSectionSkipFlags(bool, bool, bool) override {}
  void GetSectionSkipTimes(LONGLONG* startSeconds, LONGLONG* endSeconds) override { *startSeconds = *endSeconds = 0; }
  void SetSectionSkipTimes(LONGLONG, LONGLONG) override {}
};

class WindowAudioSync : public IAudioSyncOffset {
 public:
  int GetAudioSyncOffset() override { return 0; }
  bool SetAudioSyncOffset(int) override { return false; }
};

}  // namespace

void CPlayerMainDlg::OpenSectionSkipDialog() {
  WindowSectionSkip values;
  CPlaySkipDlg dialog(values);
  dialog.DoModal();
}

void CPlayerMainDlg::OpenAudioSyncDialog() {
  WindowAudioSync offset;
  CPlaySyncDlg dialog(offset);
  dialog.DoModal();
}
