/*
 * Reads the files in the order they were added as one run of bytes; after the last file it starts
 * that one again, not the first, and counts this in m_restarts. Read fills the whole buffer, with
 * zeros where no data came, so the end shows in the restart count and not in a length.
 */
#include <filters/sources/mpeg2/video_file_set.h>

#include <cstring>

namespace mpeg2 {

VideoFileSet::~VideoFileSet() {
  for (FILE* f : m_files) fclose(f);
}

bool VideoFileSet::Add(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  m_files.push_back(f);
  return true;
}

bool VideoFileSet::Seek(size_t index, int64_t offset) {
  if (index >= m_files.size() || offset < 0) return false;
  m_current = index;
  return _fseeki64(m_files[index], offset, SEEK_SET) == 0;
}

void VideoFileSet::Read(uint8_t* out, size_t n) {
  size_t filled = 0;
  bool restartedEmpty = false;  // a restart after which nothing came yet
  while (filled < n) {
    if (m_files.empty()) break;
    const size_t got = fread(out + filled, 1, n - filled, m_files[m_current]);
    filled += got;
    if (got) restartedEmpty = false;
    if (filled == n) break;
    if (m_current + 1 < m_files.size()) {
      ++m_current;
    } else {
      ++m_restarts;
      if (restartedEmpty) break;  // the last file has nothing at all
      restartedEmpty = true;
    }
    _fseeki64(m_files[m_current], 0, SEEK_SET);
  }
  if (filled < n) {
    memset(out + filled, 0, n - filled);
    // Counted here too, because an empty set leaves the loop before it counts anything.
    ++m_restarts;
  }
}

}  // namespace mpeg2
