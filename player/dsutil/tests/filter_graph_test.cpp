// The null renderers and the video filter base inside Wine's real filter graph.
#include <gtest/gtest.h>

#include "test_printers.h"

#include <mmreg.h>

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <dsutil/base_video_filter.h>
#include <dsutil/ds_util.h>
#include <dsutil/media_guids.h>
#include <dsutil/null_renderers.h>

namespace {

constexpr REFERENCE_TIME kFrameTime = 200000;  // 20 ms
const CLSID kSourceClsid = {0x7a1e0c01, 0x2b3c, 0x4d5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0x01}};
const CLSID kSinkClsid = {0x7a1e0c01, 0x2b3c, 0x4d5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0x02}};
const CLSID kFilterClsid = {0x7a1e0c01, 0x2b3c, 0x4d5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0x03}};
const GUID kH264 = dsguid::FourccSubtype(MAKEFOURCC('H', '2', '6', '4'));

using FillFrame = std::function<void(BYTE* buffer, long size, int frame)>;

// One output pin offering exactly one type, delivering a fixed number of frames.
class PatternStream : public CSourceStream {
 public:
  // The base constructor adds the pin to the filter. The type and frame size are fixed here for
  // the life of the pin, so another format needs another source.
  PatternStream(HRESULT* phr, CSource* filter, const CMediaType& type, long frameBytes, int frames, FillFrame fill)
      : CSourceStream(L"PatternStream", phr, filter, L"Out"),
        m_type(type),
        m_frameBytes(frameBytes),
        m_frames(frames),
        m_fill(std::move(fill)) {}

 protected:
  // This is the overload without an index, for pins with one type; the base class also compares
  // proposed types with it.
  HRESULT GetMediaType(CMediaType* type) override {
    *type = m_type;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = 2;
    request->cbBuffer = m_frameBytes;
    // The downstream pin may leave the alignment at 0, which is no usable alignment, so it is
    // raised to 1.
    if (request->cbAlign < 1) request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // SetProperties may succeed and still grant something other than what was asked, so the
    // granted size is checked before FillBuffer relies on it.
    return actual.cbBuffer < m_frameBytes ? E_FAIL : S_OK;
  }
  // Runs on the source's worker thread until S_FALSE, on which the base class sends end of stream.
  // Frame n covers n * 20 ms up to (n + 1) * 20 ms, so frame 3 is stamped 600000 to 800000.
  HRESULT FillBuffer(IMediaSample* sample) override {
    if (m_next >= m_frames) return S_FALSE;
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    // Without a fill function the buffer keeps whatever it held; such sources serve tests that do
    // not look at the pixels.
    if (m_fill) m_fill(buffer, m_frameBytes, m_next);
    sample->SetActualDataLength(m_frameBytes);
    REFERENCE_TIME start = m_next * kFrameTime, stop = start + kFrameTime;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    ++m_next;
    return S_OK;
  }

 private:
  CMediaType m_type;
  long m_frameBytes;
  int m_frames;
  FillFrame m_fill;
  // Not reset when the graph stops, so a source delivers its frames once and a second run would
  // end at once.
  int m_next = 0;
};

class PatternSource : public CSource {
 public:
  PatternSource(const CMediaType& type, long frameBytes, int frames, FillFrame fill, HRESULT* phr)
      : CSource(L"PatternSource", nullptr, kSourceClsid, phr) {
    new PatternStream(phr, this, type, frameBytes, frames, std::move(fill));  // the source owns its pins
  }
};

// Keeps a copy of every frame; accepts what the predicate accepts.
class FrameSink : public CBaseRenderer {
 public:
  FrameSink(std::function<bool(const CMediaType&)> accept, HRESULT* phr)
      : CBaseRenderer(kSinkClsid, L"FrameSink", nullptr, phr), m_accept(std::move(accept)) {}

  HRESULT CheckMediaType(const CMediaType* type) override { return m_accept(*type) ? S_OK : E_FAIL; }
  // Every frame is kept, however late a loaded machine delivers it.
  HRESULT ShouldDrawSampleNow(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end) override {
    // Neither result is a failure, which the base class would take as an order to drop the sample.
    return FAILED(GetSampleTimes(sample, start, end)) ? S_OK : S_FALSE;
  }
  // Called on the streaming thread. The bytes must be copied, since the buffer goes back to the
  // allocator after rendering and is filled again.
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    CAutoLock lock(&m_framesLock);
    m_frames.emplace_back(data, data + sample->GetActualDataLength());
    return S_OK;
  }

  // Returns a copy made under the lock, so a test can read it while frames still arrive.
  std::vector<std::vector<BYTE>> Frames() {
    CAutoLock lock(&m_framesLock);
    return m_frames;
  }

 private:
  std::function<bool(const CMediaType&)> m_accept;
  CCritSec m_framesLock;
  std::vector<std::vector<BYTE>> m_frames;
};

// Scales nothing: copies each frame into the accepted output format.
class CopyingVideoFilter : public CBaseVideoFilter {
 public:
  explicit CopyingVideoFilter(HRESULT* phr) : CBaseVideoFilter(L"CopyingVideoFilter", nullptr, phr, kFilterClsid, 1) {}

  // Gets an output buffer, converts the input frame into it in whatever format the output pin
  // agreed on, copies the times and delivers. The renegotiation at the start asks for the size
  // already in use; its answer is kept for the test to check.
  HRESULT ProcessInputSample(IMediaSample* in) override {
    m_renegotiation = RenegotiateOutputSize(m_width, m_height);
    CComPtr<IMediaSample> out;
    HRESULT hr = AcquireOutputSample(m_width, m_height, &out);
    if (FAILED(hr)) return hr;
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    // The pitch passed is the width itself: the source rows lie one after another without padding.
    hr = CopyFrameFromBuffer(dst, src, m_width, m_height, m_width, m_pInput->CurrentMediaType().subtype, false);
    if (FAILED(hr)) return hr;
    REFERENCE_TIME start, stop;
    if (SUCCEEDED(in->GetTime(&start, &stop))) out->SetTime(&start, &stop);
    BITMAPINFOHEADER bih;
    // The length comes from the output type, not from the input sample. A 16 x 8 I420 frame has
    // 192 bytes, but as RGB32 it leaves with 512.
    ExtractBitmapInfoHeader(&m_pOutput->CurrentMediaType(), &bih);
    out->SetActualDataLength(static_cast<long>(bih.biSizeImage));
    return m_pOutput->Deliver(out);
  }

  HRESULT LastRenegotiation() const { return m_renegotiation; }
  using CBaseVideoFilter::CheckInputType;
  using CBaseVideoFilter::GetMediaType;

 private:
  // E_PENDING means that no frame has come through yet. It is written on the streaming thread
  // without a lock, so read it after the graph has stopped.
  HRESULT m_renegotiation = E_PENDING;
};

// Lets a test look at the filter from another thread while an input type change is under way.
class WatchedVideoFilter : public CopyingVideoFilter {
 public:
  explicit WatchedVideoFilter(HRESULT* phr) : CopyingVideoFilter(phr) {}
  // Runs on the thread that is changing the type, inside the change, and may be called more than
  // once. Set it before the first sample is sent.
  std::function<void()> m_duringTypeChange;

 protected:
  // Leaves the four sizes as they are; the override serves purely as a hook into the type change.
  void AdjustOutputSize(int&, int&, int&, int&) override {
    if (m_duringTypeChange) m_duringTypeChange();
  }
};

// A sink that follows format changes while connected, as the mixing renderers do.
class ResizingSink : public CBaseFilter {
 public:
  // The base class and the pin share m_lock as the filter's lock. Frames are guarded by a separate
  // lock, so reading them does not hold up state changes.
  explicit ResizingSink(HRESULT* phr)
      : CBaseFilter(L"ResizingSink", nullptr, &m_lock, kSinkClsid, phr), m_pin(this, phr) {}

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

  struct Frame {
    long bytes;
    LONG width, height;
  };
  std::vector<Frame> Frames() {
    CAutoLock lock(&m_framesLock);
    return m_frames;
  }
  // Read without a lock, so call it once the graph has stopped.
  int Reconnections() const { return m_reconnections; }

 private:
  class Pin : public CBaseInputPin {
   public:
    Pin(ResizingSink* sink, HRESULT* phr)
        : CBaseInputPin(L"ResizingSink pin", sink, &sink->m_lock, phr, L"In"), m_sink(sink) {}

    HRESULT CheckMediaType(const CMediaType* type) override {
      return type->subtype == MEDIASUBTYPE_RGB32 && type->formattype == FORMAT_VideoInfo ? S_OK : E_FAIL;
    }
    // The first connection goes the normal way through the base class. On a connected pin the new
    // type is checked and stored, and then the allocator is resized to one image of it. A refused
    // type returns before anything has changed.
    STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override {
      if (!IsConnected()) return CBaseInputPin::ReceiveConnection(connector, type);
      CMediaType mt(*type);
      if (CheckMediaType(&mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
      SetMediaType(&mt);
      BITMAPINFOHEADER bih;
      ExtractBitmapInfoHeader(&mt, &bih);
      ALLOCATOR_PROPERTIES props, granted;
      // An allocator refuses new properties while it is committed, so it is decommitted first and
      // committed again afterwards, or the next GetBuffer would fail.
      m_pAllocator->Decommit();
      m_pAllocator->GetProperties(&props);
      // Only the buffer size is replaced; count, alignment and prefix stay as read. Going from 16
      // x 8 to 8 x 4 in RGB32 takes it from 512 to 128 bytes.
      props.cbBuffer = static_cast<long>(bih.biSizeImage);
      if (FAILED(m_pAllocator->SetProperties(&props, &granted)) || FAILED(m_pAllocator->Commit())) return E_FAIL;
      ++m_sink->m_reconnections;
      return S_OK;
    }
    STDMETHODIMP Receive(IMediaSample* sample) override {
      HRESULT hr = CBaseInputPin::Receive(sample);
      // Samples the base class does not take, such as those arriving during a flush with S_FALSE,
      // are not recorded.
      if (hr != S_OK) return hr;
      BITMAPINFOHEADER bih;
      ExtractBitmapInfoHeader(&m_mt, &bih);
      CAutoLock lock(&m_sink->m_framesLock);
      // The bytes come from the sample but the size from the pin's type, so a test can see whether
      // the two changed together.
      m_sink->m_frames.push_back({sample->GetActualDataLength(), bih.biWidth, bih.biHeight});
      return S_OK;
    }

   private:
    ResizingSink* m_sink;
  };

  CCritSec m_lock;
  CCritSec m_framesLock;
  std::vector<Frame> m_frames;
  int m_reconnections = 0;
  // Declared last, so the locks and the frame list it uses are built before it and destroyed after
  // it.
  Pin m_pin;
};

// Sends the first two frames whole, then only their top-left quarter.
class ShrinkingVideoFilter : public CBaseVideoFilter {
 public:
  explicit ShrinkingVideoFilter(HRESULT* phr)
      : CBaseVideoFilter(L"ShrinkingVideoFilter", nullptr, phr, kFilterClsid, 1) {}

  HRESULT ProcessInputSample(IMediaSample* in) override {
    int w = m_inputWidth, h = m_inputHeight;
    // The count rises with each input frame: frames 0 and 1 keep the input size, frames 2 and
    // later are halved, 16 x 8 becoming 8 x 4. The comma puts both divisions under the condition.
    if (m_count++ >= 2) w /= 2, h /= 2;
    CComPtr<IMediaSample> out;
    // Asking for another size than the connected one is what makes the base class renegotiate the
    // output.
    HRESULT hr = AcquireOutputSample(w, h, &out);
    if (FAILED(hr)) return hr;
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    // I420 stores Y, then U and V at a quarter of its size each. For 16 x 8 the planes start at 0,
    // 128 and 160.
    const BYTE* planes[3] = {src, src + m_inputWidth * m_inputHeight, src + m_inputWidth * m_inputHeight * 5 / 4};
    // The size is that of the output, but the pitch stays the input width, so a smaller copy picks
    // up the top-left part of each plane.
    hr = CopyFrameFromPlanes(dst, planes, w, h, m_inputWidth, MEDIASUBTYPE_I420, false);
    if (FAILED(hr)) return hr;
    BITMAPINFOHEADER bih;
    ExtractBitmapInfoHeader(&m_pOutput->CurrentMediaType(), &bih);
    out->SetActualDataLength(static_cast<long>(bih.biSizeImage));
    return m_pOutput->Deliver(out);
  }

 private:
  int m_count = 0;
};

// Builds a complete video type with a frame time of 20 ms and a 4:3 picture shape, whatever the
// frame size. A negative height means top-down rows, so the image size uses its absolute value: 16
// x 8 at 12 bits gives 192 bytes.
CMediaType VideoType(const GUID& subtype, const GUID& format, int w, int h, WORD bits, DWORD compression) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.subtype = subtype;
  mt.formattype = format;
  BITMAPINFOHEADER bih = {};
  bih.biSize = sizeof(bih);
  bih.biWidth = w;
  bih.biHeight = h;
  bih.biPlanes = 1;
  bih.biBitCount = bits;
  bih.biCompression = compression;
  bih.biSizeImage = static_cast<DWORD>(w * std::abs(h) * bits / 8);
  mt.SetSampleSize(bih.biSizeImage);
  // This header has fields for the picture aspect, so 4:3 is stored as it is.
  if (format == FORMAT_VideoInfo2) {
    VIDEOINFOHEADER2 vih = {};
    vih.bmiHeader = bih;
    vih.AvgTimePerFrame = kFrameTime;
    vih.dwPictAspectRatioX = 4;
    vih.dwPictAspectRatioY = 3;
    mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
  } else {
    VIDEOINFOHEADER vih = {};
    vih.bmiHeader = bih;
    // VIDEOINFOHEADER has no aspect fields, so the shape is told by the pixel density. A 64 x 64
    // picture gets 192 by 256 pixels per metre, so it is 64/192 wide and 64/256 high, that is 1/3
    // to 1/4, or 4:3.
    vih.bmiHeader.biXPelsPerMeter = w * 3;  // 4:3
    vih.bmiHeader.biYPelsPerMeter = std::abs(h) * 4;
    vih.AvgTimePerFrame = kFrameTime;
    // The output table test looks for this rate in the types the filter offers.
    vih.dwBitRate = 1234000;
    // SetFormat copies the block, so the local header may go out of scope.
    mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
  }
  return mt;
}

CMediaType I420Type(int w, int h, const GUID& format = FORMAT_VideoInfo) {
  return VideoType(MEDIASUBTYPE_I420, format, w, h, 12, MAKEFOURCC('I', '4', '2', '0'));
}

CMediaType PcmType() {
  // Stereo, 16 bits, 8000 Hz: a sample block is 4 bytes, hence 32000 bytes a second.
  WAVEFORMATEX wfe = {WAVE_FORMAT_PCM, 2, 8000, 32000, 4, 16, 0};
  CMediaType mt(&MEDIATYPE_Audio);
  mt.subtype = MEDIASUBTYPE_PCM;
  mt.formattype = FORMAT_WaveFormatEx;
  mt.SetFormat(reinterpret_cast<BYTE*>(&wfe), sizeof(wfe));
  return mt;
}

// Sets no format block, so it suits checks that look at the major type and subtype alone.
CMediaType TypeOf(const GUID& major, const GUID& subtype) {
  CMediaType mt(&major);
  mt.subtype = subtype;
  return mt;
}

class FilterGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The multithreaded apartment lets the filters' worker threads and the test call the same
    // objects directly.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&m_graph)),
              S_OK);
    m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_control));
    m_graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_events));
  }
  void TearDown() override {
    // The graph must stop before it is released, and the interface pointers must go before
    // CoUninitialize, which may unload the code behind them.
    if (m_control) m_control->Stop();
    m_events.Release();
    m_control.Release();
    m_graph.Release();
    CoUninitialize();
  }

  // Adds a filter of ours; the graph and the test share it.
  template <typename T>
  T* Add(T* filter, const wchar_t* name) {
    // New filters start with no references, and this pointer takes the first. The list keeps one
    // until the fixture is destroyed, so the raw pointer returned stays valid even after
    // RemoveFilter.
    CComPtr<IBaseFilter> held(static_cast<IBaseFilter*>(filter));
    m_filters.push_back(held);
    EXPECT_EQ(m_graph->AddFilter(held, name), S_OK);
    return filter;
  }

  HRESULT Connect(IBaseFilter* from, IBaseFilter* to) {
    // ConnectDirect adds no filters in between, so a failure shows that these two pins could not
    // agree. The null type leaves the choice of format to them.
    return m_graph->ConnectDirect(FindFirstPin(from, PINDIR_OUTPUT), FindFirstPin(to, PINDIR_INPUT), nullptr);
  }

  // Runs the graph and waits for the end of every stream.
  long RunToCompletion() {
    EXPECT_TRUE(SUCCEEDED(m_control->Run()));
    long code = 0;
    // Waits at most 5 s. It needs renderers that report the end of their stream; with a sink that
    // does not, the wait runs out.
    EXPECT_EQ(m_events->WaitForCompletion(5000, &code), S_OK);
    m_control->Stop();
    return code;
  }

  CComPtr<IGraphBuilder> m_graph;
  CComPtr<IMediaControl> m_control;
  CComPtr<IMediaEvent> m_events;
  std::vector<CComPtr<IBaseFilter>> m_filters;
};

TEST_F(FilterGraphTest, NullRenderersEndTheirStreams) {
  struct Case {
    const char* what;
    // A factory rather than a filter, so each renderer is created just before it is used and its
    // constructor reports into that round's result.
    std::function<IBaseFilter*(HRESULT*)> make;
    CMediaType type;
    long frameBytes;
  };
  const Case cases[] = {
      {"video", [](HRESULT* hr) { return new CNullVideoRenderer(nullptr, hr); },
       VideoType(MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, 8, 8, 32, BI_RGB), 256},
      {"uncompressed video", [](HRESULT* hr) { return new CNullUVideoRenderer(nullptr, hr); },
       VideoType(MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, 8, 8, 16, MAKEFOURCC('Y', 'U', 'Y', '2')), 128},
      {"audio", [](HRESULT* hr) { return new CNullAudioRenderer(nullptr, hr); }, PcmType(), 320},
      {"uncompressed audio", [](HRESULT* hr) { return new CNullUAudioRenderer(nullptr, hr); }, PcmType(), 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // By the base classes' convention a constructor writes here only on failure, so one check
    // covers both filters.
    HRESULT hr = S_OK;
    auto* source = Add(new PatternSource(c.type, c.frameBytes, 5, nullptr, &hr), L"source");
    IBaseFilter* renderer = Add(c.make(&hr), L"renderer");
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(Connect(source, renderer), S_OK);
    EXPECT_EQ(RunToCompletion(), EC_COMPLETE);
    // Both filters leave the graph, so the next case does not also wait for this renderer to
    // finish.
    m_graph->RemoveFilter(source);
    m_graph->RemoveFilter(renderer);
  }
}

TEST_F(FilterGraphTest, TheRenderedVideoAspectIsTheOneTheRendererIsSent) {
  // Square 64 x 64 pictures whose types say 4:3, in either format; a sound renderer says nothing.
  const struct {
    const char* what;
    CMediaType type;
    bool found;
  } cases[] = {
      {"video info 2", I420Type(64, 64, FORMAT_VideoInfo2), true},
      {"video info", I420Type(64, 64), true},
      {"sound", PcmType(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HRESULT hr = S_OK;
    // 6144 bytes is one 64 x 64 I420 frame. The graph is not run; the aspect is read from the
    // connected type.
    auto* source = Add(new PatternSource(c.type, 6144, 1, nullptr, &hr), L"source");
    auto* sink = Add(new FrameSink([](const CMediaType&) { return true; }, &hr), L"sink");
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(Connect(source, sink), S_OK);
    // Starting at -1 shows that a failed lookup sets both values to 0 instead of leaving them
    // alone.
    int x = -1, y = -1;
    EXPECT_EQ(c.found, GetRenderedVideoAspect(m_graph, x, y));
    EXPECT_EQ(c.found ? 4 : 0, x);
    EXPECT_EQ(c.found ? 3 : 0, y);
    m_graph->RemoveFilter(source);
    m_graph->RemoveFilter(sink);
  }
  int x = -1, y = -1;
  EXPECT_FALSE(GetRenderedVideoAspect(nullptr, x, y));
}

TEST(NullRenderers, AcceptTheirOwnMediaTypes) {
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> video(new CNullVideoRenderer(nullptr, &hr)), uvideo(new CNullUVideoRenderer(nullptr, &hr)),
      audio(new CNullAudioRenderer(nullptr, &hr)), uaudio(new CNullUAudioRenderer(nullptr, &hr));
  auto check = [](IBaseFilter* filter, const CMediaType& type) {
    // CheckMediaType is not part of IBaseFilter, hence the casts down to the class. They are
    // unchecked, so pass only filters derived from CBaseRenderer.
    return static_cast<CBaseRenderer*>(static_cast<CBaseFilter*>(filter))->CheckMediaType(&type);
  };
  // Audio subtypes carry the wave format tag where video ones carry the FOURCC, so the same helper
  // builds both.
  const GUID pcmFloat = dsguid::FourccSubtype(WAVE_FORMAT_IEEE_FLOAT);
  struct Case {
    const char* what;
    IBaseFilter* filter;
    CMediaType type;
    HRESULT expected;
  };
  // The plain renderers accept compressed types and types inside packs; the uncompressed ones
  // refuse the same types and take raw formats such as YV12, PCM and float.
  const Case cases[] = {
      {"mpeg2 under a DVD pack", video, TypeOf(MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIASUBTYPE_MPEG2_VIDEO), S_OK},
      {"any video", video, TypeOf(MEDIATYPE_Video, kH264), S_OK},
      {"audio to video", video, TypeOf(MEDIATYPE_Audio, MEDIASUBTYPE_PCM), E_FAIL},
      {"uncompressed: mpeg2 pack", uvideo, TypeOf(MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIASUBTYPE_MPEG2_VIDEO), E_FAIL},
      {"uncompressed: yv12", uvideo, TypeOf(MEDIATYPE_Video, MEDIASUBTYPE_YV12), S_OK},
      {"uncompressed: A2B10G10R10", uvideo, TypeOf(MEDIATYPE_Video, dsguid::SubtypeA2b10g10r10), S_OK},
      {"uncompressed: h264", uvideo, TypeOf(MEDIATYPE_Video, kH264), E_FAIL},
      {"ac3 in a pack", audio, TypeOf(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DOLBY_AC3), S_OK},
      {"midi", audio, TypeOf(MEDIATYPE_Midi, GUID_NULL), S_OK},
      {"video to audio", audio, TypeOf(MEDIATYPE_Video, MEDIASUBTYPE_RGB32), E_FAIL},
      {"uncompressed: ac3", uaudio, TypeOf(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3), E_FAIL},
      {"uncompressed: float", uaudio, TypeOf(MEDIATYPE_Audio, pcmFloat), S_OK},
      {"uncompressed: pcm", uaudio, TypeOf(MEDIATYPE_Audio, MEDIASUBTYPE_PCM), S_OK},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.filter, c.type), c.expected) << c.what;

  // The two audio ones count as audio renderers, the others not.
  EXPECT_TRUE(IsAudioRendererFilter(audio));
  EXPECT_TRUE(IsAudioRendererFilter(uaudio));
  EXPECT_FALSE(IsAudioRendererFilter(video));
}

TEST(NullRenderers, TextRendererHasOneTextPin) {
  HRESULT hr = S_OK;
  auto* text = new CNullTextRenderer(nullptr, &hr);
  CComPtr<IBaseFilter> held(text);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(text->GetPinCount(), 1);
  // The text renderer has a single pin, so index 1 is already past the end.
  EXPECT_EQ(text->GetPin(1), nullptr);
  CBasePin* pin = text->GetPin(0);
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(GetPinName(pin), L"In");
  EXPECT_EQ(GetFilterClsid(held), nullrenderer::TextClsid);
  CMediaType texts[] = {TypeOf(MEDIATYPE_Text, GUID_NULL), TypeOf(dsguid::MediaTypeSubtitle, dsguid::SubtypeUtf8),
                        TypeOf(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DVD_SUBPICTURE)};
  for (const CMediaType& t : texts) EXPECT_EQ(pin->CheckMediaType(&t), S_OK);
  CMediaType video = TypeOf(MEDIATYPE_Video, MEDIASUBTYPE_RGB32);
  EXPECT_EQ(pin->CheckMediaType(&video), E_FAIL);
}

// Top half white, bottom half black, neutral chroma.
void FillHalves(BYTE* buffer, int w, int h) {
  std::memset(buffer, 235, w * h / 2);
  std::memset(buffer + w * h / 2, 16, w * h / 2);
  // The two chroma planes have w * h / 4 bytes each and are set together. For 16 x 8 that makes 64
  // white, 64 black and 64 chroma bytes.
  std::memset(buffer + w * h, 128, w * h / 2);
}

TEST_F(FilterGraphTest, VideoFilterConvertsFramesIntoTheAcceptedFormat) {
  constexpr int kW = 16, kH = 8, kFrames = 4;
  HRESULT hr = S_OK;
  auto* source =
      Add(new PatternSource(
              I420Type(kW, kH), kW * kH * 3 / 2, kFrames, [](BYTE* b, long, int) { FillHalves(b, kW, kH); }, &hr),
          L"source");
  auto* filter = Add(new CopyingVideoFilter(&hr), L"filter");
  // The sink takes only RGB32 with VIDEOINFOHEADER, far down the offered list.
  auto* sink = Add(
      new FrameSink(
          [](const CMediaType& t) { return t.subtype == MEDIASUBTYPE_RGB32 && t.formattype == FORMAT_VideoInfo; }, &hr),
      L"sink");
  ASSERT_EQ(hr, S_OK);
  // The source is connected first because the filter derives its output types from its input.
  ASSERT_EQ(Connect(source, filter), S_OK);
  ASSERT_EQ(Connect(filter, sink), S_OK);
  EXPECT_EQ(GetUpstreamFilter(sink), static_cast<IBaseFilter*>(filter));
  int in, out, inConnected, outConnected;
  EXPECT_EQ(CountPins(filter, in, out, inConnected, outConnected), 2);
  EXPECT_EQ(inConnected + outConnected, 2);
  EXPECT_EQ(GetPinName(FindFirstPin(filter, PINDIR_INPUT)), L"Video");
  EXPECT_EQ(GetPinName(FindFirstPin(filter, PINDIR_OUTPUT)), L"Output");
  EXPECT_EQ(FindFilterByClsid(kFilterClsid, m_graph), static_cast<IBaseFilter*>(filter));

  // Once connected, the output takes only types of the current height, and no ARGB32.
  IPin* output = FindFirstPin(filter, PINDIR_OUTPUT);
  CMediaType same = VideoType(MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, kW, kH, 32, BI_RGB);
  CMediaType taller = VideoType(MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, kW, kH * 2, 32, BI_RGB);
  CMediaType alpha = VideoType(MEDIASUBTYPE_ARGB32, FORMAT_VideoInfo, kW, kH, 32, BI_RGB);
  // The three types differ from each other in one point, height or subtype, so each refusal has
  // one cause.
  EXPECT_EQ(output->QueryAccept(&same), S_OK);
  EXPECT_NE(output->QueryAccept(&taller), S_OK);
  EXPECT_NE(output->QueryAccept(&alpha), S_OK);

  EXPECT_EQ(RunToCompletion(), EC_COMPLETE);
  // The output was negotiated at connection: no reconnection for same-size frames.
  EXPECT_EQ(filter->LastRenegotiation(), S_FALSE);

  std::vector<std::vector<BYTE>> frames = sink->Frames();
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
  const std::vector<BYTE>& f = frames.back();
  ASSERT_EQ(f.size(), static_cast<size_t>(kW * kH * 4));
  // Bottom-up RGB: the first memory row is the picture's bottom (black), the last its top (white).
  for (int c = 0; c < 3; ++c) {
    // The last row starts at byte 7 * 16 * 4 = 448. The margins of 2 leave room for rounding in
    // the colour conversion, and the fourth byte of the pixel is not checked.
    EXPECT_LE(f[c], 2) << c;
    EXPECT_GE(f[(kH - 1) * kW * 4 + c], 253) << c;
  }
}

TEST_F(FilterGraphTest, VideoFilterReconnectsItsOutputWhenTheFrameSizeChanges) {
  constexpr int kW = 16, kH = 8, kFrames = 4;
  HRESULT hr = S_OK;
  auto* source =
      Add(new PatternSource(
              I420Type(kW, kH), kW * kH * 3 / 2, kFrames, [](BYTE* b, long, int) { FillHalves(b, kW, kH); }, &hr),
          L"source");
  auto* filter = Add(new ShrinkingVideoFilter(&hr), L"filter");
  auto* sink = Add(new ResizingSink(&hr), L"sink");
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(Connect(source, filter), S_OK);
  ASSERT_EQ(Connect(filter, sink), S_OK);

  ASSERT_TRUE(SUCCEEDED(m_control->Run()));
  // This sink does not report the end of its stream, so the test polls for the frames instead of
  // waiting for completion: up to 250 times 20 ms, or 5 s.
  for (int wait = 0; wait < 250 && sink->Frames().size() < static_cast<size_t>(kFrames); ++wait) Sleep(20);
  m_control->Stop();

  std::vector<ResizingSink::Frame> frames = sink->Frames();
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
  // Frames 2 and 3 share the smaller size, so only the first of them causes a reconnection.
  EXPECT_EQ(sink->Reconnections(), 1);
  EXPECT_EQ(frames[1].bytes, kW * kH * 4);
  EXPECT_EQ(frames[1].width, kW);
  // A quarter of the pixels at 4 bytes each: 8 * 4 * 4 = 128, which equals kW * kH.
  EXPECT_EQ(frames[2].bytes, kW * kH);
  EXPECT_EQ(frames[2].width, kW / 2);
  EXPECT_EQ(frames[2].height, kH / 2);

  bool sizeEvent = false;
  long code;
  LONG_PTR p1, p2;
  // The timeout of 0 ends the loop once the queue is empty. It does not stop at the match, so the
  // parameters of each event fetched are freed.
  while (m_events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
    if (code == EC_VIDEO_SIZE_CHANGED && p1 == MAKELPARAM(kW / 2, kH / 2)) sizeEvent = true;
    m_events->FreeEventParams(code, p1, p2);
  }
  EXPECT_TRUE(sizeEvent);
}

TEST_F(FilterGraphTest, VideoFilterTakesAnInputFormatChangeWhileConnected) {
  HRESULT hr = S_OK;
  auto* source = Add(new PatternSource(I420Type(16, 8), 16 * 8 * 3 / 2, 1, nullptr, &hr), L"source");
  auto* filter = Add(new CopyingVideoFilter(&hr), L"filter");
  ASSERT_EQ(Connect(source, filter), S_OK);
  IPin* input = FindFirstPin(filter, PINDIR_INPUT);
  // A new type has to come from the pin already connected, so the source's output pin is looked up
  // to make the calls in its name.
  IPin* upstream = GetUpstreamPin(filter);
  ASSERT_TRUE(upstream);

  CMediaType larger = I420Type(32, 16);
  ASSERT_EQ(input->ReceiveConnection(upstream, &larger), S_OK);
  // The filter's output size follows the input at once, before a frame has arrived.
  EXPECT_EQ(filter->OutputWidth(), 32);
  EXPECT_EQ(filter->OutputHeight(), 16);
  CMediaType rgb = VideoType(MEDIASUBTYPE_RGB555, FORMAT_VideoInfo, 32, 16, 16, BI_RGB);
  EXPECT_EQ(input->ReceiveConnection(upstream, &rgb), VFW_E_TYPE_NOT_ACCEPTED);

  // The buffers grew, and exactly the next one carries the new type to Receive.
  CComPtr<IMemInputPin> memInput;
  input->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&memInput));
  CComPtr<IMemAllocator> allocator;
  ASSERT_EQ(memInput->GetAllocator(&allocator), S_OK);
  ALLOCATOR_PROPERTIES props;
  allocator->GetProperties(&props);
  EXPECT_EQ(props.cbBuffer, 32 * 16 * 12 / 8);
  CComPtr<IMediaSample> first, second;
  // The graph is not running, so a successful GetBuffer shows that the type change left the
  // allocator committed.
  ASSERT_EQ(allocator->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
  // Taken while the first is still held, so it is a different buffer.
  ASSERT_EQ(allocator->GetBuffer(&second, nullptr, nullptr, 0), S_OK);
  AM_MEDIA_TYPE* carried = nullptr;
  ASSERT_EQ(first->GetMediaType(&carried), S_OK);
  EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(carried->pbFormat)->bmiHeader.biWidth, 32);
  DeleteMediaType(carried);
  carried = nullptr;
  // S_FALSE is a sample's way of saying that it brings no type change.
  EXPECT_EQ(second->GetMediaType(&carried), S_FALSE);
  // Both samples go back before the allocator is decommitted, since it refuses new properties
  // while buffers are outstanding.
  first.Release();
  second.Release();
  allocator->Decommit();
  EXPECT_EQ(allocator->GetBuffer(&first, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);

  // A frame size that is no multiple of the buffers' alignment is granted as well.
  ALLOCATOR_PROPERTIES aligned = {2, 768, 16, 0};
  // Two buffers of 768 bytes aligned to 16, set while the allocator is decommitted.
  ASSERT_EQ(allocator->SetProperties(&aligned, &props), S_OK);
  CMediaType odd = I420Type(10, 6);
  EXPECT_EQ(input->ReceiveConnection(upstream, &odd), S_OK);
  EXPECT_EQ(filter->OutputWidth(), 10);
  allocator->GetProperties(&props);
  // 10 x 6 at 12 bits is 90 bytes, between 80 and 96, the nearest multiples of 16; the size is
  // granted without rounding.
  EXPECT_EQ(props.cbBuffer, 10 * 6 * 12 / 8);
  allocator->Decommit();
}

TEST_F(FilterGraphTest, VideoFilterKeepsItsSizeAndOutputTypeWhenARenegotiationFails) {
  HRESULT hr = S_OK;
  auto* source = Add(new PatternSource(I420Type(16, 8), 16 * 8 * 3 / 2, 1, nullptr, &hr), L"source");
  auto* filter = Add(new CopyingVideoFilter(&hr), L"filter");
  ASSERT_EQ(Connect(source, filter), S_OK);

  // Nothing downstream.
  EXPECT_EQ(filter->RenegotiateOutputSize(8, 4), E_FAIL);
  EXPECT_EQ(filter->OutputWidth(), 16);
  EXPECT_EQ(filter->OutputHeight(), 8);

  // A renderer that cannot change its type while connected.
  auto* sink = Add(new FrameSink([](const CMediaType& t) { return t.subtype == MEDIASUBTYPE_RGB32; }, &hr), L"sink");
  ASSERT_EQ(Connect(filter, sink), S_OK);
  IPin* output = FindFirstPin(filter, PINDIR_OUTPUT);
  AM_MEDIA_TYPE before, after;
  // Each call allocates a format block for the caller. The comparison below works on temporary
  // copies, so both originals still have to be freed.
  ASSERT_EQ(output->ConnectionMediaType(&before), S_OK);
  EXPECT_EQ(filter->RenegotiateOutputSize(8, 4), E_FAIL);
  EXPECT_EQ(filter->OutputWidth(), 16);
  EXPECT_EQ(filter->OutputHeight(), 8);
  ASSERT_EQ(output->ConnectionMediaType(&after), S_OK);
  EXPECT_TRUE(CMediaType(before) == CMediaType(after));
  FreeMediaType(before);
  FreeMediaType(after);
}

TEST_F(FilterGraphTest, VideoFilterInputTypeChangeOnASampleHoldsOffReadersUntilDone) {
  HRESULT hr = S_OK;
  auto* source = Add(new PatternSource(I420Type(16, 8), 16 * 8 * 3 / 2, 1, nullptr, &hr), L"source");
  auto* filter = Add(new WatchedVideoFilter(&hr), L"filter");
  ASSERT_EQ(Connect(source, filter), S_OK);
  // Paused directly rather than through the graph: the input pin takes samples outside the stopped
  // state, and no source thread sends frames of its own.
  ASSERT_EQ(filter->Pause(), S_OK);

  CComPtr<IMemAllocator> allocator;
  ASSERT_EQ(CreateMemAllocator(&allocator), S_OK);
  // One buffer of 768 bytes, enough for a 32 x 16 I420 frame.
  ALLOCATOR_PROPERTIES props = {1, 32 * 16 * 3 / 2, 1, 0}, granted;
  ASSERT_EQ(allocator->SetProperties(&props, &granted), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  CComPtr<IMediaSample> sample;
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  CMediaType larger = I420Type(32, 16);
  // The type travels on the sample, so the change happens inside Receive and not through a
  // reconnection.
  sample->SetMediaType(&larger);

  // A reader that comes while the type changes waits, and then sees the new type.
  std::thread reader;
  // Manual reset, so the event stays set once the reader has finished.
  CAMEvent readerDone(TRUE);
  bool doneDuringChange = false;
  CMediaType offered;
  AM_MEDIA_TYPE input = {};
  bool armed = true;
  filter->m_duringTypeChange = [&] {
    // The hook may run again during the same change, and assigning to a thread that is still
    // joinable would end the program.
    if (!armed) return;
    armed = false;
    reader = std::thread([&] {
      // Two ways of reading the type: one through the filter's output table, one through the input
      // pin. The event is set after both, so it stays unset as long as either of them is held
      // back.
      filter->GetMediaType(1, &offered);
      FindFirstPin(filter, PINDIR_INPUT)->ConnectionMediaType(&input);
      readerDone.Set();
    });
    // The wait needs a limit. This code runs inside the change, which the reader is waiting for,
    // so an endless wait would deadlock. Running out after 200 ms is the expected result.
    doneDuringChange = readerDone.Wait(200);
  };
  CComPtr<IMemInputPin> memInput;
  FindFirstPin(filter, PINDIR_INPUT)->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&memInput));
  memInput->Receive(sample);  // fails later for want of an output; the type is taken first
  // Also proves that the hook was called; without it there would be no thread to join and nothing
  // would have been tested.
  ASSERT_TRUE(reader.joinable());
  // After the join the reader's results can be read without a lock.
  reader.join();
  EXPECT_FALSE(doneDuringChange);
  ASSERT_EQ(offered.formattype, FORMAT_VideoInfo);
  // Width 32 instead of 16 shows that the reader got the new type and not the one from the
  // connection.
  EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(offered.pbFormat)->bmiHeader.biWidth, 32);
  EXPECT_TRUE(CMediaType(input) == larger);
  FreeMediaType(input);
  filter->Stop();
  sample.Release();
  allocator->Decommit();
}

TEST_F(FilterGraphTest, VideoFilterLeavesBlackFramesForConversionsItCannotDo) {
  constexpr int kW = 15, kH = 8;  // the planar blits need an even width
  HRESULT hr = S_OK;
  auto* source =
      Add(new PatternSource(
              I420Type(kW, kH), kW * kH * 2, 2, [](BYTE* b, long size, int) { std::memset(b, 200, size); }, &hr),
          L"source");
  auto* filter = Add(new CopyingVideoFilter(&hr), L"filter");
  auto* sink = Add(new FrameSink([](const CMediaType& t) { return t.subtype == MEDIASUBTYPE_RGB24; }, &hr), L"sink");
  ASSERT_EQ(Connect(source, filter), S_OK);
  ASSERT_EQ(Connect(filter, sink), S_OK);
  EXPECT_EQ(RunToCompletion(), EC_COMPLETE);
  std::vector<std::vector<BYTE>> frames = sink->Frames();
  // Both frames arrive: a conversion that cannot be done still delivers a sample instead of
  // stopping the stream.
  ASSERT_EQ(frames.size(), 2u);
  for (BYTE b : frames[0]) ASSERT_EQ(b, 0);
}

TEST_F(FilterGraphTest, VideoFilterOffersItsOutputTable) {
  HRESULT hr = S_OK;
  auto* source = Add(new PatternSource(I420Type(720, 480), 720 * 480 * 3 / 2, 1, nullptr, &hr), L"source");
  auto* filter = Add(new CopyingVideoFilter(&hr), L"filter");
  ASSERT_EQ(Connect(source, filter), S_OK);

  CMediaType mt;
  // With VIDEOINFOHEADER input, index 0 has the newer header and index 1 the older one for the
  // same subtype.
  ASSERT_EQ(filter->GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_YV12);
  EXPECT_EQ(mt.formattype, FORMAT_VideoInfo2);
  const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
  EXPECT_EQ(vih2->dwPictAspectRatioX, 4u);
  EXPECT_EQ(vih2->dwPictAspectRatioY, 3u);
  EXPECT_EQ(vih2->AvgTimePerFrame, kFrameTime);
  // Taken over from the input type, as are the frame time and the aspect.
  EXPECT_EQ(vih2->dwBitRate, 1234000u);

  ASSERT_EQ(filter->GetMediaType(1, &mt), S_OK);
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_YV12);
  ASSERT_EQ(mt.formattype, FORMAT_VideoInfo);
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
  // 720 * 3 and 480 * 4: the 4:3 shape told as pixel density again.
  EXPECT_EQ(vih->bmiHeader.biXPelsPerMeter, 2160);
  EXPECT_EQ(vih->bmiHeader.biYPelsPerMeter, 1920);
  EXPECT_EQ(vih->bmiHeader.biSizeImage, 720u * 480u * 12u / 8u);

  ASSERT_EQ(filter->GetMediaType(27, &mt), S_OK);
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_RGB555);
  // The 88 bytes of VIDEOINFOHEADER are followed by three colour masks of 4 bytes each, which
  // makes 100. They must be there for the reads below.
  ASSERT_EQ(mt.cbFormat, 100u);
  const DWORD* masks = reinterpret_cast<const DWORD*>(mt.pbFormat + sizeof(VIDEOINFOHEADER));
  EXPECT_EQ(masks[0], 0x7C00u);
  EXPECT_EQ(masks[1], 0x03E0u);
  EXPECT_EQ(masks[2], 0x001Fu);
  // Index 27 was the last: 14 subtypes with two headers each make 28 types.
  EXPECT_EQ(filter->GetMediaType(28, &mt), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(filter->GetMediaType(-1, &mt), E_INVALIDARG);

  // Top-down input is refused.
  CMediaType topDown = I420Type(720, -480);
  EXPECT_EQ(filter->CheckInputType(&topDown), VFW_E_TYPE_NOT_ACCEPTED);
  CMediaType rgb555 = VideoType(MEDIASUBTYPE_RGB555, FORMAT_VideoInfo, 16, 16, 16, BI_RGB);
  EXPECT_EQ(filter->CheckInputType(&rgb555), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST_F(FilterGraphTest, VideoInfo2InputGetsOnlyVideoInfo2Outputs) {
  HRESULT hr = S_OK;
  auto* source =
      Add(new PatternSource(I420Type(64, 48, FORMAT_VideoInfo2), 64 * 48 * 3 / 2, 1, nullptr, &hr), L"source");
  auto* filter = Add(new CopyingVideoFilter(&hr), L"filter");
  ASSERT_EQ(Connect(source, filter), S_OK);
  CMediaType mt;
  // Without the older header the list is half as long, one entry for each of the 14 subtypes.
  for (int i = 0; i < 14; ++i) {
    ASSERT_EQ(filter->GetMediaType(i, &mt), S_OK) << i;
    EXPECT_EQ(mt.formattype, FORMAT_VideoInfo2) << i;
  }
  // After the loop the type is the one from index 13, so RGB555 closes this list as well.
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_RGB555);
  EXPECT_EQ(filter->GetMediaType(14, &mt), VFW_S_NO_MORE_ITEMS);
}

}  // namespace
