// Positioned byte readers over an AVI file: the Win32 reader that follows a
// file still being written (with its ".info" companion), a plain handle for
// chunk payloads, and a cursor over an upstream IAsyncReader.
#pragma once

#include <dshow_base.h>

#include <cstdint>
#include <string>

class AviReadCursor {
 public:
  virtual ~AviReadCursor() = default;
  // S_OK when the whole count was read, S_FALSE otherwise.
  virtual HRESULT ReadData(void* buffer, DWORD count, DWORD* got) = 0;
  virtual HRESULT Seek(int64_t distance, DWORD moveMethod) = 0;
  virtual uint64_t Tell() = 0;
  virtual HRESULT QueryLength(int64_t* length) = 0;

  HRESULT ReadAt(uint64_t position, void* buffer, DWORD count) {
    if (FAILED(Seek(static_cast<int64_t>(position), FILE_BEGIN))) return S_FALSE;
    DWORD got = 0;
    return ReadData(buffer, count, &got);
  }
};

class FileReader : public AviReadCursor {
 public:
  FileReader() = default;
  ~FileReader() override;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  HRESULT SetPath(const wchar_t* name);
  HRESULT Open();
  HRESULT Close();
  HRESULT QueryLength(int64_t* length) override;
  HRESULT Seek(int64_t distance, DWORD moveMethod) override;
  uint64_t Tell() override;
  HRESULT ReadData(void* buffer, DWORD count, DWORD* got) override;
  bool OpenedSharedForWriting() const { return m_sharedWrite; }

 private:
  HANDLE m_file = INVALID_HANDLE_VALUE;
  HANDLE m_companion = INVALID_HANDLE_VALUE;
  std::wstring m_name;
  bool m_sharedWrite = false;
  int64_t m_lastLength = 0;
};

// The file object's own handle: opened for reading, shared with everyone.
class PlainFileCursor : public AviReadCursor {
 public:
  explicit PlainFileCursor(HANDLE file) : m_file(file) {}
  ~PlainFileCursor() override;
  HRESULT ReadData(void* buffer, DWORD count, DWORD* got) override;
  HRESULT Seek(int64_t distance, DWORD moveMethod) override;
  uint64_t Tell() override;
  HRESULT QueryLength(int64_t* length) override;

 private:
  HANDLE m_file;
};

class AsyncReaderCursor : public AviReadCursor {
 public:
  explicit AsyncReaderCursor(IAsyncReader* reader);
  ~AsyncReaderCursor() override;
  HRESULT ReadData(void* buffer, DWORD count, DWORD* got) override;
  HRESULT Seek(int64_t distance, DWORD moveMethod) override;
  uint64_t Tell() override { return m_position; }
  HRESULT QueryLength(int64_t* length) override;

 private:
  IAsyncReader* m_reader;
  uint64_t m_position = 0;
};
