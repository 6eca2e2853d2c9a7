/*
 * Runs a Windows property sheet with framework objects attached to its frame and pages. DoModal
 * prepares each page and calls PropertySheetW; meanwhile SheetCallback attaches the sheet through
 * t_sheetStarting, and PageProc attaches each page through the pointer in its lParam. OnNotify
 * then turns the sheet's notifications into calls such as OnSetActive and OnApply. AddPage keeps
 * the pointer it is given, so a page has to live until DoModal returns.
 */
#include <afx_propsheet.h>

namespace {

// The sheet whose DoModal runs on this thread; its callback attaches it to the sheet window.
thread_local CPropertySheet* t_sheetStarting = nullptr;

}  // namespace

CPropertyPage::CPropertyPage(UINT templateId, UINT captionId) : CDialog(templateId, nullptr) {
  m_psp.dwSize = sizeof(m_psp);
  m_psp.dwFlags = PSP_DEFAULT;
  m_psp.hInstance = AfxGetResourceHandle();
  m_psp.pszTemplate = MAKEINTRESOURCEW(templateId);
  m_psp.pfnDlgProc = &CPropertyPage::PageProc;
  // PageProc gets back to the object through this pointer, so the page must stay at the same
  // address.
  m_psp.lParam = LPARAM(this);
  if (captionId) m_strCaption.LoadString(captionId);
}

void CPropertyPage::SetModified(BOOL changed) {
  const HWND sheet = ::GetParent(m_hWnd);
  if (!sheet) return;
  ::SendMessageW(sheet, changed ? PSM_CHANGED : PSM_UNCHANGED, WPARAM(m_hWnd), 0);
}

INT_PTR CALLBACK CPropertyPage::PageProc(HWND hwnd, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_INITDIALOG) return FALSE;
  // For a property page, the lParam of WM_INITDIALOG points to the page's PROPSHEETPAGEW, whose
  // own lParam holds the object.
  auto* page = reinterpret_cast<CPropertyPage*>(reinterpret_cast<PROPSHEETPAGEW*>(lParam)->lParam);
  // The window is attached first because OnInitDialog exchanges data with its controls through
  // m_hWnd.
  page->SubclassWindow(hwnd);
  return page->OnInitDialog();
}

BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  // Only notifications from the sheet are handled here; those from the page's own controls take
  // the usual route.
  if (header->hwndFrom != ::GetParent(m_hWnd)) return CDialog::OnNotify(wParam, lParam, result);
  switch (header->code) {
    case PSN_SETACTIVE: {
      // The framework's data exchange on every activation but the first.
      if (!m_firstActivation) UpdateData(FALSE);
      // The first activation needs no exchange because CDialog::OnInitDialog has just filled the
      // controls.
      m_firstActivation = false;
      *result = OnSetActive() ? 0 : -1;
      break;
    }
    // The sense is reversed: TRUE tells the sheet to stay on this page.
    case PSN_KILLACTIVE: *result = OnKillActive() ? FALSE : TRUE; break;
    case PSN_APPLY: *result = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE; break;
    case PSN_RESET: OnReset(); *result = 0; break;
    default: return CDialog::OnNotify(wParam, lParam, result);
  }
  ::SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, *result);
  // TRUE only says the message was handled; the sheet reads the actual answer from DWLP_MSGRESULT.
  return TRUE;
}

CPropertySheet::CPropertySheet(LPCWSTR caption, CWnd* parent, UINT selectPage)
    : m_caption(caption ? caption : L""), m_parent(parent) {
  m_psh.dwSize = sizeof(m_psh);
  m_psh.nStartPage = selectPage;
}

void CPropertySheet::AddPage(CPropertyPage* page) {
  if (page) m_pages.push_back(page);
}

CPropertyPage* CPropertySheet::GetActivePage() const {
  const HWND active = m_hWnd ? PropSheet_GetCurrentPageHwnd(m_hWnd) : nullptr;
  // A page not yet visited has no window. Without the test for one, it would match when there is
  // no active page, null being equal to null.
  for (CPropertyPage* page : m_pages)
    if (page->m_hWnd && page->m_hWnd == active) return page;
  return nullptr;
}

int CALLBACK CPropertySheet::SheetCallback(HWND hwnd, UINT message, LPARAM) {
  if (message == PSCB_INITIALIZED && t_sheetStarting) {
    CPropertySheet* sheet = t_sheetStarting;
    // Cleared before OnInitDialog runs, so a later callback on this thread does not attach the
    // same object again.
    t_sheetStarting = nullptr;
    sheet->SubclassWindow(hwnd);
    sheet->OnInitDialog();
  }
  return 0;
}

INT_PTR CPropertySheet::DoModal() {
  if (m_pages.empty() || m_hWnd) return -1;
  std::vector<HPROPSHEETPAGE> handles;
  for (CPropertyPage* page : m_pages) {
    if (!page->m_strCaption.IsEmpty()) {
      page->m_psp.dwFlags |= PSP_USETITLE;
      // The title points into m_strCaption, so the caption must not change before the page is
      // created.
      page->m_psp.pszTitle = page->m_strCaption.GetString();
    }
    page->m_psp.hInstance = AfxGetResourceHandle();
    // Reset on each run, because the same page objects get new windows when the sheet is shown
    // again.
    page->m_firstActivation = true;
    handles.push_back(CreatePropertySheetPageW(&page->m_psp));
  }
  m_psh.dwFlags |= PSH_USECALLBACK | PSH_NOCONTEXTHELP;
  m_psh.hwndParent = m_parent->GetSafeHwnd();
  m_psh.hInstance = AfxGetResourceHandle();
  m_psh.pszCaption = m_caption.GetString();
  m_psh.nPages = UINT(handles.size());
  m_psh.phpage = handles.data();
  m_psh.pfnCallback = &CPropertySheet::SheetCallback;
  t_sheetStarting = this;
  const INT_PTR result = PropertySheetW(&m_psh);
  t_sheetStarting = nullptr;
  if (m_hWnd) UnsubclassWindow();
  // Without this, the test at the top would refuse a second DoModal.
  m_hWnd = nullptr;
  if (result < 0) return -1;
  // Zero means the sheet was cancelled; a positive result counts as OK.
  return result > 0 ? IDOK : IDCANCEL;
}
