// The reader of plain MPEG-audio and ADTS AAC files: the ID3v2 tags at the
// start and the ID3v1 tag at the end, the first frame's media type, frame sync
// against that first frame, and a duration estimate from the average byte rate
// of the frames met so far (variable bit rate files refine it while playing).
#pragma once

#include <splitters/headers/splitter_file_ex.h>

#include <atomic>
#include <map>
#include <string>

class CMpaSplitterFile : public CBaseSplitterFileEx {
 public:
  enum class Mode { None, MpegAudio, Adts };

  CMpaSplitterFile(IAsyncReader* reader, HRESULT* phr);

  // The next frame matching the first one, within `budget` bytes. The position is left at the
  // packet's first byte: the frame header for MPEG audio, the payload for ADTS (whose header is
  // not part of the packet); `frameSize` counts the packet's bytes.
  bool SyncToFrame(int& frameSize, REFERENCE_TIME& duration, int64_t budget);
  bool SyncToFrame(int64_t budget);

  const CMediaType& MediaType() const { return m_mediaType; }
  REFERENCE_TIME Duration() const { return m_duration; }
  Mode GetMode() const { return m_mode; }
  int64_t AudioStart() const { return m_audioStart; }
  int64_t AudioEnd() const { return m_audioEnd; }
  // Frame id ("TIT2", "TPE1", "TYER", "COMM") to its text.
  const std::map<std::string, std::wstring>& Tags() const { return m_tags; }

 private:
  HRESULT Open();
  void ReadId3v1();
  HRESULT ReadId3v2();
  void ReadTextFrame(const std::string& id, int64_t size);
  void WalkForDuration();
  // Counts the frame at `position` once towards the average byte rate.
  void UpdateDuration(int64_t position, int64_t frameBytes, int bytesPerSecond);

  CMediaType m_mediaType;
  std::atomic<REFERENCE_TIME> m_duration{0};
  Mode m_mode = Mode::None;
  MpegAudioHeader m_mpegReference;
  AdtsHeader m_adtsReference;
  int64_t m_audioStart = 0, m_audioEnd = 0;
  int64_t m_byteRateTotal = 0;
  int64_t m_countedFrames = 0;
  // Counted stretches of the file, start to end: one entry per run of frames read in order, so
  // the bookkeeping stays small however many frames a file has.
  std::map<int64_t, int64_t> m_countedRuns;
  std::map<std::string, std::wstring> m_tags;
};
