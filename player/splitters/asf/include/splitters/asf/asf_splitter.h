// The ASF splitter and source filters (WMV, WMA, ASF): a pin for each audio
// and video stream of the header, one packet per media object put back
// together from its payloads, and seeking by the simple index or, without
// one, by the packets' send times, to the key frame before the target.
// Files with content protection are refused: they cannot be played.
#pragma once

#include <splitters/asf/asf_file.h>
#include <splitters/base/splitter_file.h>
#include <splitters/base/splitter_filter.h>

#include <memory>
#include <set>

// {ED9850F2-E683-4008-A7CA-A08B4EECF4D7}
extern const CLSID CLSID_AsfSplitterFilter;
// {C350D168-8D27-4435-99F4-F19F087CAF8E}
extern const CLSID CLSID_AsfSourceFilter;

class CAsfSplitterFilter : public CBaseSplitterFilter {
 public:
  CAsfSplitterFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CAsfSplitterFilter() override;

  HRESULT BuildOutputPins(IAsyncReader* reader) override;
  bool PrepareDemux() override { return m_file != nullptr; }
  void RepositionDemux(REFERENCE_TIME start) override;
  bool ReadPackets() override;

  const asf::FileInfo& Info() const { return m_info; }

 protected:
  CAsfSplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid);

 private:
  HRESULT ReadHeader();
  void ReadIndex();
  uint64_t PacketCount() const;
  bool ReadPacketAt(uint64_t number, asf::PacketInfo& packet);
  // The stream a seek lands on a key frame of: the first video stream, else the first stream.
  int SeekStream() const;
  // From `from` back, the first packet where a key frame of the seek stream starts at or before `targetMs`.
  uint64_t KeyPacketAtOrBefore(uint64_t from, int64_t targetMs);
  HRESULT Deliver(asf::MediaObject& object);

  std::unique_ptr<CBaseSplitterFile> m_file;
  asf::FileInfo m_info;
  asf::ObjectAssembler m_assembler;
  std::vector<BYTE> m_packetBytes;
  uint64_t m_nextPacket = 0;
  // Video streams drop what comes before their first key frame after a seek.
  std::set<int> m_waitingForKey;
};

class CAsfSourceFilter : public CAsfSplitterFilter {
 public:
  CAsfSourceFilter(LPUNKNOWN outer, HRESULT* phr);
};
