// The DSM splitter and source filters: one pin per stored media type, the
// file's information as properties, its chapters and resources in the bags,
// attached fonts installed, the sample packets demultiplexed, and seeking
// through the index or a search over the file.
#pragma once

#include <splitters/base/splitter_filter.h>
#include <splitters/dsm/dsm_splitter_file.h>

#include <memory>

// {0912B4DD-A30A-4568-B590-7179EBB420EC}
extern const CLSID CLSID_DSMSplitterFilter;
// {803E8280-F3CE-4201-982C-8CD8FB512004}
extern const CLSID CLSID_DSMSourceFilter;

class CDSMSplitterFilter : public CBaseSplitterFilter {
 public:
  CDSMSplitterFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CDSMSplitterFilter() override;

  HRESULT BuildOutputPins(IAsyncReader* reader) override;
  bool PrepareDemux() override { return true; }
  void RepositionDemux(REFERENCE_TIME start) override;
  bool ReadPackets() override;

  // IKeyFrameInfo: the index's times.
  STDMETHODIMP CountKeyFrames(UINT* count) override;
  STDMETHODIMP GetKeyFrameTimes(const GUID* format, REFERENCE_TIME* times, UINT* count) override;

 protected:
  CDSMSplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid);
  // Makes an attached font usable; tests count the calls.
  virtual bool InstallFont(const CAtlArray<BYTE>& data) { return m_fontInstaller.InstallFromArray(data); }

  std::unique_ptr<CDSMSplitterFile> m_file;
};

class CDSMSourceFilter : public CDSMSplitterFilter {
 public:
  CDSMSourceFilter(LPUNKNOWN outer, HRESULT* phr);
};
