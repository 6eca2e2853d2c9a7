// The RoQ splitter and source filters: a walk over every chunk at open finds
// the picture size, makes a video and an audio pin and indexes the codebook
// chunks; whole chunks (header included) go out as packets to the RoQ
// decoders, and a seek restarts at the last codebook at or before the target.
#pragma once

#include <splitters/base/splitter_file.h>
#include <splitters/base/splitter_filter.h>

#include <memory>
#include <vector>

// {C73DF7C1-21F2-44C7-A430-D35FB9BB298F}
extern const CLSID CLSID_RoQSplitterFilter;
// {02B8E5C2-4E1F-45D3-9A8E-B8F1EDE6DE09}
extern const CLSID CLSID_RoQSourceFilter;

class CRoQSplitterFilter : public CBaseSplitterFilter {
 public:
  CRoQSplitterFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CRoQSplitterFilter() override;

  HRESULT BuildOutputPins(IAsyncReader* reader) override;
  bool PrepareDemux() override;
  void RepositionDemux(REFERENCE_TIME start) override;
  bool ReadPackets() override;

  struct IndexEntry {
    REFERENCE_TIME videoTime;
    REFERENCE_TIME audioTime;
    LONGLONG position;     // of the codebook chunk's header
    LONGLONG frames;       // frame chunks before it
    LONGLONG halfSamples;  // audio before it, in half samples
  };
  const std::vector<IndexEntry>& Index() const { return m_index; }

 protected:
  CRoQSplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid);

 private:
  HRESULT AddPin(DWORD trackId, const CMediaType& type, LPCWSTR name);

  std::unique_ptr<CBaseSplitterFile> m_file;
  LONGLONG m_length = 0;
  std::vector<IndexEntry> m_index;
  size_t m_current = 0;  // index entry to deliver from; past the end: nothing
};

class CRoQSourceFilter : public CRoQSplitterFilter {
 public:
  CRoQSourceFilter(LPUNKNOWN outer, HRESULT* phr);
};
