// The page "자막": the default subtitle style (font, character set, colours and opacities, outline,
// shadow, spacing and scale), the subtitle position, the automatic search and the subtitle folders.
#pragma once

#include <dialogs/options/option_page.h>
#include <dialogs/options/style_controls.h>

#include <functional>

class COptionSubtitleDlg : public COptionPage {
 public:
  COptionSubtitleDlg();
  void Apply() override;
  // The folder choice of the add button; the default asks with the shell's folder dialog.
  void SetFolderChooser(std::function<CString(CWnd*)> chooser) { folder_chooser_ = std::move(chooser); }
  const STSStyle& Style() const { return style_; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnSwatchClicked(UINT id);
  void OnFont();
  void OnAddFolder();
  void OnRemoveFolder();
  DECLARE_MESSAGE_MAP()

 private:
  STSStyle style_;
  int auto_search_ = 0;
  int folders_first_ = 0;
  int horizontal_ = 0;
  int vertical_ = 0;
  int spacing_ = 0;
  int scale_x_ = 100;
  int scale_y_ = 100;
  int outline_ = 0;
  int shadow_ = 0;
  CColorStatic swatches_[3];
  int opacity_[3] = {};
  std::function<CString(CWnd*)> folder_chooser_;
};

// The shell's folder dialog; an empty text when cancelled.
CString BrowseForFolder(CWnd* owner);
