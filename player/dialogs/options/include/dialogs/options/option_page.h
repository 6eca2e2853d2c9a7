// What the seven pages of the options window share: built on their template as a child of the window,
// Escape ends the window as Cancel and Enter does nothing; Apply writes the page into the settings record.
#pragma once

#include <afx.h>

// The page index, also the row of the page menu.
enum OptionPage {
  kOptionPageBasic = 0,
  kOptionPagePlay = 1,
  kOptionPageSubtitle = 2,
  kOptionPageVideo = 3,
  kOptionPageSound = 4,
  kOptionPageFilter = 5,
  kOptionPageFileTypes = 6,
  kOptionPageCount = 7,
};

class COptionPage : public CDialog {
 public:
  explicit COptionPage(UINT templateId) : CDialog(templateId), template_id_(templateId) {}
  UINT TemplateId() const { return template_id_; }
  virtual void Apply() = 0;
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  // A page is never ended by its own buttons.
  void OnOK() override {}
  void OnCancel() override {}

 private:
  UINT template_id_;
};

// Ends the open options window with IDCANCEL; nothing when none is open.
void CloseOptionsWindow();
