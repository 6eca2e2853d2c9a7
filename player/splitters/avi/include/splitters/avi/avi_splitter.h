// The AVI splitter and source filters: one output pin per stream, chunks in
// file order, key-frame seeking on the first stream, frame numbers as a
// second time format, and a background index scan for files without an index.
#pragma once

#include <splitters/avi/avi_riff_file.h>
#include <splitters/avi/avi_splitter_framework.h>

// {9736D831-9D6C-4E72-B6E7-560EF9181001}
extern const CLSID CLSID_AviSplitterFilter;
// {CEA8DEFF-0AF7-4DB9-9A38-FB3C3AEFC0DE}
extern const CLSID CLSID_AviSourceFilter;

// Adds only a connection check to the base pin, which looks at the offered types and at the filter
// on the other side.
class CAviSplitterOutputPin : public CAviBaseSplitterOutputPin {
 public:
  CAviSplitterOutputPin(const std::vector<CMediaType>& types, LPCWSTR name, CBaseFilter* filter, CCritSec* lock,
                        HRESULT* phr)
      : CAviBaseSplitterOutputPin(types, name, filter, lock, phr, 1) {}
  HRESULT CheckConnect(IPin* pin) override;
};

// Holds one open file, the read position in each of its streams and the state of the index scan.
// Seeking calls, packet reading and the scan share the chunk tables, so loops over them take
// AviChunkTableLock.
class CAviSplitterFilter : public CAviBaseSplitterFilter {
 public:
  CAviSplitterFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CAviSplitterFilter() override;

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT BuildOutputPins(IAsyncReader* reader) override;
  bool PrepareDemux() override;
  void RepositionDemux(REFERENCE_TIME start) override;
  bool ReadPackets() override;
  HRESULT ApplySeekRequest(const void* seeker, LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                           DWORD stopFlags) override;

  // IMediaSeeking: media time and frame numbers.
  STDMETHODIMP IsFormatSupported(const GUID* format) override;
  STDMETHODIMP QueryPreferredFormat(GUID* format) override;
  STDMETHODIMP GetTimeFormat(GUID* format) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* format) override;
  STDMETHODIMP SetTimeFormat(const GUID* format) override;
  STDMETHODIMP GetDuration(LONGLONG* duration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* stop) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                 const GUID* sourceFormat) override;
  STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override;

  // IKeyFrameInfo
  STDMETHODIMP CountKeyFrames(UINT* count) override;
  STDMETHODIMP GetKeyFrameTimes(const GUID* format, REFERENCE_TIME* times, UINT* count) override;

  // Index scan of files without an index.
  int StartIndexScan();
  HRESULT ScanRange(uint64_t end);
  HRESULT SetOpenProgress(LONGLONG value);
  void StopIndexScan();
  bool IsScanDone() const { return m_scanDone; }
  // The filter keeps ownership; the pointer goes stale when BuildOutputPins runs again.
  CAviRiffFile* File() { return m_file.get(); }

 protected:
  // Lets a derived filter pass its own class id, as CAviSourceFilter does.
  CAviSplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid);
  HRESULT BuildFromFile(std::unique_ptr<CAviRiffFile> file, HRESULT openResult);
  // The first 'vids' stream, or null.
  AviStreamRecord* FirstVideo();

  // Index of the next chunk to send, per stream; a value equal to the table's size means the
  // stream has nothing left for now.
  std::vector<uint32_t> m_nextChunk;
  // Null until a file has been opened successfully, so methods test it before use.
  std::unique_ptr<CAviRiffFile> m_file;
  std::atomic<bool> m_needsScan{false};
  // Atomic because it is shared between threads; ReadPackets also sets it when the index already
  // covers the whole duration.
  std::atomic<bool> m_scanDone{false};
  uint64_t m_scanEnd = 0;
  std::vector<uint64_t> m_scanSizes;
  size_t m_scanChunks = 0;
  // Normalised code from the video format, or 0 when no video stream supplied one.
  DWORD m_videoCompression = 0;
  HANDLE m_scanThread = nullptr;
  // Manual-reset: it stays signalled between seeks, and ApplySeekRequest clears it for the length
  // of each request.
  CAMEvent m_seekDone{TRUE};
  CCritSec m_scanStartLock;
  // Unit of the positions exchanged with callers; m_currentTime, m_segmentStop and m_duration stay
  // in media time whatever it is.
  GUID m_timeFormat = TIME_FORMAT_MEDIA_TIME;

 private:
  // Static because a Win32 thread entry takes a single pointer and has no object of its own.
  static DWORD WINAPI ScanThreadProc(LPVOID param);
};

// Shares all reading and seeking with the splitter; what differs is the class id and the removed
// input pin.
class CAviSourceFilter : public CAviSplitterFilter {
 public:
  CAviSourceFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CAviSourceFilter() override;
};
