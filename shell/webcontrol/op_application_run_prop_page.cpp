/*
 * Implements the control's property page, a modeless dialog inside the frame that
 * OleCreatePropertyFrame shows. The frame asks GetPageInfo for the caption and size, then Activate
 * creates the dialog, and Move and Show work on it until Deactivate destroys it. The page has no
 * settings to edit, so its dialog procedure handles nothing but initialisation.
 */
#include "op_application_run_prop_page.h"

#include "op_application_run_ctrl.h"
#include "web_control_ids.h"

namespace {

INT_PTR CALLBACK PageProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// The page's size in pixels, from its template's dialog units.
SIZE TemplateSize() {
  // Windows does the conversion from dialog units: a throwaway dialog is created, measured and
  // destroyed. If that fails, the estimate below stands, 250 * 3 / 2 = 375 by 62 * 2 = 124 pixels.
  HWND probe = CreateDialogParamW(WebControlModule(), MAKEINTRESOURCEW(kPropertyPageDialog), nullptr, PageProc, 0);
  SIZE size = {250 * 3 / 2, 62 * 2};
  if (probe) {
    RECT r;
    GetWindowRect(probe, &r);
    size = {r.right - r.left, r.bottom - r.top};
    DestroyWindow(probe);
  }
  return size;
}

// The caller receives ownership and frees the copy with CoTaskMemFree. The result is null when
// memory runs out, which GetPageInfo turns into E_OUTOFMEMORY.
LPOLESTR CopyToTaskMemory(const wchar_t* text) {
  const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (copy) memcpy(copy, text, bytes);
  return copy;
}

}  // namespace

COPApplicationRunPropPage::COPApplicationRunPropPage() { InterlockedIncrement(&WebControlModuleLocks()); }

// Destroys a dialog that is still open before the site and the module lock are given up.
COPApplicationRunPropPage::~COPApplicationRunPropPage() {
  Deactivate();
  if (m_site) m_site->Release();
  InterlockedDecrement(&WebControlModuleLocks());
}

STDMETHODIMP COPApplicationRunPropPage::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IPropertyPage) {
    *ppv = static_cast<IPropertyPage*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) COPApplicationRunPropPage::AddRef() { return ULONG(++m_refs); }

STDMETHODIMP_(ULONG) COPApplicationRunPropPage::Release() {
  const LONG refs = --m_refs;
  if (refs == 0) delete this;
  return ULONG(refs);
}

STDMETHODIMP COPApplicationRunPropPage::SetPageSite(IPropertyPageSite* site) {
  // Referencing the new site first keeps it alive when it is the same as the old one.
  if (site) site->AddRef();
  if (m_site) m_site->Release();
  m_site = site;
  return S_OK;
}

STDMETHODIMP COPApplicationRunPropPage::Activate(HWND parent, LPCRECT rect, BOOL) {
  // A second activation without Deactivate between them is refused, because it would lose the
  // first dialog's handle.
  if (m_dialog) return E_UNEXPECTED;
  m_dialog = CreateDialogParamW(WebControlModule(), MAKEINTRESOURCEW(kPropertyPageDialog), parent, PageProc, 0);
  if (!m_dialog) return E_FAIL;
  if (rect) Move(rect);
  return S_OK;
}

STDMETHODIMP COPApplicationRunPropPage::Deactivate() {
  if (m_dialog) DestroyWindow(m_dialog);
  // Clearing the handle allows another Activate, and makes Show and Move return E_UNEXPECTED until
  // then.
  m_dialog = nullptr;
  return S_OK;
}

STDMETHODIMP COPApplicationRunPropPage::GetPageInfo(PROPPAGEINFO* info) {
  if (!info) return E_POINTER;
  wchar_t caption[64] = {};
  LoadStringW(WebControlModule(), kPageCaptionString, caption, 64);
  info->cb = sizeof(*info);
  info->pszTitle = CopyToTaskMemory(caption);
  info->size = TemplateSize();
  info->pszDocString = nullptr;
  info->pszHelpFile = nullptr;
  info->dwHelpContext = 0;
  return info->pszTitle ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP COPApplicationRunPropPage::Show(UINT command) {
  if (!m_dialog) return E_UNEXPECTED;
  ShowWindow(m_dialog, command);
  return S_OK;
}

STDMETHODIMP COPApplicationRunPropPage::Move(LPCRECT rect) {
  if (!m_dialog) return E_UNEXPECTED;
  if (!rect) return E_POINTER;
  MoveWindow(m_dialog, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
  return S_OK;
}
