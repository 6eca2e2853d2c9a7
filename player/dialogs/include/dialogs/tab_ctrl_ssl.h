// A tab control that hosts dialog pages: one child dialog a tab, shown while its tab is selected, each
// remembering which of its controls had the focus.
#pragma once

#include <afx.h>
#include <afx_coll.h>
#include <commctrl.h>

// A dialog created as a child and then moved into a CTabCtrlSSL.
class CTabPageSSL : public CDialog {
 public:
  explicit CTabPageSSL(UINT templateId, CWnd* parent = nullptr) : CDialog(templateId, parent) {}
  // Enter and Escape belong to the dialog that holds the tabs.
  void OnOK() override {}
  void OnCancel() override {}

  int m_passCommands = 0;
  int m_passControlEvents = 0;
  int m_passNotifications = 0;
};

class CTabCtrlSSL : public CWnd {
 public:
  struct TabDelete {
    CTabPageSSL* page;
    int deleteWithControl;
  };

  CTabCtrlSSL() = default;
  ~CTabCtrlSSL() override;

  // The index of the new tab, or -1.
  int AddPage(LPCWSTR title, int id, CTabPageSSL* page, int deleteFlag);
  int GetPageCount() const { return int(m_pages.GetSize()); }
  CTabPageSSL* GetPage(int index) const { return m_pages[index].page; }
  int GetCurSel() const { return int(SendMessage(TCM_GETCURSEL)); }
  // Selects a tab as a click would: hides the old page and shows the new one.
  void SelectTab(int index);
  // The tab notifications the holding dialog receives and hands on.
  BOOL HandleNotify(const NMHDR* header);

 protected:
  virtual bool OnPageCreated(int /*index*/, int /*id*/) { return true; }
  virtual void OnPageShown(int, int) {}
  virtual void OnPageHidden(int, int) {}
  virtual void OnPageDestroyed(int, int) {}

  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnSetFocus(CWnd* old);
  void OnKillFocus(CWnd* next);
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  void FitPage(int index, int width, int height);
  void BeforeSelectionChange();
  void AfterSelectionChange();
  void RemoveAll();

  CArray<TabDelete, const TabDelete&> m_pages;
  CArray<HWND, HWND> m_focus;
  CArray<int, int> m_ids;
};
