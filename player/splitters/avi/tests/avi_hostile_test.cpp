// Hostile AVI files, named by what they do to a reader that believes them. Each opens within the
// reader's memory bound (avi_riff_file.h) or fails, and says why on the diagnostic channel.
#include <gtest/gtest.h>

#include <app/core/diagnostics.h>

#include <splitters/avi/avi_riff_file.h>
#include <splitters/avi/avi_splitter.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Just enough RIFF to build the files below: lists, chunks (optionally with a size that lies), raw words.
class Riff {
 public:
  // The size field is written as zero and its position kept on open_, because the length is known
  // only once the contents are in. End() fills it in, so each List() needs one End(), innermost
  // list first.
  void List(const char* id, const char* type) {
    Id(id);
    open_.push_back(bytes.size());
    Put(DWORD(0));
    Id(type);
  }
  // The size counts what follows the size field, type code included. An empty list opened at
  // offset 0 has its size field at 4 and ends at 12, which gives 12 - 4 - 4 = 4. Without an open
  // list there is no back() to read.
  void End() {
    DWORD size = DWORD(bytes.size() - open_.back() - 4);
    memcpy(&bytes[open_.back()], &size, 4);
    open_.pop_back();
  }
  // A `declared` of 0 means the real size, so a chunk cannot claim to be empty by this route. The
  // padding follows the real size, not the declared one. The result is the offset of the id; the
  // payload starts 8 bytes after it.
  size_t Chunk(const char* id, const std::vector<BYTE>& data, DWORD declared = 0) {
    size_t at = bytes.size();
    Id(id);
    Put(declared ? declared : DWORD(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    if (data.size() & 1) bytes.push_back(0);
    return at;
  }
  // The argument's type decides how many bytes go out, which is why the size fields above are cast
  // to DWORD.
  template <typename T>
  void Put(T value) {
    const BYTE* p = reinterpret_cast<const BYTE*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
  }
  void Id(const char* fcc) { bytes.insert(bytes.end(), fcc, fcc + 4); }
  std::vector<BYTE> bytes;

 private:
  std::vector<size_t> open_;
};

// Copies the object's memory as it lies, so it suits flat structures without pointers.
template <typename T>
std::vector<BYTE> Bytes(const T& value) {
  const BYTE* p = reinterpret_cast<const BYTE*>(&value);
  return std::vector<BYTE>(p, p + sizeof(T));
}

// The payload of 'avih' without its id and size. Offset 0 holds the microseconds per frame, 40000
// for 25 frames a second, and offset 24 the number of streams.
std::vector<BYTE> MainHeader(DWORD streams) {
  std::vector<BYTE> h(56, 0);
  DWORD perFrame = 40000;
  memcpy(&h[0], &perFrame, 4);
  memcpy(&h[24], &streams, 4);
  return h;
}

// The structure's first 8 bytes are cut off, because Chunk() writes the id and the size itself.
// Leaving them in would shift each field behind them by 8.
std::vector<BYTE> StreamHeader(const char* type, const char* handler) {
  AviStreamHeader h{};
  memcpy(&h.fccType, type, 4);
  memcpy(&h.fccHandler, handler, 4);
  h.dwScale = 1;
  h.dwRate = 25;
  std::vector<BYTE> all = Bytes(h);
  return std::vector<BYTE>(all.begin() + 8, all.end());
}

std::vector<BYTE> VideoFormat(const char* compression) {
  BITMAPINFOHEADER bih{};
  bih.biSize = sizeof(bih);
  bih.biWidth = bih.biHeight = 16;
  bih.biPlanes = 1;
  bih.biBitCount = 24;
  memcpy(&bih.biCompression, compression, 4);
  return Bytes(bih);
}

std::vector<BYTE> Mp3Format() {
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = 0x55;
  wfx.nChannels = 2;
  wfx.nSamplesPerSec = 44100;
  wfx.nAvgBytesPerSec = 16000;
  wfx.nBlockAlign = 1;
  return Bytes(wfx);
}

void VideoStreamList(Riff* r, const char* compression = "DIB ") {
  r->List("LIST", "strl");
  r->Chunk("strh", StreamHeader("vids", compression));
  r->Chunk("strf", VideoFormat(compression));
  r->End();
}

// GetTempFileNameW with 0 picks a free name and creates the file, which is why CREATE_ALWAYS then
// opens an existing one. The handle is closed before the constructor returns, so a reader can open
// the path at once.
struct TempAvi {
  explicit TempAvi(const std::vector<BYTE>& bytes) {
    wchar_t dir[MAX_PATH], name[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    GetTempFileNameW(dir, L"avh", 0, name);
    path = name;
    HANDLE h = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(h);
  }
  ~TempAvi() { DeleteFileW(path.c_str()); }
  std::wstring path;
};

struct OpenedAvi {
  explicit OpenedAvi(const std::vector<BYTE>& bytes) : temp(bytes), file(new CAviRiffFile(temp.path.c_str(), &hr)) {}
  size_t ChunkCount() const {
    size_t n = 0;
    for (auto& s : file->streams) n += s->chunks.size();
    return n;
  }
  // Also meaningful after a failed open: the reader object stays, and the sum shows how much it
  // had taken in by then.
  size_t FormatBytes() const {
    size_t n = 0;
    for (auto& s : file->streams) n += s->format.size();
    return n;
  }
  // The order of these three members matters. The file must exist before the reader opens it, and
  // hr must have its S_OK before the reader stores its result there. Destruction runs backwards,
  // so the reader is gone before the file is deleted.
  TempAvi temp;
  HRESULT hr = S_OK;
  std::unique_ptr<CAviRiffFile> file;
};

// One video stream of `chunks` frames whose super index has `entries` entries; entry e names the
// standard index at its offset plus shift(e).
std::vector<BYTE> SuperIndexFile(size_t chunks, size_t entries, std::function<DWORD(size_t)> shift) {
  Riff r;
  r.List("RIFF", "AVI ");
  r.List("LIST", "hdrl");
  r.Chunk("avih", MainHeader(1));
  r.List("LIST", "strl");
  r.Chunk("strh", StreamHeader("vids", "DIB "));
  r.Chunk("strf", VideoFormat("DIB "));
  // A 24-byte header, then 16 bytes an entry: a 64-bit offset, a 32-bit size and a duration that
  // stays 0. The entries are filled in last, since they name a chunk that is not written yet.
  std::vector<BYTE> super(24 + entries * 16, 0);
  super[0] = 4;                                     // wLongsPerEntry
  memcpy(&super[4], &entries, 4);                   // nEntriesInUse
  memcpy(&super[8], "00db", 4);                     // dwChunkId
  size_t superAt = r.Chunk("indx", super) + 8 + 24;  // the entries
  r.End();
  r.End();
  r.List("LIST", "movi");
  // The position just after the 'movi' code, where the first chunk starts. It becomes the base
  // that the standard index counts its offsets from.
  size_t movi = r.bytes.size();
  for (size_t i = 0; i < chunks; ++i) r.Chunk("00db", std::vector<BYTE>(16, BYTE(i)));
  std::vector<BYTE> standard(24 + chunks * 8, 0);
  standard[0] = 2;
  standard[3] = 1;  // AVI_INDEX_OF_CHUNKS
  memcpy(&standard[4], &chunks, 4);
  memcpy(&standard[8], "00db", 4);
  uint64_t base = movi;
  memcpy(&standard[12], &base, 8);
  for (size_t i = 0; i < chunks; ++i) {
    // A chunk takes 8 + 16 = 24 bytes and the offset names its payload, past the header: chunk 2
    // is at 2 * 24 + 8 = 56 from the base.
    DWORD offset = DWORD(i * 24 + 8), size = 16;
    memcpy(&standard[24 + i * 8], &offset, 4);
    memcpy(&standard[28 + i * 8], &size, 4);
  }
  uint64_t standardAt = r.Chunk("ix00", standard);
  DWORD standardSize = DWORD(8 + standard.size());
  r.End();
  r.End();
  for (size_t e = 0; e < entries; ++e) {
    // The start moves up by the shift and the size shrinks by it, so the ranges share one end.
    // With 100 chunks the index takes 8 + 24 + 800 = 832 bytes; a shift of 8 leaves 824.
    uint64_t offset = standardAt + shift(e);
    DWORD size = standardSize - shift(e);
    memcpy(&r.bytes[superAt + e * 16], &offset, 8);
    memcpy(&r.bytes[superAt + e * 16 + 8], &size, 4);
  }
  return r.bytes;
}

TEST(AviHostile, SuperIndexEntriesNamingOneStandardIndexReadItOnce) {
  struct Case {
    const char* name;
    std::function<DWORD(size_t)> shift;
  };
  // The first case repeats one offset 2000 times. The second cycles through 64 starts, 0 to 504 in
  // steps of 8, so that comparing offsets for equality alone would not find the overlap.
  const Case cases[] = {{"superindex-repeat.avi", [](size_t) { return DWORD(0); }},
                        {"superindex-overlap.avi", [](size_t e) { return DWORD(e % 64 * 8); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    diag::ScopedCapture cap;
    OpenedAvi f(SuperIndexFile(100, 2000, c.shift));
    ASSERT_EQ(S_OK, f.hr);
    ASSERT_EQ(1u, f.file->streams.size());
    EXPECT_EQ(100u, f.ChunkCount());  // trusting every entry appends the table 2000 times
    EXPECT_TRUE(cap.Has(L"avi", L"a second time"));
  }
}

// stream-100.avi: 101 stream lists; the old index names three chunks of stream 00.
TEST(AviHostile, StreamsPastTheTwoDigitIdsAreIgnoredWithAReason) {
  Riff r;
  r.List("RIFF", "AVI ");
  r.List("LIST", "hdrl");
  r.Chunk("avih", MainHeader(101));
  for (int n = 0; n < 101; ++n) VideoStreamList(&r);
  r.End();
  r.List("LIST", "movi");
  // Old index offsets count from the 'movi' code itself, hence the 4 taken back. The first chunk
  // is at 4, and the next ones, 16 bytes apart, at 20 and 36.
  size_t movi = r.bytes.size() - 4;
  std::vector<DWORD> offsets;
  for (int i = 0; i < 3; ++i) offsets.push_back(DWORD(r.Chunk("00db", std::vector<BYTE>(8, 1)) - movi));
  r.End();
  std::vector<BYTE> index;
  for (DWORD offset : offsets) {
    // An 'idx1' entry is the chunk id, the flags (0x10 marks a key frame), the offset and the
    // payload size. The id is copied in afterwards as four characters.
    DWORD entry[4] = {0, 0x10, offset, 8};
    memcpy(&entry[0], "00db", 4);
    for (DWORD v : entry) index.insert(index.end(), reinterpret_cast<BYTE*>(&v), reinterpret_cast<BYTE*>(&v) + 4);
  }
  r.Chunk("idx1", index);
  r.End();

  diag::ScopedCapture cap;
  OpenedAvi f(r.bytes);
  ASSERT_EQ(S_OK, f.hr);
  ASSERT_EQ(kAviMaxStreams, f.file->streams.size());  // stream 100 would take stream 00's chunks
  EXPECT_EQ(kAviMaxStreams, f.file->mainHeader.dwStreams);
  EXPECT_EQ(3u, f.file->streams[0]->chunks.size());
  EXPECT_EQ(3u, f.ChunkCount());
  EXPECT_TRUE(cap.Has(L"avi", L"beyond the first 100"));
}

// index-over-cap.avi: an old index of one entry more than the tables take, every entry naming one chunk.
TEST(AviHostile, ChunkTablesStopAtTheirCapWithAReason) {
  Riff r;
  r.List("RIFF", "AVI ");
  r.List("LIST", "hdrl");
  r.Chunk("avih", MainHeader(1));
  VideoStreamList(&r);
  r.End();
  r.List("LIST", "movi");
  DWORD offset = 4;
  r.Chunk("00db", std::vector<BYTE>(8, 1));
  r.End();
  // Since the entries share one small chunk, the table can pass its cap while the media data stays
  // at 8 bytes.
  std::vector<BYTE> index((kAviMaxChunkEntries + 1) * 16);
  for (size_t i = 0; i < kAviMaxChunkEntries + 1; ++i) {
    DWORD entry[4] = {0, 0x10, offset, 8};
    memcpy(&entry[0], "00db", 4);
    memcpy(&index[i * 16], entry, 16);
  }
  r.Chunk("idx1", index);
  r.End();

  diag::ScopedCapture cap;
  OpenedAvi f(r.bytes);
  ASSERT_EQ(S_OK, f.hr);
  EXPECT_EQ(kAviMaxChunkEntries, f.ChunkCount());
  EXPECT_TRUE(cap.Has(L"avi", L"the rest are not used"));
}

// Stream lists whose 'strf' is `declared` bytes long (0: its real size of `formatSize`), padded by a
// JUNK chunk so that the file holds every declared size.
std::vector<BYTE> FormatFile(int streams, size_t formatSize, DWORD declared) {
  Riff r;
  r.List("RIFF", "AVI ");
  r.List("LIST", "hdrl");
  r.Chunk("avih", MainHeader(DWORD(streams)));
  std::vector<BYTE> format = VideoFormat("DIB ");
  // Shortens the 40-byte header or extends it with zeros. At 40 it is unchanged.
  format.resize(formatSize, 0);
  for (int n = 0; n < streams; ++n) {
    r.List("LIST", "strl");
    r.Chunk("strh", StreamHeader("vids", "DIB "));
    // A `declared` size changes the number in the chunk header alone. The list around it still
    // gets its true size from End(), and that contradiction is what the first case below tests.
    r.Chunk("strf", format, declared);
    r.End();
  }
  r.End();
  r.Chunk("JUNK", std::vector<BYTE>(declared + 64, 0));
  r.List("LIST", "movi");
  r.Chunk("00db", std::vector<BYTE>(8, 1));
  r.End();
  r.End();
  return r.bytes;
}

TEST(AviHostile, HeaderChunksStayInsideTheirListAndUnderTheHeaderTotal) {
  struct Case {
    const char* name;
    int streams;
    size_t formatSize;
    DWORD declared;
    const wchar_t* reason;
  };
  // In the second case the sizes are honest and each format fits its list, but three of 6 MB make
  // 18 MB together. The two cases thus reach two different checks, told apart by the reason they
  // expect.
  const Case cases[] = {
      // 16 formats each claiming 16 MB would be read over the lists after them, 256 MB in all.
      {"strf-past-list.avi", 16, 40, (16u << 20) - 64, L"runs past its list"},
      {"headers-over-total.avi", 3, 6u << 20, 0, L"header total"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    diag::ScopedCapture cap;
    OpenedAvi f(FormatFile(c.streams, c.formatSize, c.declared));
    EXPECT_EQ(E_FAIL, f.hr);
    EXPECT_LE(f.FormatBytes(), kAviMaxHeaderBytes);
    EXPECT_TRUE(cap.Has(L"avi", c.reason));
  }
}

// DivX 3 video with MP3 audio and no index: the scan's key-frame rule reads the video only.
TEST(AviHostile, ScanKeyFrameRuleLeavesAudioChunksKey) {
  Riff r;
  r.List("RIFF", "AVI ");
  r.List("LIST", "hdrl");
  r.Chunk("avih", MainHeader(2));
  VideoStreamList(&r, "DIV3");
  r.List("LIST", "strl");
  r.Chunk("strh", StreamHeader("auds", "\0\0\0\0"));
  r.Chunk("strf", Mp3Format());
  r.End();
  r.End();
  r.List("LIST", "movi");
  for (int i = 0; i < 4; ++i) {
    r.Chunk("00dc", std::vector<BYTE>(12, BYTE(i % 2 ? 0x40 : 0x00)));  // odd frames are not key frames
    r.Chunk("01wb", {0xFF, 0xFB, 0x90, 0x00, 0x00, 0x00});               // an MP3 frame header
  }
  r.End();
  r.End();
  TempAvi temp(r.bytes);

  HRESULT hr = S_OK;
  CAviSourceFilter* filter = new CAviSourceFilter(nullptr, &hr);
  filter->AddRef();
  ASSERT_EQ(S_OK, filter->Load(temp.path.c_str(), nullptr));
  ASSERT_EQ(0, filter->StartIndexScan());
  // The scan appends to the tables from its own thread, so both sizes are read under the table
  // lock.
  auto counts = [filter] {
    CAutoLock lock(&AviChunkTableLock());
    return std::make_pair(filter->File()->streams[0]->chunks.size(), filter->File()->streams[1]->chunks.size());
  };
  // Polls for at most 1000 * 10 ms, ten seconds. The lock is free during Sleep(), which lets the
  // scan go on.
  for (int wait = 0; wait < 1000 && counts() != std::make_pair(size_t(4), size_t(4)); ++wait) Sleep(10);
  // Once the scan has stopped the tables no longer grow, and the entries can be read below without
  // the lock.
  filter->StopIndexScan();
  ASSERT_EQ(std::make_pair(size_t(4), size_t(4)), counts());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(i % 2 == 0, bool(filter->File()->streams[0]->chunks[i].keyFrame)) << "video " << i;
    EXPECT_TRUE(filter->File()->streams[1]->chunks[i].keyFrame) << "audio " << i;
  }
  filter->Release();
}

// The name has 300 characters, more than the 260 of MAX_PATH, and no such file exists. Expecting
// this exact code shows that the length was refused, not that a file was not found.
TEST(AviHostile, OverLongPathIsAFailureWithAReason) {
  diag::ScopedCapture cap;
  HRESULT hr = S_OK;
  CAviSourceFilter* filter = new CAviSourceFilter(nullptr, &hr);
  filter->AddRef();
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), filter->Load(std::wstring(300, L'a').c_str(), nullptr));
  EXPECT_TRUE(cap.Has(L"file", L"longer than"));
  filter->Release();
}

}  // namespace
