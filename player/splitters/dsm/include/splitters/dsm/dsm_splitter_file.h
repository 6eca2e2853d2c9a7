// The DSM container reader: packets opened by the sync word "DSMS" with the
// file and stream information, stored media types, chapters, resources, an
// index of sync points and the samples. Open reads the head of the file up to
// the first timed sample and the tail for the duration; the splitter then
// reads sample packets and seeks through the index or a search of the file.
#pragma once

#include <splitters/base/packet.h>
#include <splitters/base/splitter_file.h>

#include <dsutil/dsm_bags.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

enum class DsmPacketType : BYTE {
  FileInfo = 0,
  StreamInfo = 1,
  MediaType = 2,
  Chapters = 3,
  Sample = 4,
  SyncPoints = 5,
  Resource = 6,
};

// An index entry: laid out as the chapter bag's lookup expects (the time first, 16 bytes).
struct DsmSyncPoint {
  REFERENCE_TIME rtStart;
  int64_t position;
};

class CDSMSplitterFile : public CBaseSplitterFile {
 public:
  // The bags receive the chapters and resources found; E_FAIL when the file is not DSM or
  // holds no stream.
  CDSMSplitterFile(IAsyncReader* reader, HRESULT* phr, IDSMResourceBag& resources, IDSMChapterBag& chapters);

  // Finds the next packet within `scanLimit` + 4 bytes; the position is then at its payload.
  bool SyncToPacket(DsmPacketType* type, uint64_t* length, int64_t scanLimit, int64_t* packetPosition = nullptr);
  // A sample packet's header into the packet's fields; with `data`, the size of the payload that
  // follows, refused past the size limit (the position is then at the payload).
  bool ReadSampleHeader(uint64_t length, Packet* packet, uint64_t* data = nullptr);
  int64_t LocateSeekPosition(REFERENCE_TIME target);

  std::map<BYTE, CMediaType> m_mts;
  REFERENCE_TIME m_rtFirst = 0;
  REFERENCE_TIME m_rtDuration = 0;
  std::vector<DsmSyncPoint> m_sps;
  std::map<std::string, CStringW> m_fim;
  std::map<BYTE, std::map<std::string, CStringW>> m_sim;

 private:
  enum class Scan { Head, Tail };
  HRESULT Parse(IDSMResourceBag& resources, IDSMChapterBag& chapters);
  // Reads a packet's payload whole (bounded by the file and a size limit); false when it cannot.
  bool ReadPayload(uint64_t length, std::vector<BYTE>* payload);
  void ReadInformation(const BYTE* p, size_t size, std::map<std::string, CStringW>* entries);
  void ReadMediaType(const BYTE* p, size_t size);
  void ReadChapters(const BYTE* p, size_t size, IDSMChapterBag& chapters);
  void ReadSyncPoints(const BYTE* p, size_t size);
  void ReadResource(const BYTE* p, size_t size, IDSMResourceBag& resources);
  // A timed sample's start (and stop), read at the current payload.
  bool TimedSample(uint64_t length, REFERENCE_TIME* start, REFERENCE_TIME* stop = nullptr, BYTE* stream = nullptr,
                   bool* syncPoint = nullptr);

  // Chapters and resources are met by the head scan and again by the tail scan of a short file:
  // each packet is taken once, by its position.
  std::set<int64_t> m_metadataTaken;
};
