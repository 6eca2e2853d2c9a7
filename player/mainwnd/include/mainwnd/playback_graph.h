// The interfaces of the open medium. One object per open: when a stuck open is abandoned the window takes
// a fresh one, and the stuck thread releases its own interfaces if it ever returns.
#pragma once

#include <atl_com.h>
#include <mainwnd/open_media_data.h>
#include <subtitles/subpic/allocator_presenter.h>
#include <d3d9.h>
#include <vmr9.h>

#include <atomic>
#include <mutex>

struct PlaybackGraph {
  CComPtr<IGraphBuilder> pGB;
  CComPtr<IMediaControl> pMC;
  CComPtr<IMediaEventEx> pME;
  CComPtr<IMediaSeeking> pMS;
  CComPtr<IVideoWindow> pVW;
  CComPtr<IBasicVideo> pBV;
  CComPtr<IBasicAudio> pBA;
  CComPtr<IVideoFrameStep> pFS;
  CComPtr<IAMOpenProgress> pAMOP;
  CComPtr<IDvdControl2> pDVDC;
  CComPtr<IDvdInfo2> pDVDI;
  CComPtr<ISubPicAllocatorPresenter> pCAP;  // the video presenter, when the graph hands one over
  CComPtr<IVMRWindowlessControl9> pWC;  // a windowless renderer drawing into the main window
  // Set by the window thread when it gave up waiting for this open; the open then touches no window state.
  std::atomic<bool> abandoned{false};
  // Opens handed to the graph thread that have not returned yet. A close waits for them: a failing open
  // releases these interfaces itself.
  std::atomic<int> opens_in_flight{0};

  // The graph as set by the open, and a counted copy of a member for a call from the other thread while
  // an open or its close may be releasing it.
  void SetGraph(IGraphBuilder* graph);
  template <typename T>
  CComPtr<T> Counted(const CComPtr<T>& member) {
    std::lock_guard<std::mutex> hold(lock_);
    return member;
  }

  // In the close's order, each member emptied before its release; the graph last.
  void ReleaseAll();

 private:
  std::mutex lock_;  // guards setting the graph and emptying the members, not the calls on them
};

// Makes the graph object of an open. The player's own makes the player's graph managers (files, DVD
// volumes, capture devices) with the settings record; tests give one that blocks or fails.
class IPlayerGraphFactory {
 public:
  virtual ~IPlayerGraphFactory() = default;
  virtual HRESULT CreateGraph(const OpenMediaData& request, HWND videoWindow, IGraphBuilder** graph) = 0;
};

IPlayerGraphFactory* DefaultGraphFactory();
