// What the main window keeps of an open capture graph: the device names and the device interfaces. All
// empty while no capture graph is open.
#pragma once

#include <afx.h>
#include <atl_com.h>
#include <dshow.h>

struct CaptureGraphMembers {
  CString videoName, audioName;
  CComPtr<ICaptureGraphBuilder2> builder;
  CComPtr<IBaseFilter> videoFilter;
  // Without an audio device, the video filter again.
  CComPtr<IBaseFilter> audioFilter;
  CComPtr<IAMStreamConfig> videoCaptureConfig, videoPreviewConfig, audioConfig;
  CComPtr<IAMCrossbar> crossbar;
  CComPtr<IAMTVTuner> tuner;

  // The builder last of the interfaces; the names emptied.
  void ReleaseAll() {
    tuner.Release();
    crossbar.Release();
    audioConfig.Release();
    videoPreviewConfig.Release();
    videoCaptureConfig.Release();
    audioFilter.Release();
    videoFilter.Release();
    builder.Release();
    videoName.Empty();
    audioName.Empty();
  }
};
