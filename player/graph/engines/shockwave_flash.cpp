/*
 * Hosts the Flash ActiveX control inside an MFC child window and wraps its automation calls in
 * typed methods. Create makes the window first, then the control, connects the two through a small
 * site object, activates the control in place and finally takes its IDispatch. From then on each
 * playback method goes through Call, with GetLong and PutLong converting the values. DestroyWindow
 * undoes this in reverse, shutting the control down while its host window still exists.
 */
#include <graph/engines/shockwave_flash.h>

#include "window_class.h"

const CLSID CLSID_ShockwaveFlash = {0xD27CDB6E, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// The container side the control sees: it lives in place in the host window, with no frame and no document.
class CShockwaveFlash::Site : public IOleClientSite, public IOleInPlaceSite {
 public:
  // The reference count starts at 1, which is the host's own reference; CloseControl gives it
  // back.
  explicit Site(HWND host) : m_host(host) {}
  // The control may hold the site longer than the window lives. Without a host handle, GetWindow
  // fails and in-place activation is declined.
  void Detach() { m_host = nullptr; }

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // IUnknown is answered through the same base each time, which COM requires for object
    // identity.
    if (iid == IID_IUnknown || iid == IID_IOleClientSite)
      *object = static_cast<IOleClientSite*>(this);
    else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite)
      *object = static_cast<IOleInPlaceSite*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  // The count is not interlocked, so references must be taken and dropped on one thread.
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG refs = --m_refs;
    if (!refs) delete this;
    return refs;
  }

  // IOleClientSite
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP GetContainer(IOleContainer** container) override {
    if (container) *container = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleInPlaceSite
  STDMETHODIMP GetWindow(HWND* window) override {
    if (!window) return E_POINTER;
    *window = m_host;
    return m_host ? S_OK : E_FAIL;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP CanInPlaceActivate() override { return m_host ? S_OK : S_FALSE; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  // Null frame and document tell the control that it has no menus or toolbars to negotiate.
  // Position and clip are both the full client area, or empty once the host is detached.
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
    if (frame) *frame = nullptr;
    if (document) *document = nullptr;
    RECT client{};
    if (m_host) ::GetClientRect(m_host, &client);
    if (position) *position = client;
    if (clip) *clip = client;
    if (info) {
      info->fMDIApp = FALSE;
      info->hwndFrame = m_host;
      info->haccel = nullptr;
      info->cAccelEntries = 0;
    }
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
  STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
  // The control's wish for another size is accepted but not acted on; its size follows the host
  // window through OnSize.
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

 private:
  // Private, so the site cannot be deleted directly or put on the stack and ends only through
  // Release.
  virtual ~Site() = default;
  HWND m_host;
  ULONG m_refs = 1;
};

BEGIN_MESSAGE_MAP(CShockwaveFlash, CWnd)
  ON_WM_SIZE()
END_MESSAGE_MAP()

CShockwaveFlash::CShockwaveFlash() = default;

CShockwaveFlash::~CShockwaveFlash() { DestroyWindow(); }

// The window comes first because both the site and the activation need its handle. Returns TRUE
// only when the control is active and its IDispatch is in hand.
BOOL CShockwaveFlash::Create(LPCWSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  LPCWSTR class_name = RegisterWindowClassOnce(L"OrvalonFlashHost", CS_HREDRAW | CS_VREDRAW, IDC_ARROW);
  if (!class_name || !CWnd::Create(class_name, window_name, style, rect, parent, id)) return FALSE;

  CComPtr<IOleObject> control;
  HRESULT hr = ::CoCreateInstance(CLSID_ShockwaveFlash, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                  reinterpret_cast<void**>(&control));
  if (SUCCEEDED(hr)) {
    // Stored before the steps that can fail, so that DestroyWindow can clean up a half-built
    // control.
    m_control = control;
    m_site = new Site(m_hWnd);
    // A new control gets its default state before it meets its site; one without this interface is
    // used as it is.
    if (CComQIPtr<IPersistStreamInit> persist = control.p) persist->InitNew();
    hr = control->SetClientSite(m_site);
    if (SUCCEEDED(hr)) {
      RECT client;
      GetClientRect(&client);
      hr = control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, m_site, 0, m_hWnd, &client);
    }
    if (SUCCEEDED(hr)) hr = control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_dispatch));
  }
  if (FAILED(hr)) {
    DestroyWindow();
    return FALSE;
  }
  return TRUE;
}

// Can run more than once, since each pointer is cleared after use. Dropping m_dispatch first makes
// later calls return E_UNEXPECTED, and the control is closed before it loses its site.
void CShockwaveFlash::CloseControl() {
  m_dispatch.Release();
  if (m_control) {
    m_control->Close(OLECLOSE_NOSAVE);
    m_control->SetClientSite(nullptr);
    m_control.Release();
  }
  if (m_site) {
    m_site->Detach();
    m_site->Release();
    m_site = nullptr;
  }
}

// The control goes before the window it lives in. The destructor also comes through here, so an
// earlier explicit call leaves nothing more to do and returns FALSE.
BOOL CShockwaveFlash::DestroyWindow() {
  CloseControl();
  return m_hWnd ? CWnd::DestroyWindow() : FALSE;
}

void CShockwaveFlash::OnSize(UINT, int cx, int cy) {
  Default();
  // Sizes can arrive during CWnd::Create, before there is a control; the query then gives null and
  // the message is passed over.
  if (CComQIPtr<IOleInPlaceObject> in_place = m_control.p) {
    RECT r{0, 0, cx, cy};
    in_place->SetObjectRects(&r, &r);
  }
}

// Single gateway to the control. It fails with E_UNEXPECTED before Create has succeeded and after
// CloseControl. The caller keeps ownership of args.
HRESULT CShockwaveFlash::Call(DISPID id, WORD flags, VARIANT* args, UINT count, VARIANT* result) {
  if (!m_dispatch) return E_UNEXPECTED;
  // Automation expects the new value of a property put to be a named argument with this id; other
  // calls pass unnamed arguments only.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{args, flags == DISPATCH_PROPERTYPUT ? &named : nullptr, count,
                    flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
  EXCEPINFO exception{};
  UINT bad_argument = 0;
  HRESULT hr = m_dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &exception, &bad_argument);
  // The strings belong to the caller of Invoke. The structure starts zeroed, so the tests also
  // hold when the control filled in nothing.
  if (exception.bstrSource) ::SysFreeString(exception.bstrSource);
  if (exception.bstrDescription) ::SysFreeString(exception.bstrDescription);
  if (exception.bstrHelpFile) ::SysFreeString(exception.bstrHelpFile);
  return hr;
}

// The control's answer is taken only in the type asked for.
HRESULT CShockwaveFlash::GetLong(DISPID id, WORD flags, long* out) {
  VARIANT result;
  ::VariantInit(&result);
  // The value is written to out only after both the call and the conversion succeed, so on failure
  // the caller's variable keeps its old value.
  HRESULT hr = Call(id, flags, nullptr, 0, &result);
  if (SUCCEEDED(hr)) hr = ::VariantChangeType(&result, &result, 0, VT_I4);
  if (SUCCEEDED(hr)) *out = result.lVal;
  ::VariantClear(&result);
  // Other success codes from the control are folded into S_OK.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CShockwaveFlash::LoadMovie(int layer, LPCWSTR address) {
  // Arguments go in reverse order.
  VARIANT args[2];
  args[1].vt = VT_I4;
  args[1].lVal = layer;
  args[0].vt = VT_BSTR;
  // A null address is sent as an empty string, so a null result here can only mean lack of memory.
  args[0].bstrVal = ::SysAllocString(address ? address : L"");
  HRESULT hr = args[0].bstrVal ? Call(kDispLoadMovie, DISPATCH_METHOD, args, 2, nullptr) : E_OUTOFMEMORY;
  ::SysFreeString(args[0].bstrVal);
  return hr;
}

HRESULT CShockwaveFlash::Play() { return Call(kDispPlay, DISPATCH_METHOD, nullptr, 0, nullptr); }
HRESULT CShockwaveFlash::Stop() { return Call(kDispStop, DISPATCH_METHOD, nullptr, 0, nullptr); }

HRESULT CShockwaveFlash::IsPlaying(bool* playing) {
  long value = 0;
  HRESULT hr = GetLong(kDispIsPlaying, DISPATCH_METHOD, &value);
  // A Boolean true converts to -1 as a long, hence the test against zero instead of 1.
  if (SUCCEEDED(hr)) *playing = value != 0;
  return hr;
}

HRESULT CShockwaveFlash::GetReadyState(long* state) { return GetLong(DISPID_READYSTATE, DISPATCH_PROPERTYGET, state); }
HRESULT CShockwaveFlash::GetTotalFrames(long* frames) { return GetLong(kDispTotalFrames, DISPATCH_PROPERTYGET, frames); }
HRESULT CShockwaveFlash::GetFrameNum(long* frame) { return GetLong(kDispFrameNum, DISPATCH_PROPERTYGET, frame); }
HRESULT CShockwaveFlash::PercentLoaded(long* percent) { return GetLong(kDispPercentLoaded, DISPATCH_METHOD, percent); }

HRESULT CShockwaveFlash::PutLong(DISPID id, long value) {
  VARIANT arg;
  arg.vt = VT_I4;
  arg.lVal = value;
  return Call(id, DISPATCH_PROPERTYPUT, &arg, 1, nullptr);
}

HRESULT CShockwaveFlash::PutFrameNum(long frame) { return PutLong(kDispFrameNum, frame); }
HRESULT CShockwaveFlash::PutQuality(long quality) { return PutLong(kDispQuality, quality); }
