// Writes small AVI files for the tests: RIFF lists and chunks, stream
// headers, and the old index or OpenDML super indexes over the chunks.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class RiffWriter {
 public:
  void BeginList(const char* id, const char* type);
  void EndList();
  // Returns the position of the chunk's 8-byte header.
  size_t Chunk(const char* id, const void* data, size_t size);
  size_t Chunk(const char* id, const std::vector<BYTE>& data) { return Chunk(id, data.data(), data.size()); }
  size_t Position() const { return bytes.size(); }
  void PatchDword(size_t at, DWORD value) { memcpy(&bytes[at], &value, 4); }
  void PatchQword(size_t at, uint64_t value) { memcpy(&bytes[at], &value, 8); }
  std::vector<BYTE> bytes;

 private:
  std::vector<size_t> open_;
};

struct TestStream {
  std::string type = "vids";     // fccType
  std::string handler = "DIB ";  // fccHandler, also the video compression
  DWORD scale = 1, rate = 25;
  std::vector<BYTE> format;  // 'strf'; a default is made from the type when empty
  std::string name;          // 'strn' when not empty
  bool nameFirst = false;    // 'strn' before 'strh'
  DWORD suggestedBuffer = 0;
  std::vector<BYTE> videoProperties;  // 'vprp' when not empty
};

struct TestChunk {
  int stream;
  std::vector<BYTE> payload;
  bool key = true;
  const char* kind = nullptr;  // two characters after the digits; "dc"/"wb" by stream type
};

enum class TestIndex { None, OldRelative, OldAbsolute, OpenDml };

struct TestAvi {
  std::vector<TestStream> streams;
  std::vector<TestChunk> chunks;  // in file order
  TestIndex index = TestIndex::OldRelative;
  size_t firstPartChunks = SIZE_MAX;                      // OpenDML: chunks after this many go into an 'AVIX' part
  std::vector<std::pair<std::string, std::string>> info;  // INFO tags
  DWORD microSecPerFrame = 40000;
  std::string riffType = "AVI ";
};

std::vector<BYTE> BitmapFormat(int width, int height, const char* compression, int bits = 24);
std::vector<BYTE> WaveFormat(WORD tag, WORD channels, DWORD rate, WORD blockAlign, WORD bits, size_t size = 18);
std::vector<BYTE> BuildAvi(const TestAvi& avi);
// Writes the bytes to a new temporary file and returns its path.
std::wstring WriteTempFile(const std::vector<BYTE>& bytes, const wchar_t* suffix = L".avi");
