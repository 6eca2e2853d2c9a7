// The reader of MPEG program streams, transport streams (188 and 192-byte
// packets), PVA files, bare PES sequences and bare MPEG-1/2 video streams:
// which of them the data is, the elementary streams found in sample regions of
// the file with their media types, the transport stream's program tables, and
// the time range and byte rate from which the splitter derives the duration
// and its seek positions.
#pragma once

#include <splitters/headers/splitter_file_ex.h>

#include <map>
#include <vector>

enum class MpegContainerKind {
  None = 0,
  ProgramStream = 1,
  TransportStream = 2,
  PesStream = 3,
  Pva = 4,
  VideoElementary = 5  // a bare video stream from its sequence header on, without time stamps
};

// What a bare video stream holds from one picture's first header (a sequence or group header or the
// picture's own) up to the next one's.
struct MpegVideoUnit {
  int64_t begin = 0, end = 0;
  bool sequence = false, group = false, picture = false;
  GopHeader gop;
  PictureHeader header;
};

struct MpegStreamInfo {
  CMediaType mediaType;
  WORD pid = 0;  // 0 outside transport streams; the PVA stream id; made from the substream bytes for PS2
  BYTE pesId = 0;
  BYTE subId = 0;
  DWORD Track() const { return pid ? pid : DWORD(pesId) << 8 | subId; }
};

// Kept in ascending track order.
class MpegStreamList {
 public:
  const MpegStreamInfo* Find(DWORD track) const;
  const MpegStreamInfo* FindPid(WORD pid) const;
  void Insert(const MpegStreamInfo& stream);
  size_t Count() const { return m_streams.size(); }
  const MpegStreamInfo& operator[](size_t i) const { return m_streams[i]; }
  bool Empty() const { return m_streams.empty(); }

 private:
  std::vector<MpegStreamInfo> m_streams;
};

struct MpegProgram {
  WORD number = 0;
  WORD pids[16] = {};
};

enum MpegCategory { kMpegVideo = 0, kMpegAudio = 1, kMpegSubpicture = 2, kMpegCategories = 3 };

class CMpegSplitterFile : public CBaseSplitterFileEx {
 public:
  CMpegSplitterFile(IAsyncReader* reader, HRESULT* phr);

  // The position must be at the PES payload (for transport streams, at what is left of the
  // packet); substream header bytes that never belong to the payload are consumed.
  DWORD RegisterStream(WORD pid, BYTE id, int64_t length);
  // The next time stamp of the track, relative to the first one, or -1 when none follows.
  REFERENCE_TIME FindNextTimeStamp(DWORD track);
  // With the position at the payload of a transport packet that starts a payload unit.
  void UpdateProgramTable(const TsPacketHeader& h);
  // A copy of the program whose map lists the PID; false when none does.
  bool FindProgramOfPid(WORD pid, MpegProgram& program);
  // The stream type the program maps give the PID; 0 when none lists it.
  BYTE StreamTypeOfPid(WORD pid);
  // Where the payload of the transport packet read last ends.
  int64_t PacketPayloadEnd(const TsPacketHeader& h) const { return h.nextPacket - (TsPacketLength() - 188); }

  // Bare video streams: the next unit from the position on (at most kMaxVideoUnitBytes), the position
  // after it; false at the end of the data.
  bool ReadVideoUnit(MpegVideoUnit& unit);
  static constexpr int64_t kMaxVideoUnitBytes = 4 << 20;
  // The time of a display position, the stream's duration, and a seek: the position is at the sequence or
  // group header where the pictures shown at or before `target` begin; the display position there.
  REFERENCE_TIME FrameTime(int64_t frame) const { return REFERENCE_TIME(double(frame) * m_framePeriod + 0.5); }
  REFERENCE_TIME VideoDuration() const { return m_videoDuration; }
  int64_t SeekVideoEntry(REFERENCE_TIME target);

  MpegContainerKind Kind() const { return m_kind; }
  REFERENCE_TIME FirstTimeStamp() const { return m_firstTime; }
  int ByteRate() const { return m_byteRate; }
  // For the demultiplexing thread, which alone adds streams, and for what runs before it starts.
  const MpegStreamList& Streams(int category) const { return m_streams[category]; }
  // For any other thread: a copy taken while no stream is being added.
  MpegStreamList CopyStreams(int category) const;
  size_t StreamCount() const;

 private:
  HRESULT Open();
  // The stream's one pin, the frame rate, whether its group time codes count its pictures, and its duration.
  HRESULT OpenVideoElementary();
  struct VideoEntry {
    int64_t position = 0;
    bool group = false;
    int64_t frame = -1;  // by the group's time code, from the first group's
  };
  // The first place from `from` on, before `end`, where decoding can begin: a sequence header, a group
  // header (a sequence header before it is the place) or, in a stream that repeats neither, an I picture.
  bool FindVideoEntry(int64_t from, int64_t end, VideoEntry& entry);
  int64_t TimeCodeFrames(const GopHeader& gop) const;
  // The last entry at or before the display position by the groups' time codes; at or before the byte
  // position by the byte rate otherwise.
  bool LastVideoEntryByTimeCode(int64_t frame, VideoEntry& entry);
  bool LastVideoEntryByPosition(int64_t position, VideoEntry& entry);
  HRESULT ScanRegion(int64_t start, int64_t end);
  void NoteTimeStamp(REFERENCE_TIME pts);
  bool IsKnown(DWORD track) const;
  // The H.264 parameter sets of the PES packet whose payload begins at the position, `length`
  // bytes of it in this transport packet and the rest in the PID's next packets.
  bool ReadAvcHeaderOfUnit(WORD pid, int64_t length, CMediaType* mt);
  // The same for HEVC's video, sequence and picture parameter sets.
  bool ReadHevcHeaderOfUnit(WORD pid, int64_t length, CMediaType* mt);
  // The PES packet's payload from the position on, over the PID's next packets up to the next unit (at
  // most kMaxAvcScanBytes), when its first NAL unit (its header bytes) passes `opens`.
  bool GatherVideoUnit(WORD pid, int64_t length, bool (*opens)(const BYTE* unit), std::vector<BYTE>& unit);

  MpegContainerKind m_kind = MpegContainerKind::None;
  REFERENCE_TIME m_firstTime = INT64_MAX, m_lastTime = 0;
  int64_t m_firstPosition = INT64_MAX, m_lastPosition = 0;
  int m_byteRate = 0;
  double m_framePeriod = 0;  // 100 ns, of bare video streams
  int m_nominalRate = 0;     // frames per second of the time codes
  bool m_timeCodesCount = false;
  bool m_pictureEntries = false;  // no repeated sequence or group headers: decoding begins at I pictures
  int64_t m_firstTimeCode = 0;
  REFERENCE_TIME m_videoDuration = 0;
  MpegStreamList m_streams[kMpegCategories];
  std::map<WORD, BYTE> m_pidStreamIds;
  std::map<WORD, MpegProgram> m_programs;  // by PMT PID
  std::map<WORD, BYTE> m_pidStreamTypes;
  CCritSec m_programLock;
  mutable CCritSec m_streamLock;  // held while a list grows and while one is copied
};
