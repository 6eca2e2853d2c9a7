// The DirectShow splitter for Matroska files, and the source variant that
// opens the file itself.
//
// Memory, whatever a file claims, stays within the sum of the caps (about 370 MB):
// the packet queues (reading pauses at 10,000 packets or 5 MB over all pins, so at
// most that and one block of at most 64 MB, inflated or not), the cue index
// (kMaxCueRecords records, about 40 MB), the attachments (128 MB in all, held by
// the resource bag and once more by the font installer for fonts), and the header
// model, which holds no more than the header elements' bytes the file really has.
#pragma once

#include <splitters/mkv/matroska_file.h>
#include <splitters/mkv/track_info.h>

#include <splitters/base/splitter_filter.h>

#include <map>
#include <memory>
#include <vector>

class CMatroskaSplitterOutputPin;
class MatroskaPacket;

// {149D2E01-C32E-4939-80F6-C07B81015A7A}
extern const CLSID CLSID_MatroskaSplitter;
// {0A68C3B5-9164-4A54-AFAF-995B2FF0E0D4}
extern const CLSID CLSID_MatroskaSource;

class CMatroskaSplitterFilter : public CBaseSplitterFilter,
                                public ITrackInfo,
                                private MatroskaReader::FrameBufferSource {
 public:
  CMatroskaSplitterFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CMatroskaSplitterFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT BuildOutputPins(IAsyncReader* reader) override;
  bool PrepareDemux() override;
  void RepositionDemux(REFERENCE_TIME start) override;
  bool ReadPackets() override;
  // Frames take the storage of payloads their pin delivered.
  bool SizeFrame(uint64_t track, size_t bytes, std::vector<BYTE>* frame) override;

  STDMETHODIMP GetDuration(LONGLONG* duration) override;
  STDMETHODIMP CountKeyFrames(UINT* count) override;
  STDMETHODIMP GetKeyFrameTimes(const GUID* format, REFERENCE_TIME* times, UINT* count) override;

  // ITrackInfo
  UINT STDMETHODCALLTYPE GetTrackCount() override;
  BOOL STDMETHODCALLTYPE GetTrackBasicInfo(UINT index, TrackBasicInfo* info) override;
  BOOL STDMETHODCALLTYPE GetTrackTypeInfo(UINT index, void* info) override;
  BSTR STDMETHODCALLTYPE GetTrackCodecId(UINT index) override;
  BSTR STDMETHODCALLTYPE GetTrackName(UINT index) override;
  BSTR STDMETHODCALLTYPE GetTrackCodecName(UINT index) override;
  BSTR STDMETHODCALLTYPE GetTrackCodecInfoUrl(UINT index) override;
  BSTR STDMETHODCALLTYPE GetTrackCodecDownloadUrl(UINT index) override;

  MatroskaReader::CMatroskaFile* File() const { return m_file.get(); }

 protected:
  CMatroskaSplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid);

 private:
  HRESULT BuildFromReader(IAsyncReader* reader);
  bool PrepareClusters();
  bool ReadClusters();
  void InstallAttachedFonts();
  void AddAttachments();
  void AddChapters();
  void BuildCueIndex();
  void SendVorbisHeaders();
  // The first frame of the track among the file's first blocks, its content encodings undone.
  bool ReadFirstFrame(const MatroskaReader::TrackEntry& track, std::vector<BYTE>& frame);
  int64_t BlockTime(const MatroskaReader::BlockGroup& block, uint64_t clusterTimecode) const;
  const MatroskaReader::TrackEntry* Track(UINT index) const;
  CMatroskaSplitterOutputPin* MatroskaPin(DWORD track);
  // A cleared record for the next block: the one kept from the last (taken from the spares of the pin
  // it went to, or unused), else a new one; null when memory runs out.
  std::unique_ptr<MatroskaPacket> TakeBlockRecord();

  std::unique_ptr<MatroskaReader::CElementCursor> m_segmentCursor;
  std::unique_ptr<MatroskaReader::CElementCursor> m_clusterCursor;
  std::unique_ptr<MatroskaReader::CElementCursor> m_blockCursor;
  std::unique_ptr<MatroskaReader::CMatroskaFile> m_file;
  std::map<DWORD, MatroskaReader::TrackEntry*> m_tracks;
  std::vector<MatroskaReader::TrackEntry*> m_orderedTracks;
  // Demultiplexing thread only.
  std::unique_ptr<MatroskaPacket> m_spareRecord;
};

class CMatroskaSourceFilter : public CMatroskaSplitterFilter {
 public:
  CMatroskaSourceFilter(LPUNKNOWN outer, HRESULT* phr);
};
