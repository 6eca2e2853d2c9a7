// Converts one channel of 8-bit or 16-bit PCM from one rate to another,
// keeping its state between calls so that consecutive blocks of a stream
// stay one signal. Positions are fixed point with 19 fraction bits.
#pragma once

#include <cstdint>
#include <memory>

class CChannelResampler {
 public:
  // sampleSize 1 (unsigned 8-bit) or 2 and above (signed 16-bit); below 1 the converter does nothing.
  CChannelResampler(int sampleSize, int inputRate, int outputRate, bool filtered);

  // Returns the output samples written, at most outputCount. Input and output
  // may be the same buffer when the output rate is the lower.
  int ConvertSamples(const void* input, int inputCount, void* output, int outputCount);

  int Step() const { return m_step; }
  int Width() const { return m_width; }
  bool Filtered() const { return m_table != nullptr; }

  static constexpr int kOne = 0x80000;
  static constexpr int kBufferSamples = 512;

 private:
  template <typename T>
  int Convert(const T* input, int inputCount, T* output, int outputCount);
  template <typename T>
  int PointSample(T* dst, const T* buffer, int position, int n) const;
  template <typename T>
  int FilterSample(T* dst, const T* buffer, int position, int n) const;

  int m_sampleSize;
  int m_step = kOne;
  int m_position = 0;
  int m_hold = 0;
  std::unique_ptr<int[]> m_table;
  int m_width = 1;
  union {
    uint8_t bytes[kBufferSamples];
    int16_t words[kBufferSamples];
  } m_buffer = {};
};

// The tent filter table: 256 phases of width taps; exposed for its test.
int FilterTapIndex(int position, int width);
void BuildFilterBank(int width, int* table, int step);
