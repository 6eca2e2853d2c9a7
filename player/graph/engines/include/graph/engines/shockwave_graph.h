// Flash movies through the Shockwave Flash control, behind the filter-graph interfaces. The control draws
// and sounds by itself; the graph relays control, seeking, placement and volume, and counts time in frames.
#pragma once

#include <graph/engines/base_graph.h>
#include <graph/engines/player_window.h>
#include <graph/engines/shockwave_flash.h>

namespace DSObjects {

// The graph's volume is the wave output volume of device 0: hundredths of a decibel to both 16-bit
// channels (left low, right high) and back.
DWORD FlashWaveVolumeOfLevel(long level);
long FlashLevelOfWaveVolume(DWORD volume);

class CShockwaveGraph : public CBaseGraph {
 public:
  CShockwaveGraph(HWND video_window, HRESULT* result);
  ~CShockwaveGraph() override;

  // IGraphBuilder
  STDMETHODIMP RenderFile(LPCWSTR file, LPCWSTR playlist) override;
  // IMediaControl
  STDMETHODIMP Run() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP GetState(LONG timeout, OAFilterState* state) override;
  // IMediaSeeking
  STDMETHODIMP IsFormatSupported(const GUID* format) override;
  STDMETHODIMP GetTimeFormat(GUID* format) override;
  STDMETHODIMP GetDuration(LONGLONG* duration) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* position) override;
  STDMETHODIMP SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) override;
  // IVideoWindow
  STDMETHODIMP SetWindowPosition(long x, long y, long width, long height) override;
  STDMETHODIMP put_Visible(long visible) override;
  STDMETHODIMP get_Visible(long* visible) override;
  // IBasicVideo
  STDMETHODIMP SetDestinationPosition(long x, long y, long width, long height) override;
  STDMETHODIMP GetVideoSize(long* width, long* height) override;
  // IBasicAudio
  STDMETHODIMP put_Volume(long level) override;
  STDMETHODIMP get_Volume(long* level) override;
  // IAMOpenProgress
  STDMETHODIMP QueryProgress(LONGLONG* total, LONGLONG* current) override;
  // IGraphEngine
  GraphEngineType STDMETHODCALLTYPE QueryEngineType() override { return GraphEngineFlash; }

 private:
  // A frame count of a loaded movie; 0 while it loads.
  HRESULT LoadedFrames(HRESULT (CShockwaveFlash::*read)(long*), LONGLONG* out);

  CPlayerWindow* m_outer = nullptr;
  CShockwaveFlash* m_flash = nullptr;
  OAFilterState m_state = State_Stopped;
  HWND m_videoWindow;
};

}  // namespace DSObjects
