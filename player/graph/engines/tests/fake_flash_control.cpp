/*
 * Serves an in-process COM class object whose control is driven through IOleObject and IDispatch,
 * with all results kept in the one global g_fake_flash. Controls made by the factory read and
 * write that global, so a test sets values there, lets the engine run and then reads the record
 * with Take. A FakeFlashInstalled has to be alive when the engine creates its control, and
 * constructing one resets the state, so test values are set after it. In-place activation makes a
 * child window and Close destroys it, while playback is just flags and numbers that Invoke changes
 * or returns.
 */
#include "fake_flash_control.h"

#include <dsutil/without_late_binding.h>
#include <filters/test_support/fake_com_object.h>
#include <graph/engines/shockwave_flash.h>

FakeFlash g_fake_flash;

std::vector<std::string> FakeFlash::Take() {
  std::vector<std::string> taken;
  // Swapping with an empty vector hands the record over and empties `calls` in one step, so a
  // second Take right after it returns nothing.
  taken.swap(calls);
  return taken;
}

namespace {

// Keeps the low byte of each wide character, which is exact for ASCII text. A null pointer gives
// an empty string, as a null BSTR means an empty one.
std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; text && *text; ++text) out += static_cast<char>(*text);
  return out;
}

class Control : public filtertest::CountedFake<IOleObject, WithoutLateBinding<IDispatch>> {
 public:
  Control() { ++g_fake_flash.live_objects; }
  virtual ~Control() {
    --g_fake_flash.live_objects;
    // The control may go while a site is still set, so the reference taken in SetClientSite is
    // given back here.
    if (site_) site_->Release();
  }

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // IOleObject and IDispatch each bring their own IUnknown. COM compares IUnknown pointers to
    // tell objects apart, so it is answered through the same base each time.
    if (iid == IID_IUnknown || iid == IID_IOleObject)
      *object = static_cast<IOleObject*>(this);
    else if (iid == IID_IDispatch)
      *object = static_cast<IDispatch*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

  // IOleObject
  STDMETHODIMP SetClientSite(IOleClientSite* site) override {
    // The new site is referenced before the old one is released, so setting the same site again
    // cannot drop its last reference.
    if (site) site->AddRef();
    if (site_) site_->Release();
    site_ = site;
    // A borrowed pointer for the tests; the reference itself is held by site_.
    g_fake_flash.site = site;
    return S_OK;
  }
  STDMETHODIMP GetClientSite(IOleClientSite**) override { return E_NOTIMPL; }
  STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  STDMETHODIMP Close(DWORD) override {
    if (g_fake_flash.window) ::DestroyWindow(g_fake_flash.window);
    // With the handle cleared, a repeated Close finds no window and still succeeds.
    g_fake_flash.window = nullptr;
    return S_OK;
  }
  STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
  STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite*, LONG, HWND parent, LPCRECT rect) override {
    if (verb != OLEIVERB_INPLACEACTIVATE) return E_NOTIMPL;
    // The rectangle holds edges but the window wants a size: left 10, top 20, right 330, bottom
    // 260 makes a 320 by 240 child at 10, 20.
    g_fake_flash.window = ::CreateWindowExW(0, L"STATIC", L"flash", WS_CHILD | WS_VISIBLE, rect->left, rect->top,
                                            rect->right - rect->left, rect->bottom - rect->top, parent, nullptr,
                                            nullptr, nullptr);
    return g_fake_flash.window ? S_OK : E_FAIL;
  }
  STDMETHODIMP EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
  STDMETHODIMP Update() override { return S_OK; }
  STDMETHODIMP IsUpToDate() override { return S_OK; }
  STDMETHODIMP GetUserClassID(CLSID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
  STDMETHODIMP SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  STDMETHODIMP GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  STDMETHODIMP Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP Unadvise(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
  STDMETHODIMP GetMiscStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

  // IDispatch
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                      UINT*) override {
    FakeFlash& f = g_fake_flash;
    const bool put = flags == DISPATCH_PROPERTYPUT;
    // IDispatch passes arguments last first. Of LoadMovie's two, arg(0), the number, is rgvarg[1]
    // and arg(1), the text, is rgvarg[0].
    auto arg = [&](UINT i) -> VARIANT& { return params->rgvarg[params->cArgs - 1 - i]; };
    std::string call;
    HRESULT hr = S_OK;
    switch (id) {
      case CShockwaveFlash::kDispPlay: call = "Play"; break;
      case CShockwaveFlash::kDispStop: call = "Stop"; break;
      case CShockwaveFlash::kDispIsPlaying: call = "IsPlaying"; break;
      case DISPID_READYSTATE: call = "ReadyState"; break;
      case CShockwaveFlash::kDispTotalFrames: call = "TotalFrames"; break;
      case CShockwaveFlash::kDispFrameNum: call = put ? "FrameNum=" + std::to_string(arg(0).lVal) : "FrameNum"; break;
      case CShockwaveFlash::kDispQuality: call = "Quality=" + std::to_string(arg(0).lVal); break;
      case CShockwaveFlash::kDispPercentLoaded: call = "PercentLoaded"; break;
      case CShockwaveFlash::kDispLoadMovie:
        call = "LoadMovie " + std::to_string(arg(0).lVal) + " " + Narrow(arg(1).bstrVal);
        break;
      // Unknown ids leave before the push below, so they do not show up in the record.
      default: return DISP_E_MEMBERNOTFOUND;
    }
    f.calls.push_back(call);
    // A call told to fail is still recorded, but it changes no state and leaves `result`
    // untouched.
    if (f.fail) return DISP_E_EXCEPTION;
    if (id == CShockwaveFlash::kDispPlay) f.playing = true;
    if (id == CShockwaveFlash::kDispStop) f.playing = false;
    if (id == CShockwaveFlash::kDispFrameNum && put) f.frame = arg(0).lVal;
    if (result) {
      ::VariantInit(result);
      if (id == CShockwaveFlash::kDispIsPlaying) {
        result->vt = VT_BOOL;
        result->boolVal = f.playing ? VARIANT_TRUE : VARIANT_FALSE;
      } else {
        result->vt = VT_I4;
        result->lVal = id == DISPID_READYSTATE                   ? f.ready_state
                       : id == CShockwaveFlash::kDispTotalFrames ? f.total_frames
                       : id == CShockwaveFlash::kDispFrameNum    ? f.frame
                                                                 : f.percent_loaded;
      }
    }
    return hr;
  }

 private:
  IOleClientSite* site_ = nullptr;
};

class Factory : public filtertest::FakeClassFactory {
  HRESULT Create(REFIID iid, void** object) override { return HandOut(new Control, iid, object); }
};

Factory g_factory;

}  // namespace

FakeFlashInstalled::FakeFlashInstalled() {
  // This also zeroes live_objects and forgets the window, so controls of an earlier test must be
  // gone by now; a late destructor would take the count to -1.
  g_fake_flash = FakeFlash();
  ::CoRegisterClassObject(CLSID_ShockwaveFlash, &g_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
}

FakeFlashInstalled::~FakeFlashInstalled() { ::CoRevokeClassObject(cookie_); }
