/*
 * Plays the Internet Explorer automation object for code that creates a browser or looks for a
 * running one. Property calls store and return plain fields, and Navigate2 unpacks its VARIANT
 * arguments into a FakeNavigation that outlives the call. One event sink can be attached at a
 * time, and SendQuit fires the quit event at it. FakeInternetExplorerInstalled makes the fakes
 * reachable through COM for its own lifetime.
 */
#include "fake_internet_explorer.h"

#include <exdispid.h>
#include <oleauto.h>
#include <olectl.h>

#include <filters/test_support/fake_com_object.h>
#include <mainwnd/web_browser2.h>

namespace {

// A null pointer, another variant type and a null string all read as empty text, so optional
// arguments need no checks in Navigate2.
std::wstring Text(const VARIANT* v) { return v && v->vt == VT_BSTR && v->bstrVal ? v->bstrVal : L""; }

}  // namespace

STDMETHODIMP FakeInternetExplorer::QueryInterface(REFIID iid, void** object) {
  // IWebBrowser2 derives from the other browser interfaces and IDispatch, so one pointer serves
  // them all.
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IWebBrowser || iid == IID_IWebBrowserApp ||
      iid == IID_IWebBrowser2) {
    *object = static_cast<IWebBrowser2*>(this);
  } else if (iid == IID_IConnectionPointContainer) {
    *object = static_cast<IConnectionPointContainer*>(this);
  } else if (iid == IID_IConnectionPoint) {
    *object = static_cast<IConnectionPoint*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

void FakeInternetExplorer::SendQuit() {
  // With no sink attached, quitting goes unannounced.
  if (!sink) return;
  DISPPARAMS none{};
  sink->Invoke(DISPID_ONQUIT, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
}

STDMETHODIMP FakeInternetExplorer::get_HWND(SHANDLE_PTR* handle) {
  *handle = reinterpret_cast<SHANDLE_PTR>(window);
  return S_OK;
}
STDMETHODIMP FakeInternetExplorer::get_Visible(VARIANT_BOOL* value) {
  *value = visible;
  return S_OK;
}
STDMETHODIMP FakeInternetExplorer::put_Visible(VARIANT_BOOL value) {
  visible = value;
  return S_OK;
}
STDMETHODIMP FakeInternetExplorer::get_StatusBar(VARIANT_BOOL* value) {
  *value = status_bar;
  return S_OK;
}
STDMETHODIMP FakeInternetExplorer::put_StatusBar(VARIANT_BOOL value) {
  status_bar = value;
  return S_OK;
}
STDMETHODIMP FakeInternetExplorer::get_ToolBar(int* value) {
  *value = tool_bar;
  return S_OK;
}
STDMETHODIMP FakeInternetExplorer::put_ToolBar(int value) {
  tool_bar = value;
  return S_OK;
}

STDMETHODIMP FakeInternetExplorer::Navigate2(VARIANT* url, VARIANT* flags, VARIANT* frame, VARIANT* post,
                                             VARIANT* headers) {
  FakeNavigation n;
  n.url = Text(url);
  n.frame = Text(frame);
  n.headers = Text(headers);
  // -1 marks flags that were absent or not a VT_I4, which keeps them apart from an explicit 0.
  n.flags = flags && flags->vt == VT_I4 ? flags->lVal : -1;
  if (post) {
    // The type is kept even when no bytes can be copied, so a test can still see what was passed.
    n.post_type = post->vt;
    if ((post->vt & VT_ARRAY) && post->parray && ::SafeArrayGetDim(post->parray) == 1) {
      // These starting bounds describe an empty array, so nothing is copied if the bounds can't be
      // read.
      LONG low = 0, high = -1;
      ::SafeArrayGetLBound(post->parray, 1, &low);
      ::SafeArrayGetUBound(post->parray, 1, &high);
      BYTE* data = nullptr;
      if (high >= low && SUCCEEDED(::SafeArrayAccessData(post->parray, reinterpret_cast<void**>(&data)))) {
        // Both bounds are inclusive: 0 to 4 gives 4 - 0 + 1 = 5 bytes. The element count serves as
        // the byte count, so the array must hold single-byte elements.
        n.post.assign(data, data + (high - low + 1));
        ::SafeArrayUnaccessData(post->parray);
      }
    }
  }
  navigations.push_back(n);
  return S_OK;
}

STDMETHODIMP FakeInternetExplorer::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
  if (iid != DIID_DWebBrowserEvents2) return CONNECT_E_NOCONNECTION;
  // Going through QueryInterface adds the reference the caller must release.
  return QueryInterface(IID_IConnectionPoint, reinterpret_cast<void**>(point));
}

STDMETHODIMP FakeInternetExplorer::Advise(IUnknown* unknown, DWORD* cookie) {
  IDispatch* dispatch = nullptr;
  if (!unknown || FAILED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
    return CONNECT_E_CANNOTCONNECT;
  // The new sink's reference is already held here, so attaching the same sink again can't destroy
  // it. A rejected sink returns earlier and leaves the old one attached.
  if (sink) sink->Release();
  sink = dispatch;
  ++advises;
  *cookie = 77;
  return S_OK;
}

STDMETHODIMP FakeInternetExplorer::Unadvise(DWORD cookie) {
  // A second Unadvise fails here and is not counted, so unadvises counts real detachments.
  if (cookie != 77 || !sink) return CONNECT_E_NOCONNECTION;
  sink->Release();
  sink = nullptr;
  ++unadvises;
  return S_OK;
}

class FakeInternetExplorerInstalled::Factory : public filtertest::FakeClassFactory {
 public:
  explicit Factory(FakeInternetExplorer* browser) : browser_(browser) {}
  ~Factory() override = default;
  HRESULT Create(REFIID iid, void** object) override {
    // A null browser lets a test make creation fail. Otherwise every creation hands out the same
    // object with one more reference.
    if (!browser_) return E_OUTOFMEMORY;
    ++created;
    return browser_->QueryInterface(iid, object);
  }
  int created = 0;

 private:
  FakeInternetExplorer* browser_;
};

FakeInternetExplorerInstalled::FakeInternetExplorerInstalled(FakeInternetExplorer* browser,
                                                             FakeInternetExplorer* running)
    : factory_(new Factory(browser)) {
  ::CoRegisterClassObject(CLSID_InternetExplorerApp, factory_, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                          &class_cookie_);
  // The running browser is optional and may differ from the one the factory gives out. The strong
  // registration holds a reference to it until it is revoked.
  if (running)
    ::RegisterActiveObject(static_cast<IWebBrowser2*>(running), CLSID_InternetExplorerApp, ACTIVEOBJECT_STRONG,
                           &running_cookie_);
}

FakeInternetExplorerInstalled::~FakeInternetExplorerInstalled() {
  if (running_cookie_) ::RevokeActiveObject(running_cookie_, nullptr);
  // COM may use the factory until its registration is revoked, so this must come before the
  // delete.
  if (class_cookie_) ::CoRevokeClassObject(class_cookie_);
  delete factory_;
}

int FakeInternetExplorerInstalled::created() const { return factory_->created; }
