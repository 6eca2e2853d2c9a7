// The Dirac splitter and source filters: one "Video" pin whose samples are
// whole picture units and whose media type carries the sequence header.
#pragma once

#include <splitters/base/splitter_filter.h>

#include <memory>

// {5899CFB9-948F-4869-A999-5544ECB38BA5}
extern const CLSID CLSID_DiracSplitterFilter;
// {09E7F58E-71A1-419D-B0A0-E524AE1454A9}
extern const CLSID CLSID_DiracSourceFilter;

class CDiracSplitterFile;

class CDiracSplitterFilter : public CBaseSplitterFilter {
 public:
  CDiracSplitterFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CDiracSplitterFilter() override;

  HRESULT BuildOutputPins(IAsyncReader* reader) override;
  bool PrepareDemux() override;
  void RepositionDemux(REFERENCE_TIME start) override;
  bool ReadPackets() override;

 protected:
  CDiracSplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid);

 private:
  std::unique_ptr<CDiracSplitterFile> m_file;
};

class CDiracSourceFilter : public CDiracSplitterFilter {
 public:
  CDiracSourceFilter(LPUNKNOWN outer, HRESULT* phr);
};
