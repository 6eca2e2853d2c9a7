/*
 * Puts a generated camera and a generated sound input into the system's device lists.
 * TestCaptureDevices first registers two class factories in this process, then enters both filters
 * through the filter mapper and keeps their display names; its destructor takes all of this back.
 * When a graph binds such a name, COM asks the matching factory for a CaptureSource, whose single
 * CapturePin fills blocks on its streaming thread. One bool, fixed in the factory and handed down
 * to the pin, chooses video or audio. The class objects are known in this process alone, so the
 * devices work only for graphs built here.
 */
#include "test_capture_sources.h"

#include <atl_com.h>
#include <dshow_base.h>
#include <dshow_base/source_filter.h>
#include <filters/test_support/fake_com_object.h>

#include <cmath>
#include <cstring>

namespace {

// Each id serves as class object, as mapper entry and as the filter's own class id; these must
// agree for a device name to lead to its factory.
const CLSID kTestCamera = {0x5A0C7E11, 0x2B3D, 0x4C51, {0x9E, 0x21, 0x30, 0x44, 0x6F, 0x10, 0x7A, 0x01}};
const CLSID kTestMicrophone = {0x5A0C7E11, 0x2B3D, 0x4C51, {0x9E, 0x21, 0x30, 0x44, 0x6F, 0x10, 0x7A, 0x02}};
constexpr int kWidth = 160, kHeight = 120, kFps = 10;
// A block is a tenth of a second: 2205 samples, or 4410 bytes.
constexpr int kRate = 22050, kSamplesPerBlock = kRate / 10;

CMediaType VideoType() {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_RGB32);
  mt.SetFormatType(&FORMAT_VideoInfo);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  std::memset(vih, 0, sizeof(*vih));
  // In units of 100 ns: 10000000 / 10 = 1000000, which is 100 ms a frame.
  vih->AvgTimePerFrame = 10000000 / kFps;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = kWidth;
  // A positive height means rows from the bottom up, which does not show in a picture of one
  // colour.
  vih->bmiHeader.biHeight = kHeight;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = 32;
  vih->bmiHeader.biCompression = BI_RGB;
  vih->bmiHeader.biSizeImage = kWidth * kHeight * 4;
  mt.SetSampleSize(vih->bmiHeader.biSizeImage);
  mt.SetTemporalCompression(FALSE);
  return mt;
}

CMediaType AudioType() {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  auto* wfe = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  std::memset(wfe, 0, sizeof(*wfe));
  wfe->wFormatTag = WAVE_FORMAT_PCM;
  wfe->nChannels = 1;
  wfe->nSamplesPerSec = kRate;
  wfe->wBitsPerSample = 16;
  // One channel of 16 bits makes 2 bytes a sample; this, the bytes per second and the sample size
  // below must follow if either number changes.
  wfe->nBlockAlign = 2;
  wfe->nAvgBytesPerSec = kRate * 2;
  mt.SetSampleSize(2);
  return mt;
}

// A capture pin: reports its category and its one format.
class CapturePin : public CSourceStream, public IKsPropertySet, public IAMStreamConfig {
 public:
  CapturePin(HRESULT* phr, CSource* filter, bool video)
      : CSourceStream(L"CapturePin", phr, filter, L"Capture"), video_(video) {}
  // Gives the three bases one set of IUnknown methods, which pass to the owner; queries come back
  // through NonDelegatingQueryInterface.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // The base class knows neither of these two interfaces, so they are answered here. The casts
    // pick the right base, as the pin has several COM bases.
    if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
    if (riid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
  }

  // IKsPropertySet: the pin category only.
  STDMETHODIMP Set(REFGUID, DWORD, void*, DWORD, void*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Get(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD size, DWORD* returned) override {
    if (set != AMPROPSETID_Pin || id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (returned) *returned = sizeof(GUID);
    // A call without a buffer asks for the size only, which has just been given.
    if (!data) return S_OK;
    if (size < sizeof(GUID)) return E_UNEXPECTED;
    *static_cast<GUID*>(data) = PIN_CATEGORY_CAPTURE;
    return S_OK;
  }
  STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override {
    if (set != AMPROPSETID_Pin || id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (support) *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
  }

  // IAMStreamConfig: the one format.
  STDMETHODIMP SetFormat(AM_MEDIA_TYPE*) override { return S_OK; }
  // CreateMediaType makes a separate copy with its own format block, so the result outlives the
  // local type; the caller frees it.
  STDMETHODIMP GetFormat(AM_MEDIA_TYPE** type) override {
    CMediaType mt = video_ ? VideoType() : AudioType();
    *type = CreateMediaType(&mt);
    return *type ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP GetNumberOfCapabilities(int* count, int* size) override {
    *count = 0;
    *size = 0;
    return S_OK;
  }
  STDMETHODIMP GetStreamCaps(int, AM_MEDIA_TYPE**, BYTE*) override { return E_NOTIMPL; }

 protected:
  // The one-argument form suits a pin with a single type: the base class offers it at position 0
  // and accepts a connection only with an equal type.
  HRESULT GetMediaType(CMediaType* type) override {
    *type = video_ ? VideoType() : AudioType();
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    // A larger request from the other side is kept; the size is 76800 bytes for a frame or 4410
    // for a sound block.
    request->cBuffers = std::max<long>(request->cBuffers, 4);
    request->cbBuffer = video_ ? kWidth * kHeight * 4 : kSamplesPerBlock * 2;
    if (request->cbAlign < 1) request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(request, &actual);
  }
  HRESULT OnThreadStartPlay() override {
    // Sample times count from the start of streaming, so each new run must begin at 0 again.
    count_ = 0;
    return S_OK;
  }
  // Runs on the pin's streaming thread and holds it for 100 ms after a frame. A sound block covers
  // 100 ms but waits only 50, so sound stays ahead of its time stamps.
  HRESULT FillBuffer(IMediaSample* sample) override {
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    REFERENCE_TIME start = 0, stop = 0;
    if (video_) {
      auto* pixels = reinterpret_cast<DWORD*>(buffer);
      for (int i = 0; i < kWidth * kHeight; ++i) pixels[i] = 0x0000FF;  // blue
      sample->SetActualDataLength(kWidth * kHeight * 4);
      // Multiplying before dividing keeps the times exact, and one frame's stop is the next one's
      // start: frame 3 runs from 3000000 to 4000000.
      start = count_ * 10000000LL / kFps;
      stop = (count_ + 1) * 10000000LL / kFps;
    } else {
      auto* values = reinterpret_cast<int16_t*>(buffer);
      for (int i = 0; i < kSamplesPerBlock; ++i) {
        // Time counts from the start of the stream, not of the block, so the sine goes on without
        // a jump: block 1 begins at 2205 / 22050 = 0.1 s.
        const double t = double(count_ * kSamplesPerBlock + i) / kRate;
        values[i] = static_cast<int16_t>(12000 * std::sin(2 * 3.14159265358979 * TestCaptureDevices::kToneHz * t));
      }
      sample->SetActualDataLength(kSamplesPerBlock * 2);
      start = count_ * kSamplesPerBlock * 10000000LL / kRate;
      stop = (count_ + 1) * kSamplesPerBlock * 10000000LL / kRate;
    }
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    ++count_;
    // Delivered at the device's pace, not as fast as the graph takes them.
    ::Sleep(video_ ? 1000 / kFps : 1000 * kSamplesPerBlock / kRate / 2);
    // S_FALSE would end the stream; like a real device this one runs until it is stopped.
    return S_OK;
  }

 private:
  bool video_;
  LONGLONG count_ = 0;
};

class CaptureSource : public CSource {
 public:
  CaptureSource(LPUNKNOWN outer, HRESULT* phr, bool video)
      : CSource(L"CaptureSource", outer, video ? kTestCamera : kTestMicrophone, phr) {
    // The base constructor adds the pin to the filter, so the pointer need not be kept.
    new CapturePin(phr, this, video);  // the filter owns its pins
  }
};

class Factory : public filtertest::FakeClassFactory {
 public:
  explicit Factory(bool video) : video_(video) {}

 private:
  HRESULT Create(REFIID riid, void** out) override {
    HRESULT hr = S_OK;
    auto* source = new CaptureSource(nullptr, &hr, video_);
    // A new object has a count of zero. This reference holds it through the query; the release
    // then leaves the caller's reference, or deletes the object if construction or the query
    // failed.
    source->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = source->NonDelegatingQueryInterface(riid, out);
    source->NonDelegatingRelease();
    return hr;
  }
  bool video_;
};

// COM is given their addresses, so they must outlive the registrations.
Factory g_camera(true), g_microphone(false);

// Registers the class under the category and gives the device's display name.
std::wstring RegisterDevice(IFilterMapper2* mapper, const CLSID& clsid, const GUID& category, const wchar_t* name,
                            const GUID& major) {
  // These structures point to one another on the stack and must all live until RegisterFilter
  // returns.
  REGPINTYPES type = {&major, &GUID_NULL};
  REGFILTERPINS2 pin{};
  pin.dwFlags = REG_PINFLAG_B_OUTPUT;
  pin.cInstances = 1;
  pin.nMediaTypes = 1;
  pin.lpMediaType = &type;
  pin.clsPinCategory = &PIN_CATEGORY_CAPTURE;
  REGFILTER2 filter{};
  filter.dwVersion = 2;
  // Keeps the filter out of automatic graph building, so it is used only when chosen by name.
  filter.dwMerit = MERIT_DO_NOT_USE;
  filter.cPins2 = 1;
  filter.rgPins2 = &pin;
  IMoniker* moniker = nullptr;
  // An empty name is the sign of failure that Registered() looks for.
  if (FAILED(mapper->RegisterFilter(clsid, name, &moniker, &category, nullptr, &filter)) || !moniker) return {};
  std::wstring display;
  LPOLESTR text = nullptr;
  if (SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &text)) && text) {
    display = text;
    ::CoTaskMemFree(text);
  }
  moniker->Release();
  return display;
}

}  // namespace

TestCaptureDevices::TestCaptureDevices() {
  ::CoRegisterClassObject(kTestCamera, &g_camera, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &video_cookie_);
  ::CoRegisterClassObject(kTestMicrophone, &g_microphone, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &audio_cookie_);
  CComPtr<IFilterMapper2> mapper;
  // Needs COM initialised on this thread. On failure both names stay empty.
  if (FAILED(::CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&mapper))))
    return;
  video_ = RegisterDevice(mapper, kTestCamera, CLSID_VideoInputDeviceCategory, L"Orvalon Test Camera", MEDIATYPE_Video);
  audio_ = RegisterDevice(mapper, kTestMicrophone, CLSID_AudioInputDeviceCategory, L"Orvalon Test Tone", MEDIATYPE_Audio);
}

TestCaptureDevices::~TestCaptureDevices() {
  CComPtr<IFilterMapper2> mapper;
  if (SUCCEEDED(::CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                   reinterpret_cast<void**>(&mapper)))) {
    // The entries leave the device lists before the class objects are revoked, so no listed device
    // lacks its factory. Category and id must match those given at registration.
    mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, kTestCamera);
    mapper->UnregisterFilter(&CLSID_AudioInputDeviceCategory, nullptr, kTestMicrophone);
  }
  // A cookie of 0 means that the class was not registered.
  if (video_cookie_) ::CoRevokeClassObject(video_cookie_);
  if (audio_cookie_) ::CoRevokeClassObject(audio_cookie_);
}
