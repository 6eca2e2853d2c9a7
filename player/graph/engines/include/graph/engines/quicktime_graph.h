// QuickTime movies (files and addresses) through QuickTime for Windows, behind the filter-graph interfaces.
// QuickTime draws either into the movie window through an invisible controller, or into an offscreen
// bitmap that a QuickTime presenter shows; a 10 ms timer of the movie window drives it while it runs.
#pragma once

#include <graph/engines/base_graph.h>
#include <graph/engines/player_window.h>

#include <subtitles/subpic/allocator_presenter.h>

#include <memory>

namespace qt {
struct Api;
}

namespace DSObjects {

class CQuicktimeWindow;

class CQuicktimeGraph : public CBaseGraph, public IVideoFrameStep {
 public:
  CQuicktimeGraph(HWND video_window, HRESULT* result);
  ~CQuicktimeGraph() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

  STDMETHODIMP RenderFile(LPCWSTR file, LPCWSTR playlist) override;
  STDMETHODIMP Run() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP GetState(LONG timeout, OAFilterState* state) override;
  STDMETHODIMP GetDuration(LONGLONG* duration) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* position) override;
  STDMETHODIMP SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) override;
  STDMETHODIMP SetRate(double rate) override;
  STDMETHODIMP GetRate(double* rate) override;
  STDMETHODIMP SetWindowPosition(long x, long y, long width, long height) override;
  STDMETHODIMP SetDestinationPosition(long x, long y, long width, long height) override;
  STDMETHODIMP GetVideoSize(long* width, long* height) override;
  STDMETHODIMP put_Volume(long level) override;
  STDMETHODIMP get_Volume(long* level) override;
  GraphEngineType STDMETHODCALLTYPE QueryEngineType() override { return GraphEngineQuickTime; }

  // IVideoFrameStep
  STDMETHODIMP Step(DWORD frames, IUnknown* step_object) override;
  STDMETHODIMP CanStep(long multiple, IUnknown* step_object) override;
  STDMETHODIMP CancelStep() override { return E_NOTIMPL; }

  // For the movie window: the end of the movie.
  void OnMovieDone() { PostGraphEvent(EC_COMPLETE, 0, 0); }

 private:
  // The movie's time scale, or a failure for no movie (E_UNEXPECTED) or a zero scale (E_FAIL).
  HRESULT TimeScale(long* scale);

  HMODULE m_library = nullptr;
  const qt::Api* m_qt = nullptr;
  bool m_started = false;
  CPlayerWindow m_outer;
  std::unique_ptr<CQuicktimeWindow> m_movieWindow;
  CComPtr<ISubPicAllocatorPresenter> m_presenter;
};

// Hundredths of a decibel to QuickTime's 8.8 movie volume and back.
short QuickTimeVolumeOfLevel(long level);
long QuickTimeLevelOfVolume(short volume);

}  // namespace DSObjects
