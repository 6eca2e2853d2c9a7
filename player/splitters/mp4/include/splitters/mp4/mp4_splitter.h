// The MP4 splitter and source filters: MP4, 3GPP and QuickTime-style files
// split into one pin per track by their sample tables, timed text as SSA
// lines (with a plain-text twin pin), key frames from the sync samples, and
// the chapter list and iTunes metadata as the filter's bags.
#pragma once

#include <mp4/ap4_common.h>
#include <splitters/base/splitter_filter.h>

#include <map>
#include <memory>
#include <vector>

// {61F47056-E400-43D3-AF1E-AB7DFFD4C4AD}
extern const CLSID CLSID_MP4SplitterFilter;
// {3CCC052E-BDEE-408A-BEA7-90914EF2964B}
extern const CLSID CLSID_MP4SourceFilter;

class CMP4SplitterFile;
class AP4_Track;

class CMP4SplitterFilter : public CBaseSplitterFilter {
 public:
  CMP4SplitterFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CMP4SplitterFilter() override;

  HRESULT BuildOutputPins(IAsyncReader* reader) override;
  bool PrepareDemux() override;
  void RepositionDemux(REFERENCE_TIME start) override;
  bool ReadPackets() override;

  // IKeyFrameInfo
  STDMETHODIMP CountKeyFrames(UINT* count) override;
  // *count gives the room in `times` and receives the entries written.
  STDMETHODIMP GetKeyFrameTimes(const GUID* format, REFERENCE_TIME* times, UINT* count) override;

  // The id under which a text track's plain-text twin pin is kept.
  static constexpr DWORD kPlainTextTwin = 0x80402010;

 protected:
  CMP4SplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid);

 private:
  struct TrackCursor {
    DWORD index = 0;  // the next sample to read
    // One past the last sample the edit list shows (decoding order): the track ends there.
    DWORD end = 0;
    ULONGLONG time = 0;  // its composition time, in the track's units
    // Found once at opening: the per-packet path looks up neither.
    AP4_Track* track = nullptr;
    const std::vector<AP4_UI32>* sync = nullptr;  // null: every sample is a sync sample
  };

  void ReadChaptersAndMetadata();
  // The packets of the sample at the cursor; `trackEnds` when the track ends there.
  HRESULT DeliverSample(DWORD id, TrackCursor& cursor, CBaseSplitterOutputPin* pin, bool& trackEnds);
  HRESULT DeliverText(const AP4_Track& track, std::unique_ptr<Packet> packet, CBaseSplitterOutputPin* pin,
                      DWORD descriptionIndex);
  const AP4_Track* FirstVideoTrackWithSyncSamples() const;

  std::map<DWORD, TrackCursor> m_cursors;
  std::unique_ptr<CMP4SplitterFile> m_file;
  SIZE m_frame = {640, 480};
};

class CMP4SourceFilter : public CMP4SplitterFilter {
 public:
  CMP4SourceFilter(LPUNKNOWN outer, HRESULT* phr);
};
