// Wine's own filter graph with no clock, so that samples flow as fast as the
// filters take them; filters are joined pin to pin, with nothing inserted.
#pragma once

#include <atl.h>
#include <dshow_base.h>

namespace filtertest {

class TestGraph {
 public:
  TestGraph();
  ~TestGraph();
  bool Ok() const { return m_graph != nullptr; }
  HRESULT Add(IBaseFilter* filter, LPCWSTR name);
  // Output pin `from` of one filter to input pin `to` of another, by position among their pins.
  HRESULT Connect(IBaseFilter* from, IBaseFilter* to, int toInput = 0);
  HRESULT ConnectPins(IPin* out, IPin* in);
  HRESULT Run();
  HRESULT Pause();
  HRESULT Stop();
  IGraphBuilder* Graph() { return m_graph; }

 private:
  bool m_comStarted = false;
  CComPtr<IGraphBuilder> m_graph;
};

IPin* PinAt(IBaseFilter* filter, PIN_DIRECTION direction, int index);

}  // namespace filtertest
