/*
 * Implements a COM control that a container can either draw through Draw or activate in a child
 * window; both paths end in DrawControlFace. DoVerb leads to ActivateInPlace, which keeps a
 * reference on the container's in-place site and creates the window. InPlaceDeactivate undoes
 * both, and Close and the destructor go through it too. Callers of IDispatch reach the about box
 * through Invoke, with names resolved from the type library inside the module. The persisted state
 * is a version number. Each object counts in the module locks while it lives, so the library isn't
 * reported as unloadable under it.
 */
#include "op_application_run_ctrl.h"

#include <oleauto.h>

#include "web_control_ids.h"

namespace {

const wchar_t kWindowClass[] = L"OPApplicationRunCtrl";

// Painting is the one message handled here. BeginPaint and EndPaint must bracket it even though
// the whole client area is redrawn, because they validate the update region; without them Windows
// would keep sending WM_PAINT.
LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    DrawControlFace(dc, client);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcW(window, message, wp, lp);
}

// A class name can be registered once per module, and a second RegisterClassW would fail, so an
// existing class counts as success. This lets every activation call it first. No background brush
// is set because the paint handler fills the whole client area itself.
bool RegisterControlWindowClass() {
  WNDCLASSW wc{};
  if (GetClassInfoW(WebControlModule(), kWindowClass, &wc)) return true;
  wc.lpfnWndProc = ControlWindowProc;
  wc.hInstance = WebControlModule();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = kWindowClass;
  return RegisterClassW(&wc) != 0;
}

// IDCANCEL is accepted beside IDOK because the dialog manager sends it for Esc and for the close
// box, which would otherwise do nothing.
INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wp, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wp));
    return TRUE;
  }
  return FALSE;
}

}  // namespace

// Both calls leave out the right and bottom edges, as GDI does: bounds of 0,0,100,100 fill pixels
// 0 to 99 each way.
void DrawControlFace(HDC dc, const RECT& bounds) {
  if (!dc) return;
  FillRect(dc, &bounds, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  Ellipse(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
}

void ShowAboutBox(HWND parent) {
  DialogBoxParamW(WebControlModule(), MAKEINTRESOURCEW(kAboutDialog), parent, AboutProc, 0);
}

COPApplicationRunCtrl::COPApplicationRunCtrl() { InterlockedIncrement(&WebControlModuleLocks()); }

// Deactivation comes first, so that the window is gone and the in-place site released before the
// client site is let go. The module lock is given back last, once the object needs no more of the
// library's code.
COPApplicationRunCtrl::~COPApplicationRunCtrl() {
  InPlaceDeactivate();
  if (m_site) m_site->Release();
  InterlockedDecrement(&WebControlModuleLocks());
}

// Every base interface has its own vtable pointer, so each branch must cast to the exact interface
// before storing into a void pointer. IUnknown goes through IOleObject each time, which keeps the
// pointer the same for one object, as COM identity demands. Base interfaces share the branch of a
// derived one, such as IOleWindow with IOleInPlaceObject.
STDMETHODIMP COPApplicationRunCtrl::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown || riid == IID_IOleObject)
    *ppv = static_cast<IOleObject*>(this);
  else if (riid == IID_IViewObject || riid == IID_IViewObject2)
    *ppv = static_cast<IViewObject2*>(this);
  else if (riid == IID_IDispatch || riid == DIID__DOPApplicationRun)
    *ppv = static_cast<IDispatch*>(this);
  else if (riid == IID_IPersistStreamInit || riid == IID_IPersist)
    *ppv = static_cast<IPersistStreamInit*>(this);
  else if (riid == IID_IPersistPropertyBag)
    *ppv = static_cast<IPersistPropertyBag*>(this);
  else if (riid == IID_ISpecifyPropertyPages)
    *ppv = static_cast<ISpecifyPropertyPages*>(this);
  else if (riid == IID_IProvideClassInfo)
    *ppv = static_cast<IProvideClassInfo*>(this);
  else if (riid == IID_IOleInPlaceObject || riid == IID_IOleWindow)
    *ppv = static_cast<IOleInPlaceObject*>(this);
  else if (riid == IID_IOleControl)
    *ppv = static_cast<IOleControl*>(this);
  else
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) COPApplicationRunCtrl::AddRef() { return ULONG(++m_refs); }

STDMETHODIMP_(ULONG) COPApplicationRunCtrl::Release() {
  // The count is copied to a local because the member no longer exists after delete this.
  const LONG refs = --m_refs;
  if (refs == 0) delete this;
  return ULONG(refs);
}

STDMETHODIMP COPApplicationRunCtrl::SetClientSite(IOleClientSite* site) {
  // The new site is referenced before the old one is released, so passing the same site again
  // can't drop its last reference. A null site just clears the stored one.
  if (site) site->AddRef();
  if (m_site) m_site->Release();
  m_site = site;
  return S_OK;
}

STDMETHODIMP COPApplicationRunCtrl::GetClientSite(IOleClientSite** site) {
  if (!site) return E_POINTER;
  *site = m_site;
  if (m_site) m_site->AddRef();
  return S_OK;
}

STDMETHODIMP COPApplicationRunCtrl::Close(DWORD) { return InPlaceDeactivate(); }

// Asks the in-place site for its window when the control is active, and otherwise falls back to
// the calling thread's active window, which may be null.
HWND COPApplicationRunCtrl::ParentWindow() const {
  HWND parent = nullptr;
  if (m_inPlaceSite) m_inPlaceSite->GetWindow(&parent);
  return parent ? parent : GetActiveWindow();
}

// The showing verbs all lead to in-place activation, with the stored client site standing in when
// the caller passes none. Hiding keeps the window, so a later show verb only has to make it
// visible again. Among verbs not listed, a negative one such as OLEIVERB_OPEN fails with
// E_NOTIMPL, while a positive one such as 1 gets OLEOBJ_S_INVALIDVERB, which is a success code.
STDMETHODIMP COPApplicationRunCtrl::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent,
                                           LPCRECT position) {
  switch (verb) {
    case OLEIVERB_PROPERTIES: {
      // The property frame takes an array of objects and an array of page classes; here each is a
      // single local passed by address, with a count of 1.
      IUnknown* self = static_cast<IOleObject*>(this);
      CLSID page = CLSID_OPApplicationRunPropPage;
      return OleCreatePropertyFrame(parent ? parent : ParentWindow(), 0, 0, L"OPApplicationRun", 1, &self, 1, &page,
                                    LOCALE_USER_DEFAULT, 0, nullptr);
    }
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_UIACTIVATE:
      return ActivateInPlace(site ? site : m_site, parent, position);
    case OLEIVERB_HIDE:
      if (m_window) ShowWindow(m_window, SW_HIDE);
      return S_OK;
    default:
      return verb < 0 ? E_NOTIMPL : OLEOBJ_S_INVALIDVERB;
  }
}

HRESULT COPApplicationRunCtrl::ActivateInPlace(IOleClientSite* site, HWND parent, LPCRECT position) {
  if (m_window) {
    ShowWindow(m_window, SW_SHOW);
    return S_OK;
  }
  if (!site) return E_UNEXPECTED;
  IOleInPlaceSite* inPlace = nullptr;
  if (FAILED(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace)))) return E_NOINTERFACE;
  // A refusal arrives as S_FALSE, which SUCCEEDED would accept, hence the comparison with S_OK.
  if (inPlace->CanInPlaceActivate() != S_OK) {
    inPlace->Release();
    return E_FAIL;
  }
  inPlace->OnInPlaceActivate();
  // The reference obtained from QueryInterface is kept here, and InPlaceDeactivate releases it
  // after notifying the site.
  m_inPlaceSite = inPlace;
  // Position is given as edges, while CreateWindowExW wants a size: 10,20,110,70 becomes a window
  // at 10,20 that is 100 wide and 50 high. Without a position the control is 100 by 100 at the
  // parent's origin.
  RECT rect = position ? *position : RECT{0, 0, 100, 100};
  if (!parent) inPlace->GetWindow(&parent);
  if (!RegisterControlWindowClass()) return E_FAIL;
  m_window = CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect.left, rect.top,
                             rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, WebControlModule(),
                             nullptr);
  return m_window ? S_OK : E_FAIL;
}

STDMETHODIMP COPApplicationRunCtrl::EnumVerbs(IEnumOLEVERB** verbs) { return OleRegEnumVerbs(CLSID_OPApplicationRun, verbs); }

STDMETHODIMP COPApplicationRunCtrl::GetUserClassID(CLSID* clsid) { return GetClassID(clsid); }

STDMETHODIMP COPApplicationRunCtrl::GetUserType(DWORD form, LPOLESTR* type) {
  return OleRegGetUserType(CLSID_OPApplicationRun, form, type);
}

STDMETHODIMP COPApplicationRunCtrl::SetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  // The size is stored and handed back by GetExtent; it doesn't resize the window, which follows
  // SetObjectRects.
  m_extent = *size;
  return S_OK;
}

STDMETHODIMP COPApplicationRunCtrl::GetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  *size = m_extent;
  return S_OK;
}

STDMETHODIMP COPApplicationRunCtrl::GetMiscStatus(DWORD, DWORD* status) {
  if (!status) return E_POINTER;
  *status = kControlMiscStatus;
  return S_OK;
}

STDMETHODIMP COPApplicationRunCtrl::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds,
                                         LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!dc) return S_OK;  // nothing to draw on
  if (!bounds) return E_INVALIDARG;
  const RECT rect = {bounds->left, bounds->top, bounds->right, bounds->bottom};
  DrawControlFace(dc, rect);
  return S_OK;
}

// Reads the type library embedded in this module's own file, so it works without looking up a
// registered one; REGKIND_NONE keeps the load from writing to the registry. The caller owns the
// returned type info and must release it.
HRESULT COPApplicationRunCtrl::TypeInfo(REFGUID guid, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  wchar_t module[MAX_PATH] = {};
  if (!GetModuleFileNameW(WebControlModule(), module, MAX_PATH)) return E_FAIL;
  ITypeLib* library = nullptr;
  HRESULT hr = LoadTypeLibEx(module, REGKIND_NONE, &library);
  if (FAILED(hr)) return hr;
  hr = library->GetTypeInfoOfGuid(guid, info);
  library->Release();
  return hr;
}

STDMETHODIMP COPApplicationRunCtrl::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

STDMETHODIMP COPApplicationRunCtrl::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (index != 0) return DISP_E_BADINDEX;
  return TypeInfo(DIID__DOPApplicationRun, info);
}

STDMETHODIMP COPApplicationRunCtrl::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  ITypeInfo* info = nullptr;
  HRESULT hr = TypeInfo(DIID__DOPApplicationRun, &info);
  if (FAILED(hr)) return hr;
  hr = info->GetIDsOfNames(names, count, ids);
  info->Release();
  return hr;
}

// Accepts a single member, the about box, called as a method without arguments. The flags are
// tested as a bit, so a caller that combines DISPATCH_METHOD with DISPATCH_PROPERTYGET also gets
// through. The call returns after the modal dialog has been closed.
STDMETHODIMP COPApplicationRunCtrl::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                           VARIANT* result, EXCEPINFO*, UINT*) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (id != DISPID_ABOUTBOX) return DISP_E_MEMBERNOTFOUND;
  if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  if (params && params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
  if (result) VariantInit(result);
  ShowAboutBox(ParentWindow());
  return S_OK;
}

STDMETHODIMP COPApplicationRunCtrl::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_OPApplicationRun;
  return S_OK;
}

STDMETHODIMP COPApplicationRunCtrl::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  DWORD version = 0;
  ULONG read = 0;
  HRESULT hr = stream->Read(&version, sizeof(version), &read);
  // A stream at its end may report success with fewer bytes, so the count is checked as well: 2 of
  // the 4 bytes give E_FAIL. The number read isn't kept.
  return SUCCEEDED(hr) && read == sizeof(version) ? S_OK : E_FAIL;
}

STDMETHODIMP COPApplicationRunCtrl::Save(IStream* stream, BOOL) {
  if (!stream) return E_POINTER;
  const DWORD version = kPersistVersion;
  return stream->Write(&version, sizeof(version), nullptr);
}

STDMETHODIMP COPApplicationRunCtrl::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  size->QuadPart = sizeof(DWORD);
  return S_OK;
}

STDMETHODIMP COPApplicationRunCtrl::Load(IPropertyBag* bag, IErrorLog* log) {
  if (!bag) return E_POINTER;
  VARIANT version;
  VariantInit(&version);
  // The type set before the call tells the bag which type the value is wanted in.
  version.vt = VT_I4;
  bag->Read(L"_Version", &version, log);  // absent in a page's plain <object> tag: the defaults stand
  VariantClear(&version);
  return S_OK;
}

STDMETHODIMP COPApplicationRunCtrl::Save(IPropertyBag* bag, BOOL, BOOL) {
  if (!bag) return E_POINTER;
  VARIANT version;
  VariantInit(&version);
  version.vt = VT_I4;
  version.lVal = LONG(kPersistVersion);
  return bag->Write(L"_Version", &version);
}

STDMETHODIMP COPApplicationRunCtrl::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  // The array must come from the COM task allocator because the caller frees it with
  // CoTaskMemFree.
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (!pages->pElems) {
    pages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pages->cElems = 1;
  pages->pElems[0] = CLSID_OPApplicationRunPropPage;
  return S_OK;
}

STDMETHODIMP COPApplicationRunCtrl::GetClassInfo(ITypeInfo** info) { return TypeInfo(CLSID_OPApplicationRun, info); }

STDMETHODIMP COPApplicationRunCtrl::GetWindow(HWND* window) {
  if (!window) return E_POINTER;
  *window = m_window;
  return m_window ? S_OK : E_FAIL;
}

// Both members are cleared after use, so repeated calls do nothing more and return S_OK. The
// window is destroyed before the site hears of the deactivation.
STDMETHODIMP COPApplicationRunCtrl::InPlaceDeactivate() {
  if (m_window) {
    DestroyWindow(m_window);
    m_window = nullptr;
  }
  if (m_inPlaceSite) {
    m_inPlaceSite->OnInPlaceDeactivate();
    m_inPlaceSite->Release();
    m_inPlaceSite = nullptr;
  }
  return S_OK;
}

STDMETHODIMP COPApplicationRunCtrl::SetObjectRects(LPCRECT position, LPCRECT) {
  // The clipping rectangle is ignored. With no window the call still succeeds and the position
  // isn't remembered.
  if (!position) return E_POINTER;
  if (m_window)
    MoveWindow(m_window, position->left, position->top, position->right - position->left,
               position->bottom - position->top, TRUE);
  return S_OK;
}

STDMETHODIMP COPApplicationRunCtrl::GetControlInfo(CONTROLINFO* info) {
  if (!info) return E_POINTER;
  // An empty accelerator table tells the container that the control has no mnemonics, which fits
  // OnMnemonic doing nothing.
  info->hAccel = nullptr;
  info->cAccel = 0;
  info->dwFlags = 0;
  return S_OK;
}
