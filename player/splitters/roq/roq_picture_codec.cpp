/*
 * Keeps two 4:2:0 pictures and two codebooks, and rebuilds each frame by drawing into the current
 * picture from the codebooks and from the reference. Allocate has to succeed before a frame can be
 * drawn; codebook chunks then refill the tables that later frames look up. After each DecodeFrame
 * the caller runs FinishPicture, which makes the new picture the reference to show and to copy
 * motion from. The codebooks survive Clear and Free, which touch the pictures alone.
 */
#include "roq_picture_codec.h"

#include <app/core/diagnostics.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace roq {

// The old pictures go first, so a refused size leaves the codec unallocated rather than at its
// former size.
bool PictureCodec::Allocate(int width, int height) {
  Free();
  if (width <= 0 || height <= 0 || (width | height) & 1 || width > kMaxPictureSide || height > kMaxPictureSide) {
    diag::Reject(L"roq", L"picture of %dx%d refused: sides must be even and at most %d", width, height,
                 kMaxPictureSide);
    return false;
  }
  m_width = width, m_height = height;
  // Rounding up to 16 lets the walk draw whole macroblocks without clipping: a width of 322 gets a
  // pitch of 336, while 320 stays 320.
  m_pitch = (width + 15) & ~15, m_rows = (height + 15) & ~15;
  const size_t bytes = LumaSize() * 3 / 2;
  try {
    m_current.assign(bytes, 0);
    m_reference.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    Free();
    return false;
  }
  Clear();
  return true;
}

void PictureCodec::Free() {
  // Swapping with an empty vector gives the memory back, which clear() need not do.
  std::vector<BYTE>().swap(m_current);
  std::vector<BYTE>().swap(m_reference);
  m_width = m_height = m_pitch = m_rows = 0;
}

void PictureCodec::Clear() {
  for (std::vector<BYTE>* picture : {&m_current, &m_reference}) {
    if (picture->empty()) continue;
    memset(picture->data(), 0, LumaSize());
    memset(picture->data() + LumaSize(), 128, LumaSize() / 2);
  }
}

void PictureCodec::ReadCodebook(uint16_t argument, const BYTE* payload, size_t size, int* cellsRead,
                                int* entriesRead) {
  // A zero high byte means 256 cells. A zero low byte is settled by the size: with argument 0 and
  // 2560 bytes, the cells take 1536 and the rest means 256 entries; with 0x1000 and 96 bytes, 16
  // cells use up everything and there are no entries.
  int cells = argument >> 8 ? argument >> 8 : 256;
  int entries = argument & 0xFF;
  if (!entries && size_t(cells) * 6 < size) entries = 256;
  // The counts are the chunk's claim: only what the payload holds is taken.
  cells = int(std::min<size_t>(size_t(cells), size / 6));
  entries = int(std::min<size_t>(size_t(entries), (size - size_t(cells) * 6) / 4));
  // Slots past the counts keep what an earlier codebook put there. An entry holds four cell
  // numbers, and any byte value is a valid index into the 256 cells.
  for (int i = 0; i < cells; ++i, payload += 6) {
    memcpy(m_cells[i].y, payload, 4);
    m_cells[i].u = payload[4];
    m_cells[i].v = payload[5];
  }
  for (int i = 0; i < entries; ++i, payload += 4) memcpy(m_entries[i], payload, 4);
  if (cellsRead) *cellsRead = cells;
  if (entriesRead) *entriesRead = entries;
}

void PictureCodec::DrawCell(int x, int y, const Cell& c) {
  BYTE* luma = m_current.data() + size_t(y) * m_pitch + x;
  luma[0] = c.y[0], luma[1] = c.y[1];
  luma[m_pitch] = c.y[2], luma[m_pitch + 1] = c.y[3];
  const size_t chroma = size_t(y / 2) * (m_pitch / 2) + x / 2;
  m_current[LumaSize() + chroma] = c.u;
  // The V plane starts after the luma and a quarter of its size for U, hence 5/4.
  m_current[LumaSize() * 5 / 4 + chroma] = c.v;
}

void PictureCodec::DrawCellDoubled(int x, int y, const Cell& c) {
  // Each of the four luma values fills a 2x2 square, so the cell covers 4x4 luma and 2x2 chroma
  // samples.
  for (int i = 0; i < 4; ++i) {
    BYTE* luma = m_current.data() + size_t(y + (i >> 1) * 2) * m_pitch + x + (i & 1) * 2;
    luma[0] = luma[1] = luma[m_pitch] = luma[m_pitch + 1] = c.y[i];
  }
  const int chromaPitch = m_pitch / 2;
  for (BYTE* plane : {m_current.data() + LumaSize(), m_current.data() + LumaSize() * 5 / 4}) {
    BYTE* p = plane + size_t(y / 2) * chromaPitch + x / 2;
    const BYTE value = plane == m_current.data() + LumaSize() ? c.u : c.v;
    p[0] = p[1] = p[chromaPitch] = p[chromaPitch + 1] = value;
  }
}

void PictureCodec::CopyMotion(int x, int y, int size, BYTE motion, int meanX, int meanY) {
  // The high nibble moves horizontally and the low one vertically, each around 8, less the frame's
  // mean: 0x5A with means 2 and -1 copies from one pixel right and one row up.
  const int sx = x + 8 - (motion >> 4) - meanX, sy = y + 8 - (motion & 15) - meanY;
  // Motion from outside the previous picture has nothing to copy: the block is left as it is.
  if (sx < 0 || sy < 0 || sx + size > m_pitch || sy + size > m_rows) return;
  for (int row = 0; row < size; ++row)
    memcpy(m_current.data() + size_t(y + row) * m_pitch + x, m_reference.data() + size_t(sy + row) * m_pitch + sx,
           size_t(size));
  const int chromaPitch = m_pitch / 2, half = size / 2;
  // The chroma column rounds up and the row rounds down: a source at 5,5 reads chroma from 3,2.
  const int cx = (sx + 1) / 2, cy = sy / 2;
  if (cx + half > chromaPitch || cy + half > m_rows / 2) return;
  for (size_t plane : {LumaSize(), LumaSize() * 5 / 4})
    for (int row = 0; row < half; ++row)
      memcpy(m_current.data() + plane + size_t(y / 2 + row) * chromaPitch + x / 2,
             m_reference.data() + plane + size_t(cy + row) * chromaPitch + cx, size_t(half));
}

// The reader of a frame chunk's payload: 2-bit codes from 16-bit little-endian words, operands
// from the bytes between them. A read past the payload fails and ends the walk.
class PictureCodec::Walk {
 public:
  Walk(const BYTE* payload, size_t size) : m_payload(payload), m_size(size) {}
  bool Code(int* code) {
    if (!m_bits) {
      // m_pos never passes m_size, so the unsigned difference cannot wrap.
      if (m_size - m_pos < 2) return false;
      m_word = uint16_t(m_payload[m_pos] | m_payload[m_pos + 1] << 8);
      m_pos += 2;
      m_bits = 16;
    }
    // Codes come from the top of the word down: 0x1234 yields 0, 1, 0, 2, 0, 3, 1, 0.
    m_bits -= 2;
    *code = (m_word >> m_bits) & 3;
    return true;
  }
  bool Byte(BYTE* value) {
    if (m_pos >= m_size) return false;
    *value = m_payload[m_pos++];
    return true;
  }
  bool UsedUp() const { return m_pos >= m_size; }
  size_t Used() const { return m_pos; }

 private:
  const BYTE* m_payload;
  size_t m_size, m_pos = 0;
  uint16_t m_word = 0;
  int m_bits = 0;
};

size_t PictureCodec::DecodeFrame(uint16_t argument, const BYTE* payload, size_t size) {
  if (!Allocated()) return 0;
  const int meanX = int8_t(argument >> 8), meanY = int8_t(argument & 0xFF);
  Walk walk(payload, size);
  bool ok = true;
  for (int mbY = 0; ok && mbY < m_rows; mbY += 16) {
    for (int mbX = 0; ok && mbX < m_pitch; mbX += 16) {
      // Code 0 draws nothing, so the block keeps what the current picture held: after an exchange,
      // the picture before the reference. Code 1 copies motion, 2 draws one entry at double size,
      // and 3 splits the block into four 4x4 parts with codes of their own.
      for (int block = 0; ok && block < 4; ++block) {
        const int x = mbX + (block & 1) * 8, y = mbY + (block >> 1) * 8;
        int code = 0;
        BYTE b = 0;
        if (!(ok = walk.Code(&code))) break;
        if (code == 1) {
          if ((ok = walk.Byte(&b))) CopyMotion(x, y, 8, b, meanX, meanY);
        } else if (code == 2) {
          if ((ok = walk.Byte(&b)))
            for (int q = 0; q < 4; ++q) DrawCellDoubled(x + (q & 1) * 4, y + (q >> 1) * 4, m_cells[m_entries[b][q]]);
        } else if (code == 3) {
          for (int q = 0; ok && q < 4; ++q) {
            const int qx = x + (q & 1) * 4, qy = y + (q >> 1) * 4;
            int sub = 0;
            if (!(ok = walk.Code(&sub))) break;
            if (sub == 1) {
              if ((ok = walk.Byte(&b))) CopyMotion(qx, qy, 4, b, meanX, meanY);
            } else if (sub == 2) {
              if ((ok = walk.Byte(&b)))
                for (int c = 0; c < 4; ++c) DrawCell(qx + (c & 1) * 2, qy + (c >> 1) * 2, m_cells[m_entries[b][c]]);
            } else if (sub == 3) {
              for (int c = 0; ok && c < 4; ++c)
                if ((ok = walk.Byte(&b))) DrawCell(qx + (c & 1) * 2, qy + (c >> 1) * 2, m_cells[b]);
            }
          }
        }
      }
      // Codes may be left in the word, but without further bytes they could draw nothing: 0 needs
      // no drawing and the others lead to an operand that is not there.
      if (walk.UsedUp()) ok = false;  // the payload ended inside this macroblock
    }
  }
  return walk.Used();
}

// After the copy, blocks the second picture leaves alone show the first picture instead of the
// cleared one.
void PictureCodec::FinishPicture(bool first) {
  if (first)
    m_reference = m_current;
  else
    m_current.swap(m_reference);
}

}  // namespace roq
