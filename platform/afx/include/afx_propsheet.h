// Tabbed property sheets over the system's: pages are framework dialogs on templates of the resource
// module, the sheet a framework window from its first message on.
#pragma once

#include <afx_wnd.h>
#include <commctrl.h>
#include <prsht.h>

#include <vector>

class CPropertyPage : public CDialog {
 public:
  explicit CPropertyPage(UINT templateId, UINT captionId = 0);

  // Enables or disables the sheet's Apply button for this page.
  void SetModified(BOOL changed = TRUE);
  virtual BOOL OnSetActive() { return TRUE; }
  virtual BOOL OnKillActive() { return UpdateData(TRUE); }
  // OK and Apply of the sheet.
  virtual BOOL OnApply() { return TRUE; }
  virtual void OnReset() {}

  void OnOK() override {}
  void OnCancel() override {}
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  PROPSHEETPAGEW m_psp{};
  CString m_strCaption;

 private:
  friend class CPropertySheet;
  static INT_PTR CALLBACK PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  bool m_firstActivation = true;
};

class CPropertySheet : public CWnd {
 public:
  CPropertySheet(LPCWSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);

  void AddPage(CPropertyPage* page);
  int GetPageCount() const { return int(m_pages.size()); }
  CPropertyPage* GetPage(int index) const { return m_pages[size_t(index)]; }
  CPropertyPage* GetActivePage() const;
  HWND GetTabControl() const { return PropSheet_GetTabControl(m_hWnd); }

  // IDOK or IDCANCEL; -1 when the sheet could not be made.
  virtual INT_PTR DoModal();
  virtual BOOL OnInitDialog() { return TRUE; }

  PROPSHEETHEADERW m_psh{};

 private:
  static int CALLBACK SheetCallback(HWND hwnd, UINT message, LPARAM lParam);

  CString m_caption;
  CWnd* m_parent;
  std::vector<CPropertyPage*> m_pages;
};
