/*
 * Hosts COM property pages inside an MFC property sheet. ShowFilterPropertySheet builds the sheet,
 * AddPages turns the class IDs a filter names into page objects, and AddPage gives each page the
 * shared site and the inspected object before wrapping it in a CComPropertyPage. MFC's page
 * notifications then drive the COM page: it is activated on init, applied on apply and deactivated
 * on destroy. Dirty reports travel the other way, from the COM page through the site to the
 * sheet's active page.
 */
#include <dialogs/com_property_sheet.h>

#include <dialogs/internal_property_page.h>
#include <dsutil/ds_util.h>

#include <algorithm>

HRESULT CComPropertyPageSite::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IPropertyPageSite) {
    *object = static_cast<IPropertyPageSite*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CComPropertyPageSite::AddRef() { return ULONG(InterlockedIncrement(&m_refs)); }

// The result comes from the local copy, because m_refs is gone once the object has deleted itself.
ULONG CComPropertyPageSite::Release() {
  const LONG left = InterlockedDecrement(&m_refs);
  if (left == 0) delete this;
  return ULONG(left);
}

// If both bits are set, the clean report comes last and wins.
HRESULT CComPropertyPageSite::OnStatusChange(DWORD flags) {
  if (m_sheet && (flags & PROPPAGESTATUS_DIRTY)) m_sheet->OnDirty(true);
  if (m_sheet && (flags & PROPPAGESTATUS_CLEAN)) m_sheet->OnDirty(false);
  return S_OK;
}

HRESULT CComPropertyPageSite::GetLocaleID(LCID* locale) {
  if (!locale) return E_POINTER;
  *locale = GetUserDefaultLCID();
  return S_OK;
}

HRESULT CComPropertyPageSite::GetPageContainer(IUnknown**) { return E_NOTIMPL; }
HRESULT CComPropertyPageSite::TranslateAccelerator(MSG*) { return E_NOTIMPL; }

BEGIN_MESSAGE_MAP(CComPropertyPage, CPropertyPage)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CComPropertyPage::CComPropertyPage(IPropertyPage* page) : CPropertyPage(3019), m_page(page) {
  // The wrapper needs a reference of its own: AddPages releases its one right after AddPage
  // returns.
  m_page->AddRef();
  PROPPAGEINFO info{};
  info.cb = sizeof(info);
  // The strings in PROPPAGEINFO belong to the caller, so the title is copied before it is freed.
  // CoTaskMemFree accepts null.
  if (SUCCEEDED(m_page->GetPageInfo(&info))) {
    m_strCaption = info.pszTitle ? info.pszTitle : L"";
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
  }
}

CComPropertyPage::~CComPropertyPage() { m_page->Release(); }

BOOL CComPropertyPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  PROPPAGEINFO info{};
  info.cb = sizeof(info);
  // This second query is for the size, but the strings come along again and must be freed. On
  // failure the size stays zero.
  if (SUCCEEDED(m_page->GetPageInfo(&info))) {
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
  }
  RECT rect{0, 0, info.size.cx, info.size.cy};
  // Activate creates the page's window as a child of this dialog, so it must precede Show.
  // LayoutForPage later finds that window as the first child.
  m_page->Activate(m_hWnd, &rect, FALSE);
  m_page->Show(SW_SHOW);
  return TRUE;
}

BOOL CComPropertyPage::OnSetActive() {
  // IsPageDirty answers S_FALSE for an unchanged page, which SUCCEEDED would also accept, hence
  // the comparison with S_OK.
  SetModified(m_page->IsPageDirty() == S_OK);
  if (auto* sheet = dynamic_cast<CComPropertySheet*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd))))
    sheet->LayoutForPage(this);
  return CPropertyPage::OnSetActive();
}

BOOL CComPropertyPage::OnKillActive() {
  SetModified(FALSE);
  return CPropertyPage::OnKillActive();
}

BOOL CComPropertyPage::OnApply() {
  if (m_page->IsPageDirty() == S_OK) m_page->Apply();
  SetModified(FALSE);
  return TRUE;
}

void CComPropertyPage::OnDestroy() {
  // The COM page takes down its window here, while its parent window still exists.
  m_page->Deactivate();
  CPropertyPage::OnDestroy();
}

CComPropertySheet::CComPropertySheet(LPCWSTR caption, CWnd* parent, UINT firstPage)
    : CPropertySheet(caption, parent, firstPage), m_site(new CComPropertyPageSite(this)) {}

CComPropertySheet::~CComPropertySheet() {
  // Wrappers go first, since they release the COM pages that were given these objects and this
  // site. The site is detached before its release because another holder may keep it alive.
  for (CComPropertyPage* page : m_pages) delete page;
  for (IUnknown* object : m_objects) object->Release();
  m_site->Detach();
  m_site->Release();
}

// Returns the number of pages added, which is 0 for a null pointer or a failed query.
int CComPropertySheet::AddPages(ISpecifyPropertyPages* pages) {
  if (!pages) return 0;
  CAUUID ids{};
  if (FAILED(pages->GetPages(&ids))) return 0;
  IUnknown* object = nullptr;
  if (FAILED(pages->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&object))) || !object) {
    CoTaskMemFree(ids.pElems);
    return 0;
  }
  // The reference from QueryInterface passes to m_objects and is given back in the destructor.
  m_objects.push_back(object);
  IPropertyPageCreator* creator = nullptr;
  pages->QueryInterface(__uuidof(IPropertyPageCreator), reinterpret_cast<void**>(&creator));
  IPersist* persist = nullptr;
  pages->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist));
  int added = 0;
  for (ULONG i = 0; i < ids.cElems; ++i) {
    IPropertyPage* page = nullptr;
    // Three sources are tried in turn, each only while page is still null: the filter's own
    // creator, the registered COM class, then a DLL found through the filter's IPersist.
    if (creator) creator->CreatePage(ids.pElems[i], &page);
    if (!page) CoCreateInstance(ids.pElems[i], nullptr, CLSCTX_ALL, IID_IPropertyPage, reinterpret_cast<void**>(&page));
    if (!page && persist) CreatePropertyPageFromDll(persist, ids.pElems[i], &page);
    if (page) {
      if (AddPage(page, object)) ++added;
      page->Release();
    }
  }
  if (creator) creator->Release();
  if (persist) persist->Release();
  CoTaskMemFree(ids.pElems);
  return added;
}

bool CComPropertySheet::AddPage(IPropertyPage* page, IUnknown* object) {
  if (!page || !object) return false;
  page->SetPageSite(m_site);
  // SetObjects expects an array, so the address of the parameter serves as an array of one.
  page->SetObjects(1, &object);
  auto* framePage = new CComPropertyPage(page);
  // m_pages owns the wrapper; CPropertySheet just keeps a pointer to it.
  m_pages.push_back(framePage);
  CPropertySheet::AddPage(framePage);
  return true;
}

BOOL CComPropertySheet::OnInitDialog() {
  CPropertySheet::OnInitDialog();
  if (!(GetStyle() & WS_CHILD)) CenterWindow();
  return TRUE;
}

void CComPropertySheet::OnDirty(bool dirty) {
  // One site serves all pages, so a report does not say who sent it and goes to the active page.
  if (CPropertyPage* page = GetActivePage()) page->SetModified(dirty ? TRUE : FALSE);
}

CRect CComPropertySheet::ContentRect(HWND pageWindow) {
  // Starting inside out lets the first visible child set all four sides.
  CRect united(30000, 30000, -30000, -30000);
  bool any = false;
  for (HWND child = ::GetWindow(pageWindow, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    // The style bit is tested because IsWindowVisible would also fail when a parent is hidden.
    if (!(::GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE)) continue;
    CRect rect;
    ::GetWindowRect(child, &rect);
    ::MapWindowPoints(nullptr, pageWindow, reinterpret_cast<POINT*>(&rect), 2);
    united.left = std::min(united.left, rect.left);
    united.top = std::min(united.top, rect.top);
    united.right = std::max(united.right, rect.right);
    united.bottom = std::max(united.bottom, rect.bottom);
    any = true;
  }
  if (!any) return CRect(0, 0, 4, 4);
  // The left and top gaps are repeated at the right and bottom, with at least 4 pixels. A single
  // child from (10, 8) to (200, 100) gives 210 by 108.
  return CRect(0, 0, united.right + std::max<LONG>(united.left, 4), united.bottom + std::max<LONG>(united.top, 4));
}

void CComPropertySheet::LayoutForPage(CComPropertyPage* page) {
  const HWND tabs = GetTabControl();
  const HWND comWindow = page->GetSafeHwnd() ? ::GetWindow(page->m_hWnd, GW_CHILD) : nullptr;
  if (!tabs || !comWindow) return;
  CRect sheetRect, tabRect;
  GetWindowRect(&sheetRect);
  ::GetWindowRect(tabs, &tabRect);

  ::SetWindowLongW(comWindow, GWL_STYLE, ::GetWindowLongW(comWindow, GWL_STYLE) & ~(WS_CAPTION | WS_THICKFRAME));
  ::SetWindowLongW(comWindow, GWL_EXSTYLE,
                   (::GetWindowLongW(comWindow, GWL_EXSTYLE) & ~WS_EX_DLGMODALFRAME) | WS_EX_CONTROLPARENT);
  const CRect content = ContentRect(comWindow);

  // The tab control's window that shows a display area of the content's size.
  CRect wanted = content;
  ::SendMessageW(tabs, TCM_ADJUSTRECT, TRUE, LPARAM(&wanted));
  ::SetWindowLongW(tabs, GWL_STYLE, ::GetWindowLongW(tabs, GWL_STYLE) & ~TCS_MULTILINE);
  // If the tab control grows from 380 to 420 pixels, dx is 40: the buttons move right by 40 and
  // the sheet widens by 40.
  const int dx = wanted.Width() - tabRect.Width();
  const int dy = wanted.Height() - tabRect.Height();
  POINT corner{tabRect.left, tabRect.top};
  ScreenToClient(&corner);
  ::SetWindowPos(tabs, nullptr, corner.x, corner.y, wanted.Width(), wanted.Height(), SWP_NOZORDER | SWP_NOACTIVATE);

  if (!content.IsRectEmpty()) {
    ::SetWindowPos(comWindow, nullptr, 0, 0, content.Width(), content.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    // The reverse conversion tells where the display area lies inside the tab control. The page is
    // a child of the sheet, so corner is added.
    CRect display(0, 0, wanted.Width(), wanted.Height());
    ::SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, LPARAM(&display));
    ::SetWindowPos(page->m_hWnd, nullptr, corner.x + display.left, corner.y + display.top, content.Width(),
                   content.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  for (int id : {IDOK, IDCANCEL, 0x3021 /* Apply */, IDHELP}) {
    const HWND button = ::GetDlgItem(m_hWnd, id);
    if (!button) continue;
    CRect rect;
    ::GetWindowRect(button, &rect);
    ScreenToClient(&rect);
    ::SetWindowPos(button, nullptr, rect.left + dx, rect.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, sheetRect.Width() + dx, sheetRect.Height() + dy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  Invalidate();
}

INT_PTR ShowFilterPropertySheet(IUnknown* filter, CWnd* parent) {
  if (!filter) return 0;
  // The filter is held until the inner block ends, so the sheet and its pages are destroyed before
  // this reference goes.
  filter->AddRef();
  INT_PTR result = 0;
  {
    CString caption;
    caption.LoadString(14185);
    CComPropertySheet sheet(caption, parent, 0);
    ISpecifyPropertyPages* pages = nullptr;
    if (SUCCEEDED(filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages))) && pages) {
      sheet.AddPages(pages);
      pages->Release();
    }
    IBaseFilter* base = nullptr;
    if (SUCCEEDED(filter->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&base))) && base) {
      IPropertyPage* pinInfo = CreatePinInfoPage();
      if (pinInfo) {
        sheet.AddPage(pinInfo, base);
        pinInfo->Release();
      }
      base->Release();
    }
    // A sheet without pages is not shown, and the result stays 0.
    if (sheet.GetPageCount() > 0) result = sheet.DoModal();
  }
  filter->Release();
  return result;
}
