// The MPEG-audio splitter and source filters: one "Audio" pin with one packet
// per frame, the ID3 title, author and description as properties, and seeking
// by byte position in proportion to time.
#pragma once

#include <splitters/base/splitter_filter.h>
#include <splitters/mpa/mpa_splitter_file.h>

#include <memory>

// {0E9D4BF7-CBCB-46C7-BD80-4EF223A3DC2B}
extern const CLSID CLSID_MpaSplitterFilter;
// {59A0DB73-0287-4C9A-9D3C-8CFF39F8E5DB}
extern const CLSID CLSID_MpaSourceFilter;

class CMpaSplitterFilter : public CBaseSplitterFilter {
 public:
  CMpaSplitterFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CMpaSplitterFilter() override;

  HRESULT BuildOutputPins(IAsyncReader* reader) override;
  bool PrepareDemux() override;
  void RepositionDemux(REFERENCE_TIME start) override;
  bool ReadPackets() override;

  // The reader's estimate, which variable bit rate files refine while playing.
  STDMETHODIMP GetDuration(LONGLONG* duration) override;

  CMpaSplitterFile* File() const { return m_file.get(); }

 protected:
  CMpaSplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid);

 private:
  std::unique_ptr<CMpaSplitterFile> m_file;
  REFERENCE_TIME m_nextStart = 0;
};

class CMpaSourceFilter : public CMpaSplitterFilter {
 public:
  CMpaSourceFilter(LPUNKNOWN outer, HRESULT* phr);
};
