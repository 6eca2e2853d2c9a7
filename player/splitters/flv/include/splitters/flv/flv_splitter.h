// The FLV splitter and source filters: at most one audio and one video pin,
// their media types from the first tag of each (MP3 from its frame header),
// one packet per tag, and seeking by byte position refined by the tag times.
#pragma once

#include <splitters/base/splitter_filter.h>
#include <splitters/headers/splitter_file_ex.h>

#include <memory>

// {47E792CF-0BBE-4F7A-859C-194B0768650A}
extern const CLSID CLSID_FlvSplitterFilter;
// {C9ECE7B3-1D8E-41F5-9F24-B255DF16C087}
extern const CLSID CLSID_FlvSourceFilter;

struct FlvTagHeader {
  DWORD previousSize = 0;
  BYTE type = 0;
  DWORD dataSize = 0;
  DWORD timeStamp = 0;  // milliseconds, with the extension byte as bits 24-31
};

struct FlvAudioTagHeader {
  BYTE format = 0, rate = 0, size = 0, type = 0;
};

struct FlvVideoTagHeader {
  BYTE frameType = 0, codec = 0;
};

class CFlvSplitterFilter : public CBaseSplitterFilter {
 public:
  CFlvSplitterFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CFlvSplitterFilter() override;

  HRESULT BuildOutputPins(IAsyncReader* reader) override;
  bool PrepareDemux() override { return m_file != nullptr; }
  void RepositionDemux(REFERENCE_TIME start) override;
  bool ReadPackets() override;

 protected:
  CFlvSplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid);

 private:
  bool ReadTagHeader(FlvTagHeader& h);
  bool ReadAudioTagHeader(FlvAudioTagHeader& h);
  bool ReadVideoTagHeader(FlvVideoTagHeader& h);
  bool SyncToTag(int64_t& position);
  int64_t BytesLeft();
  // Tag times in 100 ns, kept increasing across a writer's 24-bit wrap.
  REFERENCE_TIME UnwrappedTime(DWORD milliseconds);

  std::unique_ptr<CBaseSplitterFileEx> m_file;
  DWORD m_dataOffset = 0;
  int64_t m_wrapBase = 0;     // milliseconds added to tags since the last wrap
  int64_t m_lastTimeMs = 0;   // of the packet read last
};

class CFlvSourceFilter : public CFlvSplitterFilter {
 public:
  CFlvSourceFilter(LPUNKNOWN outer, HRESULT* phr);
};
