// The window QuickTime plays a movie in: it owns the movie, its controller or offscreen world, the
// playback state and the 10 ms timer that drives QuickTime while the movie runs.
#pragma once

#include <graph/engines/player_window.h>

#include <dshow_base.h>

#include "quicktime_api.h"

namespace DSObjects {

class CQuicktimeGraph;

class CQuicktimeWindow : public CPlayerWindow {
 public:
  static constexpr UINT_PTR kTimerId = 1;

  CQuicktimeWindow(const qt::Api* api, CQuicktimeGraph* graph, IUnknown* presenter);
  ~CQuicktimeWindow() override;

  bool OpenMovie(const CStringW& path);
  void CloseMovie();
  void StartTimer();
  void StopTimer();

  qt::Movie movie() const { return m_movie; }
  qt::MovieController controller() const { return m_controller; }
  int width() const { return m_width; }
  int height() const { return m_height; }
  OAFilterState m_state = State_Stopped;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  int OnCreate(LPCREATESTRUCT create);
  void OnDestroy();
  BOOL OnEraseBkgnd(CDC* dc);
  void OnTimer(UINT_PTR id);
  DECLARE_MESSAGE_MAP()

 private:
  static qt::OSErr DrawingComplete(qt::Movie movie, long refcon);
  bool OpenAddress(const CStringW& path);
  bool OpenFile(const CStringW& path);
  void MakeOffscreenWorld();
  void FeedController(UINT message, WPARAM wParam, LPARAM lParam);

  const qt::Api* m_qt;
  IUnknown* m_presenter;  // the graph's, not counted; null in windowed mode
  HDC m_memoryDc = nullptr;
  HBITMAP m_dib = nullptr;
  qt::GWorldPtr m_world = nullptr;
  CQuicktimeGraph* m_graph;
  UINT_PTR m_timer = 0;
  qt::Movie m_movie = nullptr;
  qt::MovieController m_controller = nullptr;
  int m_width = 0, m_height = 0;
};

}  // namespace DSObjects
