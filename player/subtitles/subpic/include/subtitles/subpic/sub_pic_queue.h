// Queues between one subtitle provider and one consumer: CSubPicQueue renders ahead on a worker of
// the lowest priority and keeps up to a maximum of finished subpictures; CSubPicQueueNoThread
// renders on demand into one cached subpicture.
#pragma once

#include <dshow_base/am_thread.h>
#include <subtitles/subpic/sub_pic_impl.h>

#include <atl_coll.h>

class ISubPicQueueImpl : public CUnknown, public ISubPicQueue {
public:
    ISubPicQueueImpl(ISubPicAllocator* allocator, HRESULT* phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP SetSubPicProvider(ISubPicProvider* provider) override;
    STDMETHODIMP GetSubPicProvider(ISubPicProvider** out) override;
    STDMETHODIMP SetFPS(double fps) override;
    STDMETHODIMP SetTime(REFERENCE_TIME now) override;

protected:
    // Renders the provider's subtitles at the middle of [start, stop) into target.
    HRESULT RenderTo(ISubPic* target, REFERENCE_TIME start, REFERENCE_TIME stop, double fps);

    CCritSec m_csSubPicProvider;
    CComPtr<ISubPicProvider> m_pSubPicProvider;
    double m_fps = 25.0;
    REFERENCE_TIME m_rtNow = 0;
    CComPtr<ISubPicAllocator> m_pAllocator;
};

class CSubPicQueue : public ISubPicQueueImpl, private CAMThread {
public:
    CSubPicQueue(int maxSubPics, ISubPicAllocator* allocator, HRESULT* phr);
    ~CSubPicQueue() override;

    STDMETHODIMP SetFPS(double fps) override;
    STDMETHODIMP SetTime(REFERENCE_TIME now) override;
    STDMETHODIMP Invalidate(REFERENCE_TIME from = -1) override;
    STDMETHODIMP_(bool) LookupSubPic(REFERENCE_TIME now, ISubPic** out) override;
    STDMETHODIMP GetStats(int index, REFERENCE_TIME& start, REFERENCE_TIME& stop) override;
    STDMETHODIMP GetStats(int& count, REFERENCE_TIME& now, REFERENCE_TIME& start, REFERENCE_TIME& stop) override;

private:
    DWORD ThreadProc() override;
    // Drops what is over and returns the time from which to render.
    REFERENCE_TIME UpdateQueue();
    void RenderPass(REFERENCE_TIME from, double fps, int maxSubPics);
    void ApplyInvalidation();

    CInterfaceList<ISubPic> m_Queue;
    int m_nMaxSubPic;
    CCritSec m_csQueueLock;
    REFERENCE_TIME m_rtQueueStart = 0;
    REFERENCE_TIME m_rtInvalidate = 0;
    volatile bool m_fBreakBuffering = false;
    HANDLE m_ThreadEvents[2] = {nullptr, nullptr};  // exit, time
};

class CSubPicQueueNoThread : public ISubPicQueueImpl {
public:
    CSubPicQueueNoThread(ISubPicAllocator* allocator, HRESULT* phr);

    STDMETHODIMP Invalidate(REFERENCE_TIME from = -1) override;
    STDMETHODIMP_(bool) LookupSubPic(REFERENCE_TIME now, ISubPic** out) override;
    STDMETHODIMP GetStats(int index, REFERENCE_TIME& start, REFERENCE_TIME& stop) override;
    STDMETHODIMP GetStats(int& count, REFERENCE_TIME& now, REFERENCE_TIME& start, REFERENCE_TIME& stop) override;

private:
    CCritSec m_csLock;
    CComPtr<ISubPic> m_pSubPic;
};
