// The options window on the resource library beside the deliverables, run modally on a fresh settings
// record with a host that records the main window's calls; a script drives the open window by messages.
#pragma once

#include <afx.h>
#include <app/settings/player_settings.h>
#include <dialogs/options/options_host.h>
#include <dialogs/options/options_window.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <utility>
#include <vector>

// Failure messages show the text, not its address.
inline void PrintTo(const CString& text, std::ostream* out) { *out << text.ToUtf8().GetString(); }

class RecordingHost : public IOptionsHost {
 public:
  void SetAlwaysOnTop(UINT command) override { on_top.push_back(command); }
  void RefreshNowPlayingTitle() override { ++title_refreshes; }
  void ShowTrayIcon(bool show) override { tray.push_back(show); }
  void SetPictureAdjustment(int value, int kind) override { pictures.emplace_back(value, kind); }
  void ApplySubtitleSettings() override { ++subtitle_applies; }
  void ApplySubtitleRendererOptions() override { ++osd_applies; }
  int GetViewMode() override { return view_mode; }
  HWND MainWindow() override { return main_window; }
  void SetStatusMessage(const CString& text) override { status.push_back(text); }
  void RememberOptionsPage(int page) override { remembered_page = page; }
  void SaveSettings() override { ++saves; }
  void ShowNotice(HWND, const CString& text) override { notices.push_back(text); }

  std::vector<UINT> on_top;
  int title_refreshes = 0;
  std::vector<bool> tray;
  std::vector<std::pair<int, int>> pictures;
  int subtitle_applies = 0;
  int osd_applies = 0;
  int view_mode = 1;
  HWND main_window = nullptr;
  std::vector<CString> status;
  int remembered_page = -1;
  int saves = 0;
  std::vector<CString> notices;
};

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the options window on `page` and runs `script` once it is up; the script ends it (OK(), Cancel()).
  void RunOptions(int page, const std::function<void(COptionBaseTreeDlg&)>& script, IFilterGraph* graph = nullptr);
  // Runs `script` on any modal dialog of this thread once `dialog` has a window.
  INT_PTR RunModal(CDialog& dialog, const std::function<void(CDialog&)>& script);

  COrvalonPlayerAppSettings& S() { return *settings_; }

  std::unique_ptr<COrvalonPlayerAppSettings> settings_;
  RecordingHost host_;
  HMODULE resources_ = nullptr;
  HINSTANCE previous_resources_ = nullptr;
};

// Control helpers on a page or dialog window.
void Check(CWnd* dialog, int id, bool checked);
bool IsChecked(CWnd* dialog, int id);
void Click(CWnd* dialog, int id);
void SelectRow(CWnd* dialog, int id, int row);
int SelectedRow(CWnd* dialog, int id);
CString SelectedText(CWnd* dialog, int id);
void MoveSlider(CWnd* dialog, int id, int position);
int SliderPosition(CWnd* dialog, int id);
CString Text(CWnd* dialog, int id);
void Type(CWnd* dialog, int id, LPCWSTR text);
void PressOk(CWnd* window);
void PressCancel(CWnd* window);
// Shows a page through the page menu, as a click on its row does.
void ChoosePage(COptionBaseTreeDlg& window, int page);
