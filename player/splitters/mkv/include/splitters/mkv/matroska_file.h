// The splitter's model of one Matroska file: the EBML header and the Segment's
// metadata (seek index, information, tracks, cues, chapters, attachments).
// Clusters stay in the file; the demultiplexer parses them block by block.
#pragma once

#include <splitters/mkv/ebml_cursor.h>

#include <splitters/base/splitter_file.h>

namespace MatroskaReader {

struct EbmlHeader {
  HRESULT Parse(CElementCursor* cursor);
  CUInt EBMLVersion, EBMLReadVersion, EBMLMaxIDLength, EBMLMaxSizeLength;
  CAnsiText DocType;
  CUInt DocTypeVersion, DocTypeReadVersion;
};

struct Seek {
  HRESULT Parse(CElementCursor* cursor);
  CID SeekID;
  CUInt SeekPosition;
};

struct Info {
  HRESULT Parse(CElementCursor* cursor);
  CBinaryValue SegmentUID, PrevUID, NextUID;
  CUtf8Text SegmentFilename, PrevFilename, NextFilename;
  CUInt TimecodeScale{1000000};
  CFloat Duration;
  CInt DateUTC;
  CUtf8Text Title, MuxingApp, WritingApp;
};

struct Video {
  HRESULT Parse(CElementCursor* cursor);
  CUInt FlagInterlaced, StereoMode, PixelWidth, PixelHeight, DisplayWidth, DisplayHeight, DisplayUnit, AspectRatioType,
      ColourSpace;
  CFloat GammaValue, FrameRate;
};

struct Audio {
  HRESULT Parse(CElementCursor* cursor);
  CFloat SamplingFrequency{8000.0};
  CFloat OutputSamplingFrequency;
  CUInt Channels{1};
  CBinaryValue ChannelPositions;
  CUInt BitDepth;
};

struct ContentCompression {
  HRESULT Parse(CElementCursor* cursor);
  bool Decompress(std::vector<BYTE>& data) const;
  CUInt ContentCompAlgo{0};
  CBinaryValue ContentCompSettings;
};

struct ContentEncryption {
  HRESULT Parse(CElementCursor* cursor);
  CUInt ContentEncAlgo{0};
  CBinaryValue ContentEncKeyID, ContentSignature, ContentSigKeyID;
  CUInt ContentSigAlgo{0}, ContentSigHashAlgo{0};
};

struct ContentEncoding {
  HRESULT Parse(CElementCursor* cursor);
  CUInt ContentEncodingOrder{0};
  CUInt ContentEncodingScope{1};
  CUInt ContentEncodingType{0};
  ContentCompression compression;
  ContentEncryption encryption;
};

// Scopes of content encodings.
constexpr uint64_t kScopeFrames = 1;
constexpr uint64_t kScopeCodecPrivate = 2;

struct TrackEntry {
  HRESULT Parse(CElementCursor* cursor);
  // Undoes the content encodings of the scope in place; false when one cannot be undone.
  bool DecodeContent(std::vector<BYTE>& data, uint64_t scope) const;

  CUInt TrackNumber, TrackUID, TrackType;
  CUInt FlagEnabled{1}, FlagDefault{1}, FlagLacing{1};
  CUInt MinCache, MaxCache;
  CUtf8Text Name;
  CAnsiText Language;
  CBinaryValue CodecID, CodecPrivate;
  CUtf8Text CodecName, CodecSettings;
  CAnsiText CodecInfoURL, CodecDownloadURL;
  CUInt CodecDecodeAll, TrackOverlay, DefaultDuration;
  // Nanoseconds of the decoder's output before the track's first sample (Opus's pre-skip).
  CUInt CodecDelay;
  CFloat TrackTimecodeScale;
  MatroskaReader::Video video;
  MatroskaReader::Audio audio;
  CElementList<ContentEncoding> ContentEncodings;
};

struct CueReference {
  HRESULT Parse(CElementCursor* cursor);
  CUInt CueRefTime, CueRefCluster, CueRefNumber, CueRefCodecState;
};

struct CueTrackPositions {
  HRESULT Parse(CElementCursor* cursor);
  CUInt CueTrack, CueClusterPosition, CueBlockNumber, CueCodecState;
  CElementList<CueReference> CueReferences;
};

struct CuePoint {
  HRESULT Parse(CElementCursor* cursor);
  CUInt CueTime;
  CElementList<CueTrackPositions> TrackPositions;
};

struct ChapterDisplay {
  HRESULT Parse(CElementCursor* cursor);
  CUtf8Text ChapString;
  CAnsiText ChapLanguage{"eng"};
  CAnsiText ChapCountry;
};

// Also holds an edition entry, of which only the atom list is filled.
struct ChapterAtom {
  ChapterAtom();
  HRESULT Parse(CElementCursor* cursor) { return Parse(cursor, 0); }
  HRESULT Parse(CElementCursor* cursor, int depth);
  const ChapterAtom* FindByUid(uint64_t uid, int depth = 0) const;
  CUInt ChapterUID, ChapterTimeStart, ChapterTimeEnd;
  CUInt ChapterFlagHidden{0}, ChapterFlagEnabled{1};
  CElementList<ChapterDisplay> Displays;
  CElementList<ChapterAtom> Atoms;
};
using EditionEntry = ChapterAtom;

struct AttachedFile {
  HRESULT Parse(CElementCursor* cursor);
  CUtf8Text FileDescription, FileName;
  CAnsiText FileMimeType;
  int64_t FileDataPosition = 0;
  DWORD FileDataSize = 0;
  CUInt FileUID;
};

// Records the cue index holds at most (points, their track positions and references, about
// 200 bytes each): the index of any file stays under about 40 MB. A three-hour film with a cue
// every second needs about 22,000.
constexpr size_t kMaxCueRecords = 200000;

struct Segment {
  HRESULT Parse(CElementCursor* cursor);
  // Appends the cue points of one Cues element, leaving out those without a position, up to the cap.
  void ReadCues(CElementCursor* cues);
  uint64_t MainTrackNumber() const;
  const ChapterAtom* LookupChapterAtom(uint64_t uid, size_t edition) const;

  int64_t PayloadPosition = 0;
  uint64_t Size = 0;
  MatroskaReader::Info info;
  std::vector<CElementList<Seek>> SeekHeads;
  std::vector<CElementList<TrackEntry>> Tracks;
  std::vector<CElementList<CuePoint>> Cues;
  std::vector<CElementList<AttachedFile>> Attachments;
  std::vector<CElementList<EditionEntry>> Chapters;
  size_t CueRecords = 0;  // in Cues, against kMaxCueRecords
};

struct Cluster {
  HRESULT ParseTimecode(CElementCursor* cursor);
  CUInt Timecode;
};

struct TimeSlice {
  HRESULT Parse(CElementCursor* cursor);
  CUInt LaceNumber, FrameNumber, Delay, Duration;
};

// Lends the frames of a block their storage (the demultiplexer reuses delivered payloads).
class FrameBufferSource {
 public:
  // Gives `frame` `bytes` for a read to overwrite whole; false leaves it to the block.
  virtual bool SizeFrame(uint64_t track, size_t bytes, std::vector<BYTE>* frame) = 0;

 protected:
  ~FrameBufferSource() = default;
};

struct BlockGroup {
  HRESULT Parse(CElementCursor* cursor, bool full, FrameBufferSource* buffers = nullptr);
  // The block structure of a Block or SimpleBlock payload.
  HRESULT ParseBlock(CElementCursor* cursor, bool full, FrameBufferSource* buffers = nullptr);
  size_t FrameBytes() const;
  // Back to a new record's fields for the next block; the frame list keeps its capacity.
  void Reset();

  CLength TrackNumber;
  CInt BlockTimecode;
  CByte Flags;
  std::vector<std::vector<BYTE>> Frames;
  CUInt BlockDuration, ReferencePriority;
  CInt ReferenceBlock, ReferenceVirtual;
  // Nanoseconds at the end of the block's output that are not the track's (the last Opus block's trim).
  CInt DiscardPadding;
  CBinaryValue CodecState;
  CElementList<TimeSlice> TimeSlices;
};

class CMatroskaFile : public CBaseSplitterFile {
 public:
  CMatroskaFile(IAsyncReader* reader, HRESULT* phr);

  int64_t SeekIndexPosition(DWORD id, int64_t minimumPosition) const;

  EbmlHeader header;
  MatroskaReader::Segment segment;
  // First cluster's time in 100 ns units; subtracted from every time leaving the splitter.
  int64_t FirstClusterOffset = 0;
  // False when the file ends (or breaks) before its first cluster: there is nothing to play.
  bool HasCluster = false;

 private:
  HRESULT Open();
};

}  // namespace MatroskaReader
