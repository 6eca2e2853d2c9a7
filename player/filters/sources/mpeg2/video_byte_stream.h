// The video elementary stream of the project's files: the files as they are, or, in a program stream,
// the payload of the first video stream's packets with every other packet skipped.
#pragma once

#include <filters/sources/mpeg2/video_file_set.h>

namespace mpeg2 {

class VideoByteStream {
 public:
  VideoByteStream(VideoFileSet& files, bool programStream) : m_files(files), m_program(programStream) {}

  // Forgets what was buffered (after the file set was positioned) and starts counting restarts anew.
  void Restart();
  // The next run of elementary bytes; 0 when the files were restarted twice since Restart (or the
  // last picture start) without giving any: the data holds nothing more to find.
  size_t Next(const uint8_t** data);
  // A picture was found: the restarts counted so far were reading, not searching.
  void Progress() { m_mark = m_files.Restarts(); }

 private:
  bool Exhausted() const { return m_files.Restarts() - m_mark >= 2; }
  void FillBlock();
  int Byte();  // the next file byte, -1 when exhausted
  bool Skip(unsigned n);
  bool FindVideoPayload();

  VideoFileSet& m_files;
  const bool m_program;
  uint8_t m_block[VideoFileSet::kBlock];
  size_t m_at = 0, m_size = 0;
  unsigned m_payloadLeft = 0;
  unsigned m_mark = 0;
};

}  // namespace mpeg2
