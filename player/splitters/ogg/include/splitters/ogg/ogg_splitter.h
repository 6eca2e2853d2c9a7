// The Ogg splitter and source filters: one output pin per logical stream they
// recognise (Vorbis, streams with a "video", "audio" or "text" stream header,
// streams of DirectShow samples), packets rebuilt from the pages and timed by
// granule positions, the duration from the file's end, Vorbis comments as
// properties and chapters, and a proportional seek refined by key frames.
#pragma once

#include <splitters/base/splitter_filter.h>

#include <memory>

// {9FF48807-E133-40AA-826F-9B2959E5232D}
extern const CLSID CLSID_OggSplitterFilter;
// {6D3688CE-3E9D-42F4-92CA-8A11119D25CD}
extern const CLSID CLSID_OggSourceFilter;

class COggFile;
class COggSplitterOutputPin;

class COggSplitterFilter : public CBaseSplitterFilter {
 public:
  COggSplitterFilter(LPUNKNOWN outer, HRESULT* phr);
  ~COggSplitterFilter() override;

  HRESULT BuildOutputPins(IAsyncReader* reader) override;
  bool PrepareDemux() override { return m_file != nullptr; }
  void RepositionDemux(REFERENCE_TIME start) override;
  bool ReadPackets() override;

  // Probe steps the last proportional seek took (the search is bounded).
  int LastSeekProbes() const { return m_lastSeekProbes; }

 protected:
  COggSplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid);

 private:
  // The bodies of the three above; those keep exceptions from the threads and the COM calls they serve.
  HRESULT OpenFile(IAsyncReader* reader);
  void Reposition(REFERENCE_TIME start);
  void ReadPages();
  COggSplitterOutputPin* OggPin(DWORD serial);
  void ReadDuration();
  void PublishComments();
  int64_t ProportionalSearch(REFERENCE_TIME target);
  void FindKeyFrameBefore(REFERENCE_TIME target, int64_t probe);

  std::unique_ptr<COggFile> m_file;
  int m_lastSeekProbes = 0;
};

class COggSourceFilter : public COggSplitterFilter {
 public:
  COggSourceFilter(LPUNKNOWN outer, HRESULT* phr);
};
