/*
 * Resamples one channel by stepping a fixed-point position through a small buffer and making one
 * output sample at each stop. With a filter table an output is a weighted sum of m_width samples,
 * otherwise a plain copy of the sample at the position. Convert fills the buffer, makes samples
 * and moves the tail still wanted to the front. m_position and m_hold carry over between calls, so
 * blocks must arrive in stream order.
 */
#include <filters/switcher/channel_resampler.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>

// The low 8 bits choose the phase row, the rest a tap counted back from the row's end: with width
// 4, centre 512 is row 0, tap 1.
int FilterTapIndex(int a, int width) { return (a & 255) * width + width - (a >> 8) - 1; }

void BuildFilterBank(int width, int* table, int step) {
  std::memset(table, 0, sizeof(int) * 256 * width);
  table[width - 1] = 0;
  const double period = step / 2048.0;  // one output sample, in 1/256 input sample
  for (int i = 0; i < 128 * width; ++i) {
    double d = i / period;
    // The peak falls as the base widens, which keeps the area at 16384: step 0x100000 gives a peak
    // of 8192 and 2 input samples on each side.
    int y = d < 1 ? int(8589934592.0 / step * (1 - d) + 0.5) : 0;
    table[FilterTapIndex(128 * width - i, width)] = y;
    table[FilterTapIndex(128 * width + i, width)] = y;
  }
  // Every phase sums to unity (16384) up to the remainder of the division.
  for (int row = 0; row < 256; ++row) {
    int* taps = table + row * width;
    int sum = 0;
    for (int k = 0; k < width; ++k) sum += taps[k];
    int c = (16384 - sum) / width;
    for (int k = 0; k < width; ++k) taps[k] += c;
  }
}

CChannelResampler::CChannelResampler(int sampleSize, int inputRate, int outputRate, bool filtered)
    : m_sampleSize(sampleSize) {
  if (outputRate > 0) m_step = MulDiv(inputRate, kOne, outputRate);
  if (m_step <= 0) m_step = kOne;
  if (sampleSize < 1 || !filtered || m_step <= kOne) return;
  // Four taps per started unit of the ratio: 88200 to 44100 gives step 0x100000 and width 8.
  int width = ((m_step + 0x7FFFF) >> 19) << 2;
  if (width > kBufferSamples / 2) return;  // a ratio this far down is point-sampled
  m_table.reset(new (std::nothrow) int[256 * width]);
  if (!m_table) return;
  m_width = width;
  BuildFilterBank(width, m_table.get(), m_step);
  // Half a window of silence precedes the first input; for unsigned 8-bit samples that is 0x80.
  if (sampleSize == 1)
    std::memset(m_buffer.bytes, 0x80, size_t(width));
  else
    std::memset(m_buffer.words, 0, sizeof(int16_t) * width);
  m_hold = width / 2;
}

template <typename T>
int CChannelResampler::PointSample(T* dst, const T* buffer, int position, int n) const {
  for (int i = 0; i < n; ++i) {
    dst[i] = buffer[position >> 19];
    position += m_step;
  }
  return position;
}

template <typename T>
int CChannelResampler::FilterSample(T* dst, const T* buffer, int position, int n) const {
  for (int i = 0; i < n; ++i) {
    const T* s = buffer + (position >> 19);
    const int* taps = m_table.get() + ((position >> 11) & 255) * m_width;
    int sum = 0;
    for (int k = 0; k < m_width; ++k) sum += int(s[k]) * taps[k];
    int v = (sum + 8192) >> 14;
    if (sizeof(T) == 1)
      v = std::min(255, std::max(0, v));
    else
      v = std::min(32767, std::max(-32768, v));
    dst[i] = T(v);
    position += m_step;
  }
  return position;
}

template <typename T>
int CChannelResampler::Convert(const T* input, int inputCount, T* output, int outputCount) {
  T* buffer = sizeof(T) == 1 ? reinterpret_cast<T*>(m_buffer.bytes) : reinterpret_cast<T*>(m_buffer.words);
  int written = 0;
  int taken = 0;
  while (outputCount > 0) {
    // Input up to the end of the last output's window, less what is held: two outputs at step
    // 0x100000, width 8, hold 4, position 0 need 2 + 8 - 4 = 6.
    int64_t need = ((int64_t(m_step) * (outputCount - 1) + m_position) >> 19) + m_width - m_hold;
    need = std::min<int64_t>(need, kBufferSamples - m_hold);
    need = std::min<int64_t>(need, inputCount - taken);
    if (need <= 0) break;
    std::memcpy(buffer + m_hold, input + taken, size_t(need) * sizeof(T));
    taken += int(need);
    int filled = int(need) + m_hold;
    int64_t made = ((int64_t(filled) - m_width) * kOne - m_position + 0x7FFFF) / m_step + 1;
    made = std::min<int64_t>(made, outputCount);
    if (made >= 1) {
      m_position = m_table ? FilterSample(output, buffer, m_position, int(made))
                           : PointSample(output, buffer, m_position, int(made));
      output += made;
      written += int(made);
      outputCount -= int(made);
    }
    // Measured from the buffer's end, a negative position tells how many samples are still wanted:
    // after those two outputs it is 4 - 10 = -6, so 6 samples move to the front and the position
    // returns to 0.
    m_position -= filled << 19;
    int keep = -(m_position >> 19);
    if (keep > 0) {
      keep = std::min(keep, filled);
      std::memmove(buffer, buffer + filled - keep, size_t(keep) * sizeof(T));
      m_hold = keep;
      m_position += keep << 19;
    } else {
      m_hold = 0;
    }
  }
  return written;
}

int CChannelResampler::ConvertSamples(const void* input, int inputCount, void* output, int outputCount) {
  if (m_sampleSize < 1 || inputCount <= 0 || outputCount <= 0 || !input || !output) return 0;
  if (m_sampleSize == 1)
    return Convert(static_cast<const uint8_t*>(input), inputCount, static_cast<uint8_t*>(output), outputCount);
  return Convert(static_cast<const int16_t*>(input), inputCount, static_cast<int16_t*>(output), outputCount);
}
