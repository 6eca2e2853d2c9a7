// Renders ASS scripts with our text subtitle renderer into a memory subpicture, a frame every 40 ms
// over the whole script, and prints milliseconds per frame and the peak working set; also times
// opening a script with our subtitle document. Run by subbench.sh beside the libass reference.
//
//   subbench.exe frames FILE W H      -> "render_ms_per_frame frames peak_working_set_kb"
//   subbench.exe parse FILE           -> "ms entries"
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cwchar>

#include <atl_com.h>
#include <subtitles/render/rendered_text_subtitle.h>
#include <subtitles/subpic/mem_sub_pic.h>

namespace {

double NowMs() {
    static LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart * 1000.0 / freq.QuadPart;
}

SIZE_T PeakWorkingSetKb() {
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof pmc;
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    return pmc.PeakWorkingSetSize / 1024;
}

int Frames(const wchar_t* file, int w, int h) {
    CRenderedTextSubtitle doc(nullptr);
    if (!doc.Open(file, DEFAULT_CHARSET)) {
        fwprintf(stderr, L"cannot open %ls\n", file);
        return 1;
    }
    int end = 0;
    for (size_t i = 0; i < doc.GetCount(); ++i) end = std::max(end, doc.EntryEndMs(static_cast<int>(i), 25.0));
    CComPtr<ISubPicAllocator> alloc = new CMemSubPicAllocator(kSubPicRgb32, SIZE{w, h});
    alloc->SetCurSize(SIZE{w, h});
    alloc->SetCurVidRect(RECT{0, 0, w, h});
    CComPtr<ISubPic> pic;
    if (FAILED(alloc->AllocDynamic(&pic))) return 1;
    long frames = 0;
    double total = 0;  // the render only: clearing the frame is the queue's work, not the renderer's
    for (int ms = 0; ms < end; ms += 40, ++frames) {
        SubPicDesc d;
        pic->Lock(d);
        for (int y = 0; y < d.h; ++y) {
            DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(d.bits) + static_cast<size_t>(y) * d.pitch);
            for (int x = 0; x < d.w; ++x) row[x] = 0xFF000000;
        }
        d.vidrect = RECT{0, 0, w, h};
        RECT bbox = {0, 0, 0, 0};
        const double t0 = NowMs();
        doc.Render(d, ms * 10000LL, 25.0, bbox);
        total += NowMs() - t0;
        pic->Unlock(&bbox);
    }
    printf("%.3f %ld %lu\n", frames ? total / frames : 0.0, frames, static_cast<unsigned long>(PeakWorkingSetKb()));
    return 0;
}

int Parse(const wchar_t* file) {
    CRenderedTextSubtitle doc(nullptr);
    const double t0 = NowMs();
    const bool ok = doc.Open(file, DEFAULT_CHARSET);
    printf("%.2f %d\n", NowMs() - t0, ok ? static_cast<int>(doc.GetCount()) : -1);
    return ok ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 5 && !wcscmp(argv[1], L"frames")) return Frames(argv[2], _wtoi(argv[3]), _wtoi(argv[4]));
    if (argc >= 3 && !wcscmp(argv[1], L"parse")) return Parse(argv[2]);
    fwprintf(stderr, L"usage: subbench frames FILE W H | subbench parse FILE\n");
    return 2;
}
