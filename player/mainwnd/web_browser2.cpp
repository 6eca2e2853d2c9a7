/*
 * Drives an Internet Explorer instance over COM from an invisible child window. Open creates that
 * window, attaches to a running browser or starts a new one, and connects the event sink, whose
 * Invoke passes browser events to the owner's handlers. Pages are opened through Navigate,
 * directly or by a window message that carries the address. A set browser_ marks the connection as
 * live, and the methods that use the browser do nothing without it. DisconnectEvents ends the
 * connection, whether the browser quits or this object goes away.
 */
#include <mainwnd/web_browser2.h>

#include <mainwnd/live_requests.h>
#include <mainwnd/transport_rules.h>

#include <exdispid.h>
#include <oleauto.h>

const CLSID CLSID_InternetExplorerApp = {0x0002DF01, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

constexpr wchar_t kFormHeaders[] = L"Content-Type: application/x-www-form-urlencoded\r\n";

// The events' arguments arrive last first.
VARIANT& Arg(DISPPARAMS* params, UINT i) { return params->rgvarg[params->cArgs - 1 - i]; }

}  // namespace

CWebBrowser2::CWebBrowser2() = default;

// The sink is a member, so the browser must let go of its address before the object disappears.
// The browser itself is not told to close.
CWebBrowser2::~CWebBrowser2() {
  if (browser_) DisconnectEvents();
  if (m_hWnd) DestroyWindow();
}

BOOL CWebBrowser2::Open(bool attachToRunning, bool makeVisible) {
  // Keeps a second call from connecting the sink twice and losing the first cookie.
  if (browser_) return TRUE;
  if (!m_hWnd) {
    WNDCLASSW wc{};
    static const wchar_t kClass[] = L"OrvalonWebBrowser2";
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    // The class is registered once per process; later objects find it already there.
    if (!::GetClassInfoW(instance, kClass, &wc)) {
      wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
      wc.lpfnWndProc = ::DefWindowProcW;
      wc.hInstance = instance;
      wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
      wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
      wc.lpszClassName = kClass;
      ::RegisterClassW(&wc);
    }
    if (!CreateEx(0, kClass, L"", WS_CHILD, 0, 0, 0, 0, ::GetDesktopWindow(),
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kWindowId)))) {
      ::MessageBoxW(nullptr, L"Fail WebBrowser", nullptr, MB_OK);
      return FALSE;
    }
  }
  // When no running browser is found, control falls through to creating one. A browser that is
  // found settles the result, and makeVisible is not applied to it.
  if (attachToRunning) {
    CComPtr<IUnknown> running;
    if (SUCCEEDED(::GetActiveObject(CLSID_InternetExplorerApp, nullptr, &running)) && running)
      return TakeBrowser(running) && ConnectEvents();
  }
  CComPtr<IUnknown> created;
  if (FAILED(::CoCreateInstance(CLSID_InternetExplorerApp, nullptr, CLSCTX_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&created))) ||
      !created)
    return FALSE;
  if (!TakeBrowser(created)) return FALSE;
  if (makeVisible) browser_->put_Visible(VARIANT_TRUE);
  return ConnectEvents();
}

// QueryInterface adds a reference of its own, so the caller's pointer may go out of scope
// afterwards. CComPtr expects to be empty when its address is taken, which the early return in
// Open ensures.
BOOL CWebBrowser2::TakeBrowser(IUnknown* object) {
  if (FAILED(object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser_))) || !browser_) {
    browser_.Release();
    return FALSE;
  }
  return TRUE;
}

// Advise hands the browser the sink's address and fills cookie_, which is the only key for undoing
// it later.
BOOL CWebBrowser2::ConnectEvents() {
  if (!browser_) return FALSE;
  CComQIPtr<IConnectionPointContainer> container(browser_);
  CComPtr<IConnectionPoint> point;
  if (!container || FAILED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, &point)) || !point) return FALSE;
  return SUCCEEDED(point->Advise(&sink_, &cookie_));
}

// The cookie and the pointer are cleared even when the connection point can't be reached any more,
// so repeating the call does nothing.
void CWebBrowser2::DisconnectEvents() {
  if (browser_ && cookie_) {
    CComQIPtr<IConnectionPointContainer> container(browser_);
    CComPtr<IConnectionPoint> point;
    if (container && SUCCEEDED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, &point)) && point)
      point->Unadvise(cookie_);
  }
  cookie_ = 0;
  browser_.Release();
}

// The browser is going away, so its pointer is dropped now; later calls then see an empty browser_
// instead of a dead one.
void CWebBrowser2::OnQuit() { DisconnectEvents(); }

void CWebBrowser2::SetToolBar(int on) {
  if (browser_) browser_->put_ToolBar(on);
}

void CWebBrowser2::SetStatusBar(bool on) {
  if (browser_) browser_->put_StatusBar(on ? VARIANT_TRUE : VARIANT_FALSE);
}

// CWnd::FromHandle may return a temporary object that MFC deletes when idle, so use the result at
// once and don't store it.
CWnd* CWebBrowser2::GetBrowserWindow() {
  SHANDLE_PTR window = 0;
  if (!browser_ || FAILED(browser_->get_HWND(&window)) || !window) return nullptr;
  return CWnd::FromHandle(reinterpret_cast<HWND>(window));
}

// Refuses anything that IsWebAddress does not accept before it allocates. The form data and its
// header go along on each call, also when postText is empty.
BOOL CWebBrowser2::Navigate(const CString& url, long flags, const CString& targetFrame, const CString& postText) {
  if (!browser_ || !IsWebAddress(url)) return FALSE;
  // One byte per character: the form text is sent as its low eight bits.
  const int length = postText.GetLength();
  SAFEARRAY* bytes = ::SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(length));
  if (!bytes) return FALSE;
  BYTE* data = nullptr;
  if (FAILED(::SafeArrayAccessData(bytes, reinterpret_cast<void**>(&data)))) {
    ::SafeArrayDestroy(bytes);
    return FALSE;
  }
  for (int i = 0; i < length; ++i) data[i] = static_cast<BYTE>(postText[i] & 0xFF);
  ::SafeArrayUnaccessData(bytes);

  VARIANT address, flag, frame, post, headers;
  ::VariantInit(&address);
  address.vt = VT_BSTR;
  address.bstrVal = ::SysAllocString(url);
  ::VariantInit(&flag);
  flag.vt = VT_I4;
  flag.lVal = flags;
  ::VariantInit(&frame);
  frame.vt = VT_BSTR;
  frame.bstrVal = ::SysAllocString(targetFrame);
  ::VariantInit(&post);
  post.vt = VT_ARRAY | VT_UI1;
  // From here the variant owns the array: VariantClear destroys it, and a separate
  // SafeArrayDestroy would free it twice.
  post.parray = bytes;
  ::VariantInit(&headers);
  headers.vt = VT_BSTR;
  headers.bstrVal = ::SysAllocString(kFormHeaders);
  // The call is synchronous as far as these arguments go, so they are cleared afterwards whether
  // it succeeded or not. The flags variant holds a plain number and needs no clearing.
  const HRESULT hr = browser_->Navigate2(&address, &flag, &frame, &post, &headers);
  ::VariantClear(&address);
  ::VariantClear(&frame);
  ::VariantClear(&post);
  ::VariantClear(&headers);
  return SUCCEEDED(hr);
}

// The message carries a heap CString. TakeLiveRequest must accept the pointer before it is read,
// and from then on this method owns it and deletes it once.
LRESULT CWebBrowser2::OnNavigateMessage(WPARAM, LPARAM lParam) {
  auto* address = reinterpret_cast<CString*>(lParam);
  if (!address || !TakeLiveRequest(address)) return 0;
  const CString url = *address;
  // Freed before navigating, so no path through Navigate can leak it.
  delete address;
  if (!url.IsEmpty()) Navigate(url, 0, CString(), CString());
  return 0;
}

LRESULT CWebBrowser2::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kNavigateMessage) return OnNavigateMessage(wParam, lParam);
  return CWnd::WindowProc(message, wParam, lParam);
}

// The three interfaces share one pointer. The sink lives exactly as long as its owner, not by a
// reference count.
STDMETHODIMP CWebBrowser2::EventSink::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID_DWebBrowserEvents2) {
    *object = static_cast<IDispatch*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP CWebBrowser2::EventSink::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

STDMETHODIMP CWebBrowser2::EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                             EXCEPINFO*, UINT*) {
  // The arguments are read only when the browser sent as many as the event has, of the expected kinds.
  auto args = [params](UINT count) { return params && params->cArgs >= count && params->rgvarg; };
  // An argument of another kind becomes null here, and false in the next helper, so handlers that
  // take text must accept null.
  auto bstr = [&](UINT i) { return Arg(params, i).vt == VT_BSTR ? Arg(params, i).bstrVal : nullptr; };
  auto boolean = [&](UINT i) { return Arg(params, i).vt == VT_BOOL ? Arg(params, i).boolVal : VARIANT_FALSE; };
  CWebBrowser2* o = owner_;
  switch (id) {
    case DISPID_ONQUIT: o->OnQuit(); break;
    case DISPID_STATUSTEXTCHANGE: if (args(1)) o->StatusTextChange(bstr(0)); break;
    case DISPID_PROGRESSCHANGE:
      // Both kinds are checked first because lVal shares its storage with the variant's other
      // values. With two arguments, Arg 0 is rgvarg[1].
      if (args(2) && Arg(params, 0).vt == VT_I4 && Arg(params, 1).vt == VT_I4)
        o->ProgressChange(Arg(params, 0).lVal, Arg(params, 1).lVal);
      break;
    case DISPID_COMMANDSTATECHANGE:
      if (args(2) && Arg(params, 0).vt == VT_I4) o->CommandStateChange(Arg(params, 0).lVal, boolean(1));
      break;
    case DISPID_DOWNLOADBEGIN: o->DownloadBegin(); break;
    case DISPID_DOWNLOADCOMPLETE: o->DownloadComplete(); break;
    case DISPID_TITLECHANGE: if (args(1)) o->TitleChange(bstr(0)); break;
    case DISPID_PROPERTYCHANGE: if (args(1)) o->PropertyChange(bstr(0)); break;
    case DISPID_ONVISIBLE: if (args(1)) o->OnVisible(boolean(0)); break;
    case DISPID_ONTOOLBAR: if (args(1)) o->OnToolBar(boolean(0)); break;
    case DISPID_ONMENUBAR: if (args(1)) o->OnMenuBar(boolean(0)); break;
    case DISPID_ONSTATUSBAR: if (args(1)) o->OnStatusBar(boolean(0)); break;
    case DISPID_ONFULLSCREEN: if (args(1)) o->OnFullScreen(boolean(0)); break;
    case DISPID_ONTHEATERMODE: if (args(1)) o->OnTheaterMode(boolean(0)); break;
    default: break;  // navigation events carry nothing the wrapper acts on
  }
  return S_OK;
}
