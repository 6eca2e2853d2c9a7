// The one channel through which a reader or filter says why it refused input or gave up on part of
// it. In the product each reason goes to the debugger output (visible in a user's debug log); a test
// installs a capture and asserts on the reason instead of on a bare failure code.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace diag {

// Records why `component` (a short name such as L"matroska" or L"sami") refused or cut its input.
// printf-style; the text is formatted once and never longer than a line.
void Reject(const wchar_t* component, const wchar_t* format, ...);

struct Rejection {
    std::wstring component;
    std::wstring reason;
};

// While one exists, every reason is also kept here (from any thread). Captures nest: the innermost
// one receives.
class ScopedCapture {
public:
    ScopedCapture();
    ~ScopedCapture();
    ScopedCapture(const ScopedCapture&) = delete;
    ScopedCapture& operator=(const ScopedCapture&) = delete;

    std::vector<Rejection> Taken() const;
    // True when some reason of `component` contains `fragment` (case-sensitive).
    bool Has(const wchar_t* component, const wchar_t* fragment = L"") const;

private:
    friend void Reject(const wchar_t*, const wchar_t*, ...);
    void Add(Rejection r);
    mutable std::mutex lock_;
    std::vector<Rejection> taken_;
    ScopedCapture* outer_;
};

}  // namespace diag
