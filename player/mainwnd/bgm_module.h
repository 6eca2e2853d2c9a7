// The background-music module: an outside in-process server that plays addresses in the background-music
// view. It is made for IDispatch and its dual interface is called directly; its events arrive at a sink.
#pragma once

#include <afx.h>
#include <atl_com.h>
#include <dsutil/without_late_binding.h>
#include <oaidl.h>
#include <ocidl.h>

#include <functional>

// {DF7DD249-DF5F-4CEF-B983-DB43E658A46B}
inline constexpr CLSID CLSID_BgmModule = {0xDF7DD249, 0xDF5F, 0x4CEF, {0xB9, 0x83, 0xDB, 0x43, 0xE6, 0x58, 0xA4, 0x6B}};

// The module's dual interface, in its order.
struct IBgmModule : public IDispatch {
  STDMETHOD(GetState)(int* state) = 0;  // 3 playing
  STDMETHOD(GetAudioObject)(VARIANT* object) = 0;
  STDMETHOD(Open)(BSTR address) = 0;
  STDMETHOD(GetPosition)(double* seconds) = 0;
  STDMETHOD(SetPosition)(double seconds) = 0;
  STDMETHOD(SetVolume)(int percent) = 0;
  STDMETHOD(Play)() = 0;
  STDMETHOD(Pause)() = 0;
  STDMETHOD(Stop)() = 0;
  STDMETHOD(GetDuration)(double* seconds) = 0;
  STDMETHOD(SetLogServer)(BSTR servers) = 0;
  STDMETHOD(RefreshSpectrum)() = 0;
  STDMETHOD(NotifyStepTwenty)(int value) = 0;  // given 20 after notification 13
  STDMETHOD(GetSpectrumAvailable)(int* available) = 0;
  STDMETHOD(NotifyStepOne)(int value) = 0;  // given 1 on notification 13
  STDMETHOD(SetEqualizerOn)(int on) = 0;
  STDMETHOD(GetBandValue)(int index, int* value) = 0;
  STDMETHOD(SetBandGain)(int index, float gain) = 0;
  STDMETHOD(SetPreamp)(float gain) = 0;
  STDMETHOD(SetServerList)(BSTR servers) = 0;
};

// The module's events, called by the module on the sink's table.
struct IBgmModuleEvents : public IDispatch {
  STDMETHOD(OnStateChange)(int state) = 0;
  STDMETHOD(OnError)(int code) = 0;
  STDMETHOD(OnNotify)(int code) = 0;
};
// {777421F7-878B-426E-B7F7-593CBE6B543E}
__CRT_UUID_DECL(IBgmModuleEvents, 0x777421F7, 0x878B, 0x426E, 0xB7, 0xF7, 0x59, 0x3C, 0xBE, 0x6B, 0x54, 0x3E)
inline constexpr IID IID_IBgmModuleEvents = {0x777421F7, 0x878B, 0x426E, {0xB7, 0xF7, 0x59, 0x3C, 0xBE, 0x6B, 0x54, 0x3E}};
// The mute interface of the object the module hands out.
struct IBgmAudioMute : public IUnknown {
  STDMETHOD(SetMute)(int mute) = 0;
};
inline constexpr IID IID_IBgmAudioMute = {0x3A60359D, 0x0EB2, 0x4437, {0xAD, 0x15, 0xA0, 0x8B, 0xEE, 0x79, 0x4C, 0x14}};

class BgmModule;

// One per main window; counts nothing: the window outlives every connection.
class CBgmModuleEventSink : public WithoutLateBinding<IBgmModuleEvents> {
 public:
  explicit CBgmModuleEventSink(BgmModule* owner) : owner_(owner) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP OnStateChange(int state) override;
  STDMETHODIMP OnError(int code) override;
  STDMETHODIMP OnNotify(int code) override;

 private:
  BgmModule* owner_;
};

class BgmModule {
 public:
  // What the module needs of the window: where its boxes go and who hears its state.
  struct Host {
    HWND window = nullptr;
    std::function<void(int)> onState;
    std::function<void(const CString&)> showBox;  // a message box by default
  };
  explicit BgmModule(Host host);
  ~BgmModule();
  BgmModule(const BgmModule&) = delete;
  BgmModule& operator=(const BgmModule&) = delete;

  // Makes the object, attaches the sink and gives the two server lists; every failure is told in a box and
  // leaves no object. True only when all four steps succeeded.
  bool Create(const CString& serverList, const CString& logServers);
  bool Exists() const { return module_ != nullptr; }
  void Release();

  HRESULT Open(const CString& address);
  HRESULT Play();
  HRESULT Pause();
  HRESULT Stop();
  HRESULT SetVolume(int percent);
  HRESULT SetMute(bool mute);
  HRESULT SetEqualizerOn(bool on);
  HRESULT SetBandGain(int band, float gain);
  HRESULT SetPreamp(float gain);
  HRESULT SetPosition(double seconds);
  int GetState();
  double GetPosition();
  double GetDuration();
  IBgmModule* Object() { return module_; }

  void OnEventState(int state) {
    if (host_.onState) host_.onState(state);
  }
  void OnEventError(int code);
  void OnEventNotify(int code);

 private:
  void ShowBox(const CString& text);
  Host host_;
  CComPtr<IBgmModule> module_;
  CBgmModuleEventSink sink_{this};
  CComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
};

// The module's volume, 0 to 100, for the control bar's volume in hundredths of a decibel (0 loudest).
int MusicVolumeFromHundredthsOfDecibel(long volume);
