/*
 * Runs the life of a property page between a COM sheet and a plain window. The sheet gives a site
 * and objects first; SetObjects makes the window object, and Activate gives it a window handle.
 * Deactivate destroys only that handle, so the page can be activated again with its objects and
 * changed state intact. User input marks the window dirty and tells the site, and Apply later
 * clears the mark. Calls out of this order are mostly answered with E_UNEXPECTED.
 */
#include <dialogs/internal_property_page.h>

#include <olectl.h>

namespace {

const wchar_t kWindowClass[] = L"OrvalonInternalPropertyPageWnd";

void RegisterPageClass() {
  WNDCLASSW wc{};
  // A class that is already registered is kept, so this can run before each window is created.
  if (GetClassInfoW(GetModuleHandleW(nullptr), kWindowClass, &wc)) return;
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Windows takes a system colour as a class brush in the form of its index plus one.
  wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
  wc.lpszClassName = kWindowClass;
  RegisterClassW(&wc);
}

}  // namespace

// The derived part is already gone here, so messages sent by DestroyWindow reach no override of a
// derived class.
CInternalPropertyPageWnd::~CInternalPropertyPageWnd() {
  if (m_hWnd) DestroyWindow();
  if (m_site) m_site->Release();
}

void CInternalPropertyPageWnd::SetDirty() {
  // Set before the site is told, so a site that asks IsPageDirty from inside OnStatusChange gets
  // S_OK.
  m_dirty = 1;
  if (m_site) m_site->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

LRESULT CInternalPropertyPageWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Any command or scroll marks the page changed, before it is handled; not the notifications of the
  // controls being made while the page is activated, before it is shown.
  if ((message == WM_COMMAND || message == WM_HSCROLL || message == WM_VSCROLL) && (GetStyle() & WS_VISIBLE))
    SetDirty();
  return CWnd::WindowProc(message, wParam, lParam);
}

bool CInternalPropertyPageWnd::CreatePageWindow(IPropertyPageSite* site, LPCRECT rect, CWnd* parent) {
  if (!site || !rect) return false;
  // The new reference is taken before the old one is dropped, so passing the same site again
  // cannot free it in between.
  site->AddRef();
  if (m_site) m_site->Release();
  m_site = site;
  // The fonts are made on the first activation and reused by later ones.
  if (!m_font.m_hObject) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    HDC screen = ::GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    // The sheet's font: its face, at its point size.
    LOGFONTW face = metrics.lfMessageFont;
    // A negative lfHeight is a character height in pixels. At 96 dpi, -12 becomes 9 points here
    // and -12 again below; zero or a positive height falls back to 8 points.
    const int pointSize = face.lfHeight < 0 ? MulDiv(-face.lfHeight, 72, dpi) : 8;
    LOGFONTW normal{};
    normal.lfHeight = -MulDiv(pointSize, dpi, 72);
    normal.lfWeight = FW_NORMAL;
    normal.lfCharSet = DEFAULT_CHARSET;
    wcscpy(normal.lfFaceName, face.lfFaceName);
    if (!m_font.CreateFontIndirect(&normal)) return false;
    LOGFONTW fixed = normal;
    // The height is negative, so adding 1 makes the fixed font one pixel smaller: -12 becomes -11.
    fixed.lfHeight = normal.lfHeight + 1;
    wcscpy(fixed.lfFaceName, L"Lucida Console");
    if (!m_fixedFont.CreateFontIndirect(&fixed)) {
      wcscpy(fixed.lfFaceName, L"Courier New");
      if (!m_fixedFont.CreateFontIndirect(&fixed)) return false;
    }
    HDC dc = ::GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, m_font.m_hObject);
    SIZE x{};
    GetTextExtentPoint32W(dc, L"x", 1, &x);
    // The font must be out of the device context before the context is released.
    SelectObject(dc, old);
    ::ReleaseDC(nullptr, dc);
    if (x.cy > 0) m_lineHeight = x.cy;
  }
  RegisterPageClass();
  // Created without WS_VISIBLE: Activate shows the window only after ActivatePage has succeeded.
  if (!CreateEx(0, kWindowClass, L"CInternalPropertyPageWnd", WS_CHILD, rect->left, rect->top,
                rect->right - rect->left, rect->bottom - rect->top, parent->GetSafeHwnd(), nullptr))
    return false;
  SetFont(&m_font);
  return true;
}

CInternalPropertyPage::CInternalPropertyPage(LPUNKNOWN outer, HRESULT* hr) : CUnknown(L"CInternalPropertyPage", outer, hr) {}

CInternalPropertyPage::~CInternalPropertyPage() {
  // The window object goes first, while the objects it was attached to are still referenced.
  delete m_window;
  m_window = nullptr;
  ReleaseObjects();
  if (m_site) m_site->Release();
}

STDMETHODIMP CInternalPropertyPage::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

void CInternalPropertyPage::ReleaseObjects() {
  for (IUnknown* object : m_objects) object->Release();
  m_objects.clear();
}

STDMETHODIMP CInternalPropertyPage::SetPageSite(IPropertyPageSite* site) {
  CAutoLock lock(this);
  // Setting and clearing must alternate: a second site is refused until the first has been cleared
  // with null.
  if ((site && m_site) || (!site && !m_site)) return E_UNEXPECTED;
  if (site) site->AddRef();
  if (m_site) m_site->Release();
  m_site = site;
  return S_OK;
}

STDMETHODIMP CInternalPropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
  CAutoLock lock(this);
  if (!rect) return E_POINTER;
  // Needs a window object from SetObjects, no window handle yet and at least one object that was
  // not null. A missing site is caught by CreatePageWindow and returned as E_OUTOFMEMORY.
  if (!m_window || m_window->GetSafeHwnd() || m_objects.empty()) return E_UNEXPECTED;
  if (!m_window->CreatePageWindow(m_site, rect, CWnd::FromHandle(parent))) return E_OUTOFMEMORY;
  if (!m_window->ActivatePage()) {
    m_window->DestroyWindow();
    return E_FAIL;
  }
  // WS_EX_CONTROLPARENT lets the sheet's Tab key navigation enter the page's controls; Deactivate
  // takes it off again.
  m_window->ModifyStyleEx(WS_EX_DLGMODALFRAME, WS_EX_CONTROLPARENT);
  m_window->ShowWindow(SW_SHOWNORMAL);
  return S_OK;
}

STDMETHODIMP CInternalPropertyPage::Deactivate() {
  CAutoLock lock(this);
  if (!m_window || !m_window->GetSafeHwnd()) return E_UNEXPECTED;
  m_window->DeactivatePage();
  m_window->ModifyStyleEx(WS_EX_CONTROLPARENT, 0);
  // Only the handle goes; m_window and its dirty flag stay for the next Activate.
  m_window->DestroyWindow();
  return S_OK;
}

STDMETHODIMP CInternalPropertyPage::GetPageInfo(PROPPAGEINFO* info) {
  CAutoLock lock(this);
  if (!info) return E_POINTER;
  const LPCWSTR title = GetWindowTitle();
  const size_t bytes = (wcslen(title) + 1) * sizeof(wchar_t);
  // The caller frees the title with CoTaskMemFree, so it gets a copy from the COM allocator. "Pin
  // Info" needs 9 characters with its terminator, 18 bytes.
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!copy) return E_OUTOFMEMORY;
  memcpy(copy, title, bytes);
  info->cb = sizeof(PROPPAGEINFO);
  info->pszTitle = copy;
  info->size = GetWindowSize();
  info->pszDocString = nullptr;
  info->pszHelpFile = nullptr;
  info->dwHelpContext = 0;
  return S_OK;
}

STDMETHODIMP CInternalPropertyPage::SetObjects(ULONG count, IUnknown** objects) {
  CAutoLock lock(this);
  // Objects cannot be swapped directly: a call with a count of 0 must come between two sets.
  if ((count == 0 && !m_window) || (count != 0 && m_window)) return E_UNEXPECTED;
  ReleaseObjects();
  if (count > 0) {
    if (!objects) return E_POINTER;
    for (ULONG i = 0; i < count; ++i) {
      // Null entries are skipped; if all are null the window object is still made, but Activate
      // refuses.
      if (!objects[i]) continue;
      objects[i]->AddRef();
      m_objects.push_back(objects[i]);
    }
    m_window = CreateWindowObject();
    if (!m_window) return E_OUTOFMEMORY;
    if (!m_window->AttachObjects(m_objects)) {
      // Leaves m_window null, so the caller may try again with objects; that call first releases
      // the ones kept here.
      delete m_window;
      m_window = nullptr;
      return E_FAIL;
    }
  } else {
    m_window->DetachObjects();
    if (m_window->GetSafeHwnd()) m_window->DestroyWindow();
    delete m_window;
    m_window = nullptr;
  }
  return S_OK;
}

STDMETHODIMP CInternalPropertyPage::Show(UINT command) {
  CAutoLock lock(this);
  if (!m_window) return E_UNEXPECTED;
  if (command != SW_HIDE && command != SW_SHOWNORMAL && command != SW_SHOW) return E_INVALIDARG;
  m_window->ShowWindow(int(command));
  m_window->Invalidate();
  return S_OK;
}

STDMETHODIMP CInternalPropertyPage::Move(LPCRECT rect) {
  CAutoLock lock(this);
  if (!rect) return E_POINTER;
  if (!m_window) return E_UNEXPECTED;
  m_window->MoveWindow(rect);
  return S_OK;
}

STDMETHODIMP CInternalPropertyPage::IsPageDirty() {
  CAutoLock lock(this);
  // Without a window object the page counts as unchanged.
  return m_window && m_window->m_dirty ? S_OK : S_FALSE;
}

STDMETHODIMP CInternalPropertyPage::Apply() {
  CAutoLock lock(this);
  if (!m_window || m_objects.empty() || !m_site) return E_UNEXPECTED;
  // When ApplyChanges returns false the flag stays set, so the next Apply tries again.
  if (m_window->m_dirty && m_window->ApplyChanges()) m_window->m_dirty = 0;
  return S_OK;
}

IPropertyPage* CreatePinInfoPage() {
  HRESULT hr = S_OK;
  auto* page = new CInternalPropertyPageTempl<CPinInfoWnd>(nullptr, &hr);
  IPropertyPage* result = nullptr;
  // A new CUnknown starts with a count of 0, so this query adds the single reference the caller
  // receives.
  page->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&result));
  return result;
}
