// The video files of a project read as one stream, in blocks of 2048 bytes: a short read moves on to
// the next file, and the end of the last file starts that file again, so reading never runs out. The
// restarts are counted so that a search through data without what it looks for can give up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mpeg2 {

class VideoFileSet {
 public:
  static const size_t kBlock = 2048;

  VideoFileSet() = default;
  ~VideoFileSet();
  VideoFileSet(const VideoFileSet&) = delete;
  VideoFileSet& operator=(const VideoFileSet&) = delete;

  // Opens `path` read-only and appends it; false when it does not open.
  bool Add(const std::string& path);
  size_t Count() const { return m_files.size(); }
  // Makes file `index` current at byte `offset`.
  bool Seek(size_t index, int64_t offset);
  // Fills all of `out`; past the data it restarts the last file (a file set with nothing to read
  // gives zeros).
  void Read(uint8_t* out, size_t n);
  // Restarts of the last file so far (also counted for every read of a set with nothing to read).
  unsigned Restarts() const { return m_restarts; }

 private:
  std::vector<FILE*> m_files;
  size_t m_current = 0;
  unsigned m_restarts = 0;
};

}  // namespace mpeg2
