// The interfaces of the open medium. One object per open: when a stuck open is abandoned the window takes
// a fresh one, and the stuck thread releases its own interfaces if it ever returns.
#pragma once

#include <atl_com.h>
#include <mainwnd/open_media_data.h>
#include <subtitles/subpic/allocator_presenter.h>
#include <d3d9.h>
#include <vmr9.h>

#include <atomic>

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

  // In the close's order, each member emptied before its release; the graph last.
  void ReleaseAll();
};

// Makes the graph object of an open. The player's own makes the player's graph managers (files, DVD
// volumes, capture devices) with the settings record; tests give one that blocks or fails.
class IPlayerGraphFactory {
 public:
  virtual ~IPlayerGraphFactory() = default;
  virtual HRESULT CreateGraph(const OpenMediaData& request, HWND videoWindow, IGraphBuilder** graph) = 0;
};

IPlayerGraphFactory* DefaultGraphFactory();
