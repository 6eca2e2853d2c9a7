// The NUT splitter and source filters (an early version of the container):
// one "Video" pin per video stream, frames delivered from the start of the
// file; no duration, and every seek restarts at the beginning.
#pragma once

#include <splitters/base/splitter_filter.h>
#include <splitters/nut/nut_file.h>

#include <memory>

// {90514D6A-76B7-4405-88A8-B4B1EF6061C6}
extern const CLSID CLSID_NutSplitterFilter;
// {918B5A9F-DFED-4532-83A9-9B16D83ED73F}
extern const CLSID CLSID_NutSourceFilter;

class CNutSplitterFilter : public CBaseSplitterFilter {
 public:
  CNutSplitterFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CNutSplitterFilter() override;

  HRESULT BuildOutputPins(IAsyncReader* reader) override;
  bool PrepareDemux() override;
  void RepositionDemux(REFERENCE_TIME start) override;
  bool ReadPackets() override;

 protected:
  CNutSplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid);

 private:
  std::unique_ptr<CNutFile> m_file;
};

class CNutSourceFilter : public CNutSplitterFilter {
 public:
  CNutSourceFilter(LPUNKNOWN outer, HRESULT* phr);
};
