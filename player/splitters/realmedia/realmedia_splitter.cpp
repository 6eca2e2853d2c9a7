/*
 * Opens a RealMedia file, gives its typed streams and embedded subtitle files output pins, and
 * feeds those pins from a demux thread. BuildOutputPins parses the file into m_file, which the
 * remaining methods read. PrepareDemux builds a key-frame index if the file brought none, and
 * RepositionDemux turns a start time into a chunk, a packet number in it and a byte position.
 * ReadPackets takes up from those three members, so they have to be set before it runs.
 */
#include <splitters/realmedia/realmedia_splitter.h>

#include "realmedia_media_types.h"
#include "realmedia_output_pin.h"

#include <app/core/diagnostics.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// As the AVI splitter: a file cannot make more pins than a player can show.
constexpr size_t kMaxOutputPins = 100;

}  // namespace

const CLSID CLSID_RealMediaSplitterFilter = {0xE21BE468, 0x5C18, 0x43EB, {0xB0, 0xCC, 0xDB, 0x93, 0xA8, 0x47, 0xD7, 0x69}};
const CLSID CLSID_RealMediaSourceFilter = {0x765035B3, 0x5944, 0x4A94, {0x80, 0x6B, 0x20, 0xEE, 0x34, 0x15, 0xF2, 0x6F}};

CRealMediaSplitterFilter::CRealMediaSplitterFilter(LPUNKNOWN outer, HRESULT* phr)
    : CRealMediaSplitterFilter(outer, phr, CLSID_RealMediaSplitterFilter) {}

CRealMediaSplitterFilter::CRealMediaSplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid)
    : CBaseSplitterFilter(L"CRealMediaSplitterFilter", outer, phr, clsid) {}

CRealMediaSplitterFilter::~CRealMediaSplitterFilter() {
  StopDemuxThread();  // it reads the file
  m_file.reset();
}

// Succeeds only when at least one pin was registered. A stream whose pin fails to construct is
// passed over and the remaining ones still get theirs; only running out of memory ends the build
// early.
HRESULT CRealMediaSplitterFilter::BuildOutputPins(IAsyncReader* reader) {
  CheckPointer(reader, E_POINTER);
  BYTE signature[4] = {};
  if (reader->SyncRead(0, 4, signature) != S_OK || memcmp(signature, ".RMF", 4) != 0) {
    diag::Reject(L"realmedia", L"no .RMF signature");
    return E_FAIL;
  }
  m_file.reset();
  HRESULT hr = S_OK;
  // The constructor parses the headers at once and reports through hr, so both the pointer and hr
  // need checking. It keeps the address of m_abort, with which its long packet scans can be
  // stopped.
  m_file.reset(new (std::nothrow) CRMFile(reader, hr, &m_abort));
  if (!m_file) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    m_file.reset();
    return hr;
  }
  m_segmentStop = m_currentTime = m_requestedStart = m_requestedStop = 0;
  // The file counts milliseconds, the graph units of 100 ns: 90000 ms becomes 900000000, which is
  // 90 seconds.
  m_segmentStop = REFERENCE_TIME(m_file->properties.duration) * 10000;
  REFERENCE_TIME duration = m_segmentStop;

  for (const auto& m : m_file->media) {
    std::vector<CMediaType> types;
    if (m->mime == "video/x-pn-realvideo") {
      RealVideoTypes(*m, types);
    } else if (m->mime == "audio/x-pn-realaudio") {
      RealAudioTypes(*m, types);
    } else if (m->mime == "logical-fileinfo") {
      // This stream carries chapters, not samples. It leaves types empty and so gets no pin.
      ReadLogicalFileInfoChapters(m->typeSpecificData, [this](REFERENCE_TIME start, const std::wstring& name) {
        AddChapter(start, name.c_str());
      });
    }
    // Tested before the pin limit, so a stream without types neither uses up a place nor ends the
    // loop.
    if (types.empty()) continue;
    if (OutputPinCount() >= kMaxOutputPins) {
      diag::Reject(L"realmedia", L"streams after the first %zu with pins get none", kMaxOutputPins);
      break;
    }
    wchar_t name[300];
    if (m->name.empty()) swprintf(name, 300, L"Output %02d", m->stream);
    else swprintf(name, 300, L"Output %02d (%ls)", m->stream, SystemCodePageToWide(m->name).c_str());
    hr = S_OK;
    auto* pin = new (std::nothrow) CRealMediaSplitterOutputPin(types, name, this, this, &hr);
    if (!pin) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
      // Not registered yet, so no one else would delete it.
      delete pin;
      continue;
    }
    // Stream durations count only when the file header states none: with a header of 0 and streams
    // of 5000 and 7000 ms, duration ends at 70000000.
    if (SUCCEEDED(RegisterOutputPin(m->stream, pin)) && m_segmentStop == 0)
      duration = std::max(duration, REFERENCE_TIME(m->duration) * 10000);
  }
  DWORD i = 0;
  for (const auto& s : m_file->subtitles) {
    if (OutputPinCount() >= kMaxOutputPins) {
      diag::Reject(L"realmedia", L"embedded subtitle files after the first %zu pins get none", kMaxOutputPins);
      break;
    }
    CMediaType mt;
    mt.InitMediaType();
    mt.majortype = MEDIATYPE_Text;
    mt.SetSampleSize(1);
    wchar_t name[300];
    if (s->name.empty()) swprintf(name, 300, L"Subtitle %02lu", i);
    else swprintf(name, 300, L"Subtitle %02lu (%ls)", i, SystemCodePageToWide(s->name).c_str());
    hr = S_OK;
    auto* pin = new (std::nothrow) CRealMediaSplitterOutputPin(std::vector<CMediaType>{mt}, name, this, this, &hr);
    if (!pin) return E_OUTOFMEMORY;
    // Subtitle pins are numbered down from the top, 0xFFFFFFFF for the first and 0xFFFFFFFE for
    // the second, which keeps them clear of small stream numbers. ReadPackets addresses them by
    // the same ~i.
    if (FAILED(hr)) delete pin;
    else RegisterOutputPin(~i, pin);
    // Advances after a failed pin too, so that i means the same subtitle here and in ReadPackets.
    ++i;
  }
  m_duration = m_segmentStop = m_requestedStop = duration;
  SetProperty(L"TITL", SystemCodePageToWide(m_file->title).c_str());
  SetProperty(L"AUTH", SystemCodePageToWide(m_file->author).c_str());
  SetProperty(L"CPYR", SystemCodePageToWide(m_file->copyright).c_str());
  SetProperty(L"DESC", SystemCodePageToWide(m_file->comment).c_str());
  if (!OutputPinCount()) {
    diag::Reject(L"realmedia", L"no stream with a codec the player knows");
    return E_FAIL;
  }
  return S_OK;
}

// Walks the packet headers, skipping the payloads, and records where key frames of the index
// stream begin. The duration is measured anew as the latest packet time. Commands are polled after
// each packet, since a long file would otherwise leave the caller waiting; those other than Exit
// are answered and the scan goes on.
void CRealMediaSplitterFilter::BuildIndex() {
  m_openProgress = 0;
  m_duration = 0;
  const int stream = m_file->FindIndexStream();
  // At least 1, as the progress below divides by it.
  const int64_t length = std::max<int64_t>(1, m_file->GetLength());
  // The number runs on across chunks, which RepositionDemux relies on. UINT32_MAX as the last time
  // lets a key frame at time 0 be recorded.
  uint32_t number = 0, lastTime = UINT32_MAX;
  for (const auto& chunk : m_file->dataChunks) {
    if (m_abort) break;
    m_file->SeekTo(chunk->firstPacket);
    for (uint32_t i = 0; i < chunk->packetCount && !m_abort; ++i, ++number) {
      const int64_t position = m_file->GetPosition();
      if (position >= chunk->end) break;
      RMPacket packet;
      if (m_file->ReadPacket(packet, false) != S_OK) break;
      m_duration = std::max(m_duration, REFERENCE_TIME(packet.timeMs) * 10000);
      // Consecutive key packets of one time give one record, that of the first: packets at 0, 0, 0
      // and 4000 ms make two records.
      if (int(packet.stream) == stream && (packet.flags & 2) && packet.timeMs != lastTime) {
        try {
          m_file->index.push_back(std::make_unique<RMIndexRecord>(RMIndexRecord{packet.timeMs, uint32_t(position), number}));
        } catch (const std::bad_alloc&) {
          m_abort = true;
        }
        lastTime = packet.timeMs;
      }
      m_openProgress = m_file->GetPosition() * 100 / length;
      if (IsCommandPending()) {
        DWORD command = 0;
        CheckRequest(&command);
        if (command == Exit) {
          m_abort = true;  // left pending: the thread's loop answers it
        } else {
          GetRequest();
          Reply(0);
        }
      }
    }
  }
  m_openProgress = 100;
  // A partial index would misplace seeks beyond its end. Left empty, it is built again by the next
  // PrepareDemux, and clearing m_abort lets that scan run.
  if (m_abort) m_file->index.clear();
  m_abort = false;
}

bool CRealMediaSplitterFilter::PrepareDemux() {
  if (!m_file) return false;
  if (m_file->index.empty()) BuildIndex();
  m_haveChunk = false;
  m_packet = 0;
  m_position = 0;
  return true;
}

// Starts at the first packet of the first chunk unless an index record gives a better place. The
// search runs backwards to the last record not after start: with records at 0, 4000 and 8000 ms, a
// start of 60000000 (6000 ms) takes the one at 4000.
void CRealMediaSplitterFilter::RepositionDemux(REFERENCE_TIME start) {
  const auto& chunks = m_file->dataChunks;
  m_haveChunk = !chunks.empty();
  m_chunk = chunks.begin();
  m_packet = 0;
  m_position = 0;
  if (start <= 0 || chunks.empty()) return;
  const auto& index = m_file->index;
  for (auto r = index.rbegin(); r != index.rend(); ++r) {
    if (REFERENCE_TIME((*r)->timeMs) > start / 10000) continue;
    auto chunk = chunks.end();
    for (auto c = chunks.begin(); c != chunks.end(); ++c)
      if ((*c)->firstPacket <= int64_t((*r)->offset)) chunk = c;
    if (chunk == chunks.end()) return;
    uint32_t packet = (*r)->packet;
    // Turns the file-wide packet number into one within its chunk: after a chunk of 100 packets,
    // number 120 becomes 20. The min stops the unsigned value from wrapping below zero.
    for (auto c = chunks.begin(); c != chunk; ++c) packet -= std::min(packet, (*c)->packetCount);
    m_chunk = chunk;
    m_packet = packet;
    m_position = (*r)->offset;
    return;
  }
}

// Sends the subtitle files first, each as one packet, then the stream packets from the position
// set by RepositionDemux. A pending command ends it early, and a failed delivery ends its loops.
bool CRealMediaSplitterFilter::ReadPackets() {
  HRESULT hr = S_OK;
  DWORD i = 0;
  for (const auto& s : m_file->subtitles) {
    if (FAILED(hr) || IsCommandPending()) return true;
    auto packet = std::make_unique<Packet>();
    packet->trackId = ~i;
    packet->syncPoint = TRUE;
    packet->start = 0;
    packet->stop = 1;
    const std::wstring name = SystemCodePageToWide(s->name);
    // Lengths are in bytes, the name's with its terminator: a name of 3 characters gives 8.
    const uint32_t nameBytes = uint32_t(name.size() * 2 + 2), dataBytes = uint32_t(s->data.size());
    auto put = [&packet](const void* p, size_t n) {
      const BYTE* b = static_cast<const BYTE*>(p);
      packet->insert(packet->end(), b, b + n);
    };
    const uint16_t nameTag = 2, dataTag = 4;
    // Five bytes, since the terminating zero belongs to the mark. After it come blocks of a 2-byte
    // tag, a 4-byte length and the content.
    put("GAB2", 5);
    put(&nameTag, 2);
    put(&nameBytes, 4);
    put(name.c_str(), nameBytes);
    put(&dataTag, 2);
    put(&dataBytes, 4);
    put(s->data.data(), dataBytes);
    hr = RoutePacket(std::move(packet));
    ++i;
  }
  if (!m_haveChunk) return true;
  for (auto chunk = m_chunk; chunk != m_file->dataChunks.end() && SUCCEEDED(hr); ++chunk) {
    // Zero means no position was set, so reading begins at the chunk's first packet.
    m_file->SeekTo(m_position ? m_position : (*chunk)->firstPacket);
    for (uint32_t n = m_packet; n < (*chunk)->packetCount && SUCCEEDED(hr); ++n) {
      if (IsCommandPending()) return true;
      if (m_file->GetPosition() >= (*chunk)->end) break;
      RMPacket rm;
      HRESULT read = m_file->ReadPacketHeader(rm);
      // Data that runs out ends just this chunk, and the next is still tried; a real read error
      // ends the whole run.
      if (read == S_FALSE) break;
      if (read != S_OK) return true;
      if (rm.stream == 0xFFFF && rm.length == 0) continue;  // a packet of an unknown version
      // Straight into a payload the stream's pin hands back after delivery: no fill, mostly no allocation.
      const size_t bytes = CRMFile::PacketDataLength(rm);
      auto packet = NewPayloadPacket(rm.stream, bytes);
      if (!packet) return true;
      if (bytes && (read = m_file->ReadAlignedBytes(packet->data(), int64_t(bytes))) != S_OK) {
        if (read == S_FALSE) break;
        return true;
      }
      packet->syncPoint = (rm.flags & 2) != 0;
      packet->start = REFERENCE_TIME(rm.timeMs) * 10000;
      // A packet states no duration, so stop is merely one unit past start.
      packet->stop = packet->start + 1;
      hr = RoutePacket(std::move(packet));
    }
    // Only the first chunk read is entered midway; the ones after it start at their beginning.
    m_packet = 0;
    m_position = 0;
  }
  return true;
}

STDMETHODIMP CRealMediaSplitterFilter::CountKeyFrames(UINT* count) {
  CheckPointer(count, E_POINTER);
  if (!m_file) return E_UNEXPECTED;
  *count = UINT(m_file->index.size());
  return S_OK;
}

// On entry count holds the room in times, on return the number written: room for 10 and 25 records
// yields the first 10.
STDMETHODIMP CRealMediaSplitterFilter::GetKeyFrameTimes(const GUID* format, REFERENCE_TIME* times, UINT* count) {
  if (!format || !times || !count) return E_POINTER;
  if (!m_file) return E_UNEXPECTED;
  if (*format != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
  UINT n = 0;
  for (const auto& r : m_file->index) {
    if (n >= *count) break;
    times[n++] = REFERENCE_TIME(r->timeMs) * 10000;
  }
  *count = n;
  return S_OK;
}

CRealMediaSourceFilter::CRealMediaSourceFilter(LPUNKNOWN outer, HRESULT* phr)
    : CRealMediaSplitterFilter(outer, phr, CLSID_RealMediaSourceFilter) {
  DeleteInputPin();
}
