/*
 * Turns blocks read from the file set into runs of video elementary bytes. Next hands out pointers
 * into m_block, so a run must be used before a later call refills the block. In a program stream
 * FindVideoPayload steps over packets until it reaches video and leaves the payload's length in
 * m_payloadLeft, which Next drains over as many blocks as it spans. The search ends when the file
 * set has restarted twice since m_mark was last set.
 */
#include "video_byte_stream.h"

#include <algorithm>

namespace mpeg2 {

void VideoByteStream::Restart() {
  m_at = m_size = 0;
  m_payloadLeft = 0;
  m_mark = m_files.Restarts();
}

void VideoByteStream::FillBlock() {
  m_files.Read(m_block, sizeof(m_block));
  m_at = 0;
  m_size = sizeof(m_block);
}

int VideoByteStream::Byte() {
  if (m_at == m_size) {
    if (Exhausted()) return -1;
    FillBlock();
  }
  return m_block[m_at++];
}

bool VideoByteStream::Skip(unsigned n) {
  while (n) {
    if (m_at == m_size) {
      if (Exhausted()) return false;
      FillBlock();
    }
    const size_t step = std::min<size_t>(n, m_size - m_at);
    m_at += step;
    n -= unsigned(step);
  }
  return true;
}

bool VideoByteStream::FindVideoPayload() {
  uint32_t word = 0;
  int have = 0;  // bytes in `word` since the last packet
  for (;;) {
    const int b = Byte();
    if (b < 0) return false;
    word = word << 8 | unsigned(b);
    // Four fresh bytes are required, so the tail of the last packet cannot complete a start code.
    // 00 00 01 E0 makes `word` 0x1E0, whose upper 24 bits match.
    if (++have < 4 || (word & 0xFFFFFF00u) != 0x100u) continue;
    have = 0;
    const unsigned code = word & 0xFF;
    if (code == 0xBA) {
      if (!Skip(8)) return false;
    } else if (code == 0xE0) {
      const int hi = Byte(), lo = Byte();
      if (lo < 0) return false;
      unsigned length = unsigned(hi) << 8 | unsigned(lo);
      const int flags = length ? Byte() : 0;
      if (flags < 0) return false;
      if (length >= 3 && (flags & 0xC0) == 0x80) {
        const int second = Byte(), headerLength = Byte();
        if (headerLength < 0) return false;
        (void)second;
        if (3u + unsigned(headerLength) <= length) {
          if (!Skip(unsigned(headerLength))) return false;
          // The packet length counts the three bytes already read: with length 100 and 5 further
          // header bytes, 92 bytes of payload remain.
          m_payloadLeft = length - 3 - unsigned(headerLength);
          if (m_payloadLeft) return true;
          continue;
        }
        length = length < 3 ? 0 : length - 3;
      } else if (length) {
        --length;
      }
      if (!Skip(length)) return false;
    } else if (code >= 0xBB) {
      // Other streams and system headers: the whole packet, so that their bytes are never taken for
      // start codes.
      const int hi = Byte(), lo = Byte();
      if (lo < 0 || !Skip(unsigned(hi) << 8 | unsigned(lo))) return false;
    }
  }
}

size_t VideoByteStream::Next(const uint8_t** data) {
  if (!m_program) {
    if (m_at == m_size) {
      if (Exhausted()) return 0;
      FillBlock();
    }
    *data = m_block + m_at;
    const size_t n = m_size - m_at;
    m_at = m_size;
    return n;
  }
  if (!m_payloadLeft && !FindVideoPayload()) return 0;
  if (m_at == m_size) {
    if (Exhausted()) return 0;
    FillBlock();
  }
  const size_t n = std::min<size_t>(m_payloadLeft, m_size - m_at);
  *data = m_block + m_at;
  m_at += n;
  m_payloadLeft -= unsigned(n);
  return n;
}

}  // namespace mpeg2
