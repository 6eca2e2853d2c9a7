/*
 * Hosts page windows inside a tab control. Adding a page inserts its tab, makes the page a child
 * of the control and fits it beside the tabs. Three arrays, for pages, ids and remembered focus,
 * run parallel to the tabs, so one index serves them all. A change of tab comes in two halves: the
 * first stores the focus and hides the page while the old tab is still current, the second fits
 * and shows the new one. Commands and notifications from the pages go on to the control's parent.
 */
#include <dialogs/tab_ctrl_ssl.h>

BEGIN_MESSAGE_MAP(CTabCtrlSSL, CWnd)
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CTabCtrlSSL::~CTabCtrlSSL() { RemoveAll(); }

int CTabCtrlSSL::AddPage(LPCWSTR title, int id, CTabPageSSL* page, int deleteFlag) {
  const int count = int(SendMessage(TCM_GETITEMCOUNT));
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = const_cast<LPWSTR>(title);
  const int index = int(SendMessage(TCM_INSERTITEMW, WPARAM(count), LPARAM(&item)));
  if (index < 0) return -1;
  // A page without a window cannot be hosted, so the tab just inserted goes again; otherwise the
  // tabs would outnumber the arrays.
  if (!page || !page->GetSafeHwnd()) {
    SendMessage(TCM_DELETEITEM, WPARAM(index));
    return -1;
  }
  m_pages.Add(TabDelete{page, deleteFlag});
  m_ids.Add(id);
  m_focus.Add(nullptr);
  ::SetParent(page->m_hWnd, m_hWnd);
  CRect client;
  GetClientRect(&client);
  if (!client.IsRectEmpty()) FitPage(index, client.Width(), client.Height());
  const HWND first = ::GetWindow(page->m_hWnd, GW_CHILD);
  // A true result keeps the page's first child as the control to focus later; on false, whatever
  // has the focus after the hook is kept.
  m_focus[index] = OnPageCreated(index, id) ? first : ::GetFocus();
  ::ShowWindow(page->m_hWnd, index == 0 ? SW_SHOW : SW_HIDE);
  return index;
}

void CTabCtrlSSL::FitPage(int index, int width, int height) {
  if (index < 0 || index >= GetPageCount()) return;
  CRect tab;
  SendMessage(TCM_GETITEMRECT, WPARAM(index), LPARAM(&tab));
  const int rows = int(SendMessage(TCM_GETROWCOUNT));
  // Two rows of tabs 20 high in a 300 by 200 control, tabs on top, give a page at (4, 44) of 292
  // by 152.
  const int tabWidth = tab.Width() * rows;
  const int tabHeight = tab.Height() * rows;
  const DWORD style = GetStyle();
  int x, y, w, h;
  if (style & TCS_VERTICAL) {
    w = width - tabWidth - 8;
    h = height - 8;
    y = 4;
    x = (style & TCS_RIGHT) ? 4 : tabWidth + 4;
  } else {
    w = width - 8;
    h = height - tabHeight - 8;
    x = 4;
    y = (style & TCS_BOTTOM) ? 4 : tabHeight + 4;
  }
  ::SetWindowPos(m_pages[index].page->m_hWnd, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CTabCtrlSSL::BeforeSelectionChange() {
  const int index = GetCurSel();
  if (index < 0 || index >= GetPageCount()) return;
  OnPageHidden(index, m_ids[index]);
  // Read before the page is hidden, because hiding it can move the focus.
  m_focus[index] = ::GetFocus();
  ::ShowWindow(m_pages[index].page->m_hWnd, SW_HIDE);
}

void CTabCtrlSSL::AfterSelectionChange() {
  const int index = GetCurSel();
  if (index < 0 || index >= GetPageCount()) return;
  // The remembered control may have been destroyed since, hence IsWindow.
  if (m_focus[index] && ::IsWindow(m_focus[index])) ::SetFocus(m_focus[index]);
  CRect client;
  GetClientRect(&client);
  FitPage(index, client.Width(), client.Height());
  ::ShowWindow(m_pages[index].page->m_hWnd, SW_SHOW);
  OnPageShown(index, m_ids[index]);
}

// TCM_SETCURSEL sends neither TCN_SELCHANGING nor TCN_SELCHANGE, so both halves are called by hand
// around it.
void CTabCtrlSSL::SelectTab(int index) {
  BeforeSelectionChange();
  SendMessage(TCM_SETCURSEL, WPARAM(index));
  AfterSelectionChange();
}

BOOL CTabCtrlSSL::HandleNotify(const NMHDR* header) {
  if (!header || header->hwndFrom != m_hWnd) return FALSE;
  if (header->code == TCN_SELCHANGING) BeforeSelectionChange();
  else if (header->code == TCN_SELCHANGE) AfterSelectionChange();
  else return FALSE;
  return TRUE;
}

BOOL CTabCtrlSSL::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (CWnd* holder = GetParent()) {
    ::SendMessageW(holder->m_hWnd, WM_COMMAND, wParam, lParam);
    return TRUE;
  }
  return CWnd::OnCommand(wParam, lParam);
}

BOOL CTabCtrlSSL::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (CWnd* holder = GetParent()) {
    *result = ::SendMessageW(holder->m_hWnd, WM_NOTIFY, wParam, lParam);
    return TRUE;
  }
  return CWnd::OnNotify(wParam, lParam, result);
}

void CTabCtrlSSL::OnSetFocus(CWnd* old) {
  CWnd::OnSetFocus(old);
  const int index = GetCurSel();
  if (index >= 0 && index < GetPageCount() && m_focus[index] && ::IsWindow(m_focus[index])) ::SetFocus(m_focus[index]);
}

void CTabCtrlSSL::OnKillFocus(CWnd* next) {
  CWnd::OnKillFocus(next);
  const int index = GetCurSel();
  // A null next, as when the focus leaves for another program, keeps the handle stored earlier.
  if (index >= 0 && index < GetPageCount() && next) m_focus[index] = next->GetSafeHwnd();
}

// The arrays are emptied only after the loop, so index i stays valid for the hook. A second call
// finds nothing to do, which lets both OnDestroy and the destructor call this. A page object is
// deleted only when its flag is exactly 1; otherwise it stays with its owner.
void CTabCtrlSSL::RemoveAll() {
  for (int i = GetPageCount() - 1; i >= 0; --i) {
    OnPageDestroyed(i, m_ids[i]);
    CTabPageSSL* page = m_pages[i].page;
    if (page->GetSafeHwnd()) page->DestroyWindow();
    if (m_pages[i].deleteWithControl == 1) delete page;
  }
  m_pages.RemoveAll();
  m_focus.RemoveAll();
  m_ids.RemoveAll();
}

void CTabCtrlSSL::OnDestroy() {
  // WM_DESTROY reaches a parent before its children, so the page windows still exist here.
  RemoveAll();
  CWnd::OnDestroy();
}
