/*
 * Decodes the palette and pixel chunks of FLIC animation into a caller's palette or 8-bit picture.
 * The decoders pull bytes through a Reader that turns running out of data into a sticky failure,
 * which ends their loops. Fill and Copy clip writes to the picture, so counts in the data need no
 * separate checks. The delta decoders change parts of the previous picture, so the caller must
 * keep it between frames.
 */
#include "flic_chunks.h"

#include <algorithm>
#include <cstring>

namespace flic {

namespace {

// Reads little-endian values; past the end every read fails and `ok` turns false.
class Reader {
 public:
  Reader(const BYTE* data, size_t size) : m_p(data), m_end(data + size) {}
  bool ok() const { return m_ok; }
  size_t left() const { return size_t(m_end - m_p); }
  BYTE Byte() {
    if (m_p >= m_end) return Fail();
    return *m_p++;
  }
  WORD Word() {
    if (left() < 2) return Fail();
    WORD v = WORD(m_p[0] | m_p[1] << 8);
    m_p += 2;
    return v;
  }
  // Up to `n` bytes; fewer near the end (then `ok` turns false).
  const BYTE* Take(size_t n, size_t& got) {
    got = std::min(n, left());
    if (got < n) m_ok = false;
    const BYTE* p = m_p;
    m_p += got;
    return p;
  }

 private:
  BYTE Fail() {
    // Moving to the end makes later reads fail too, even if a single byte was left when a word was
    // wanted.
    m_ok = false;
    m_p = m_end;
    return 0;
  }
  const BYTE* m_p;
  const BYTE* m_end;
  bool m_ok = true;
};

// Writes `count` copies of `value` from column `x` of line `y`, clipped to the line.
void Fill(Picture& p, int y, int x, int count, BYTE value) {
  if (y < 0 || y >= p.height || x >= p.width || count <= 0) return;
  const int from = std::max(x, 0), to = std::min(x + count, p.width);
  if (from < to) memset(p.pixels + size_t(y) * p.width + from, value, to - from);
}

void Copy(Picture& p, int y, int x, const BYTE* src, int count) {
  if (y < 0 || y >= p.height || x >= p.width || count <= 0) return;
  // When the left side is clipped, the source advances by the same amount to keep pixels in their
  // columns.
  const int from = std::max(x, 0), to = std::min(x + count, p.width);
  if (from < to) memcpy(p.pixels + size_t(y) * p.width + from, src + (from - x), to - from);
}

}  // namespace

bool DecodePalette(const BYTE* data, size_t size, bool sixBit, DWORD* palette) {
  Reader r(data, size);
  const WORD packets = r.Word();
  int index = 0, set = 0;
  for (WORD i = 0; i < packets && r.ok(); ++i) {
    index = (index + r.Byte()) & 255;
    int count = r.Byte();
    // A count of 0 means the rest of the table: 256 entries from index 0, or 56 from index 200.
    if (count == 0) count = 256 - index;
    for (int c = 0; c < count; ++c) {
      BYTE red = r.Byte(), green = r.Byte(), blue = r.Byte();
      if (!r.ok()) break;
      // Six-bit components are scaled to eight bits, so 63 becomes 252.
      if (sixBit) red = (red & 63) * 4, green = (green & 63) * 4, blue = (blue & 63) * 4;
      palette[index] = DWORD(red) << 16 | DWORD(green) << 8 | blue;
      index = (index + 1) & 255;
      ++set;
    }
  }
  // True when 256 entries were written, counting repeats. A smaller or truncated chunk returns
  // false but keeps the entries it has set.
  return set == 256;
}

void DecodeByteDelta(const BYTE* data, size_t size, Picture& picture) {
  Reader r(data, size);
  int y = r.Word();
  const int lines = r.Word();
  for (int line = 0; line < lines && r.ok(); ++line, ++y) {
    const int packets = r.Byte();
    int x = 0;
    for (int i = 0; i < packets && r.ok(); ++i) {
      x += r.Byte();
      // A negative count repeats one value and a positive one copies bytes. The bytes 5, FD, 7
      // skip five columns, then write 7 into columns 5 to 7 and leave x at 8.
      const int count = static_cast<signed char>(r.Byte());
      if (count < 0) {
        Fill(picture, y, x, -count, r.Byte());
        x -= count;
      } else {
        size_t got = 0;
        const BYTE* src = r.Take(count, got);
        Copy(picture, y, x, src, int(got));
        x += count;
      }
    }
  }
}

void DecodeWordDelta(const BYTE* data, size_t size, Picture& picture) {
  Reader r(data, size);
  const int lines = r.Word();
  int y = 0;
  for (int line = 0; line < lines && r.ok(); ++line, ++y) {
    int packets = -1;
    // Control words may precede the packet count, and lines they skip do not use up `lines`. If
    // data runs out here, packets stays -1 and the packet loop does not run.
    while (packets < 0 && r.ok()) {
      const WORD word = r.Word();
      if ((word & 0xC000) == 0xC000) {
        // The word is negative as a short, so subtracting it moves down: FFFE skips two lines.
        y = std::min(y - static_cast<short>(word), picture.height);  // past the picture nothing is written
      } else if ((word & 0xC000) == 0x8000) {
        // Sets the last column by itself, since packets work in pairs of pixels and an odd width
        // leaves one over.
        Fill(picture, y, picture.width - 1, 1, BYTE(word));
      } else {
        packets = word;
      }
    }
    int x = 0;
    for (int i = 0; i < packets && r.ok(); ++i) {
      x += r.Byte();
      const int count = static_cast<signed char>(r.Byte());
      if (count < 0) {
        const BYTE left = r.Byte(), right = r.Byte();
        for (int c = 0; c < -count; ++c, x += 2) {
          Fill(picture, y, x, 1, left);
          Fill(picture, y, x + 1, 1, right);
        }
      } else {
        size_t got = 0;
        const BYTE* src = r.Take(size_t(count) * 2, got);
        Copy(picture, y, x, src, int(got));
        x += 2 * count;
      }
    }
  }
}

void DecodeByteRun(const BYTE* data, size_t size, Picture& picture) {
  Reader r(data, size);
  for (int y = 0; y < picture.height && r.ok(); ++y) {
    r.Byte();  // packet count, not used: the line's width ends it
    for (int x = 0; x < picture.width && r.ok();) {
      // The sign has the opposite meaning from the delta chunks: negative copies bytes, positive
      // repeats one value.
      const int count = static_cast<signed char>(r.Byte());
      if (count < 0) {
        size_t got = 0;
        const BYTE* src = r.Take(-count, got);
        Copy(picture, y, x, src, int(got));
        x -= count;
      } else {
        Fill(picture, y, x, count, r.Byte());
        x += count;
      }
    }
  }
}

void DecodeCopy(const BYTE* data, size_t size, Picture& picture) {
  // Bounded by both sizes, so a short chunk leaves the remaining pixels as they were. Lines are
  // stored without padding.
  memcpy(picture.pixels, data, std::min(size, size_t(picture.width) * picture.height));
}

}  // namespace flic
