// Reads a one-volume ZIP archive entry by entry: stored and deflated entries, each checked against its
// CRC-32. Every failure is thrown as a ZipError; the extractor catches it.
#pragma once

#include <afx.h>

#include <cstdint>
#include <memory>
#include <vector>

struct ZipError {
  const char* reason;
};

class CZUBaseFile {
 public:
  virtual ~CZUBaseFile();

 protected:
  // zlib's allocations for the open entry, freed with the reader whatever happened.
  static void* Allocate(void* self, unsigned items, unsigned size);
  static void Free(void* self, void* block);
  std::vector<void*> m_blocks;
};

class CUnzipFile : public CZUBaseFile {
 public:
  struct EntryInfo {
    CStringA name;  // in the archive's (ANSI) code page
    uint16_t flags = 0, method = 0;
    uint32_t crc = 0, compressedSize = 0, uncompressedSize = 0, localOffset = 0;
  };

  CUnzipFile();
  ~CUnzipFile() override;

  void Open(const CString& path);
  void Close();
  void GoToFirstFile();
  bool GoToNextFile();
  const EntryInfo& GetCurrentFileInfo() const { return m_entry; }
  uint32_t EntryCount() const { return m_entries; }
  void OpenCurrentFile();
  uint32_t ReadCurrentFile(void* buffer, uint32_t length);
  void CloseCurrentFile();

 private:
  void ReadAt(uint64_t position, void* buffer, uint32_t length);
  void ReadCentralHeader();
  uint64_t FileSize() const;

  HANDLE m_file = INVALID_HANDLE_VALUE;
  uint64_t m_directory = 0, m_directorySize = 0, m_before = 0;
  uint32_t m_entries = 0;
  uint32_t m_index = 0;
  uint64_t m_header = 0;  // position of the current central header
  uint32_t m_headerLength = 0;
  EntryInfo m_entry;
  // Read state of the open entry.
  struct Stream;
  std::unique_ptr<Stream> m_open;
};
