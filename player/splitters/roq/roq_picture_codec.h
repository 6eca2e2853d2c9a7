// The picture side of the RoQ video decoder over plain buffers: the two
// codebooks, the current and the reference 4:2:0 picture, and the walk that
// draws a frame chunk's macroblocks. Every read is checked against the
// payload it was given and every motion source against the picture.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace roq {

// The largest picture side the decoder takes: the pictures stay a few megabytes.
constexpr int kMaxPictureSide = 4096;

struct Cell {
  BYTE y[4];  // top-left, top-right, bottom-left, bottom-right
  BYTE u, v;
};

class PictureCodec {
 public:
  // Sizes both pictures for the picture (rounded up to whole macroblocks); false when the size is
  // not positive and even, too large, or memory runs out.
  bool Allocate(int width, int height);
  void Free();
  bool Allocated() const { return !m_current.empty(); }
  // Luma 0, chroma 128 in both pictures.
  void Clear();

  // Returns the numbers of 2x2 cells and 4x4 entries read (at most what the payload holds).
  void ReadCodebook(uint16_t argument, const BYTE* payload, size_t size, int* cells = nullptr, int* entries = nullptr);
  // Draws into the current picture; returns the number of payload bytes the walk used.
  size_t DecodeFrame(uint16_t argument, const BYTE* payload, size_t size);
  // The picture just made becomes the reference: by exchanging the two, or for the first picture
  // of a segment by copying it (so that both hold it).
  void FinishPicture(bool first);

  // Planes of the reference picture (the one to show): luma pitch Pitch(), chroma Pitch() / 2.
  const BYTE* ReferenceY() const { return m_reference.data(); }
  const BYTE* ReferenceU() const { return m_reference.data() + LumaSize(); }
  const BYTE* ReferenceV() const { return ReferenceU() + LumaSize() / 4; }
  int Pitch() const { return m_pitch; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }

 private:
  class Walk;
  size_t LumaSize() const { return size_t(m_pitch) * size_t(m_rows); }
  void DrawCell(int x, int y, const Cell& c);
  void DrawCellDoubled(int x, int y, const Cell& c);
  // Copies a size x size luma block (and its chroma) from the reference; a source outside it is skipped.
  void CopyMotion(int x, int y, int size, BYTE motion, int meanX, int meanY);

  Cell m_cells[256] = {};
  BYTE m_entries[256][4] = {};
  int m_width = 0, m_height = 0;  // the picture
  int m_pitch = 0, m_rows = 0;    // whole macroblocks
  std::vector<BYTE> m_current, m_reference;
};

}  // namespace roq
