/*
 * Parses a DSM file by walking its packets: SyncToPacket finds a sync word and leaves the position
 * at the payload, and callers seek past that payload before looking for the next packet. The
 * constructor runs Parse, which scans from the head to the first timed sample, then backwards from
 * the end for the duration, handing payloads held in memory to the Read methods.
 * LocateSeekPosition uses the index or the same packet walk to turn a time into a file position.
 * All scans move one shared read position.
 */
#include <splitters/dsm/dsm_splitter_file.h>

#include <app/core/diagnostics.h>
#include <dsutil/ds_util.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kSyncWord = 0x44534D53;  // "DSMS"
constexpr int64_t kBlock = 65536;
// No metadata packet (information, a font, an index) comes near this; larger ones are damage.
constexpr uint64_t kMaxMetadataPacket = 64u << 20;
// Nor does a sample.
constexpr uint64_t kMaxSamplePacket = 64u << 20;
// The smallest packet an index entry can point at: sync word, type and length bytes, a sample header.
constexpr int64_t kMinPacketBytes = 8;
// More chapters than any title has: a payload of empty entries made one a byte.
constexpr DWORD kMaxChapters = 10000;

const GUID kSubtitleMajor = {0xE487EB08, 0x6B26, 0x4BE9, {0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD}};

// Big-endian fields of a payload in memory; a read past its end gives 0 and marks it.
class PayloadReader {
 public:
  PayloadReader(const BYTE* p, size_t size) : m_p(p), m_size(size) {}
  size_t Left() const { return m_size - m_pos; }
  bool Failed() const { return m_failed; }
  uint64_t Number(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | Byte();
    return v;
  }
  BYTE Byte() {
    if (m_pos >= m_size) {
      m_failed = true;
      return 0;
    }
    return m_p[m_pos++];
  }
  bool Bytes(void* out, size_t n) {
    if (Left() < n) {
      m_failed = true;
      return false;
    }
    memcpy(out, m_p + m_pos, n);
    m_pos += n;
    return true;
  }
  // UTF-8 up to a zero byte or the end; the terminator counts as read.
  CStringW Text() {
    const BYTE* start = m_p + m_pos;
    const BYTE* end = static_cast<const BYTE*>(memchr(start, 0, Left()));
    std::string text(reinterpret_cast<const char*>(start), end ? size_t(end - start) : Left());
    m_pos += text.size() + (end ? 1 : 0);
    return Utf8ToWide(text.c_str());
  }
  const BYTE* Here() const { return m_p + m_pos; }

 private:
  const BYTE* m_p;
  size_t m_size, m_pos = 0;
  bool m_failed = false;
};

}  // namespace

CDSMSplitterFile::CDSMSplitterFile(IAsyncReader* reader, HRESULT* phr, IDSMResourceBag& resources,
                                   IDSMChapterBag& chapters)
    : CBaseSplitterFile(reader, phr, 2048, true) {
  if (!phr || FAILED(*phr)) return;
  // What a file claims is bounded before it is allocated; memory may still run out on the way.
  try {
    *phr = Parse(resources, chapters);
  } catch (const std::bad_alloc&) {
    *phr = E_OUTOFMEMORY;
  }
}

bool CDSMSplitterFile::SyncToPacket(DsmPacketType* type, uint64_t* length, int64_t scanLimit,
                                    int64_t* packetPosition) {
  AlignToByte();
  const int64_t fileLength = GetLength();
  // The 4 is the sync word itself: with a scanLimit of 0 the word must stand exactly at the
  // current position.
  const int64_t scanEnd = GetPosition() + scanLimit + 4;
  uint32_t window = 0;
  int gathered = 0;
  for (;;) {
    if (GetPosition() >= scanEnd || fileLength - GetPosition() < 3) return false;
    window = window << 8 | uint32_t(ReadBits(8));
    if (++gathered < 4 || window != kSyncWord) continue;
    const int64_t at = GetPosition() - 4;
    *type = DsmPacketType(ReadBits(5));
    // One byte holds the type in its upper 5 bits and the size of the length field, less one, in
    // the lower 3: 0x22 is type 4, a sample, with 3 length bytes. A length field cut by the end of
    // the file becomes UINT64_MAX, which the test below turns away.
    const int lengthBytes = int(ReadBits(3)) + 1;
    *length = fileLength - GetPosition() >= lengthBytes ? ReadBits(lengthBytes * 8) : UINT64_MAX;
    // A length that passes the end of the file belongs to no packet: look on after this sync word.
    if (*length > uint64_t(fileLength - GetPosition())) {
      // Resumes one byte after the rejected word; scanEnd stays where it was, so repeated
      // rejections do not stretch the search.
      SeekTo(at + 1);
      window = 0;
      gathered = 0;
      continue;
    }
    if (packetPosition) *packetPosition = at;
    return true;
  }
}

bool CDSMSplitterFile::ReadPayload(uint64_t length, std::vector<BYTE>* payload) {
  if (length > kMaxMetadataPacket) {
    diag::Reject(L"dsm", L"metadata packet of %llu bytes passed over", (unsigned long long)length);
    return false;
  }
  payload->resize(size_t(length));
  return ReadAlignedBytes(payload->data(), int64_t(length)) == S_OK;
}

void CDSMSplitterFile::ReadInformation(const BYTE* p, size_t size, std::map<std::string, CStringW>* entries) {
  PayloadReader r(p, size);
  // An entry is a 4-byte key and a text, so a rest of 4 bytes or fewer is ignored.
  while (r.Left() > 4) {
    char key[4];
    r.Bytes(key, 4);
    (*entries)[std::string(key, 4)] = r.Text();
  }
}

void CDSMSplitterFile::ReadMediaType(const BYTE* p, size_t size) {
  // Stream id, two GUIDs, flags with sample size, and the format type: 1 + 32 + 4 + 16 = 53. The
  // format block follows and may be empty.
  constexpr size_t kFixed = 53;
  if (size < kFixed) {
    diag::Reject(L"dsm", L"media type packet of %zu bytes, %zu needed", size, kFixed);
    return;
  }
  PayloadReader r(p, size);
  const BYTE id = r.Byte();
  CMediaType mt;
  mt.InitMediaType();
  r.Bytes(&mt.majortype, 16);
  r.Bytes(&mt.subtype, 16);
  // Bit 31 is the fixed-size flag, bit 30 the temporal compression flag, and the low 30 bits the
  // sample size: 0x80000001 means fixed samples of 1 byte.
  const uint32_t bits = uint32_t(r.Number(4));
  mt.bFixedSizeSamples = (bits >> 31) & 1;
  mt.bTemporalCompression = (bits >> 30) & 1;
  mt.lSampleSize = bits & 0x3FFFFFFF;
  r.Bytes(&mt.formattype, 16);
  if (r.Left() && !mt.SetFormat(r.Here(), ULONG(r.Left()))) return;
  m_mts[id] = mt;
}

void CDSMSplitterFile::ReadChapters(const BYTE* p, size_t size, IDSMChapterBag& chapters) {
  PayloadReader r(p, size);
  REFERENCE_TIME time = 0;
  while (r.Left() > 0) {
    if (chapters.GetChapterCount() >= kMaxChapters) {
      diag::Reject(L"dsm", L"chapters after the first %lu are not read", (unsigned long)kMaxChapters);
      break;
    }
    // Times are stored as differences from the entry before. Bit 7 is the sign and bits 4 to 6 the
    // number of time bytes: 0x30 followed by 1E 84 80 moves the time on by 2000000. With at most 7
    // bytes the value fits a positive int64_t.
    const BYTE flags = r.Byte();
    const int64_t delta = int64_t(r.Number((flags >> 4) & 7));
    time += flags & 0x80 ? -delta : delta;
    CStringW name = r.Text();
    if (r.Failed()) break;
    chapters.AddChapter(time, name);
  }
  chapters.SortChapters();
}

void CDSMSplitterFile::ReadSyncPoints(const BYTE* p, size_t size) {
  PayloadReader r(p, size);
  std::vector<DsmSyncPoint> points;
  REFERENCE_TIME time = 0;
  int64_t position = 0;
  // Each entry points at a packet in the file: no more of them than the file has room for packets.
  const size_t most = size_t(GetLength() / kMinPacketBytes) + 1;
  bool outside = false;
  while (r.Left() > 0 && !r.Failed() && !outside) {
    // As in a chapter entry, with bits 1 to 3 giving the number of position bytes: 0x34 has 3 time
    // bytes and 2 position bytes. Position differences have no sign, so positions never go down.
    const BYTE flags = r.Byte();
    const int64_t delta = int64_t(r.Number((flags >> 4) & 7));
    time += flags & 0x80 ? -delta : delta;
    position += int64_t(r.Number((flags >> 1) & 7));
    outside = position >= GetLength() || points.size() >= most;
    points.push_back({time, position});
  }
  if (outside) {
    diag::Reject(L"dsm", L"an index entry points past the file, or more entries than it holds packets: no index");
    points.clear();
  }
  // Entries that do not fill the payload exactly make no index.
  if (r.Failed()) points.clear();
  // The index packet read last decides, even when it leaves the index empty.
  m_sps = std::move(points);
}

void CDSMSplitterFile::ReadResource(const BYTE* p, size_t size, IDSMResourceBag& resources) {
  PayloadReader r(p, size);
  const BYTE compression = r.Byte() >> 6;
  const CStringW name = r.Text(), description = r.Text(), mime = r.Text();
  if (compression != 0 || r.Failed()) return;
  resources.AddResource(name, description, mime, r.Here(), DWORD(r.Left()), 0);
}

bool CDSMSplitterFile::ReadSampleHeader(uint64_t length, Packet* packet, uint64_t* data) {
  const int64_t payloadStart = GetPosition();
  if (length < 2) return false;
  packet->trackId = DWORD(ReadBits(8));
  packet->syncPoint = BOOL(ReadBits(1));
  const bool negative = ReadBits(1) != 0;
  const int timeBytes = int(ReadBits(3)), durationBytes = int(ReadBits(3));
  if (uint64_t(2 + timeBytes + durationBytes) > length) return false;
  // A set sign with no time bytes means that the sample has no time; with the sign clear, no time
  // bytes mean a time of 0.
  if (negative && timeBytes == 0) {
    packet->start = kInvalidTime;
    packet->stop = kInvalidTime + 1;
  } else {
    const int64_t stamp = int64_t(ReadBits(timeBytes * 8));
    packet->start = negative ? -stamp : stamp;
    packet->stop = packet->start + int64_t(ReadBits(durationBytes * 8));
  }
  // The size limit applies only when the caller asks for the payload size; TimedSample passes null
  // and accepts samples of any size.
  if (!data) return true;
  *data = length - uint64_t(GetPosition() - payloadStart);
  if (*data > kMaxSamplePacket) {
    diag::Reject(L"dsm", L"sample of %llu bytes passed over", (unsigned long long)*data);
    return false;
  }
  return true;
}

bool CDSMSplitterFile::TimedSample(uint64_t length, REFERENCE_TIME* start, REFERENCE_TIME* stop, BYTE* stream,
                                   bool* syncPoint) {
  Packet header;
  if (!ReadSampleHeader(length, &header) || header.start == kInvalidTime) return false;
  *start = header.start;
  if (stop) *stop = header.stop;
  if (stream) *stream = BYTE(header.trackId);
  if (syncPoint) *syncPoint = header.syncPoint != FALSE;
  return true;
}

HRESULT CDSMSplitterFile::Parse(IDSMResourceBag& resources, IDSMChapterBag& chapters) {
  SeekTo(0);
  // Type 0 is FileInfo, which must come first. The position then goes back to 0 so that the head
  // scan takes this packet whole.
  if (GetLength() < 5 || ReadBits(32) != kSyncWord || ReadBits(5) != 0) {
    diag::Reject(L"dsm", L"no file information packet at the start");
    return E_FAIL;
  }
  SeekTo(0);
  m_mts.clear();
  m_sps.clear();
  m_fim.clear();
  m_sim.clear();
  m_metadataTaken.clear();
  resources.RemoveResourcesByTag(0);
  chapters.RemoveAllChapters();

  // Handles one packet of either scan; the position is at its payload and moves past it after.
  auto handle = [&](DsmPacketType type, uint64_t length, int64_t at, Scan scan, bool* timedSample,
                    REFERENCE_TIME* start, REFERENCE_TIME* stop) -> HRESULT {
    const int64_t end = GetPosition() + int64_t(length);
    std::vector<BYTE> payload;
    const bool metadata = type == DsmPacketType::Chapters || type == DsmPacketType::Resource;
    // Media types count only from the head scan. Information and index packets may be read twice,
    // as they overwrite their earlier result; chapters and resources would be added twice, so
    // their position is checked.
    const bool wanted = type == DsmPacketType::FileInfo || type == DsmPacketType::StreamInfo ||
                        type == DsmPacketType::SyncPoints || (type == DsmPacketType::MediaType && scan == Scan::Head) ||
                        (metadata && m_metadataTaken.insert(at).second);
    *timedSample = false;
    if (type == DsmPacketType::Sample) {
      *timedSample = TimedSample(length, start, stop);
    } else if (wanted && ReadPayload(length, &payload) && !payload.empty()) {
      const BYTE* p = payload.data();
      const size_t size = payload.size();
      switch (type) {
        case DsmPacketType::FileInfo:
          if (p[0] > 1) {
            diag::Reject(L"dsm", L"file information of version %u", unsigned(p[0]));
            return E_FAIL;
          }
          ReadInformation(p + 1, size - 1, &m_fim);
          break;
        case DsmPacketType::StreamInfo:
          ReadInformation(p + 1, size - 1, &m_sim[p[0]]);
          break;
        case DsmPacketType::MediaType:
          ReadMediaType(p, size);
          break;
        case DsmPacketType::Chapters:
          ReadChapters(p, size, chapters);
          break;
        case DsmPacketType::SyncPoints:
          ReadSyncPoints(p, size);
          break;
        case DsmPacketType::Resource:
          ReadResource(p, size, resources);
          break;
        default:
          break;
      }
    }
    SeekTo(end);
    return S_OK;
  };

  DsmPacketType type;
  uint64_t length = 0;
  int64_t at = 0;
  bool sawPacket = false, lastWasSample = false, reachedTime = false;
  // A scanLimit of 0 demands packets without gaps, so the first stray byte ends the head scan.
  while (SyncToPacket(&type, &length, 0, &at)) {
    sawPacket = true;
    bool timed = false;
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT hr = handle(type, length, at, Scan::Head, &timed, &start, &stop);
    if (FAILED(hr)) return hr;
    lastWasSample = type == DsmPacketType::Sample;
    if (timed) {
      m_rtFirst = start;
      reachedTime = true;
      break;
    }
  }
  // With no timed sample the file is still accepted here if the last packet reached was a sample;
  // m_rtFirst then stays 0. Headers alone are refused.
  if (!reachedTime && (!sawPacket || !lastWasSample)) {
    diag::Reject(L"dsm", L"no sample packet after the headers");
    return E_FAIL;
  }

  const int64_t fileLength = GetLength();
  m_rtDuration = 0;
  // Every block the file touches, the last partial one too: a file under 32 KB still has a duration.
  const int64_t blocks = (fileLength + kBlock - 1) / kBlock;
  // Goes back block by block until one holds a timed sample. For 150000 bytes, blocks is 3 and the
  // starts are 84464, 18928 and 0.
  for (int64_t i = 1; i <= blocks; ++i) {
    const int64_t blockStart = std::max<int64_t>(0, fileLength - i * kBlock);
    SeekTo(blockStart);
    bool found = false;
    while (SyncToPacket(&type, &length, kBlock, &at) && at < blockStart + kBlock) {
      bool timed = false;
      REFERENCE_TIME start = 0, stop = 0;
      HRESULT hr = handle(type, length, at, Scan::Tail, &timed, &start, &stop);
      if (FAILED(hr)) return hr;
      if (timed) {
        found = true;
        m_rtDuration = std::max(m_rtDuration, stop - m_rtFirst);
      }
    }
    if (found) break;
  }
  // With a negative first time, samples go out with their times as written, so the duration is
  // measured from 0: a first time of -2000000 and a last stop of 2800000 give 4800000 above and
  // 2800000 here.
  if (m_rtFirst < 0) {
    m_rtDuration += m_rtFirst;
    m_rtFirst = 0;
  }
  if (m_mts.empty()) {
    diag::Reject(L"dsm", L"no stored media type");
    return E_FAIL;
  }
  return S_OK;
}

int64_t CDSMSplitterFile::LocateSeekPosition(REFERENCE_TIME target) {
  if (m_sps.size() > 1) {
    // Index times are as stored, while the target counts from the first timed sample, hence the
    // addition. A negative result means the start of the file.
    const int i = LookupChapterIndex(m_sps.data(), m_sps.size(), target + m_rtFirst);
    return i < 0 ? 0 : m_sps[size_t(i)].position;
  }
  if (m_rtDuration <= 0 || target <= m_rtFirst) return 0;

  DsmPacketType type;
  uint64_t length = 0;
  int64_t at = 0;
  const int64_t fileLength = GetLength();
  int64_t low = 0, high = fileLength;
  // Halves the range until it is under 1 MB, at most 10 times; a middle that falls inside a packet
  // is settled by the sync search. low is 0 or the position of a sample before the target.
  for (int step = 0; step < 10 && high - low >= 1048576; ++step) {
    SeekTo((low + high) / 2);
    while (GetPosition() < high && SyncToPacket(&type, &length, kBlock, &at)) {
      const int64_t end = GetPosition() + int64_t(length);
      REFERENCE_TIME start = 0;
      if (type == DsmPacketType::Sample && TimedSample(length, &start)) {
        if (start - m_rtFirst < target)
          low = at;
        else
          high = std::max(low, at - kBlock);
        break;
      }
      SeekTo(end);
    }
  }
  SeekTo(low);
  // Walks on from low to the first timed sample at or after the target; its position becomes the
  // upper end of the look-back.
  while (GetPosition() < fileLength && SyncToPacket(&type, &length, kBlock, &at)) {
    const int64_t end = GetPosition() + int64_t(length);
    REFERENCE_TIME start = 0;
    if (type == DsmPacketType::Sample && TimedSample(length, &start) && start - m_rtFirst >= target) {
      high = at;
      break;
    }
    SeekTo(end);
  }

  std::set<BYTE> remaining;
  // Text and subtitle streams are not waited for: the look-back lasts until each listed stream has
  // a key sample, so one without any near the target would draw it towards the start of the file.
  for (const auto& [id, mt] : m_mts)
    if (mt.majortype != MEDIATYPE_Text && mt.majortype != kSubtitleMajor) remaining.insert(id);
  int64_t result = high;
  // Takes windows of 64 KB backwards but walks each one forwards. The erase succeeds once per
  // stream, so what counts is a stream's earliest key sample in the nearest window that has one.
  // The lowest of these positions is the result, so that each stream found can begin on a key
  // sample.
  while (high > 0 && !remaining.empty()) {
    low = std::max<int64_t>(0, high - kBlock);
    SeekTo(low);
    while (GetPosition() < high && SyncToPacket(&type, &length, kBlock, &at)) {
      const int64_t end = GetPosition() + int64_t(length);
      REFERENCE_TIME start = 0;
      BYTE stream = 0;
      bool sync = false;
      if (type == DsmPacketType::Sample && TimedSample(length, &start, nullptr, &stream, &sync) && sync &&
          remaining.erase(stream))
        result = std::min(result, at);
      SeekTo(end);
    }
    high = low;
  }
  return result;
}
