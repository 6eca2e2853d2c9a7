/*
 * Builds a whole AVI file in memory from a TestAvi description. BuildAvi drives a RiffWriter that
 * only appends, so list sizes are written as zero and patched when the list closes, and chunk
 * positions are remembered for the indexes that follow. The OpenDML super indexes sit in the
 * headers, ahead of the data they describe, so they are reserved first and patched last.
 * WriteTempFile puts finished bytes on disk.
 */
#include "riff_writer.h"

#include <cstring>

namespace {

// Packs the first character into the lowest byte, so the value lands in the file in reading order:
// "RIFF" becomes 0x46464952. Reads four characters whatever the string's length.
DWORD Fcc(const char* s) {
  return DWORD(BYTE(s[0])) | DWORD(BYTE(s[1])) << 8 | DWORD(BYTE(s[2])) << 16 | DWORD(BYTE(s[3])) << 24;
}

// The type of the argument decides how many bytes are written, which is why call sites cast to
// WORD or DWORD.
template <typename T>
void Append(std::vector<BYTE>* v, T value) {
  const BYTE* p = reinterpret_cast<const BYTE*>(&value);
  v->insert(v->end(), p, p + sizeof(T));
}

// The stream number takes exactly two decimal digits, so it must be 0 to 99: stream 12 with "wb"
// gives "12wb".
std::string ChunkId(int stream, const char* kind) {
  char id[5];
  id[0] = char('0' + stream / 10);
  id[1] = char('0' + stream % 10);
  id[2] = kind[0];
  id[3] = kind[1];
  id[4] = 0;
  return id;
}

}  // namespace

void RiffWriter::BeginList(const char* id, const char* type) {
  Append(&bytes, Fcc(id));
  // Remembers where the size field is, not the list's start. Lists nest, so this works as a stack.
  open_.push_back(bytes.size());
  Append(&bytes, DWORD(0));
  Append(&bytes, Fcc(type));
}

void RiffWriter::EndList() {
  size_t at = open_.back();
  open_.pop_back();
  // The size counts the type code but not the id or the size field itself. An empty list at
  // position 0 has its size at 4 and ends at 12, giving 4.
  PatchDword(at, DWORD(bytes.size() - at - 4));
}

size_t RiffWriter::Chunk(const char* id, const void* data, size_t size) {
  size_t at = bytes.size();
  Append(&bytes, Fcc(id));
  Append(&bytes, DWORD(size));
  const BYTE* p = static_cast<const BYTE*>(data);
  bytes.insert(bytes.end(), p, p + size);
  // Chunks start on even positions. The pad byte is not in the stored size: 3 bytes of data take 8
  // + 3 + 1 = 12 in the file.
  if (size & 1) bytes.push_back(0);
  return at;
}

std::vector<BYTE> BitmapFormat(int width, int height, const char* compression, int bits) {
  BITMAPINFOHEADER bih{};
  bih.biSize = sizeof(bih);
  bih.biWidth = width;
  bih.biHeight = height;
  bih.biPlanes = 1;
  bih.biBitCount = WORD(bits);
  bih.biCompression = compression ? Fcc(compression) : BI_RGB;
  // Rows are not rounded up to four bytes here; 4 x 4 at 24 bits gives 48.
  bih.biSizeImage = DWORD(width * height * bits / 8);
  std::vector<BYTE> v(sizeof(bih));
  memcpy(v.data(), &bih, sizeof(bih));
  return v;
}

std::vector<BYTE> WaveFormat(WORD tag, WORD channels, DWORD rate, WORD blockAlign, WORD bits, size_t size) {
  std::vector<BYTE> v;
  Append(&v, tag);
  Append(&v, channels);
  Append(&v, rate);
  Append(&v, DWORD(rate * blockAlign));
  Append(&v, blockAlign);
  Append(&v, bits);
  if (size >= 18) Append(&v, WORD(0));
  // Zero-fills a larger size and cuts a smaller one, so a test can ask for a truncated header; 16
  // leaves out the extra-size field.
  v.resize(size);
  return v;
}

std::vector<BYTE> BuildAvi(const TestAvi& avi) {
  RiffWriter w;
  std::vector<size_t> superIndexAt;  // position of each stream's 'indx' chunk
  const size_t superEntries = 2;

  w.BeginList("RIFF", avi.riffType.c_str());
  w.BeginList("LIST", "hdrl");
  std::vector<BYTE> avih(56);
  DWORD totalFrames = 0;
  for (auto& c : avi.chunks)
    if (c.stream == 0) ++totalFrames;
  DWORD fields[] = {avi.microSecPerFrame, 0, 0, 0x10, totalFrames, 0, DWORD(avi.streams.size()), 0, 64, 48};
  // Ten fields fill 40 of the 56 bytes; the rest stays zero.
  memcpy(avih.data(), fields, sizeof(fields));
  w.Chunk("avih", avih);
  for (size_t n = 0; n < avi.streams.size(); ++n) {
    const TestStream& s = avi.streams[n];
    w.BeginList("LIST", "strl");
    std::vector<BYTE> strh(56);
    DWORD* d = reinterpret_cast<DWORD*>(strh.data());
    d[0] = Fcc(s.type.c_str());
    d[1] = Fcc(s.handler.c_str());
    d[5] = s.scale;  // after flags, priority/language, initial frames
    d[6] = s.rate;
    d[9] = s.suggestedBuffer;
    std::vector<BYTE> format = s.format;
    if (format.empty()) format = s.type == "auds" ? WaveFormat(1, 1, 8000, 1, 8) : BitmapFormat(4, 4, nullptr);
    if (s.nameFirst && !s.name.empty()) w.Chunk("strn", s.name.c_str(), s.name.size() + 1);
    w.Chunk("strh", strh);
    w.Chunk("strf", format);
    if (!s.videoProperties.empty()) w.Chunk("vprp", s.videoProperties);
    if (!s.nameFirst && !s.name.empty()) w.Chunk("strn", s.name.c_str(), s.name.size() + 1);
    if (avi.index == TestIndex::OpenDml) {
      // Reserves 24 + 2 * 16 = 56 zero bytes. Patching them later keeps the length, so the
      // enclosing list sizes stay right.
      std::vector<BYTE> indx(24 + superEntries * 16);
      superIndexAt.push_back(w.Chunk("indx", indx));
    }
    w.EndList();
  }
  if (avi.index == TestIndex::OpenDml) {
    std::vector<BYTE> dmlh(4);
    memcpy(dmlh.data(), &totalFrames, 4);
    w.BeginList("LIST", "odml");
    w.Chunk("dmlh", dmlh);
    w.EndList();
  }
  w.EndList();
  if (!avi.info.empty()) {
    w.BeginList("LIST", "INFO");
    for (auto& tag : avi.info) w.Chunk(tag.first.c_str(), tag.second.c_str(), tag.second.size() + 1);
    w.EndList();
  }
  w.Chunk("JUNK", "pad", 3);

  // 'movi' lists: in OpenDML files the chunks after firstPartChunks go into an 'AVIX' part.
  std::vector<size_t> chunkAt(avi.chunks.size());
  std::vector<size_t> moviAt;
  struct StdIndex {
    size_t at;
    DWORD size;
  };
  std::vector<std::vector<StdIndex>> stdIndexes(avi.streams.size());
  size_t part = 0;
  size_t begin = 0;
  // With no chunks the body still runs once, so the file gets an empty 'movi' and moviAt[0]
  // exists.
  while (begin < avi.chunks.size() || (begin == 0 && avi.chunks.empty())) {
    size_t end = avi.chunks.size();
    // Five chunks with firstPartChunks 3 give parts [0, 3) and [3, 5). There are at most two
    // parts, matching superEntries.
    if (avi.index == TestIndex::OpenDml && part == 0 && avi.firstPartChunks < end) end = avi.firstPartChunks;
    if (part == 1) {
      w.EndList();  // close the first RIFF
      w.BeginList("RIFF", "AVIX");
    }
    moviAt.push_back(w.Position());
    w.BeginList("LIST", "movi");
    for (size_t i = begin; i < end; ++i) {
      const TestChunk& c = avi.chunks[i];
      const char* kind = c.kind ? c.kind : (avi.streams[c.stream].type == "auds" ? "wb" : "dc");
      chunkAt[i] = w.Chunk(ChunkId(c.stream, kind).c_str(), c.payload);
    }
    if (avi.index == TestIndex::OpenDml) {
      for (size_t n = 0; n < avi.streams.size(); ++n) {
        std::vector<BYTE> ix;
        uint64_t base = 0;
        std::vector<std::pair<DWORD, DWORD>> entries;
        for (size_t i = begin; i < end; ++i) {
          if (avi.chunks[i].stream != int(n)) continue;
          // Offsets count from the 'movi' list's header. The base stays 0 for a stream with no
          // chunks in this part.
          if (!base) base = moviAt.back();
          // The top bit marks a chunk that is not a key frame; the low 31 bits hold its size.
          DWORD size = DWORD(avi.chunks[i].payload.size()) | (avi.chunks[i].key ? 0 : 0x80000000u);
          // Points at the payload, past the 8-byte header: the first chunk of a part gets 12 + 8 =
          // 20.
          entries.emplace_back(DWORD(chunkAt[i] + 8 - base), size);
        }
        Append(&ix, WORD(2));
        Append(&ix, BYTE(0));
        Append(&ix, BYTE(1));
        Append(&ix, DWORD(entries.size()));
        Append(&ix, Fcc(ChunkId(int(n), "dc").c_str()));
        // Must stay 64 bits wide to keep the header at 24 bytes.
        Append(&ix, base);
        Append(&ix, DWORD(0));
        for (auto& e : entries) {
          Append(&ix, e.first);
          Append(&ix, e.second);
        }
        size_t at = w.Chunk(ChunkId(int(n), "ix").c_str(), ix);
        // The recorded size includes the chunk header: two entries give 24 + 16 + 8 = 48.
        stdIndexes[n].push_back({at, DWORD(ix.size() + 8)});
      }
    }
    w.EndList();
    begin = end;
    ++part;
    if (avi.chunks.empty()) break;
  }

  if (avi.index == TestIndex::OldRelative || avi.index == TestIndex::OldAbsolute) {
    std::vector<BYTE> idx;
    // Relative offsets count from the 'movi' type code, so the first chunk is at 4. Unlike the
    // OpenDML entries, these point at the chunk header.
    uint64_t base = avi.index == TestIndex::OldRelative ? moviAt[0] + 8 : 0;
    for (size_t i = 0; i < avi.chunks.size(); ++i) {
      const TestChunk& c = avi.chunks[i];
      const char* kind = c.kind ? c.kind : (avi.streams[c.stream].type == "auds" ? "wb" : "dc");
      Append(&idx, Fcc(ChunkId(c.stream, kind).c_str()));
      Append(&idx, DWORD(c.key ? 0x10 : 0));
      Append(&idx, DWORD(chunkAt[i] - base));
      Append(&idx, DWORD(c.payload.size()));
    }
    w.Chunk("idx1", idx);
  }
  // Closes whichever RIFF is still open, the first or the 'AVIX' one.
  w.EndList();

  for (size_t n = 0; n < superIndexAt.size(); ++n) {
    // Skips the chunk header to reach the index data.
    size_t at = superIndexAt[n] + 8;
    w.bytes[at + 0] = 4;  // wLongsPerEntry
    w.bytes[at + 3] = 0;  // AVI_INDEX_OF_INDEXES
    w.PatchDword(at + 4, DWORD(stdIndexes[n].size()));
    for (size_t e = 0; e < stdIndexes[n].size() && e < superEntries; ++e) {
      // Each 16-byte entry is a 64-bit file position, a size and a last DWORD left zero.
      w.PatchQword(at + 24 + e * 16, stdIndexes[n][e].at);
      w.PatchDword(at + 24 + e * 16 + 8, stdIndexes[n][e].size);
    }
  }
  return w.bytes;
}

std::wstring WriteTempFile(const std::vector<BYTE>& bytes, const wchar_t* suffix) {
  static int counter = 0;
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  // The process id separates test processes running together, and the counter separates calls
  // within one.
  std::wstring path = std::wstring(dir) + L"orvalon_avi_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                      std::to_wstring(++counter) + suffix;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  // The file is opened without sharing, so it must be closed before the caller can open the path.
  CloseHandle(h);
  return path;
}
