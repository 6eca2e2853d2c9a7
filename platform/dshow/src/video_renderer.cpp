/*
 * Decides for each video frame whether to draw, drop or hold it, and keeps the playback
 * statistics. ShouldDrawSampleNow runs before a frame and reports its lateness through
 * SendQuality; OnRenderEnd runs after a drawn one and updates the counters, the sums and the step
 * count. The getters work out means and deviations from those sums under m_statsLock, so no
 * history of frames is stored. A finished step resets m_stepRelease, which holds the next frame
 * until StepFrames, Stop or BeginFlush sets it.
 */
#include <dshow_base/video_renderer.h>

#include <algorithm>
#include <cmath>

CBaseVideoRenderer::CBaseVideoRenderer(REFCLSID clsid, LPCTSTR name, LPUNKNOWN outer, HRESULT* phr)
    : CBaseRenderer(clsid, name, outer, phr) {
    // No step is pending at first; without this the first frame would wait in ShouldDrawSampleNow.
    m_stepRelease.Set();
}

STDMETHODIMP CBaseVideoRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IQualProp) return GetInterface(static_cast<IQualProp*>(this), ppv);
    if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
    return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseVideoRenderer::OnStartStreaming() {
    CAutoLock lock(&m_statsLock);
    m_framesDrawn = m_framesDropped = m_consecutiveDrops = 0;
    m_syncSum = m_syncSquares = m_intervalSum = m_intervalSquares = 0;
    m_intervals = m_syncCount = 0;
    // Otherwise the first interval of the new run would be measured from the last frame of the
    // previous one.
    m_haveLastDrawn = false;
    m_firstDrawTick = m_lastDrawTick = 0;
    return S_OK;
}

STDMETHODIMP CBaseVideoRenderer::Stop() {
    m_stepRelease.Set();  // a held step frame must not keep the streaming thread
    return CBaseRenderer::Stop();
}

HRESULT CBaseVideoRenderer::BeginFlush() {
    m_stepRelease.Set();
    return CBaseRenderer::BeginFlush();
}

// With 2, two frames are drawn and the third is held; 0 ends stepping and lets frames run freely.
HRESULT CBaseVideoRenderer::StepFrames(DWORD frames) {
    CAutoLock lock(&m_statsLock);
    m_stepRemaining = frames;
    m_stepping = frames > 0;
    m_stepRelease.Set();
    return S_OK;
}

// S_OK means draw now, S_FALSE wait for the frame's time, a failure drop it. The wait comes before
// m_statsLock is taken, since StepFrames needs that lock to release it.
HRESULT CBaseVideoRenderer::ShouldDrawSampleNow(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end) {
    // A finished step holds the next frame until it is released.
    m_stepRelease.Wait();

    const bool timed = SUCCEEDED(GetSampleTimes(sample, start, end));
    IReferenceClock* clock = m_pClock;
    if (!timed || !clock) return S_OK;
    REFERENCE_TIME now = 0;
    if (FAILED(clock->GetTime(&now))) return S_OK;
    const REFERENCE_TIME lateness = now - (m_tStart + *start);
    SendQuality(lateness, *start);
    if (lateness <= 0) return S_FALSE;  // early: wait for its time

    CAutoLock lock(&m_statsLock);
    const bool keyFrame = sample->IsSyncPoint() == S_OK;
    // A frame is dropped only when it is late enough, is no key frame, and the run of drops is
    // below its limit, so some frames still appear on a slow machine. While stepping nothing is
    // dropped, because each step counts drawn frames.
    if (lateness > kDropLateness && !keyFrame && m_consecutiveDrops < kMaxConsecutiveDrops && !m_stepping) {
        m_framesDropped++;
        m_consecutiveDrops++;
        return E_FAIL;  // dropped
    }
    return S_OK;  // late, but drawn at once
}

void CBaseVideoRenderer::OnRenderEnd(IMediaSample* sample) {
    REFERENCE_TIME start = 0, end = 0;
    const bool timed = SUCCEEDED(sample->GetTime(&start, &end));
    REFERENCE_TIME lateness = 0;
    // Without a clock, a timed frame is recorded with a lateness of 0.
    if (timed && m_pClock) {
        REFERENCE_TIME now = 0;
        if (SUCCEEDED(m_pClock->GetTime(&now))) lateness = now - (m_tStart + start);
    }
    bool stepDone = false;
    {
        CAutoLock lock(&m_statsLock);
        m_framesDrawn++;
        m_consecutiveDrops = 0;
        const DWORD tick = GetTickCount();
        if (m_framesDrawn == 1) m_firstDrawTick = tick;
        m_lastDrawTick = tick;
        if (timed) {
            RecordLateness(lateness);
            if (m_haveLastDrawn) {
                // Times are in 100 ns units, so 10000 make a millisecond. Dropped frames never get
                // here: with frames at 0, 40 and 120 ms drawn and the one at 80 dropped, the
                // intervals are 40 and 80.
                const double interval = (start - m_lastDrawnStart) / 10000.0;
                m_intervalSum += interval;
                m_intervalSquares += interval * interval;
                m_intervals++;
            }
            m_lastDrawnStart = start;
            m_haveLastDrawn = true;
        }
        if (m_stepping && m_stepRemaining > 0 && --m_stepRemaining == 0) {
            m_stepping = false;
            m_stepRelease.Reset();
            stepDone = true;
        }
    }
    // Sent after the lock is released, so a handler that asks for the statistics cannot block on
    // it.
    if (stepDone) NotifyEvent(EC_STEP_COMPLETE, FALSE, 0);
}

void CBaseVideoRenderer::RecordLateness(REFERENCE_TIME lateness) {
    const double ms = lateness / 10000.0;
    m_syncSum += ms;
    m_syncSquares += ms * ms;
    m_syncCount++;
}

void CBaseVideoRenderer::SendQuality(REFERENCE_TIME lateness, REFERENCE_TIME timestamp) {
    Quality q;
    q.Type = lateness > 0 ? Famine : Flood;
    q.Late = lateness;
    q.TimeStamp = timestamp;
    // Proportion in thousandths of the rate the renderer keeps up with: less when frames come late.
    const REFERENCE_TIME behind = lateness > 0 ? lateness : 0;
    // A frame 0.4 s late gives 1000 - 4000000 * 500 / 10000000 = 800. From one second on the value
    // stays at 500; early frames give 1000.
    q.Proportion = static_cast<long>(behind >= 10000000 ? 500 : 1000 - behind * 500 / 10000000);
    if (m_pQSink) {
        m_pQSink->Notify(this, q);
        return;
    }
    if (m_pInputPin) m_pInputPin->PassNotify(q);
}

STDMETHODIMP CBaseVideoRenderer::SetSink(IQualityControl* sink) {
    CAutoLock lock(&m_statsLock);
    m_pQSink = sink;
    return S_OK;
}

HRESULT CBaseVideoRenderer::Repaint() {
    {
        CAutoLock rendererLock(&m_RendererLock);
        // The renderer lock is held through the drawing, so the paused sample stays in place
        // meanwhile. In other cases the graph is asked for a repaint, outside the lock.
        if (m_State == State_Paused && m_pMediaSample) return DoRenderSample(m_pMediaSample);
    }
    NotifyEvent(EC_REPAINT, 0, 0);
    return S_FALSE;
}

STDMETHODIMP CBaseVideoRenderer::get_FramesDroppedInRenderer(int* frames) {
    CheckPointer(frames, E_POINTER);
    CAutoLock lock(&m_statsLock);
    *frames = m_framesDropped;
    return S_OK;
}

STDMETHODIMP CBaseVideoRenderer::get_FramesDrawn(int* frames) {
    CheckPointer(frames, E_POINTER);
    CAutoLock lock(&m_statsLock);
    *frames = m_framesDrawn;
    return S_OK;
}

// A mean interval of 40 ms gives 100000 / 40 = 2500, that is 25 frames per second; with no
// interval yet the result is 0.
STDMETHODIMP CBaseVideoRenderer::get_AvgFrameRate(int* rate) {
    CheckPointer(rate, E_POINTER);
    CAutoLock lock(&m_statsLock);
    // From the stream times of the drawn frames: frames per 100 seconds.
    const double mean = m_intervals > 0 ? m_intervalSum / m_intervals : 0;
    *rate = mean > 0 ? static_cast<int>(100000.0 / mean + 0.5) : 0;
    return S_OK;
}

STDMETHODIMP CBaseVideoRenderer::get_Jitter(int* ms) {
    CheckPointer(ms, E_POINTER);
    CAutoLock lock(&m_statsLock);
    if (m_intervals < 2) {
        *ms = 0;
        return S_OK;
    }
    // Standard deviation as the root of the mean square less the squared mean: intervals of 30 and
    // 50 ms give 1700 - 1600 = 100, so 10 ms. The max keeps a rounding error below zero out of the
    // root.
    const double mean = m_intervalSum / m_intervals;
    *ms = static_cast<int>(std::sqrt(std::max(0.0, m_intervalSquares / m_intervals - mean * mean)) + 0.5);
    return S_OK;
}

// Positive means late on average. The cast cuts towards zero, so -1.6 ms reads as -1.
STDMETHODIMP CBaseVideoRenderer::get_AvgSyncOffset(int* ms) {
    CheckPointer(ms, E_POINTER);
    CAutoLock lock(&m_statsLock);
    *ms = m_syncCount > 0 ? static_cast<int>(m_syncSum / m_syncCount) : 0;
    return S_OK;
}

STDMETHODIMP CBaseVideoRenderer::get_DevSyncOffset(int* ms) {
    CheckPointer(ms, E_POINTER);
    CAutoLock lock(&m_statsLock);
    if (m_syncCount < 2) {
        *ms = 0;
        return S_OK;
    }
    const double mean = m_syncSum / m_syncCount;
    *ms = static_cast<int>(std::sqrt(std::max(0.0, m_syncSquares / m_syncCount - mean * mean)) + 0.5);
    return S_OK;
}
