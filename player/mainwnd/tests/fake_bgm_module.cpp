/*
 * Serves CLSID_BgmModule from inside the test process. The factory creates FakeModule objects,
 * which write their calls as short text lines into g_fake_bgm and read their configurable answers
 * from it. All modules therefore share one record, one set of answers and one event sink. A test
 * constructs FakeBgmInstalled first, then sets the answers, because that constructor resets the
 * global.
 */
#include "fake_bgm_module.h"

#include <filters/test_support/fake_com_object.h>

#include <cstdio>

FakeBgm g_fake_bgm;

// Empties the call record alone; the configured answers and the attached sink stay.
std::vector<std::wstring> FakeBgm::Take() {
  std::vector<std::wstring> taken;
  taken.swap(calls);
  return taken;
}

namespace {

// The text must fit 256 characters with its terminator. Numbers formatted with %g lose trailing
// zeros, so SetBandGain(3, 1.5f) is recorded as "band 3 1.5" and SetPosition(12.0) as "position
// 12".
void Note(const wchar_t* format, ...) {
  wchar_t text[256];
  va_list args;
  va_start(args, format);
  vswprintf(text, 256, format, args);
  va_end(args);
  g_fake_bgm.calls.push_back(text);
}

// The one instance is a global, so the counts are constants and Release never destroys it. That is
// also why QueryInterface has no AddRef.
class FakeAudioObject : public WithoutLateBinding<IDispatch>, public IBgmAudioMute {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *out = static_cast<IDispatch*>(this);
    } else if (riid == IID_IBgmAudioMute) {
      *out = static_cast<IBgmAudioMute*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SetMute(int mute) override {
    Note(L"mute %d", mute);
    return S_OK;
  }
};

FakeAudioObject g_audio;

class FakeModule final
    : public filtertest::CountedFake<WithoutLateBinding<IBgmModule>, IConnectionPointContainer, IConnectionPoint> {
 public:
  // Clearing offer_events makes the module look like one without events. IConnectionPoint is not
  // answered here; it is reached through FindConnectionPoint.
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *out = static_cast<IBgmModule*>(this);
    } else if (riid == IID_IConnectionPointContainer && g_fake_bgm.offer_events) {
      *out = static_cast<IConnectionPointContainer*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }

  STDMETHODIMP GetState(int* state) override {
    *state = g_fake_bgm.state;
    return S_OK;
  }
  STDMETHODIMP GetAudioObject(VARIANT* object) override {
    // No reference is added for the caller: clearing the VARIANT calls Release, which does nothing
    // on this global object.
    object->vt = VT_DISPATCH;
    object->pdispVal = &g_audio;
    return S_OK;
  }
  STDMETHODIMP Open(BSTR address) override {
    Note(L"open %ls", address);
    return S_OK;
  }
  // The position stays 12.5 whatever SetPosition was given, since that call is just recorded.
  STDMETHODIMP GetPosition(double* seconds) override {
    *seconds = 12.5;
    return S_OK;
  }
  STDMETHODIMP SetPosition(double seconds) override {
    Note(L"position %g", seconds);
    return S_OK;
  }
  STDMETHODIMP SetVolume(int percent) override {
    Note(L"volume %d", percent);
    return S_OK;
  }
  STDMETHODIMP Play() override {
    Note(L"play");
    return S_OK;
  }
  STDMETHODIMP Pause() override {
    Note(L"pause");
    return S_OK;
  }
  STDMETHODIMP Stop() override {
    Note(L"stop");
    return S_OK;
  }
  STDMETHODIMP GetDuration(double* seconds) override {
    *seconds = 200;
    return S_OK;
  }
  STDMETHODIMP SetLogServer(BSTR servers) override {
    Note(L"log servers %ls", servers);
    return S_OK;
  }
  STDMETHODIMP RefreshSpectrum() override { return S_OK; }
  STDMETHODIMP NotifyStepTwenty(int value) override {
    Note(L"step %d", value);
    return S_OK;
  }
  STDMETHODIMP GetSpectrumAvailable(int* available) override {
    *available = g_fake_bgm.spectrum_available;
    return S_OK;
  }
  // Records the same "step" text as NotifyStepTwenty, so the record shows the value and its order
  // but not which of the two was called.
  STDMETHODIMP NotifyStepOne(int value) override {
    Note(L"step %d", value);
    return S_OK;
  }
  STDMETHODIMP SetEqualizerOn(int on) override {
    Note(L"equaliser %d", on);
    return S_OK;
  }
  STDMETHODIMP GetBandValue(int, int* value) override {
    *value = g_fake_bgm.band_value;
    return S_OK;
  }
  STDMETHODIMP SetBandGain(int index, float gain) override {
    Note(L"band %d %g", index, gain);
    return S_OK;
  }
  STDMETHODIMP SetPreamp(float gain) override {
    Note(L"preamp %g", gain);
    return S_OK;
  }
  STDMETHODIMP SetServerList(BSTR servers) override {
    Note(L"servers %ls", servers);
    // The call is recorded even when the test has chosen a failure result.
    return g_fake_bgm.server_list_result;
  }

  // IConnectionPointContainer and IConnectionPoint: the one event interface.
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
    if (riid != IID_IBgmModuleEvents) return E_NOINTERFACE;
    *point = this;
    // The module is its own connection point, so this reference keeps the whole module alive.
    AddRef();
    return S_OK;
  }
  STDMETHODIMP GetConnectionInterface(IID* iid) override {
    *iid = IID_IBgmModuleEvents;
    return S_OK;
  }
  STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override {
    *container = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override {
    // The query both proves that the sink takes these events and adds the reference that
    // g_fake_bgm.sink holds until Unadvise.
    if (FAILED(sink->QueryInterface(IID_IBgmModuleEvents, reinterpret_cast<void**>(&g_fake_bgm.sink)))) return E_FAIL;
    *cookie = 7;
    Note(L"advise");
    return S_OK;
  }
  STDMETHODIMP Unadvise(DWORD cookie) override {
    if (g_fake_bgm.sink) g_fake_bgm.sink->Release();
    g_fake_bgm.sink = nullptr;
    // The cookie is recorded, not checked: a caller that returns what Advise gave it leaves
    // "unadvise 7".
    Note(L"unadvise %lu", cookie);
    return S_OK;
  }
  STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
};

class Factory : public filtertest::FakeClassFactory {
  HRESULT Create(REFIID riid, void** out) override { return HandOut(new FakeModule, riid, out); }
};

Factory g_factory;

}  // namespace

FakeBgmInstalled::FakeBgmInstalled() {
  // The reset comes before registration, so a new test starts with no calls from an earlier one
  // and with default answers.
  g_fake_bgm = FakeBgm{};
  ::CoRegisterClassObject(CLSID_BgmModule, &g_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
}

FakeBgmInstalled::~FakeBgmInstalled() {
  // A zero cookie means the registration did not succeed, so there is nothing to revoke.
  if (cookie_) ::CoRevokeClassObject(cookie_);
}
