// Pushes 720p and 1080p YV12, YUY2 and RGB32 frames through the Direct3D 9 presenter behind Wine's
// renderless VMR-9, with no clock, into a window on the display, with and without a subtitle picture
// blended over them; prints presented frames per second and the working set at the start, at the end
// and at its peak (memory must stay flat however many frames pass).
#include <graph/presenters/allocator_presenters.h>
#include <subtitles/subpic/sub_pic_impl.h>

#include <dshow_base.h>
#include <dsutil/media_guids.h>
#include <psapi.h>

#include <atl_com.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace DSObjects;

namespace {

// One input format; bits is the average per pixel over all planes, from which the frame size is
// computed.
struct Format {
    const char* name;
    GUID subtype;
    DWORD fourcc;
    int bits;
};
// RGB32 has no FOURCC: uncompressed RGB is marked by BI_RGB in biCompression.
const Format kFormats[] = {{"YV12", MEDIASUBTYPE_YV12, MAKEFOURCC('Y', 'V', '1', '2'), 12},
                           {"YUY2", MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), 16},
                           {"RGB32", MEDIASUBTYPE_RGB32, BI_RGB, 32}};

// The source's one output pin. The base class runs a worker thread that calls FillBuffer for each
// sample until it returns S_FALSE, then sends the end of stream that Run waits for.
class FrameStream : public CSourceStream {
public:
    FrameStream(HRESULT* phr, CSource* filter, const Format& f, int w, int h, int frames)
        : CSourceStream(L"frames", phr, filter, L"Out"), m_f(f), m_w(w), m_h(h), m_frames(frames) {}

protected:
    HRESULT GetMediaType(CMediaType* type) override {
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        if (!vih) return E_OUTOFMEMORY;
        ZeroMemory(vih, sizeof(*vih));
        // In 100 ns units: 40 ms, or 25 frames a second. FillBuffer steps its time stamps by the
        // same amount.
        vih->AvgTimePerFrame = 400000;
        vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih->bmiHeader.biWidth = m_w;
        vih->bmiHeader.biHeight = m_h;
        vih->bmiHeader.biPlanes = 1;
        vih->bmiHeader.biBitCount = static_cast<WORD>(m_f.bits);
        vih->bmiHeader.biCompression = m_f.fourcc;
        vih->bmiHeader.biSizeImage = Bytes();
        type->SetType(&MEDIATYPE_Video);
        type->SetSubtype(&m_f.subtype);
        type->SetFormatType(&FORMAT_VideoInfo);
        type->SetSampleSize(Bytes());
        return S_OK;
    }
    // The allocator may grant something other than what was asked. A buffer smaller than a frame
    // must fail the connection here, since FillBuffer writes Bytes() bytes without looking at the
    // buffer's size.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        request->cBuffers = 3;
        request->cbBuffer = Bytes();
        ALLOCATOR_PROPERTIES actual;
        HRESULT hr = allocator->SetProperties(request, &actual);
        return FAILED(hr) ? hr : (actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK);
    }
    HRESULT FillBuffer(IMediaSample* sample) override {
        if (m_next >= m_frames) return S_FALSE;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // A moving grey ramp: every frame differs, and the fill costs little next to the presenting.
        memset(data, 16 + (m_next * 3) % 200, Bytes());
        // The LL keeps the product in 64 bits; in 32 bits it would overflow from frame 5369 on.
        // Frame 10 runs from 4000000 to 4400000.
        REFERENCE_TIME start = m_next * 400000LL, stop = start + 400000;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        sample->SetActualDataLength(Bytes());
        m_next++;
        return S_OK;
    }

private:
    // Multiplies before dividing, so 12 bits work: 1280 * 720 * 12 / 8 = 1382400. The media type,
    // the allocator request and the fill all rely on this one size.
    long Bytes() const { return m_w * m_h * m_f.bits / 8; }
    Format m_f;
    int m_w, m_h, m_frames, m_next = 0;
};

class FrameSource : public CSource {
public:
    FrameSource(const Format& f, int w, int h, int frames, HRESULT* phr)
        : CSource(L"frames", nullptr, GUID_NULL, phr) {
        // Not stored, because the CSourceStream constructor adds the pin to the filter, and the
        // CSource destructor deletes it.
        new FrameStream(phr, this, f, w, h, frames);
    }
};

// One subtitle the whole time: a half-transparent band at the bottom of the picture.
class BandProvider : public ISubPicProviderImpl {
public:
    BandProvider() : ISubPicProviderImpl(&m_lock) {}
    // A POSITION is opaque here: any non-null value stands for the single subtitle, and the null
    // from GetNext ends the list.
    STDMETHODIMP_(POSITION) GetStartPosition(REFERENCE_TIME, double) override { return reinterpret_cast<POSITION>(1); }
    STDMETHODIMP_(POSITION) GetNext(POSITION) override { return nullptr; }
    STDMETHODIMP_(REFERENCE_TIME) GetStart(POSITION, double) override { return 0; }
    // Far beyond any frame's time, so the band never runs out.
    STDMETHODIMP_(REFERENCE_TIME) GetStop(POSITION, double) override { return 1LL << 60; }
    STDMETHODIMP_(bool) IsAnimated(POSITION) override { return false; }
    // Writes 32-bit pixels only and refuses other surfaces. The band scales with the surface: at
    // 1280x720 it covers x 160 to 1119 and y 540 to 629, and bbox tells the caller which part was
    // drawn.
    STDMETHODIMP Render(SubPicDesc& t, REFERENCE_TIME, double, RECT& bbox) override {
        if (t.bpp != 32 || !t.bits) return E_FAIL;
        bbox = RECT{t.w / 8, t.h * 3 / 4, t.w * 7 / 8, t.h * 7 / 8};
        for (LONG y = bbox.top; y < bbox.bottom; y++) {
            // The pitch counts bytes, so the row is found on a BYTE pointer before the cast to
            // pixels.
            DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(t.bits) + static_cast<ptrdiff_t>(t.pitch) * y);
            for (LONG x = bbox.left; x < bbox.right; x++) row[x] = 0x80707070;
        }
        return S_OK;
    }

private:
    CCritSec m_lock;
};

// The peak belongs to the whole process and never falls, so a row's peak also covers the warm-up
// and the rows before it. If the query fails, the zeroed structure gives 0.
SIZE_T WorkingSet(bool peak) {
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof(pmc);
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc));
    return peak ? pmc.PeakWorkingSetSize : pmc.WorkingSetSize;
}

struct Result {
    bool ran = false;
    double fps = 0;
    long frames = 0;
    std::string why;
};

// Builds a new presenter, renderer, source and graph for each measurement and lets them go on
// return; only the window is shared between runs.
Result Run(const Format& f, int w, int h, int frames, bool subtitles, HWND window) {
    Result r;
    CComPtr<IUnknown> presenterUnknown;
    CComPtr<IBaseFilter> renderer;
    if (FAILED(CreateAllocatorPresenterAndRenderer(CLSID_VMR9AllocatorPresenter, window, nullptr, &presenterUnknown,
                                                   &renderer))) {
        r.why = "no presenter";
        return r;
    }
    CComQIPtr<ISubPicAllocatorPresenter> presenter(presenterUnknown);
    RECT all = {0, 0, w, h};
    // Window and video rectangles are both the frame's size, so the picture is not scaled.
    presenter->SetWindowAndVideoRects(all, all);
    if (subtitles) {
        CComPtr<ISubPicProvider> band = new BandProvider;
        presenter->AttachSubtitleProvider(band);
    }
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> source = new FrameSource(f, w, h, frames, &hr);
    CComPtr<IGraphBuilder> graph;
    graph.CoCreateInstance(CLSID_FilterGraph);
    graph->AddFilter(source, L"frames");
    graph->AddFilter(renderer, L"renderer");
    CComPtr<IEnumPins> pins;
    CComPtr<IPin> out;
    source->EnumPins(&pins);
    pins->Next(1, &out, nullptr);
    // Render tries the filters already in the graph first, which is why the renderer is added
    // before this call. It may put a converter in between if the formats do not match.
    if (FAILED(graph->Render(out))) {
        r.why = "does not connect";
    } else {
        // Without a clock the frames are not held back to their 25 a second. This has to be set
        // before the graph runs.
        CComQIPtr<IMediaFilter>(graph)->SetSyncSource(nullptr);
        CComQIPtr<IMediaControl> control(graph);
        CComQIPtr<IMediaEvent> events(graph);
        // The timing covers starting the graph up to its completion event, but not building or
        // connecting it. The unsigned difference stays right when the tick count wraps.
        const DWORD t0 = GetTickCount();
        control->Run();
        long code = 0;
        events->WaitForCompletion(INFINITE, &code);
        const DWORD elapsed = GetTickCount() - t0;
        control->Stop();
        r.ran = true;
        r.frames = frames;
        // 300 frames in 1500 ms give 200; a run too short for the tick count to move gives 0
        // instead of a division by zero.
        r.fps = elapsed ? frames * 1000.0 / elapsed : 0;
    }
    graph->RemoveFilter(renderer);
    graph->RemoveFilter(source);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 300;
    const char* only = nullptr;
    for (int i = 1; i < argc; i++) {
        // An option without its value is ignored, as are unknown arguments.
        if (!strcmp(argv[i], "--frames") && i + 1 < argc) frames = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
    }
    // atoi gives 0 for text that is no number, so that also falls back to 300.
    if (frames <= 0) frames = 300;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const struct {
        const char* name;
        int w, h;
    } sizes[] = {{"720p", 1280, 720}, {"1080p", 1920, 1080}};
    {
        // Device and driver start-up (shader compiles in the display's GL) stay out of the figures.
        HWND warm = CreateWindowExW(0, L"STATIC", L"presentbench", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 720, nullptr,
                                    nullptr, nullptr, nullptr);
        // Runs every format with the subtitle on, so that blending is warmed up too; the results
        // are dropped.
        for (const Format& f : kFormats) Run(f, 1280, 720, 10, true, warm);
        DestroyWindow(warm);
    }
    printf("%-6s %-6s %-9s %8s %10s %10s %10s  %s\n", "size", "format", "subtitle", "fps", "ws start", "ws end",
           "ws peak", "note");
    for (const auto& s : sizes) {
        HWND window = CreateWindowExW(0, L"STATIC", L"presentbench", WS_POPUP | WS_VISIBLE, 0, 0, s.w, s.h, nullptr,
                                      nullptr, nullptr, nullptr);
        for (const Format& f : kFormats) {
            for (bool subtitles : {false, true}) {
                char label[64];
                snprintf(label, sizeof label, "%s-%s-%s", s.name, f.name, subtitles ? "sub" : "plain");
                // Matches any part of the label: "1080p" picks a size, "YUY2-sub" one format with
                // subtitles at both sizes.
                if (only && !strstr(label, only)) continue;
                const SIZE_T before = WorkingSet(false);
                Result r = Run(f, s.w, s.h, frames, subtitles, window);
                // The end figure is read after Run has returned and released its graph, so growth
                // from row to row is memory that stayed behind.
                printf("%-6s %-6s %-9s %8.1f %9luK %9luK %9luK  %s\n", s.name, f.name, subtitles ? "blended" : "none",
                       r.fps, static_cast<unsigned long>(before / 1024),
                       static_cast<unsigned long>(WorkingSet(false) / 1024),
                       static_cast<unsigned long>(WorkingSet(true) / 1024), r.ran ? "" : r.why.c_str());
                // Shows each row as soon as it is measured, even when the output goes to a pipe.
                fflush(stdout);
            }
        }
        DestroyWindow(window);
    }
    return 0;
}
