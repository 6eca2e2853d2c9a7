/*
 * A reference clock whose reported time never runs backwards and which signals events or
 * semaphores at requested times. AdviseTime and AdvisePeriodic add entries to m_advises, sorted by
 * due time, and a worker thread started by the constructor fires those that are due and sleeps in
 * between. m_lock guards the list, the cookie counter, the last reported time and the exit flag,
 * while m_wake makes the worker look again.
 */
#include <dshow_base/reference_clock.h>

#include <algorithm>
#include <chrono>

CBaseReferenceClock::CBaseReferenceClock(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr) : CUnknown(name, outer) {
    m_worker = std::thread([this] { Worker(); });
    if (phr) *phr = S_OK;
}

CBaseReferenceClock::~CBaseReferenceClock() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Set under the lock, since the worker could otherwise test m_exit, miss the notification
        // and then sleep without a timeout, and the join would hang.
        m_exit = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable()) m_worker.join();
}

STDMETHODIMP CBaseReferenceClock::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

REFERENCE_TIME CBaseReferenceClock::GetPrivateTime() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    // Whole seconds and the remainder apart, so that the product never overflows.
    const LONGLONG f = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
    // With a frequency of 3,000,000 and a count of 7,500,000, the 2 whole seconds give 20,000,000
    // and the remaining 1,500,000 ticks give 5,000,000, so 25,000,000 units of 100 ns.
    return (now.QuadPart / f) * 10000000 + (now.QuadPart % f) * 10000000 / f;
}

STDMETHODIMP CBaseReferenceClock::GetTime(REFERENCE_TIME* time) {
    CheckPointer(time, E_POINTER);
    const REFERENCE_TIME now = GetPrivateTime();
    // The time was read before the lock, so a delayed thread may arrive with an older one.
    // Readings of 100, 90 and 120 return 100, 100 and 120, the second with S_FALSE.
    std::lock_guard<std::mutex> hold(m_lock);
    // Never backwards: a source that steps back holds the last time handed out.
    if (now > m_lastTime) {
        m_lastTime = now;
        *time = now;
        return S_OK;
    }
    *time = m_lastTime;
    return S_FALSE;
}

// The caller must hold m_lock. Insertion goes before the first later entry, so entries due at the
// same time fire in the order they were added.
void CBaseReferenceClock::Schedule(Advise a) {
    auto at = std::find_if(m_advises.begin(), m_advises.end(), [&](const Advise& b) { return b.due > a.due; });
    m_advises.insert(at, a);
}

STDMETHODIMP CBaseReferenceClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                                             DWORD_PTR* cookie) {
    CheckPointer(cookie, E_POINTER);
    *cookie = 0;
    if (!event || baseTime + streamTime <= 0 || streamTime < 0) return E_INVALIDARG;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        *cookie = m_nextCookie++;
        // A period of 0 marks a one-shot entry, and Worker also takes it to mean that the handle
        // is an event and not a semaphore.
        Schedule({*cookie, baseTime + streamTime, 0, reinterpret_cast<HANDLE>(event)});
    }
    // The new entry may be due before the one the worker is sleeping for.
    m_wake.notify_all();
    return S_OK;
}

STDMETHODIMP CBaseReferenceClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME period, HSEMAPHORE semaphore,
                                                 DWORD_PTR* cookie) {
    CheckPointer(cookie, E_POINTER);
    *cookie = 0;
    if (!semaphore || startTime < 0 || period <= 0) return E_INVALIDARG;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        *cookie = m_nextCookie++;
        Schedule({*cookie, startTime, period, reinterpret_cast<HANDLE>(semaphore)});
    }
    m_wake.notify_all();
    return S_OK;
}

// Worker signals with m_lock held, so the entry signals nothing more once this has returned. A
// one-shot that has fired is already gone and gives S_FALSE.
STDMETHODIMP CBaseReferenceClock::Unadvise(DWORD_PTR cookie) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = std::find_if(m_advises.begin(), m_advises.end(), [&](const Advise& a) { return a.cookie == cookie; });
    if (it == m_advises.end()) return S_FALSE;
    m_advises.erase(it);
    return S_OK;
}

size_t CBaseReferenceClock::PendingAdvises() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_advises.size();
}

void CBaseReferenceClock::TriggerThread() { m_wake.notify_all(); }

void CBaseReferenceClock::Worker() {
    std::unique_lock<std::mutex> hold(m_lock);
    while (!m_exit) {
        if (m_advises.empty()) {
            m_wake.wait(hold);
            continue;
        }
        // The lock is open while the time is read, so the list may change meanwhile; the loop
        // below tests for empty again.
        hold.unlock();
        const REFERENCE_TIME now = GetPrivateTime();
        hold.lock();
        while (!m_advises.empty() && m_advises.front().due <= now) {
            Advise a = m_advises.front();
            m_advises.pop_front();
            if (a.period == 0) {
                SetEvent(a.handle);
            } else {
                ReleaseSemaphore(a.handle, 1, nullptr);
                // A periodic advise that fell behind skips the periods it missed instead of firing a burst.
                const REFERENCE_TIME behind = now - a.due;
                // Due at 100 with period 30 and now 175: behind is 75, 75 / 30 + 1 is 3, and the
                // next due time is 190. The result is later than now, so the loop ends.
                a.due += (behind / a.period + 1) * a.period;
                Schedule(a);
            }
        }
        if (m_advises.empty()) continue;
        // The private time may not be wall time: look again at least every 10 ms.
        const REFERENCE_TIME wait = std::min<REFERENCE_TIME>(m_advises.front().due - now, 100000);
        // Dividing by 10 turns 100 ns units into microseconds: 40,000 units wait 4,000. The floor
        // of 1,000 keeps a nearly due entry from making the loop spin.
        m_wake.wait_for(hold, std::chrono::microseconds(std::max<REFERENCE_TIME>(wait / 10, 1000)));
    }
}
