// A reference clock: a time that never runs backwards, taken from a private time source a subclass may
// replace, and a worker that fires the one-shot and periodic advises when their time comes.
#pragma once

#include <dshow_base/sync.h>
#include <dshow_base/unknown.h>

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

class CBaseReferenceClock : public CUnknown, public IReferenceClock {
public:
    CBaseReferenceClock(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr);
    ~CBaseReferenceClock() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // S_FALSE when the time has not moved since the last call.
    STDMETHODIMP GetTime(REFERENCE_TIME* time) override;
    STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                            DWORD_PTR* cookie) override;
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME period, HSEMAPHORE semaphore,
                                DWORD_PTR* cookie) override;
    STDMETHODIMP Unadvise(DWORD_PTR cookie) override;

    // Advises waiting now (for tests and diagnostics).
    size_t PendingAdvises();

protected:
    // The time source in 100 ns units; the default is the performance counter.
    virtual REFERENCE_TIME GetPrivateTime();
    // Subclasses whose private time jumps call this so that due advises fire at once.
    void TriggerThread();

private:
    struct Advise {
        DWORD_PTR cookie;
        REFERENCE_TIME due;
        REFERENCE_TIME period;  // 0 for a one-shot advise
        HANDLE handle;
    };
    void Schedule(Advise a);
    void Worker();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::list<Advise> m_advises;  // ordered by due time
    DWORD_PTR m_nextCookie = 1;
    REFERENCE_TIME m_lastTime = 0;
    bool m_exit = false;
    std::thread m_worker;
};
