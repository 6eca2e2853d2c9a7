// The D2V source's decoder: a project's files and lists, and the fetch of an output frame by number
// (random access from the start of its GOP, whose pictures are kept for steps within it; sequential
// playback decodes one picture per frame).
#pragma once

#include <filters/sources/mpeg2/mpeg2_decoder.h>

#include <memory>
#include <string>
#include <vector>

#include "d2v_project.h"

class CD2VDecoder {
 public:
  // The pictures a GOP keeps may take at most this much memory; a project that would need more is
  // refused at Open.
  static const size_t kMaxCacheBytes = 256u << 20;

  CD2VDecoder() = default;
  CD2VDecoder(const CD2VDecoder&) = delete;
  CD2VDecoder& operator=(const CD2VDecoder&) = delete;

  // Reads the project, opens its files and primes the decoder from the first sequence header; false,
  // with the reason on the diagnostic channel, on any failure.
  bool Open(const std::string& path);
  // Writes output frame `frame` as YUY2 rows of 2 x width bytes at `pitch`; false when the frame is
  // beyond the list or the files hold no picture to give it.
  bool Decode(uint8_t* dst, int frame, int pitch);

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int FrameRate() const { return m_project.frameRate; }
  int FrameCount() const { return int(m_list.frames.size()); }
  const D2VFrameList& Frames() const { return m_list; }
  // Pictures decoded so far (frames or field pairs).
  unsigned PicturesDecoded() const { return m_decodedPictures; }

 private:
  bool DecodeOne(uint8_t* dst, int pitch, bool headerRead = false);
  bool RandomAccess(uint8_t* dst, int pitch, int gop, int length, int k);
  void CopyField(const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch, int parity) const;
  void CopyFrame(const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch) const;

  D2VProject m_project;
  D2VFrameList m_list;
  mpeg2::VideoFileSet m_files;
  std::unique_ptr<mpeg2::Decoder> m_decoder;
  int m_width = 0, m_height = 0, m_rowBytes = 0;
  std::vector<std::vector<uint8_t>> m_cache;
  int m_cachedGop = -1;  // none
  int m_highest = -1;
  std::vector<uint8_t> m_saved;
  int m_lastServed = -1;
  unsigned m_decodedPictures = 0;
};
