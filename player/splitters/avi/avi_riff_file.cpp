/*
 * Parses an AVI file's RIFF structure into stream records and builds a table of chunks for each
 * stream. Open checks the header, ParseList walks the nested lists and gathers stream headers, raw
 * index bytes and 'movi' positions, and BuildChunkIndex turns those index bytes into entries.
 * AviStreamRecord then converts between chunk numbers and times from its table. An index that is
 * absent or bad does not fail Open: the tables stay empty, and the background scan can fill them.
 * Tables are changed under AviChunkTableLock because that scan runs on its own thread.
 */
#include <splitters/avi/avi_riff_file.h>

#include <app/core/diagnostics.h>
#include <splitters/base/async_file_reader.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr DWORD kRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr DWORD kList = MakeFourCC('L', 'I', 'S', 'T');
constexpr DWORD kMovi = MakeFourCC('m', 'o', 'v', 'i');
constexpr DWORD kInfo = MakeFourCC('I', 'N', 'F', 'O');
// Bounds the recursion of ParseList, so a file of endlessly nested lists cannot use up the stack.
constexpr int kMaxListDepth = 16;

const DWORD kInfoIds[] = {
    MakeFourCC('I', 'A', 'R', 'L'), MakeFourCC('I', 'A', 'R', 'T'), MakeFourCC('I', 'C', 'M', 'S'),
    MakeFourCC('I', 'C', 'M', 'T'), MakeFourCC('I', 'C', 'O', 'P'), MakeFourCC('I', 'C', 'R', 'D'),
    MakeFourCC('I', 'C', 'R', 'P'), MakeFourCC('I', 'D', 'I', 'M'), MakeFourCC('I', 'D', 'P', 'I'),
    MakeFourCC('I', 'E', 'N', 'G'), MakeFourCC('I', 'G', 'N', 'R'), MakeFourCC('I', 'K', 'E', 'Y'),
    MakeFourCC('I', 'L', 'G', 'T'), MakeFourCC('I', 'M', 'E', 'D'), MakeFourCC('I', 'N', 'A', 'M'),
    MakeFourCC('I', 'P', 'L', 'T'), MakeFourCC('I', 'P', 'R', 'D'), MakeFourCC('I', 'S', 'B', 'J'),
    MakeFourCC('I', 'S', 'F', 'T'), MakeFourCC('I', 'S', 'H', 'P'), MakeFourCC('I', 'S', 'R', 'C'),
    MakeFourCC('I', 'S', 'R', 'F'), MakeFourCC('I', 'T', 'C', 'H')};

// Reads past the end give zero, so a count field cut off by a short index means no entries.
template <typename T>
T Get(const std::vector<BYTE>& data, size_t offset) {
  T value{};
  if (offset + sizeof(T) <= data.size()) memcpy(&value, data.data() + offset, sizeof(T));
  return value;
}

// RIFF chunks are padded to an even length: 5 becomes 6 and 6 stays 6. In 64 bits 0xFFFFFFFF
// becomes 0x100000000 instead of wrapping to 0.
uint64_t Even(uint64_t size) {
  return (size + 1) & ~uint64_t(1);
}

// A FOURCC as text for the reasons given.
std::string FccText(DWORD id) {
  std::string text(reinterpret_cast<const char*>(&id), 4);
  for (char& c : text)
    if (BYTE(c) < 0x20 || BYTE(c) > 0x7E) c = '?';
  return text;
}

thread_local int g_listDepth = 0;

}  // namespace

// One lock serves the tables of every open file. A thread may enter it again while holding it, and
// BuildFromSuperIndexes does so when it calls ClearChunkIndex.
CCritSec& AviChunkTableLock() {
  static CCritSec* lock = new CCritSec;  // lives for the whole process
  return *lock;
}

// Zero also stands for a format too short to hold the field, so callers must test before dividing.
WORD AviStreamRecord::BlockAlign() const {
  // WAVEFORMATEX.nBlockAlign
  return format.size() >= 14 ? Get<WORD>(format, 12) : 0;
}

// Gives the start time of a chunk in 100 ns units, or the end of the stream when chunk is the
// table size. Video counts chunks: 50 at scale 1 and rate 25 give 20000000, or 2 s. Audio ignores
// chunk and counts blocks in cumulativeSize.
REFERENCE_TIME AviStreamRecord::TimeOfChunk(uint64_t chunk, uint64_t cumulativeSize) const {
  float count;
  if (IsAudio()) {
    WORD align = BlockAlign();
    count = align ? float(cumulativeSize / align) : 0.0f;
  } else {
    count = float(chunk);
  }
  float ratio = header.dwRate ? float(double(header.dwScale) / header.dwRate) : 0.0f;
  return REFERENCE_TIME(double(ratio) * double(count) * 10000000.0 + 0.5);
}

int AviStreamRecord::ChunkAtTime(REFERENCE_TIME t) const {
  float rate = header.dwScale ? float(double(header.dwRate) / header.dwScale) : 0.0f;
  uint64_t chunk;
  if (IsAudio()) {
    // Audio time becomes a byte position. With cumulative sizes 0, 1000 and 2000 and a target of
    // 1500, the loop stops at index 2 and the chunk is 1, the one holding that byte.
    int64_t target = int64_t(double(BlockAlign()) * double(rate) * double(t) / 10000000.0 + 0.5);
    size_t i = 0;
    while (i < chunks.size() && int64_t(chunks[i].cumulativeSize) <= target) ++i;
    chunk = i < chunks.size() ? uint64_t(i) - 1 : uint64_t(chunks.size());
  } else {
    chunk = uint64_t(int64_t(double(rate) * double(t) / 10000000.0 + 0.5));
  }
  // Limited to the last chunk; an empty table gives -1.
  if (chunk >= chunks.size()) chunk = uint64_t(uint32_t(chunks.size()) - 1);
  return int(uint32_t(chunk));
}

int AviStreamRecord::KeyChunkAtTime(REFERENCE_TIME t) const {
  int chunk = ChunkAtTime(t);
  // Chunk 0 is returned whether or not it is a key frame, and the -1 of an empty table must not be
  // used as an index below.
  if (chunk < 1) return chunk;
  while (chunk > 0 && !chunks[chunk].keyFrame) --chunk;
  return chunk;
}

// Audio sizes are rounded up to whole blocks, so 1000 bytes with an alignment of 1152 count as
// 1152. This lets TimeOfChunk treat a short variable-rate frame as one full block. Without an
// alignment the size counts as 0.
uint64_t AviStreamRecord::PaddedChunkSize(uint64_t size) const {
  if (!IsAudio()) return size;
  WORD align = BlockAlign();
  return align ? (size + align - 1) / align * align : 0;
}

bool AviStreamRecord::IsSingleChunkText() const {
  return header.fccType == MakeFourCC('t', 'x', 't', 's') && chunks.size() == 1;
}

// The file reader reports through phr before the other constructor runs, so Open is not tried on a
// file that failed to open.
CAviRiffFile::CAviRiffFile(const wchar_t* fileName, HRESULT* phr)
    : CAviRiffFile(CComPtr<IAsyncReader>(new CAsyncFileReader(fileName, phr, true)), phr) {}

CAviRiffFile::CAviRiffFile(IAsyncReader* reader, HRESULT* phr) : m_reader(reader) {
  // With a null phr nothing is opened.
  if (phr && SUCCEEDED(*phr)) *phr = Open();
}

CAviRiffFile::~CAviRiffFile() = default;

int64_t CAviRiffFile::PayloadLength() {
  return m_payload ? m_payload->GetAvailableLength() : 0;
}

bool CAviRiffFile::ReadDword(DWORD* value) {
  return m_index->ReadBytes(reinterpret_cast<BYTE*>(value), 4) == S_OK;
}

bool CAviRiffFile::ReadIdAndSize(DWORD* id, DWORD* size) {
  DWORD pair[2];
  if (m_index->ReadBytes(reinterpret_cast<BYTE*>(pair), 8) != S_OK) return false;
  *id = pair[0];
  *size = pair[1];
  return true;
}

// Reads a chunk body at the cursor into out, leaving prefix zero bytes in front for the caller to
// fill. Sizes are checked before memory is taken, so a corrupt size cannot ask for more than the
// file holds.
bool CAviRiffFile::ReadBody(DWORD size, uint64_t end, std::vector<BYTE>* out, size_t prefix) {
  uint64_t at = uint64_t(m_index->GetPosition());
  end = std::min(end, uint64_t(m_fileLength));
  // Testing at > end first keeps end - at from wrapping. At 100 with an end of 150, a size of 60
  // is refused because 50 bytes are left.
  if (at > end || size > end - at) {
    diag::Reject(L"avi", L"chunk at %llu of %lu bytes runs past its list or the file, which end at %llu",
                 (unsigned long long)(at - 8), (unsigned long)size, (unsigned long long)end);
    return false;
  }
  try {
    out->resize(prefix + size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return size == 0 || m_index->ReadBytes(out->data() + prefix, size) == S_OK;
}

// Adds a limit on the sum of header bodies over the whole parse, since many moderate chunks could
// otherwise fill memory. Bodies that fail to read are not counted.
bool CAviRiffFile::ReadHeaderBody(DWORD id, DWORD size, uint64_t end, std::vector<BYTE>* out, size_t prefix) {
  if (m_headerBytes + size > kAviMaxHeaderBytes) {
    diag::Reject(L"avi", L"'%hs' of %lu bytes passes the header total of %llu bytes",
                 FccText(id).c_str(), (unsigned long)size, (unsigned long long)kAviMaxHeaderBytes);
    return false;
  }
  if (!ReadBody(size, end, out, prefix)) return false;
  m_headerBytes += size;
  return true;
}

// Tests without reserving, so callers add to m_chunkEntries themselves. The subtraction holds as
// long as m_chunkEntries never passes the limit.
bool CAviRiffFile::RoomForChunks(size_t more) {
  if (more <= kAviMaxChunkEntries - m_chunkEntries) return true;
  diag::Reject(L"avi", L"the index names more than %zu chunks; the rest are not used", kAviMaxChunkEntries);
  return false;
}

HRESULT CAviRiffFile::Open() {
  // Parsing and the index scan share one position; the demultiplexer reads the payloads through its own.
  HRESULT hr = m_reader ? S_OK : E_POINTER;
  if (SUCCEEDED(hr)) m_index.reset(new CBaseSplitterFile(m_reader, &hr, 2048, false));
  if (SUCCEEDED(hr)) m_payload.reset(new CBaseSplitterFile(m_reader, &hr, 0, false));
  if (FAILED(hr)) {
    diag::Reject(L"avi", L"the source cannot be read");
    return E_FAIL;
  }

  DWORD riff[3];
  if (m_index->ReadAt(0, riff, 12) != S_OK || riff[0] != kRiff ||
      (riff[2] != MakeFourCC('A', 'V', 'I', ' ') && riff[2] != MakeFourCC('A', 'V', 'I', 'X'))) {
    diag::Reject(L"avi", L"no RIFF 'AVI ' header");
    return E_FAIL;
  }

  // Back to the start, because ParseList treats the RIFF chunk itself as the first list it meets.
  m_index->SeekTo(0);
  m_fileLength = m_index->GetLength();
  // The result is not used: a file damaged part of the way through is judged by what was gathered
  // before that point.
  ParseList(0, uint64_t(m_fileLength));

  if (moviPositions.empty()) {
    diag::Reject(L"avi", L"no 'movi' list");
    return E_FAIL;
  }
  // Ignored streams are included so that the comparison with the main header still holds;
  // dwStreams is cut to the kept ones afterwards.
  size_t listed = streams.size() + m_ignoredStreams;
  if (mainHeader.dwStreams == 0 && listed) mainHeader.dwStreams = DWORD(listed);
  if (listed != mainHeader.dwStreams) {
    diag::Reject(L"avi", L"the main header names %lu streams, the file lists %zu", (unsigned long)mainHeader.dwStreams,
                 listed);
    return E_FAIL;
  }
  if (m_ignoredStreams) {
    diag::Reject(L"avi", L"%zu streams beyond the first %zu are ignored: chunk ids name streams 00 to 99",
                 m_ignoredStreams, kAviMaxStreams);
    mainHeader.dwStreams = DWORD(streams.size());
  }

  for (auto& s : streams) {
    if (!s->IsAudio() || s->format.size() < 14) continue;
    WORD tag = Get<WORD>(s->format, 0);
    DWORD samplesPerSec = Get<DWORD>(s->format, 4);
    // Tag 0x55 is MP3, and 1152 is the number of samples in one of its frames. With scale 1152
    // over the sample rate, each block lasts one frame, about 26 ms at 44100 Hz.
    if (tag == 0x55 && s->BlockAlign() == 1152 && s->header.dwScale == 1 && s->header.dwRate != samplesPerSec) {
      s->header.dwScale = 1152;
      s->header.dwRate = samplesPerSec;
    }
  }

  // A failed index is dropped whole, since a partly filled table would hide from PrepareDemux that
  // the stream needs a scan.
  if (FAILED(BuildChunkIndex(true))) ClearChunkIndex();
  return S_OK;
}

// Reads chunks from the cursor up to end; parent is the type of the enclosing list, or 0 at the
// top. Stream chunks found at one level build one record, added when the loop ends. A direct
// E_FAIL return inside the loop drops that unfinished record.
HRESULT CAviRiffFile::ParseList(DWORD parent, uint64_t end) {
  if (g_listDepth >= kMaxListDepth) return E_FAIL;
  struct DepthGuard {
    DepthGuard() { ++g_listDepth; }
    ~DepthGuard() { --g_listDepth; }
  } guard;

  std::unique_ptr<AviStreamRecord> pending;
  // The record is created by the first stream chunk met, so lists without any add no stream and
  // the order of the chunks does not matter.
  auto record = [&pending]() -> AviStreamRecord& {
    if (!pending) pending.reset(new AviStreamRecord);
    return *pending;
  };
  HRESULT hr = S_OK;
  while (hr == S_OK && uint64_t(m_index->GetPosition()) < end) {
    uint64_t at = uint64_t(m_index->GetPosition());
    DWORD id = 0, size = 0;
    if (!ReadDword(&id) || id == 0) return E_FAIL;
    uint64_t span;
    if (id == kRiff || id == kList) {
      DWORD type = 0;
      if (!ReadDword(&size) || !ReadDword(&type)) return E_FAIL;
      span = Even(size) + 8;
      // The 'movi' list is noted and stepped over; walking its chunks here would mean reading
      // through the whole file before playback.
      if (type == kMovi)
        moviPositions.push_back(at);
      else
        hr = ParseList(type, std::min(at + span, end));
    } else {
      if (!ReadDword(&size)) return E_FAIL;
      span = Even(size) + 8;
      if (parent == kInfo && size != 0 &&
          std::find(std::begin(kInfoIds), std::end(kInfoIds), id) != std::end(kInfoIds)) {
        std::vector<BYTE> text;
        if (!ReadHeaderBody(id, size, end, &text)) return E_FAIL;
        // strnlen stops at the terminator, or at the end of the data when the text has none.
        info[id] = std::string(reinterpret_cast<const char*>(text.data()),
                               strnlen(reinterpret_cast<const char*>(text.data()), text.size()));
      }
      switch (id) {
        case MakeFourCC('a', 'v', 'i', 'h'): {
          std::vector<BYTE> body;
          // 56 bytes is the main header without its id and size, which are filled in separately. A
          // shorter chunk leaves the remaining fields zero, and a longer one is cut.
          if (!ReadBody(std::min<DWORD>(size, 56), end, &body)) return E_FAIL;
          memset(&mainHeader, 0, sizeof(mainHeader));
          memcpy(reinterpret_cast<BYTE*>(&mainHeader) + 8, body.data(), body.size());
          mainHeader.fcc = id;
          mainHeader.cb = size;
          break;
        }
        case MakeFourCC('s', 't', 'r', 'h'): {
          std::vector<BYTE> body;
          if (!ReadBody(std::min<DWORD>(size, 56), end, &body)) return E_FAIL;
          AviStreamHeader& h = record().header;
          memset(&h, 0, sizeof(h));
          memcpy(reinterpret_cast<BYTE*>(&h) + 8, body.data(), body.size());
          h.fcc = id;
          h.cb = size;
          break;
        }
        case MakeFourCC('s', 't', 'r', 'f'):
          if (!ReadHeaderBody(id, size, end, &record().format)) return E_FAIL;
          break;
        case MakeFourCC('s', 't', 'r', 'n'): {
          std::vector<BYTE> text;
          if (!ReadHeaderBody(id, size, end, &text)) return E_FAIL;
          record().name.assign(reinterpret_cast<const char*>(text.data()),
                               strnlen(reinterpret_cast<const char*>(text.data()), text.size()));
          break;
        }
        case MakeFourCC('v', 'p', 'r', 'p'): {
          constexpr DWORD kFrameAspectAt = 20;  // after the format token, standard, refresh rate and totals
          std::vector<BYTE> body;
          if (!ReadBody(std::min<DWORD>(size, kFrameAspectAt + 4), end, &body)) return E_FAIL;
          // A shorter chunk carries no frame aspect, so the record keeps the value it had.
          if (body.size() >= kFrameAspectAt + 4) memcpy(&record().frameAspect, &body[kFrameAspectAt], 4);
          break;
        }
        case MakeFourCC('i', 'n', 'd', 'x'): {
          std::vector<BYTE>& index = record().superIndex;
          // The 8-byte prefix restores the chunk's id and size, so the offsets used later count
          // from the start of the chunk as it lies in the file.
          if (!ReadHeaderBody(id, size, end, &index, 8)) return E_FAIL;
          memcpy(index.data(), &id, 4);
          memcpy(index.data() + 4, &size, 4);
          break;
        }
        case MakeFourCC('d', 'm', 'l', 'h'):
          if (!ReadDword(&odmlTotalFrames)) return E_FAIL;
          break;
        case MakeFourCC('i', 'd', 'x', '1'):
          // The old index grows with the length of the film, so it is limited by the file size and
          // not by the header total.
          if (!ReadBody(size, end, &oldIndex, 8)) return E_FAIL;
          memcpy(oldIndex.data(), &id, 4);
          memcpy(oldIndex.data() + 4, &size, 4);
          break;
        default:
          break;
      }
    }
    // The next chunk is found from this one's start, so bodies may be read in part or not at all.
    m_index->SeekTo(int64_t(at + span));
  }
  if (pending) {
    if (streams.size() < kAviMaxStreams)
      streams.push_back(std::move(pending));
    else
      ++m_ignoredStreams;
  }
  return hr;
}

void CAviRiffFile::ClearChunkIndex() {
  CAutoLock lock(&AviChunkTableLock());
  for (auto& s : streams) {
    s->chunks.clear();
    // clear() alone would keep the memory of tables that can hold very many entries.
    s->chunks.shrink_to_fit();
    s->totalSize = 0;
  }
  m_chunkEntries = 0;
}

HRESULT CAviRiffFile::BuildChunkIndex(bool clearFirst) {
  if (clearFirst) ClearChunkIndex();
  bool allSuper = !streams.empty();
  for (auto& s : streams)
    if (s->superIndex.size() < 32 || Get<DWORD>(s->superIndex, 12) == 0) allSuper = false;
  HRESULT hr = S_OK;
  try {
    if (allSuper)
      hr = BuildFromSuperIndexes();
    else if (oldIndex.size() >= 8)
      hr = BuildFromOldIndex();
  } catch (const std::bad_alloc&) {
    diag::Reject(L"avi", L"no memory for the chunk tables");
    // Tables may be half filled when memory runs out, so they are emptied before the error is
    // returned.
    ClearChunkIndex();
    hr = E_OUTOFMEMORY;
  }
  // The raw index bytes go whatever the outcome, so a second call would find nothing to build
  // from. This must follow the build, because BuildFromSuperIndexes also looks at oldIndex.
  oldIndex.clear();
  oldIndex.shrink_to_fit();
  for (auto& s : streams) {
    s->superIndex.clear();
    s->superIndex.shrink_to_fit();
  }
  return hr;
}

HRESULT CAviRiffFile::BuildFromSuperIndexes() {
  CAutoLock lock(&AviChunkTableLock());
  // Every standard index read, by its start: entries that name the same bytes again are not read twice.
  std::map<uint64_t, uint64_t> taken;
  // Stored ranges do not overlap, so checking the neighbour on each side is enough. With 100 to
  // 200 stored, 150 to 250 overlaps because 200 > 150, while 200 to 300 does not.
  auto overlapsTaken = [&taken](uint64_t start, uint64_t end) {
    auto next = taken.lower_bound(start);
    if (next != taken.end() && next->first < end) return true;
    return next != taken.begin() && std::prev(next)->second > start;
  };
  for (size_t n = 0; n < streams.size(); ++n) {
    AviStreamRecord* s = streams[n].get();
    const std::vector<BYTE>& super = s->superIndex;
    // The declared count is limited to the 16-byte entries really present. BuildChunkIndex has
    // made sure of at least 32 bytes, so the subtraction cannot wrap.
    size_t entries = std::min<size_t>(Get<DWORD>(super, 12), (super.size() - 32) / 16);
    uint64_t cumulative = 0;
    for (size_t e = 0; e < entries; ++e) {
      uint64_t offset = Get<uint64_t>(super, 32 + e * 16);
      DWORD size = Get<DWORD>(super, 32 + e * 16 + 8);
      // A block under 32 bytes would make size - 32 wrap further down. Comparing size with the
      // space after offset avoids a sum that could overflow.
      if (size < 32 || offset > uint64_t(m_fileLength) || size > uint64_t(m_fileLength) - offset) {
        diag::Reject(L"avi", L"super index of stream %zu names %lu index bytes at %llu, outside the file", n,
                     (unsigned long)size, (unsigned long long)offset);
        ClearChunkIndex();
        return E_FAIL;
      }
      if (overlapsTaken(offset, offset + size)) {
        diag::Reject(L"avi", L"super index of stream %zu names the index bytes at %llu a second time; entry ignored", n,
                     (unsigned long long)offset);
        continue;
      }
      taken[offset] = offset + size;
      std::vector<BYTE> block(size);
      if (m_index->ReadAt(offset, block.data(), size) != S_OK) {
        diag::Reject(L"avi", L"standard index of stream %zu at %llu cannot be read", n, (unsigned long long)offset);
        ClearChunkIndex();
        return E_FAIL;
      }
      size_t count = std::min<size_t>(Get<DWORD>(block, 12), (size - 32) / 8);
      bool room = RoomForChunks(count);
      // At the limit the block is cut to the entries that still fit, and the break below ends this
      // stream.
      if (!room) count = kAviMaxChunkEntries - m_chunkEntries;
      uint64_t base = Get<uint64_t>(block, 20);
      s->chunks.reserve(s->chunks.size() + count);
      for (size_t i = 0; i < count; ++i) {
        DWORD dataOffset = Get<DWORD>(block, 32 + i * 8);
        DWORD dataSize = Get<DWORD>(block, 32 + i * 8 + 4);
        AviChunkEntry c{};
        c.cumulativeSize = cumulative;
        c.position = base + dataOffset;
        // The top bit marks a chunk that is not a key frame: 0x80001000 is one of 0x1000 bytes.
        // Audio can start at any chunk.
        c.keyFrame = !(dataSize & 0x80000000u) || s->IsAudio();
        c.size = dataSize & 0x7FFFFFFFu;
        c.hasHeader = 0;
        // Standard index offsets point at the data. When the file also has an old index, the
        // position moves back over the 8-byte chunk header and hasHeader records that.
        if (oldIndex.size() >= 8) {
          c.position -= 8;
          c.hasHeader = 1;
        }
        s->chunks.push_back(c);
        cumulative += s->PaddedChunkSize(c.size);
      }
      m_chunkEntries += count;
      if (!room) break;
    }
    s->totalSize = cumulative;
  }
  return S_OK;
}

HRESULT CAviRiffFile::BuildFromOldIndex() {
  CAutoLock lock(&AviChunkTableLock());
  size_t entries = (oldIndex.size() - 8) / 16;
  // The four fields of an entry are chunk id, flags, offset and size, in that order.
  auto entryAt = [this](size_t i, size_t field) { return Get<DWORD>(oldIndex, 8 + i * 16 + field * 4); };
  // This is the position of the word 'movi' itself: for a list at 2040 it is 2048, and a relative
  // offset of 4 means 2052. Open has made sure that there is such a list.
  uint64_t base = moviPositions.front() + 8;
  // Offsets are relative to 'movi' or absolute; the first entry tells which, for every stream alike.
  if (entries > 0 && (base >> 32) == 0 && DWORD(base) < entryAt(0, 2)) {
    DWORD id = 0;
    if (m_index->ReadAt(base + entryAt(0, 2), &id, 4) != S_OK || id != entryAt(0, 0)) base = 0;
  }
  // One pass to size the tables and one to fill them, whatever the number of streams.
  auto streamOf = [&](size_t i) {
    int n = AviStreamOfChunkId(entryAt(i, 0));
    return n >= 0 && size_t(n) < streams.size() ? n : -1;
  };
  std::vector<size_t> counts(streams.size(), 0);
  size_t used = 0;
  for (size_t i = 0; i < entries; ++i) {
    int n = streamOf(i);
    if (n < 0) continue;
    if (!RoomForChunks(used + 1)) {
      // Shortening entries makes the second pass stop at the same place, so it fills exactly what
      // was counted.
      entries = i;
      break;
    }
    ++counts[n];
    ++used;
  }
  for (size_t n = 0; n < streams.size(); ++n) streams[n]->chunks.reserve(counts[n]);
  std::vector<uint64_t> cumulative(streams.size(), 0);
  for (size_t i = 0; i < entries; ++i) {
    int n = streamOf(i);
    if (n < 0) continue;
    AviStreamRecord& s = *streams[n];
    AviChunkEntry c{};
    c.cumulativeSize = cumulative[n];
    c.position = base + entryAt(i, 2);
    // Flag 0x10 marks a key frame. The first chunk of a stream counts as one regardless, so
    // playback has a place to start.
    c.keyFrame = (entryAt(i, 1) & 0x10) || s.IsAudio() || s.chunks.empty();
    // An entry followed by one with the same offset is marked as having no header of its own. The
    // full table size is used because entries may have been shortened above.
    c.hasHeader = i + 1 == (oldIndex.size() - 8) / 16 || entryAt(i + 1, 2) != entryAt(i, 2);
    c.size = entryAt(i, 3);
    s.chunks.push_back(c);
    cumulative[n] += s.PaddedChunkSize(c.size);
  }
  for (size_t n = 0; n < streams.size(); ++n) streams[n]->totalSize = cumulative[n];
  m_chunkEntries += used;
  return S_OK;
}

REFERENCE_TIME CAviRiffFile::TotalDuration() const {
  REFERENCE_TIME longest = 0;
  CAutoLock lock(&AviChunkTableLock());
  for (auto& s : streams) longest = std::max(longest, s->TimeOfChunk(s->chunks.size(), s->totalSize));
  // With no chunks indexed, the main header gives the length: 40000 microseconds times 1500 frames
  // times 10 is 600000000, or 60 s. PrepareDemux measures the scan against such a duration.
  if (longest == 0) longest = REFERENCE_TIME(mainHeader.dwMicroSecPerFrame) * mainHeader.dwTotalFrames * 10;
  return longest;
}
