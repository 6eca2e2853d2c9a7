// The background scan that indexes AVI files without an index while they play.
#include <splitters/avi/avi_splitter.h>

#include <app/core/diagnostics.h>

#include <new>

namespace {

constexpr DWORD kRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr DWORD kList = MakeFourCC('L', 'I', 'S', 'T');
constexpr int kMaxScanDepth = 16;

// The kind is the last two characters of a chunk id, so "00dc" and "01wb" pass. The scan makes no
// entry for a chunk of another kind and steps over it.
bool IsStreamChunkKind(char a, char b) {
  static const char* kinds[] = {"db", "dc", "wb", "iv", "__", "xx"};
  for (const char* k : kinds)
    if (a == k[0] && b == k[1]) return true;
  return false;
}

// Whether a chunk is a key frame, by the first bytes of its data and the stream's video compression.
bool IsKeyChunk(DWORD compression, const BYTE* data, DWORD size) {
  // A key frame has the top two bits of its first byte clear: 0x3F is one, 0x40 is not. An empty
  // chunk counts as a key frame.
  if (compression == MakeFourCC('D', 'I', 'V', '2') || compression == MakeFourCC('D', 'I', 'V', '3'))
    return size < 1 || (data[0] & 0xC0) == 0;
  if (compression == MakeFourCC('D', 'I', 'V', '1'))
    return !(size >= 5 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0 && (data[4] & 0x06));
  // The start code 00 00 01 B6 opens an MPEG-4 picture, and the next two bits are zero for an
  // intra picture. Data under five bytes, or with another start code first, counts as a key frame.
  if (compression == MakeFourCC('m', 'p', '4', 'v'))
    return !(size >= 5 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0xB6 && (data[4] & 0xC0));
  return true;
}

thread_local int g_scanDepth = 0;

}  // namespace

HRESULT CAviSplitterFilter::SetOpenProgress(LONGLONG value) {
  if (value <= 0) return S_FALSE;
  m_openProgress = value;
  return S_OK;
}

// Returns false only without a file. The first call that finds a stream with a pin but no chunks
// starts the scan; later calls set m_scanDone once the indexed time reaches m_duration.
bool CAviSplitterFilter::PrepareDemux() {
  if (!m_file) return false;
  {
    CAutoLock lock(&AviChunkTableLock());
    for (size_t n = 0; n < m_file->streams.size() && !m_needsScan; ++n)
      if (m_file->streams[n]->chunks.empty() && FindPinByTrack(DWORD(n))) m_needsScan = true;
  }
  if (!m_needsScan) return true;
  if (!m_scanThread && !m_scanDone) {
    if (StartIndexScan() == 0) Sleep(2000);  // let the scan run ahead of playback
    if (m_abort) m_file->ClearChunkIndex();
    m_abort = false;
    return true;
  }
  if (m_indexedDuration >= m_duration) {
    m_scanDone = true;
    SetOpenProgress(m_indexedDuration);
  }
  return true;
}

// Returns 0 for a started scan, 1 when the thread could not be created and 2 when a scan is
// running or done.
int CAviSplitterFilter::StartIndexScan() {
  CAutoLock lock(&m_scanStartLock);
  if (m_scanThread || m_scanDone) return 2;
  // ScanRange appends from the start of the file, so entries left from an earlier index would
  // appear twice.
  m_file->ClearChunkIndex();
  m_abort = false;
  m_indexedDuration = 0;
  SetOpenProgress(0);
  m_scanSizes.assign(m_file->streams.size(), 0);
  m_scanChunks = 0;
  m_file->IndexCursor()->SeekTo(0);
  m_scanEnd = uint64_t(m_file->PayloadLength());
  DWORD id = 0;
  // Created suspended so that the handle is stored and the priority set before ScanRange runs.
  m_scanThread = CreateThread(nullptr, 0, ScanThreadProc, this, CREATE_SUSPENDED, &id);
  if (!m_scanThread) return 1;
  SetThreadPriority(m_scanThread, THREAD_PRIORITY_NORMAL);
  ResumeThread(m_scanThread);
  return 0;
}

DWORD WINAPI CAviSplitterFilter::ScanThreadProc(LPVOID param) {
  auto* self = static_cast<CAviSplitterFilter*>(param);
  self->ScanRange(self->m_scanEnd);
  return 0;
}

void CAviSplitterFilter::StopIndexScan() {
  CAutoLock lock(&m_scanStartLock);
  if (!m_scanThread) return;
  // ScanRange tests this flag once per chunk; without it the endless wait below would last until
  // the scan ended by itself.
  m_abort = true;
  WaitForSingleObject(m_scanThread, INFINITE);
  CloseHandle(m_scanThread);
  m_scanThread = nullptr;
  m_scanDone = true;
}

// Walks the chunks from the cursor's position up to end and calls itself for nested lists, which
// share that cursor. A zero id or a short header read ends the scan with E_FAIL, but entries
// already added stay.
HRESULT CAviSplitterFilter::ScanRange(uint64_t end) {
  if (g_scanDepth >= kMaxScanDepth) return E_FAIL;
  struct DepthGuard {
    DepthGuard() { ++g_scanDepth; }
    ~DepthGuard() { --g_scanDepth; }
  } guard;

  CBaseSplitterFile* reader = m_file->IndexCursor();
  HRESULT hr = S_OK;
  while (!m_abort && uint64_t(reader->GetPosition()) < end) {
    uint64_t at = uint64_t(reader->GetPosition());
    DWORD header[2];
    if (reader->ReadBytes(reinterpret_cast<BYTE*>(header), 8) != S_OK) return E_FAIL;
    DWORD id = header[0], size = header[1];
    if (id == 0) return E_FAIL;
    // Chunks are padded to an even length after their 8-byte header: size 5 spans 6 + 8 = 14. The
    // 64-bit sum keeps a size of 0xFFFFFFFF from wrapping to zero.
    uint64_t span = ((uint64_t(size) + 1) & ~uint64_t(1)) + 8;
    if (id == kRiff || id == kList) {
      DWORD type = 0;
      if (reader->ReadBytes(reinterpret_cast<BYTE*>(&type), 4) != S_OK) return E_FAIL;
      if (type == MakeFourCC('A', 'V', 'I', ' ') || type == MakeFourCC('A', 'V', 'I', 'X') ||
          type == MakeFourCC('m', 'o', 'v', 'i') || type == MakeFourCC('r', 'e', 'c', ' '))
        hr = ScanRange(std::min(at + span, end));
    } else {
      char c[4];
      memcpy(c, &id, 4);
      int number = AviStreamOfChunkId(id);
      if (number >= 0 && size_t(number) < m_file->streams.size() && IsStreamChunkKind(c[2], c[3])) {
        if (m_scanChunks >= kAviMaxChunkEntries) {
          diag::Reject(L"avi", L"the scan found more than %zu chunks; the rest are not used", kAviMaxChunkEntries);
          return E_OUTOFMEMORY;
        }
        BYTE first[5] = {};
        DWORD peek = size < 5 ? size : 5;
        if (reader->ReadBytes(first, peek) != S_OK) peek = 0;
        AviStreamRecord& s = *m_file->streams[number];
        // Held to the end of this block, so a reader under the same lock sees the new entry
        // together with its matching totalSize.
        CAutoLock lock(&AviChunkTableLock());
        AviChunkEntry entry{};
        // The rules read video bitstreams; audio (MP3 in DivX files) starts with anything.
        entry.keyFrame = !s.IsVideo() || IsKeyChunk(m_videoCompression, first, peek);
        entry.hasHeader = 1;
        entry.position = at;
        entry.size = size;
        entry.cumulativeSize = m_scanSizes[number];
        try {
          s.chunks.push_back(entry);
        } catch (const std::bad_alloc&) {
          diag::Reject(L"avi", L"no memory for the chunk tables; the scan stops");
          return E_OUTOFMEMORY;
        }
        ++m_scanChunks;
        m_scanSizes[number] += s.PaddedChunkSize(size);
        s.totalSize = m_scanSizes[number];
        // The entry is already added, so size() is one past it and t is the time at which this
        // chunk ends.
        REFERENCE_TIME t = s.TimeOfChunk(s.chunks.size(), m_scanSizes[number]);
        if (t > m_indexedDuration) m_indexedDuration = t;
      }
    }
    // Seeking from the chunk's start makes it irrelevant how much of the chunk, or of a nested
    // list, was read.
    reader->SeekTo(int64_t(at + span));
    SetOpenProgress(m_indexedDuration);
    DWORD command = 0;
    if (CheckRequest(&command) && command == Seek) m_seekDone.Wait(5000);
    if (FAILED(hr)) break;
  }
  return hr;
}
