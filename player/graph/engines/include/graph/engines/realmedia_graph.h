// RealMedia files and streams through the installed RealPlayer engine, behind the filter-graph interfaces.
#pragma once

#include <graph/engines/base_graph.h>

namespace DSObjects {

class CRealMediaPlayer;

class CRealMediaGraph : public CBaseGraph {
 public:
  CRealMediaGraph(HWND video_window, HRESULT* result);
  ~CRealMediaGraph() override;

  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

  STDMETHODIMP RenderFile(LPCWSTR file, LPCWSTR playlist) override;
  STDMETHODIMP Run() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP GetState(LONG timeout, OAFilterState* state) override;
  STDMETHODIMP GetDuration(LONGLONG* duration) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* position) override;
  STDMETHODIMP SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) override;
  STDMETHODIMP SetWindowPosition(long left, long top, long width, long height) override;
  STDMETHODIMP SetDestinationPosition(long left, long top, long width, long height) override;
  STDMETHODIMP GetVideoSize(long* width, long* height) override;
  STDMETHODIMP put_Volume(long level) override;
  STDMETHODIMP get_Volume(long* level) override;
  STDMETHODIMP QueryProgress(LONGLONG* total, LONGLONG* current) override;
  GraphEngineType STDMETHODCALLTYPE QueryEngineType() override { return GraphEngineRealMedia; }

  // For the engine client, whose callbacks arrive on the graph's thread.
  void PostEvent(long code, LONG_PTR p1, LONG_PTR p2) { PostGraphEvent(code, p1, p2); }

 private:
  CRealMediaPlayer* m_client = nullptr;  // counted
};

// Hundredths of a decibel to the engine's volume, 0 to 100, and back.
USHORT RealMediaVolumeOfLevel(long level);
long RealMediaLevelOfVolume(USHORT volume);

}  // namespace DSObjects
