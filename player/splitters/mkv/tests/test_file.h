// A Matroska file model over bytes in memory, for the reader and model tests.
#pragma once

#include <splitters/mkv/matroska_file.h>
#include "matroska_writer.h"

#include <splitters/testing/memory_reader.h>

#include <memory>

namespace mkvtest {

using splitters::testing::MemoryReader;

class InMemoryFile {
 public:
  explicit InMemoryFile(const Bytes& bytes) : reader_(new MemoryReader(bytes)) {
    file_.reset(new MatroskaReader::CMatroskaFile(reader_, &hr_));
  }
  ~InMemoryFile() {
    file_.reset();
    reader_->Release();
  }
  HRESULT OpenResult() const { return hr_; }
  MatroskaReader::CMatroskaFile* operator->() { return file_.get(); }
  MatroskaReader::CMatroskaFile* get() { return file_.get(); }
  MemoryReader* Reader() { return reader_; }

 private:
  MemoryReader* reader_;
  HRESULT hr_ = S_OK;
  std::unique_ptr<MatroskaReader::CMatroskaFile> file_;
};

}  // namespace mkvtest
