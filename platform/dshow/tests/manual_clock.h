// A reference clock whose time the test sets, and a holder of one reference for a test's scope.
#pragma once

#include <dshow_base/reference_clock.h>

#include <atomic>

// Holds one reference for the test's scope.
template <class T>
struct Held {
    explicit Held(T* object) : p(object) { p->NonDelegatingAddRef(); }
    ~Held() { p->NonDelegatingRelease(); }
    T* operator->() const { return p; }
    operator T*() const { return p; }
    T* p;
};

class ManualClock : public CBaseReferenceClock {
public:
    ManualClock() : CBaseReferenceClock(L"manual", nullptr, nullptr) {}
    void Set(REFERENCE_TIME t) {
        now = t;
        TriggerThread();
    }
    std::atomic<REFERENCE_TIME> now{1000};

protected:
    REFERENCE_TIME GetPrivateTime() override { return now; }
};
