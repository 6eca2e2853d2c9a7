// The MP4 container reader: the splitter's file with its MPEG header readers,
// the box reader's byte stream over it, and the box reader's file built on
// that stream.
#pragma once

#include <mp4/ap4_file.h>
#include <splitters/headers/splitter_file_ex.h>

#include <memory>

class CMP4SplitterFile;

// The box reader's stream over the splitter file. Positions are 64-bit, so files over 4 GB play.
class AP4_AsyncReaderStream : public AP4_ByteStream {
 public:
  explicit AP4_AsyncReaderStream(CMP4SplitterFile* file) : m_file(file) {}
  void AddReference() override { ++m_refs; }
  void Release() override;
  AP4_Result ReadPartial(void* buffer, AP4_Size count, AP4_Size& read) override;
  AP4_Result WritePartial(const void*, AP4_Size, AP4_Size& written) override {
    written = 0;
    return AP4_ERROR_WRITE_FAILED;
  }
  AP4_Result Seek(AP4_Position position) override;
  AP4_Result Tell(AP4_Position& position) override;
  AP4_Result GetSize(AP4_LargeSize& size) override;

 private:
  ~AP4_AsyncReaderStream() override = default;
  CMP4SplitterFile* m_file;
  long m_refs = 1;
};

class CMP4SplitterFile : public CBaseSplitterFileEx {
 public:
  // Reads the boxes; E_FAIL (with the reason on the diagnostic channel) when the file holds no movie.
  CMP4SplitterFile(IAsyncReader* reader, HRESULT* phr);
  ~CMP4SplitterFile() override;

  AP4_Movie* GetMovie() const { return m_file ? m_file->GetMovie() : nullptr; }

 private:
  std::unique_ptr<AP4_File> m_file;
};
