// The rejection channel: debugger output always, plus the innermost test capture.
#include <app/core/diagnostics.h>

#include <windows.h>

#include <cstdarg>
#include <cwchar>

namespace diag {

namespace {
// Guards the chain of captures. Reject takes it before a capture's own lock_, so code holding
// lock_ must not ask for this one.
std::mutex g_captureLock;
ScopedCapture* g_capture = nullptr;
}  // namespace

ScopedCapture::ScopedCapture() {
    std::lock_guard<std::mutex> g(g_captureLock);
    outer_ = g_capture;
    g_capture = this;
}

ScopedCapture::~ScopedCapture() {
    std::lock_guard<std::mutex> g(g_captureLock);
    // Puts back the capture that was current before, so captures must be destroyed in reverse
    // order of construction.
    g_capture = outer_;
}

void ScopedCapture::Add(Rejection r) {
    std::lock_guard<std::mutex> g(lock_);
    taken_.push_back(std::move(r));
}

std::vector<Rejection> ScopedCapture::Taken() const {
    std::lock_guard<std::mutex> g(lock_);
    return taken_;
}

bool ScopedCapture::Has(const wchar_t* component, const wchar_t* fragment) const {
    std::lock_guard<std::mutex> g(lock_);
    for (const Rejection& r : taken_)
        if (r.component == component && r.reason.find(fragment) != std::wstring::npos) return true;
    return false;
}

void Reject(const wchar_t* component, const wchar_t* format, ...) {
    wchar_t text[512];
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(text, _countof(text) - 1, format, args);
    va_end(args);
    // A negative result means the text was cut, and 511 means it filled the space without a
    // terminator; both end at index 511.
    if (n < 0 || n >= int(_countof(text)) - 1) n = int(_countof(text)) - 1;
    text[n] = 0;

    std::wstring line = L"[";
    line += component ? component : L"?";
    line += L"] ";
    line += text;
    line += L"\n";
    OutputDebugStringW(line.c_str());

    // Held until Add returns: the capture's destructor needs the same lock, so the object cannot
    // vanish meanwhile.
    std::lock_guard<std::mutex> g(g_captureLock);
    if (g_capture) g_capture->Add({component ? component : L"", text});
}

}  // namespace diag
