/*
 * Drives a background music COM component: creates it, listens to its events and forwards playback
 * commands to it. Create must succeed first; without a module the commands return E_POINTER and
 * the getters return 0. Events reach the sink, which hands them to the owning BgmModule, and
 * errors end up in a message box. A separate function turns a volume in decibels into a
 * percentage.
 */
#include "bgm_module.h"

#include <ocidl.h>

#include <cmath>

// No reference is counted for the returned pointer: the sink is a member of its BgmModule and
// lives as long as that does.
STDMETHODIMP CBgmModuleEventSink::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IBgmModuleEvents) {
    *out = static_cast<IBgmModuleEvents*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP CBgmModuleEventSink::OnStateChange(int state) {
  owner_->OnEventState(state);
  return 0;
}

STDMETHODIMP CBgmModuleEventSink::OnError(int code) {
  owner_->OnEventError(code);
  return 0;
}

STDMETHODIMP CBgmModuleEventSink::OnNotify(int code) {
  owner_->OnEventNotify(code);
  return 0;
}

BgmModule::BgmModule(Host host) : host_(std::move(host)) {}

// The event connection must be cut before the sink is destroyed, or the module would keep a
// pointer to it.
BgmModule::~BgmModule() { Release(); }

void BgmModule::ShowBox(const CString& text) {
  if (host_.showBox) {
    host_.showBox(text);
  } else {
    ::MessageBoxW(host_.window, text, L"OrvalonPlayer", MB_OK | MB_ICONWARNING);
  }
}

bool BgmModule::Create(const CString& serverList, const CString& logServers) {
  // Dropping the old module first lets Create be called again on the same object.
  Release();
  CComPtr<IDispatch> object;
  if (FAILED(::CoCreateInstance(CLSID_BgmModule, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&object))) ||
      !object) {
    ShowBox(L"BGM 모듈설치에 이상이 있습니다.\n\r BGM모듈을 다시 설치하세요.");
    return false;
  }
  // The dual interface's table follows IDispatch's.
  module_.Attach(static_cast<IBgmModule*>(object.Detach()));
  CComQIPtr<IConnectionPointContainer> container = module_;
  if (!container || FAILED(container->FindConnectionPoint(IID_IBgmModuleEvents, &point_)) || !point_ ||
      FAILED(point_->Advise(&sink_, &cookie_))) {
    // Released by hand because no connection was made; Release would call Unadvise with a cookie
    // that Advise did not supply.
    point_.Release();
    module_.Release();
    ShowBox(L"BGM Event 모듈이상!\n\r BGM모듈을 다시 설치하세요.");
    return false;
  }
  CComBSTR servers(serverList);
  const HRESULT hr = module_->SetServerList(servers);
  if (FAILED(hr)) {
    CString text;
    text.Format(L"BGM 모듈 : SetLBS failed. (0x%08X)", static_cast<unsigned>(hr));
    // Events are already connected at this point, so a failure needs the full Release with its
    // Unadvise.
    Release();
    ShowBox(text);
    return false;
  }
  CComBSTR logs(logServers);
  if (FAILED(module_->SetLogServer(logs))) {
    Release();
    ShowBox(L"BGM 모듈 : LogSvr failed.");
    return false;
  }
  return true;
}

void BgmModule::Release() {
  // point_ is set just while the sink is connected, so a repeated Release does nothing here.
  if (point_) {
    point_->Unadvise(cookie_);
    point_.Release();
  }
  cookie_ = 0;
  module_.Release();
}

HRESULT BgmModule::Open(const CString& address) {
  if (!module_) return E_POINTER;
  CComBSTR text(address);
  return module_->Open(text);
}

HRESULT BgmModule::Play() { return module_ ? module_->Play() : E_POINTER; }
HRESULT BgmModule::Pause() { return module_ ? module_->Pause() : E_POINTER; }
HRESULT BgmModule::Stop() { return module_ ? module_->Stop() : E_POINTER; }
HRESULT BgmModule::SetVolume(int percent) { return module_ ? module_->SetVolume(percent) : E_POINTER; }
HRESULT BgmModule::SetEqualizerOn(bool on) { return module_ ? module_->SetEqualizerOn(on ? 1 : 0) : E_POINTER; }
HRESULT BgmModule::SetBandGain(int band, float gain) { return module_ ? module_->SetBandGain(band, gain) : E_POINTER; }
HRESULT BgmModule::SetPreamp(float gain) { return module_ ? module_->SetPreamp(gain) : E_POINTER; }
HRESULT BgmModule::SetPosition(double seconds) { return module_ ? module_->SetPosition(seconds) : E_POINTER; }

HRESULT BgmModule::SetMute(bool mute) {
  if (!module_) return E_POINTER;
  CComVariant object;
  HRESULT hr = module_->GetAudioObject(&object);
  if (FAILED(hr)) return hr;
  // This pointer is borrowed from the variant, which keeps the reference; a variant of another
  // type leads to E_NOINTERFACE.
  IUnknown* unknown = object.vt == VT_DISPATCH ? object.pdispVal : object.vt == VT_UNKNOWN ? object.punkVal : nullptr;
  CComPtr<IBgmAudioMute> audio;
  if (!unknown || FAILED(unknown->QueryInterface(IID_IBgmAudioMute, reinterpret_cast<void**>(&audio))) || !audio)
    return E_NOINTERFACE;
  return audio->SetMute(mute ? 1 : 0);
}

// A result of 0 can be the module's own state, a missing module or a failed call.
int BgmModule::GetState() {
  int state = 0;
  if (!module_ || FAILED(module_->GetState(&state))) return 0;
  return state;
}

double BgmModule::GetPosition() {
  double seconds = 0;
  if (!module_ || FAILED(module_->GetPosition(&seconds))) return 0;
  return seconds;
}

double BgmModule::GetDuration() {
  double seconds = 0;
  if (!module_ || FAILED(module_->GetDuration(&seconds))) return 0;
  return seconds;
}

void BgmModule::OnEventError(int code) {
  CString text;
  // The cast prints a negative code as its usual hexadecimal form: -2147467259 reads 0x80004005.
  text.Format(L"Error code [0x%08x]", static_cast<unsigned>(code));
  ShowBox(text);
}

void BgmModule::OnEventNotify(int code) {
  if (code != 13 || !module_) return;
  // The second step is taken only when the first succeeds, and its result is ignored.
  if (SUCCEEDED(module_->NotifyStepOne(1))) module_->NotifyStepTwenty(20);
}

int MusicVolumeFromHundredthsOfDecibel(long volume) {
  // The curve falls by a factor of ten for every 5000: 0 gives 100, -2500 gives 31, -5000 gives
  // 10. At -10000 it reaches 1, which becomes silence, and values above 0 stay at 100.
  const int p = static_cast<int>(std::pow(10.0, volume / 5000.0 + 2));
  return p >= 100 ? 100 : p <= 1 ? 0 : p;
}
