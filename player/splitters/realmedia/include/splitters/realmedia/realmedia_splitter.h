// The RealMedia splitter and source filters: a pin per RealVideo and
// RealAudio stream and per embedded subtitle file, the file's texts and
// chapters, a key-frame index built when the file has none, and seeking
// through it.
#pragma once

#include <splitters/base/splitter_filter.h>
#include <splitters/realmedia/rm_file.h>

#include <memory>

// {E21BE468-5C18-43EB-B0CC-DB93A847D769}
extern const CLSID CLSID_RealMediaSplitterFilter;
// {765035B3-5944-4A94-806B-20EE3415F26F}
extern const CLSID CLSID_RealMediaSourceFilter;

class CRealMediaSplitterFilter : public CBaseSplitterFilter {
 public:
  CRealMediaSplitterFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CRealMediaSplitterFilter() override;

  HRESULT BuildOutputPins(IAsyncReader* reader) override;
  bool PrepareDemux() override;
  void RepositionDemux(REFERENCE_TIME start) override;
  bool ReadPackets() override;

  // IKeyFrameInfo
  STDMETHODIMP CountKeyFrames(UINT* count) override;
  STDMETHODIMP GetKeyFrameTimes(const GUID* format, REFERENCE_TIME* times, UINT* count) override;

  const CRMFile* File() const { return m_file.get(); }

 protected:
  CRealMediaSplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid);

 private:
  void BuildIndex();

  std::unique_ptr<CRMFile> m_file;
  std::list<std::unique_ptr<RMDataChunk>>::const_iterator m_chunk;
  bool m_haveChunk = false;
  uint32_t m_packet = 0;
  int64_t m_position = 0;
};

class CRealMediaSourceFilter : public CRealMediaSplitterFilter {
 public:
  CRealMediaSourceFilter(LPUNKNOWN outer, HRESULT* phr);
};
