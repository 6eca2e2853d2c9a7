// A video renderer: measures each frame's lateness against the reference clock, draws frames that are
// due, drops late ones (never a key frame, never many in a row), tells the upstream filter through
// quality messages, keeps the IQualProp statistics, repaints the held frame while paused and steps by
// frames.
#pragma once

#include <dshow_base/base_renderer.h>

#include <amvideo.h>

class CBaseVideoRenderer : public CBaseRenderer, public IQualProp, public IQualityControl {
public:
    CBaseVideoRenderer(REFCLSID clsid, LPCTSTR name, LPUNKNOWN outer, HRESULT* phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP Stop() override;
    HRESULT BeginFlush() override;
    HRESULT ShouldDrawSampleNow(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    void OnRenderEnd(IMediaSample* sample) override;
    HRESULT OnStartStreaming() override;

    // IQualProp
    STDMETHODIMP get_FramesDroppedInRenderer(int* frames) override;
    STDMETHODIMP get_FramesDrawn(int* frames) override;
    STDMETHODIMP get_AvgFrameRate(int* rate) override;  // frames per 100 seconds
    STDMETHODIMP get_Jitter(int* ms) override;
    STDMETHODIMP get_AvgSyncOffset(int* ms) override;
    STDMETHODIMP get_DevSyncOffset(int* ms) override;
    // IQualityControl: messages from downstream are not expected; the sink takes ours instead of upstream.
    STDMETHODIMP Notify(IBaseFilter* self, Quality q) override { return E_NOTIMPL; }
    STDMETHODIMP SetSink(IQualityControl* sink) override;

    // Draws the held frame again while paused; without one asks the graph for a repaint (EC_REPAINT).
    HRESULT Repaint();
    // Renders `frames` more frames, then sends EC_STEP_COMPLETE and holds the next one until the step
    // is cancelled, a new step starts, or the stream stops or flushes. 0 cancels.
    HRESULT StepFrames(DWORD frames);

    // Frames later than this are dropped (100 ns).
    static constexpr REFERENCE_TIME kDropLateness = 300000;
    static constexpr int kMaxConsecutiveDrops = 8;

protected:
    void SendQuality(REFERENCE_TIME lateness, REFERENCE_TIME timestamp);
    void RecordLateness(REFERENCE_TIME lateness);

    CCritSec m_statsLock;
    int m_framesDrawn = 0;
    int m_framesDropped = 0;
    int m_consecutiveDrops = 0;
    DWORD m_firstDrawTick = 0, m_lastDrawTick = 0;
    // Sums in milliseconds for the mean and deviation of the lateness and of the frame interval.
    double m_syncSum = 0, m_syncSquares = 0;
    double m_intervalSum = 0, m_intervalSquares = 0;
    int m_intervals = 0;
    int m_syncCount = 0;
    REFERENCE_TIME m_lastDrawnStart = 0;
    bool m_haveLastDrawn = false;
    IQualityControl* m_pQSink = nullptr;  // not held: the sink outlives the connection

    DWORD m_stepRemaining = 0;
    bool m_stepping = false;
    CAMEvent m_stepRelease{TRUE};
};
