// A playlist window of this test process on the resource library beside the deliverables, with a
// settings record and a host that records what the window asks of the main window.
#pragma once

#include <afx.h>
#include <app/settings/player_settings.h>
#include <gtest/gtest.h>
#include <kor_resource_ids.h>
#include <playlist/window/orvalon_playlist_dlg.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct RecordingHost : PlaylistWindowHost {
  int stops = 0;
  int plays = 0;
  std::vector<CString> status;
  void PlayCurrentPlaylistItem(REFERENCE_TIME) override { ++plays; }
  void StopOrCloseMedia(bool) override { ++stops; }
  void SetStatusMessage(const CString& text) override { status.push_back(text); }
  void ShowOSDMessage(const CString&) override {}
  int QueryGraphState() override { return -1; }
  bool IsMaximizedOrFullScreen() override { return false; }
  void OpenFiles() override {}
  void OpenFolder() override {}
  void OpenUrl() override {}
  void AddFilesAndPlay() override {}
  HACCEL Accelerators() override { return nullptr; }
  CWnd* MainWindow() override { return nullptr; }
};

bool PumpUntil(const std::function<bool()>& done, DWORD ms);

// A new empty folder in the temporary folder; files written into it are removed with it.
class TempFolder {
 public:
  explicit TempFolder(const wchar_t* name);
  ~TempFolder();
  const std::wstring& Path() const { return path_; }
  std::wstring Write(const std::wstring& name, const std::string& bytes) const;

 private:
  std::wstring path_;
};

class PlaylistWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A window of its own, created as the main window creates its one.
  std::unique_ptr<COrvalonPlaylistDlg> NewWindow();
  // The first file name of each item, in list order; and whether the rows show that order.
  static std::vector<std::wstring> Names(COrvalonPlaylistDlg& window);
  static bool RowsFollowList(COrvalonPlaylistDlg& window);

  COrvalonPlayerAppSettings settings_;
  RecordingHost host_;
  std::unique_ptr<COrvalonPlaylistDlg> window_;
  HMODULE resources_ = nullptr;
  HINSTANCE previous_resources_ = nullptr;
};
