// OrvalonPlayer.dll: the class objects of the codec library's four filters. The
// graph manager loads it by its full path from the program folder and asks
// DllGetClassObject directly; nothing is registered.
#include <codecs/audio/audio_filters.h>
#include <codecs/video/video_filters.h>
#include <dshow_base.h>

#include <new>

namespace {

using Creator = HRESULT (*)(LPUNKNOWN, REFIID, void**);

class FilterClassFactory : public IClassFactory {
 public:
  explicit FilterClassFactory(Creator create) : m_create(create) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ULONG(InterlockedIncrement(&m_refs)); }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0) delete this;
    return ULONG(refs);
  }
  STDMETHODIMP CreateInstance(LPUNKNOWN outer, REFIID riid, void** ppv) override {
    // Nothing thrown below may leave through COM.
    try {
      return m_create(outer, riid, ppv);
    } catch (...) {
      if (ppv) *ppv = nullptr;
      return E_OUTOFMEMORY;
    }
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock) InterlockedIncrement(&ClassFactoryServerLocks());
    else InterlockedDecrement(&ClassFactoryServerLocks());
    return S_OK;
  }

 private:
  virtual ~FilterClassFactory() = default;
  Creator m_create;
  volatile LONG m_refs = 0;
};

struct FilterClass {
  const CLSID* clsid;
  Creator create;
};

const FilterClass kClasses[] = {
    {&CLSID_OrvalonVideoDecoder, CreateVideoDecoderFilter},
    {&CLSID_OrvalonRawVideoFilter, CreateRawVideoFilter},
    {&CLSID_OrvalonAudioDecoder, CreateAudioDecoderFilter},
    {&CLSID_OrvalonAudioProcessor, CreateAudioProcessorFilter},
};

}  // namespace

// Once loaded the library stays: its statically linked thread runtime and the decoders' threads cannot
// be unloaded safely (a process that freed it hung in its later playback), so a free never unmaps it.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    HMODULE pinned = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(instance), &pinned);
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (const FilterClass& c : kClasses) {
    if (*c.clsid != clsid) continue;
    auto* factory = new (std::nothrow) FilterClassFactory(c.create);
    if (!factory) return E_OUTOFMEMORY;
    factory->AddRef();
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return CUnknown::ObjectsActive() == 0 && ClassFactoryServerLocks() == 0 ? S_OK : S_FALSE;
}
