// The MPEG splitter and source filters: one output pin per stream category
// (video, audio, subpicture), the other streams of each category offered
// through IAMStreamSelect and switched while playing.
#pragma once

#include <splitters/base/splitter_filter.h>
#include <splitters/mpeg/mpeg_picture_clock.h>
#include <splitters/mpeg/mpeg_splitter_file.h>

#include <deque>
#include <map>
#include <memory>

// {1365BE7A-C86A-473C-9A41-C0A6E82C9FA3}
extern const CLSID CLSID_MpegSourceFilter;
// {04B7A3E3-EE34-4AA3-9BD7-D7D8266BE8DA}, our own: the graph builder makes only the source
extern const CLSID CLSID_MpegSplitterFilter;

// Delivery with the corrections a stream needs on its way out: time-stamp jumps absorbed, ADTS AAC
// framed into raw frames, Annex-B H.264 turned into length-prefixed NAL units by access unit.
class CMpegSplitterOutputPin : public CBaseSplitterOutputPin {
 public:
  CMpegSplitterOutputPin(const std::vector<CMediaType>& types, LPCWSTR name, CBaseFilter* filter, CCritSec* lock,
                         HRESULT* phr)
      : CBaseSplitterOutputPin(types, name, filter, lock, phr) {}
  ~CMpegSplitterOutputPin() override = default;

  HRESULT DeliverEndFlush() override;
  // The last access unit and the bytes after the last start code go out before the end.
  HRESULT DeliverEndOfStream() override;
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT SendPacket(std::unique_ptr<Packet> packet) override;

 private:
  HRESULT SendAdts(std::unique_ptr<Packet> packet);
  HRESULT SendAvc(std::unique_ptr<Packet> packet);
  void DropPending();

  CCritSec m_repackLock;
  std::unique_ptr<Packet> m_pending;
  size_t m_scannedBytes = 0;  // of the pending H.264 bytes, those searched for start codes
  bool m_avcBegun = false;    // whether the pending H.264 bytes begin at an access unit
  std::deque<std::unique_ptr<Packet>> m_nals;
  size_t m_nalBytes = 0;
  size_t m_nalsChecked = 0;  // of the NALs after the first, those known to begin no access unit
  REFERENCE_TIME m_previousStart = kInvalidTime;
  REFERENCE_TIME m_timeOffset = 0;
};

class CMpegSplitterFilter : public CBaseSplitterFilter, public IAMStreamSelect {
 public:
  CMpegSplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid = CLSID_MpegSplitterFilter);
  ~CMpegSplitterFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT BuildOutputPins(IAsyncReader* reader) override;
  bool PrepareDemux() override;
  void RepositionDemux(REFERENCE_TIME start) override;
  bool ReadPackets() override;

  // IAMStreamSelect
  STDMETHODIMP Count(DWORD* count) override;
  STDMETHODIMP Info(long index, AM_MEDIA_TYPE** type, DWORD* flags, LCID* locale, DWORD* group, WCHAR** name,
                    IUnknown** object, IUnknown** unknown) override;
  STDMETHODIMP Enable(long index, DWORD flags) override;

  CMpegSplitterFile* File() const { return m_file.get(); }

 private:
  HRESULT ReadNextPacket(REFERENCE_TIME timeOffset);
  // A bare video stream's next unit, a picture stamped with its display position's time.
  HRESULT RouteVideoUnit();
  // A copy of the category's streams and the position in them of a stream-selection index; false
  // past the last stream.
  bool StreamAt(long index, int& category, MpegStreamList& list, size_t& position) const;
  HRESULT RoutePes(DWORD track, const PesHeader* pes, int64_t end, REFERENCE_TIME timeOffset);
  // Joins the bytes to the unit the track gathers; false when it gathers none or the unit is full.
  bool JoinGathered(DWORD track, const BYTE* bytes, size_t count);
  // Routes what each track has gathered (all = false: only `track`'s).
  HRESULT RouteGathered(bool all, DWORD track = 0);

  // Per track, the packet that the continuations of its last payload unit join before it is routed:
  // one route per unit instead of one per transport packet.
  std::map<DWORD, std::unique_ptr<Packet>> m_gathering;

  std::unique_ptr<CMpegSplitterFile> m_file;
  REFERENCE_TIME m_timeStartOffset = 0;
  MpegPictureClock m_pictureClock;  // of a bare video stream
};

class CMpegSourceFilter : public CMpegSplitterFilter {
 public:
  CMpegSourceFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid = CLSID_MpegSourceFilter);
};
