/*
 * Builds output pins from a parsed AVI file, positions its streams for a seek and sends their
 * chunks downstream as packets. BuildOutputPins opens the file and BuildFromFile turns its stream
 * records into pins. m_nextChunk holds one chunk index per stream: RepositionDemux sets them, and
 * ReadPackets advances them while picking the waiting chunk that lies first in the file. Loops
 * over the chunk tables hold AviChunkTableLock because the index scan may be changing them. The
 * scan must be stopped before m_file is replaced or destroyed.
 */
#include <splitters/avi/avi_splitter.h>

#include "avi_media_types.h"

#include <app/core/diagnostics.h>

#include <algorithm>
#include <new>

const CLSID CLSID_AviSplitterFilter = {0x9736D831, 0x9D6C, 0x4E72, {0xB6, 0xE7, 0x56, 0x0E, 0xF9, 0x18, 0x10, 0x01}};
const CLSID CLSID_AviSourceFilter = {0xCEA8DEFF, 0x0AF7, 0x4DB9, {0x9A, 0x38, 0xFB, 0x3C, 0x3A, 0xEF, 0xC0, 0xDE}};

namespace {
// A chunk payload larger than this is corrupt (no frame or audio block comes near it).
constexpr uint64_t kMaxChunkBytes = 256u << 20;
}  // namespace

CAviSplitterFilter::CAviSplitterFilter(LPUNKNOWN outer, HRESULT* phr)
    : CAviSplitterFilter(outer, phr, CLSID_AviSplitterFilter) {}

CAviSplitterFilter::CAviSplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid)
    : CAviBaseSplitterFilter(L"CAviSplitterFilter", outer, phr, clsid) {
  // The event starts signalled, so a wait on it before the first seek returns at once.
  m_seekDone.Set();
  m_openProgress = 0;
}

CAviSplitterFilter::~CAviSplitterFilter() {
  // Nothing may read the file while it goes: the demultiplexer first, then the scan.
  StopDemuxThread();
  StopIndexScan();
}

CAviSourceFilter::CAviSourceFilter(LPUNKNOWN outer, HRESULT* phr)
    : CAviSplitterFilter(outer, phr, CLSID_AviSourceFilter) {
  // A source reads its own file, so the input pin that the base set up has to go.
  DeleteInputPin();
}

// The base destructor stops the scan again, so StopIndexScan has to accept a call when no scan is
// running.
CAviSourceFilter::~CAviSourceFilter() {
  StopIndexScan();
}

STDMETHODIMP CAviSplitterFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  return CAviBaseSplitterFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAviSplitterFilter::BuildOutputPins(IAsyncReader* reader) {
  CheckPointer(reader, E_POINTER);
  // The scan reads through m_file, so it has to end before the old file is released.
  StopIndexScan();
  m_file.reset();
  // No allocation failure may leave Load; what was built of the file goes with it.
  try {
    HRESULT hr = S_OK;
    std::unique_ptr<CAviRiffFile> file(new CAviRiffFile(reader, &hr));
    return BuildFromFile(std::move(file), hr);
  } catch (const std::bad_alloc&) {
    diag::Reject(L"avi", L"no memory to open the file");
    m_file.reset();
    return E_OUTOFMEMORY;
  }
}

// Takes ownership of the file and resets all per-file state. If opening failed, the file is freed
// on return and m_file is not set.
HRESULT CAviSplitterFilter::BuildFromFile(std::unique_ptr<CAviRiffFile> file, HRESULT openResult) {
  m_nextChunk.clear();
  m_needsScan = false;
  m_scanDone = false;
  m_scanThread = nullptr;
  m_videoCompression = 0;
  if (!file) return E_OUTOFMEMORY;
  if (FAILED(openResult)) return E_FAIL;
  m_file = std::move(file);

  m_currentTime = 0;
  m_requestedStart = 0;
  m_duration = m_file->TotalDuration();
  m_indexedDuration = m_duration;
  m_segmentStop = m_requestedStop = m_duration;

  // True once any stream has chunks. Streams without chunks are then left out below; if no stream
  // has any, there is no index yet and all of them stay candidates.
  bool indexed = false;
  {
    CAutoLock lock(&AviChunkTableLock());
    for (auto& s : m_file->streams) indexed |= !s->chunks.empty();
  }
  for (size_t n = 0; n < m_file->streams.size(); ++n) {
    const AviStreamRecord& s = *m_file->streams[n];
    uint64_t sizes = 0;
    size_t count;
    {
      CAutoLock lock(&AviChunkTableLock());
      count = s.chunks.size();
      for (auto& c : s.chunks) sizes += c.size;
    }
    if (indexed && count == 0) continue;
    AviStreamMediaType type = BuildAviMediaType(s, sizes, count);
    // In a BITMAPINFOHEADER the compression code occupies bytes 16 to 19, so the format needs at
    // least 20 bytes. With several video streams the last one to get here decides
    // m_videoCompression.
    if (s.IsVideo() && s.format.size() >= 20) {
      DWORD compression = 0;
      memcpy(&compression, s.format.data() + 16, 4);
      m_videoCompression = NormaliseVideoCompression(compression);
    }
    if (!type.supported) continue;
    HRESULT hr = S_OK;
    std::wstring name = AviPinName(s, type.label, n);
    // The pin is registered under the stream's index, the same number ReadPackets puts on its
    // packets. Skipped streams leave gaps, so it is not a running pin count.
    RegisterOutputPin(DWORD(n), new CAviSplitterOutputPin({type.type}, name.c_str(), this, this, &hr));
  }

  // Copies an INFO text, if present, into a filter property. The first conversion call only
  // measures the length; an empty text skips the second and sets an empty property.
  auto publish = [this](DWORD tag, const wchar_t* key) {
    auto it = m_file->info.find(tag);
    if (it == m_file->info.end()) return;
    int n = MultiByteToWideChar(CP_ACP, 0, it->second.c_str(), int(it->second.size()), nullptr, 0);
    std::wstring text(n, L'\0');
    if (n) MultiByteToWideChar(CP_ACP, 0, it->second.c_str(), int(it->second.size()), &text[0], n);
    SetProperty(key, text.c_str());
  };
  publish(MakeFourCC('I', 'N', 'A', 'M'), L"TITL");
  publish(MakeFourCC('I', 'A', 'R', 'T'), L"AUTH");
  publish(MakeFourCC('I', 'C', 'O', 'P'), L"CPYR");
  publish(MakeFourCC('I', 'S', 'B', 'J'), L"DESC");

  // The size comes from the main header's stream count, which may differ from the number of stream
  // records, so the loops that use both stop at the smaller.
  m_nextChunk.assign(m_file->mainHeader.dwStreams, 0);
  return OutputPinCount() > 0 ? S_OK : E_FAIL;
}

// The first stream that isn't single-chunk text decides the file position, that of its key chunk
// for the start time. The other streams are then lined up with that position rather than with
// their own times.
void CAviSplitterFilter::RepositionDemux(REFERENCE_TIME start) {
  std::fill(m_nextChunk.begin(), m_nextChunk.end(), 0);
  if (start <= 0 || !m_file) return;
  CAutoLock lock(&AviChunkTableLock());
  uint64_t seekPosition = uint64_t(INT64_MAX);
  for (auto& s : m_file->streams) {
    if (s->IsSingleChunkText()) continue;
    int key = s->KeyChunkAtTime(start);
    uint64_t position =
        key >= 0 && size_t(key) < s->chunks.size() ? s->chunks[key].position : uint64_t(m_file->PayloadLength());
    if (position <= uint64_t(INT64_MAX)) seekPosition = position;
    break;
  }
  for (size_t n = 0; n < m_file->streams.size() && n < m_nextChunk.size(); ++n) {
    const auto& chunks = m_file->streams[n]->chunks;
    // Finds the first chunk at or after the seek position: with chunks at 100, 500 and 900 and a
    // seek to 500, the index is 1. A stream with none there goes back to 0, so a text chunk stored
    // near the start is sent again.
    size_t i = 0;
    while (i < chunks.size() && chunks[i].position < seekPosition) ++i;
    m_nextChunk[n] = i < chunks.size() ? uint32_t(i) : 0;
  }
}

// Runs until a command is pending, all streams are used up, or a read, an allocation or a delivery
// fails. Each of these ends returns true.
bool CAviSplitterFilter::ReadPackets() {
  if (!m_file) return true;
  size_t streams = std::min(m_file->streams.size(), m_nextChunk.size());
  std::vector<bool> discontinuity(streams, false);
  CBaseSplitterFile* payload = m_file->PayloadCursor();
  int64_t fileLength = m_file->PayloadLength();
  // The header of the chunk that follows the last payload, read with it: interleaved chunks
  // usually follow one another, so one read per chunk does.
  int64_t aheadPosition = -1;
  DWORD aheadHeader[2] = {0, 0};

  while (!IsCommandPending()) {
    size_t stream = SIZE_MAX;
    AviChunkEntry entry{};
    uint64_t sizeAfter = 0;
    {
      // The lock covers only the choice. Entry and following size are copied out so that the file
      // reads and the delivery below run without holding it.
      CAutoLock lock(&AviChunkTableLock());
      uint64_t best = UINT64_MAX;
      for (size_t n = 0; n < streams; ++n) {
        const AviStreamRecord& s = *m_file->streams[n];
        if (m_nextChunk[n] >= s.chunks.size()) continue;
        // Single-chunk text goes ahead of everything else, wherever it lies in the file.
        if (s.IsSingleChunkText()) {
          stream = n;
          break;
        }
        uint64_t position = s.chunks[m_nextChunk[n]].position;
        if (position < best) {
          best = position;
          stream = n;
        }
      }
      if (stream == SIZE_MAX) break;
      const AviStreamRecord& s = *m_file->streams[stream];
      entry = s.chunks[m_nextChunk[stream]];
      sizeAfter = s.SizeAfterChunk(m_nextChunk[stream]);
    }
    // BuildFromFile starts both durations equal, so unless the indexed one has been lowered since,
    // the first chunk marks the scan as done.
    if (!m_scanDone && m_indexedDuration >= m_duration) {
      m_scanDone = true;
      SetOpenProgress(m_duration);
    }

    AviStreamRecord& s = *m_file->streams[stream];
    uint32_t chunk = m_nextChunk[stream];
    uint64_t dataSize = entry.size;
    bool skip = false;
    if (entry.hasHeader) {
      DWORD header[2] = {0, 0};
      if (int64_t(entry.position) == aheadPosition)
        memcpy(header, aheadHeader, sizeof(header));
      else if (payload->ReadAt(int64_t(entry.position), header, 8) != S_OK)
        break;
      // The id starts with the stream number as two characters, the tens in the low byte: stream
      // 12 gives '1' then '2', or 0x3231.
      DWORD digits = DWORD('0' + stream / 10 % 10) | (DWORD('0' + stream % 10) << 8);
      // The header must name this stream and agree with the size the index recorded, compared
      // after padding. The exact size is then taken from the header.
      if (header[0] == 0 || (header[0] & 0xFFFF) != digits ||
          s.PaddedChunkSize(header[1]) != sizeAfter - entry.cumulativeSize)
        skip = true;
      else
        dataSize = header[1];
    }
    if (skip) {
      // Nothing is sent for a skipped chunk, so the mark stays until the stream's next packet has
      // carried it.
      discontinuity[stream] = true;
      ++m_nextChunk[stream];
      continue;
    }
    // Sizes come from the file: never beyond what it holds.
    uint64_t dataStart = entry.position + (entry.hasHeader ? 8 : 0);
    // The file may still be growing, so its length is asked for again before a chunk is judged to
    // run past the end.
    if (dataStart + dataSize > uint64_t(fileLength)) fileLength = m_file->PayloadLength();
    if (dataSize > kMaxChunkBytes || dataStart + dataSize > uint64_t(fileLength)) break;

    // Chunks are padded to even length. With data at 1008 and a size of 101, the next header is at
    // 1110, so 110 bytes are read and the packet is cut back to 101.
    const uint64_t nextHeader = dataStart + dataSize + (dataSize & 1);
    const bool readAhead = nextHeader + 8 <= uint64_t(fileLength);
    const uint64_t readSize = readAhead ? nextHeader + 8 - dataStart : dataSize;
    std::unique_ptr<AviPacket> packet = NewPayloadPacket(DWORD(stream), size_t(readSize));
    if (!packet) break;
    packet->syncPoint = entry.keyFrame;
    packet->discontinuity = discontinuity[stream];
    packet->start = s.TimeOfChunk(chunk, entry.cumulativeSize);
    // A packet stops where the stream's next chunk starts, so consecutive packets meet without a
    // gap.
    packet->stop = s.TimeOfChunk(chunk + 1, sizeAfter);
    if (readSize && payload->ReadAt(int64_t(dataStart), packet->data(), int64_t(readSize)) != S_OK) break;
    // Cleared first, so that a header kept from an earlier chunk can't be matched when nothing was
    // read ahead this time.
    aheadPosition = -1;
    if (readAhead) {
      memcpy(aheadHeader, packet->data() + (nextHeader - dataStart), sizeof(aheadHeader));
      aheadPosition = int64_t(nextHeader);
      packet->resize(size_t(dataSize));
    }
    HRESULT hr = RoutePacket(std::move(packet));
    discontinuity[stream] = false;
    // The index moves on before the result is checked, so a chunk whose delivery failed is not
    // sent twice.
    ++m_nextChunk[stream];
    if (FAILED(hr)) break;
  }
  return true;
}
