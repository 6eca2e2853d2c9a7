// The options window: a modal dialog holding the seven option pages as child dialogs, a page menu down
// its left edge and a title band naming the page shown. Nothing is written while it is open: OK applies
// every page whose window was created and saves the settings; Cancel and Escape apply nothing.
#pragma once

#include <afx.h>
#include <dshow_base.h>

#include <dialogs/options/option_page.h>
#include <skin/orva_renderer.h>

#include <memory>

class COptionMenuList : public CWnd {
 public:
  COptionMenuList() = default;
  ~COptionMenuList() override;
  // Rows are drawn for the options window, which receives the list's WM_DRAWITEM.
  void DrawItem(const DRAWITEMSTRUCT* item);

 protected:
  int OnCreate(LPCREATESTRUCT create);
  void OnDestroy();
  BOOL OnEraseBkgnd(CDC*) { return FALSE; }
  void OnPaint();
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  DECLARE_MESSAGE_MAP()

 private:
  void DeleteBitmaps();
  COrvaRenderer renderer_;
  HBITMAP background_ = nullptr;
  HBITMAP selected_ = nullptr;
};

class COptionBaseTreeDlg : public CDialog {
 public:
  COptionBaseTreeDlg(CWnd* parent, IFilterGraph* graph);
  ~COptionBaseTreeDlg() override;

  // The open options window, or null.
  static COptionBaseTreeDlg* Current();

  void ShowPage(int page);
  void UpdateTitle(int page);
  void SetStartPage(int page) { current_page_ = page; }
  int CurrentPage() const { return current_page_; }
  // The page object of an index (its window exists only once the page was shown); null outside 0..6.
  COptionPage* Page(int page) const;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnPaint();
  void OnMenuItemChanged(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void CreatePageWindow(int page);

  std::unique_ptr<COptionPage> pages_[kOptionPageCount];
  COptionMenuList menu_;
  COrvaRenderer renderer_;
  HBITMAP title_bitmap_ = nullptr;
  int vista_ = 0;
  int class_keys_writable_ = 0;
  int current_page_ = 0;
};

// The only entry point: opens the options window modally on `page`, or shows `page` in the open one.
// `graph` is the graph of the open media (null when none); the sound page drives its audio filters.
void ShowOptionsDialog(CWnd* parent, int page, IFilterGraph* graph);

// Labels of the page menu by page index.
LPCWSTR OptionPageLabel(int page);
