/*
 * Holds rendered subtitle pictures and finds the one to show at a given time. In the threaded
 * queue, SetTime, SetFPS and Invalidate store values and wake a worker, which drops ended
 * pictures, renders new ones up to a limit and then applies a pending invalidation. The unthreaded
 * queue keeps a single picture and renders it on the caller's thread inside LookupSubPic. Both
 * draw through RenderTo under the provider's lock. The worker takes the provider's lock before the
 * queue's and doesn't hold the latter while rendering, so lookups need not wait for a drawing.
 */
#include <subtitles/subpic/sub_pic_queue.h>

#include <exception>

namespace {
// Nothing more than this far ahead of the current time is rendered.
constexpr REFERENCE_TIME kRenderAhead = 600000000;  // 60 s
}  // namespace

ISubPicQueueImpl::ISubPicQueueImpl(ISubPicAllocator* allocator, HRESULT* phr)
    : CUnknown(nullptr, nullptr), m_pAllocator(allocator) {
    if (phr) *phr = allocator ? S_OK : E_FAIL;
}

STDMETHODIMP ISubPicQueueImpl::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == __uuidof(ISubPicQueue)) return GetInterface(static_cast<ISubPicQueue*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP ISubPicQueueImpl::SetSubPicProvider(ISubPicProvider* provider) {
    {
        CAutoLock lock(&m_csSubPicProvider);
        if (m_pSubPicProvider != provider) m_pSubPicProvider = provider;
    }
    // A cut at -1 drops pictures with ordinary times, since the previous provider drew them. It
    // comes after the inner scope so that m_csSubPicProvider is no longer held.
    Invalidate(-1);
    return S_OK;
}

STDMETHODIMP ISubPicQueueImpl::GetSubPicProvider(ISubPicProvider** out) {
    CheckPointer(out, E_POINTER);
    CAutoLock lock(&m_csSubPicProvider);
    *out = m_pSubPicProvider;
    if (!*out) return E_FAIL;
    (*out)->AddRef();
    return S_OK;
}

STDMETHODIMP ISubPicQueueImpl::SetFPS(double fps) {
    m_fps = fps;
    return S_OK;
}

STDMETHODIMP ISubPicQueueImpl::SetTime(REFERENCE_TIME now) {
    m_rtNow = now;
    return S_OK;
}

// Clears the target, lets the provider draw it and stamps it with its times. The clearing colour
// has alpha 255, which means transparent here. The picture is drawn as it looks halfway through:
// for 10 s to 12 s, at 11 s. The provider's HRESULT is returned, so S_FALSE can reach the caller.
HRESULT ISubPicQueueImpl::RenderTo(ISubPic* target, REFERENCE_TIME start, REFERENCE_TIME stop, double fps) {
    if (!target) return E_FAIL;
    CComPtr<ISubPicProvider> provider;
    if (FAILED(GetSubPicProvider(&provider)) || !provider || FAILED(provider->Lock())) return E_FAIL;

    HRESULT hr = E_FAIL;
    SubPicDesc desc;
    if (SUCCEEDED(target->ClearDirtyRect(0xFF000000)) && SUCCEEDED(target->Lock(desc))) {
        RECT bbox = {0, 0, 0, 0};
        try {
            hr = provider->Render(desc, (start + stop) / 2, fps, bbox);
        } catch (const std::exception&) {
            // A provider out of memory draws nothing this time; the render-ahead thread lives on and
            // the provider's lock is given back below.
            hr = E_OUTOFMEMORY;
            SetRectEmpty(&bbox);
        }
        target->SetStart(start);
        target->SetStop(stop);
        target->Unlock(&bbox);
    }
    provider->Unlock();
    return hr;
}

CSubPicQueue::CSubPicQueue(int maxSubPics, ISubPicAllocator* allocator, HRESULT* phr)
    : ISubPicQueueImpl(allocator, phr), m_nMaxSubPic(maxSubPics) {
    if (phr && FAILED(*phr)) return;
    if (maxSubPics <= 0) {
        if (phr) *phr = E_INVALIDARG;
        return;
    }
    m_fBreakBuffering = false;
    // Both events reset themselves: [0] ends the worker, [1] wakes it. They must exist before
    // Create starts the thread that waits on them.
    m_ThreadEvents[0] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_ThreadEvents[1] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_ThreadEvents[0] || !m_ThreadEvents[1] || !Create()) {
        if (phr) *phr = E_FAIL;
    }
}

CSubPicQueue::~CSubPicQueue() {
    // Raised first so that a running RenderPass stops before its next subtitle and Close doesn't
    // wait for a full queue.
    m_fBreakBuffering = true;
    if (ThreadExists()) {
        SetEvent(m_ThreadEvents[0]);
        Close();  // the worker ends before any member it uses goes
    }
    for (HANDLE& e : m_ThreadEvents) {
        if (e) CloseHandle(e);
        e = nullptr;
    }
}

STDMETHODIMP CSubPicQueue::SetFPS(double fps) {
    HRESULT hr = ISubPicQueueImpl::SetFPS(fps);
    if (m_ThreadEvents[1]) SetEvent(m_ThreadEvents[1]);
    return hr;
}

STDMETHODIMP CSubPicQueue::SetTime(REFERENCE_TIME now) {
    HRESULT hr = ISubPicQueueImpl::SetTime(now);
    // Signals sent while the worker is busy merge into one further pass, which reads the latest
    // time.
    if (m_ThreadEvents[1]) SetEvent(m_ThreadEvents[1]);
    return hr;
}

STDMETHODIMP CSubPicQueue::Invalidate(REFERENCE_TIME from) {
    {
        CAutoLock lock(&m_csQueueLock);
        m_rtInvalidate = from;
        // Set under the same lock as the cut, so ApplyInvalidation sees the two together. It also
        // stops a running RenderPass.
        m_fBreakBuffering = true;
    }
    if (m_ThreadEvents[1]) SetEvent(m_ThreadEvents[1]);
    return S_OK;
}

STDMETHODIMP_(bool) CSubPicQueue::LookupSubPic(REFERENCE_TIME now, ISubPic** out) {
    if (!out) return false;
    *out = nullptr;
    CAutoLock lock(&m_csQueueLock);
    for (POSITION pos = m_Queue.GetHeadPosition(); pos;) {
        ISubPic* pic = m_Queue.GetNext(pos);
        // The stop time is exclusive, so of two adjoining pictures, 1 s to 3 s and 3 s to 5 s, the
        // second is found at 3 s.
        if (pic->GetStart() <= now && now < pic->GetStop()) {
            *out = pic;
            // Taken while the lock is held, so the worker can't free the picture before the caller
            // owns a reference.
            pic->AddRef();
            return true;
        }
    }
    return false;
}

STDMETHODIMP CSubPicQueue::GetStats(int index, REFERENCE_TIME& start, REFERENCE_TIME& stop) {
    CAutoLock lock(&m_csQueueLock);
    start = stop = -1;
    if (index < 0 || size_t(index) >= m_Queue.GetCount()) return E_INVALIDARG;
    POSITION pos = m_Queue.GetHeadPosition();
    for (int i = 0; i < index; ++i) m_Queue.GetNext(pos);
    ISubPic* pic = m_Queue.GetAt(pos);
    start = pic->GetStart();
    stop = pic->GetStop();
    return S_OK;
}

STDMETHODIMP CSubPicQueue::GetStats(int& count, REFERENCE_TIME& now, REFERENCE_TIME& start, REFERENCE_TIME& stop) {
    CAutoLock lock(&m_csQueueLock);
    count = int(m_Queue.GetCount());
    now = m_rtNow;
    // This is the time of the last UpdateQueue, not the start of the first picture.
    start = m_rtQueueStart;
    stop = m_Queue.IsEmpty() ? m_rtQueueStart : m_Queue.GetTail()->GetStop();
    return S_OK;
}

// Drops what has ended and returns where rendering should go on. With pictures at 1 s to 3 s and 3
// s to 5 s, a time of 3 s removes the first and returns 5 s. After a jump back the queue is
// emptied, because pictures for the earlier time may be gone already.
REFERENCE_TIME CSubPicQueue::UpdateQueue() {
    CAutoLock lock(&m_csQueueLock);
    const REFERENCE_TIME now = m_rtNow;
    if (now >= m_rtQueueStart) {
        while (!m_Queue.IsEmpty() && m_Queue.GetHead()->GetStop() <= now) m_Queue.RemoveHeadNoReturn();
    } else {
        m_Queue.RemoveAll();  // time went backwards
    }
    m_rtQueueStart = now;
    return m_Queue.IsEmpty() ? now : m_Queue.GetTail()->GetStop();
}

// Adds pictures in the provider's order, which must be by time since the rest of the queue reads
// the tail as the latest. Failures leave the loop by break rather than return, so that the
// provider is unlocked at the end.
void CSubPicQueue::RenderPass(REFERENCE_TIME from, double fps, int maxSubPics) {
    CComPtr<ISubPicProvider> provider;
    if (FAILED(GetSubPicProvider(&provider)) || !provider || FAILED(provider->Lock())) return;

    for (POSITION pos = provider->GetStartPosition(from, fps); pos && !m_fBreakBuffering;
         pos = provider->GetNext(pos)) {
        {
            CAutoLock lock(&m_csQueueLock);
            if (m_Queue.GetCount() >= size_t(maxSubPics)) break;
        }
        const REFERENCE_TIME start = provider->GetStart(pos, fps);
        const REFERENCE_TIME stop = provider->GetStop(pos, fps);
        const REFERENCE_TIME now = m_rtNow;
        if (start <= now && stop <= now) continue;
        if (start >= now + kRenderAhead) break;
        // Subtitles that end by from are covered by the queue already; rendering them again would
        // add duplicates.
        if (stop <= from) continue;

        CComPtr<ISubPic> scratch;
        // Each subtitle is drawn on the shared static picture and copied to one of its own, so the
        // next drawing leaves queued pictures alone.
        if (FAILED(m_pAllocator->GetStatic(&scratch))) break;
        // The provider's lock is held already; RenderTo takes it again (it is re-entrant).
        HRESULT hr = RenderTo(scratch, start, stop, fps);
        if (FAILED(hr)) break;
        if (hr != S_OK) continue;  // nothing drawn: nothing queued
        CComPtr<ISubPic> pic;
        if (FAILED(m_pAllocator->AllocDynamic(&pic)) || FAILED(scratch->CopyTo(pic))) break;
        CAutoLock lock(&m_csQueueLock);
        m_Queue.AddTail(pic);
    }
    provider->Unlock();
}

// Works from the tail back to the cut. With a cut at 4 s and pictures at 1 to 3, 3 to 5 and 5 to 7
// s, the last is removed, the middle one now stops at 4 s and the first stays. The flag is cleared
// under the lock, so an Invalidate that comes later isn't lost.
void CSubPicQueue::ApplyInvalidation() {
    CAutoLock lock(&m_csQueueLock);
    if (!m_fBreakBuffering) return;
    const REFERENCE_TIME cut = m_rtInvalidate;
    while (!m_Queue.IsEmpty()) {
        ISubPic* last = m_Queue.GetTail();
        if (last->GetStop() <= cut) break;
        if (last->GetStart() < cut) {
            last->SetStop(cut);
            break;
        }
        m_Queue.RemoveTailNoReturn();
    }
    m_fBreakBuffering = false;
}

DWORD CSubPicQueue::ThreadProc() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
    for (;;) {
        // If both events are set, the lower index is reported, so ending wins over another pass.
        DWORD which = WaitForMultipleObjects(2, m_ThreadEvents, FALSE, INFINITE);
        if (which != WAIT_OBJECT_0 + 1) break;  // exit event (or a broken wait)
        const double fps = m_fps;
        const REFERENCE_TIME from = UpdateQueue();
        RenderPass(from, fps, m_nMaxSubPic);
        // Runs after rendering, so pictures added just before the invalidation are cut as well.
        ApplyInvalidation();
    }
    return 0;
}

CSubPicQueueNoThread::CSubPicQueueNoThread(ISubPicAllocator* allocator, HRESULT* phr)
    : ISubPicQueueImpl(allocator, phr) {}

STDMETHODIMP CSubPicQueueNoThread::Invalidate(REFERENCE_TIME) {
    CAutoLock lock(&m_csLock);
    m_pSubPic.Release();
    return S_OK;
}

// Returns the kept picture while it covers now; otherwise draws the current subtitle into that
// same picture. A pointer from an earlier lookup can therefore show the new drawing. m_csLock is
// released while the provider renders, and false means there is nothing to show or rendering
// failed.
STDMETHODIMP_(bool) CSubPicQueueNoThread::LookupSubPic(REFERENCE_TIME now, ISubPic** out) {
    if (!out) return false;
    *out = nullptr;

    CComPtr<ISubPic> cached;
    {
        CAutoLock lock(&m_csLock);
        if (!m_pSubPic) {
            ISubPic* made = nullptr;
            if (!m_pAllocator || FAILED(m_pAllocator->AllocDynamic(&made)) || !made) return false;
            m_pSubPic.Attach(made);
        }
        cached = m_pSubPic;
        if (cached->GetStart() <= now && now < cached->GetStop()) {
            *out = cached.Detach();
            return true;
        }
    }

    CComPtr<ISubPicProvider> provider;
    if (FAILED(GetSubPicProvider(&provider)) || !provider || FAILED(provider->Lock())) return false;

    bool rendered = false;
    const double fps = m_fps;
    if (POSITION pos = provider->GetStartPosition(now, fps)) {
        REFERENCE_TIME start = provider->GetStart(pos, fps);
        REFERENCE_TIME stop = provider->GetStop(pos, fps);
        bool current = true;
        if (provider->IsAnimated(pos)) {
            // An animated subtitle changes all the time, so its picture is kept for one tick and a
            // later time renders it again.
            start = now;
            stop = now + 1;  // valid for this one tick
        } else if (now < start) {
            current = false;  // the next subtitle has not begun
        }
        if (current && now < stop) {
            // A write-only picture is unsuited to blending while drawing, so the static one is
            // drawn and then copied.
            if (m_pAllocator->IsDynamicWriteOnly()) {
                CComPtr<ISubPic> scratch;
                rendered = SUCCEEDED(m_pAllocator->GetStatic(&scratch)) &&
                           SUCCEEDED(RenderTo(scratch, start, stop, fps)) && SUCCEEDED(scratch->CopyTo(cached));
            } else {
                rendered = SUCCEEDED(RenderTo(cached, start, stop, fps));
            }
        }
    }
    provider->Unlock();

    if (!rendered) return false;
    CAutoLock lock(&m_csLock);
    // Stored again because an Invalidate during rendering may have emptied the member. Detach then
    // gives the local reference to the caller.
    m_pSubPic = cached;
    *out = cached.Detach();
    return true;
}

STDMETHODIMP CSubPicQueueNoThread::GetStats(int index, REFERENCE_TIME& start, REFERENCE_TIME& stop) {
    CAutoLock lock(&m_csLock);
    if (!m_pSubPic || index != 0) return E_INVALIDARG;
    start = m_pSubPic->GetStart();
    stop = m_pSubPic->GetStop();
    return S_OK;
}

STDMETHODIMP CSubPicQueueNoThread::GetStats(int& count, REFERENCE_TIME& now, REFERENCE_TIME& start,
                                            REFERENCE_TIME& stop) {
    CAutoLock lock(&m_csLock);
    now = m_rtNow;
    if (m_pSubPic) {
        count = 1;
        start = m_pSubPic->GetStart();
        stop = m_pSubPic->GetStop();
    } else {
        count = 0;
        start = stop = 0;
    }
    return S_OK;
}
