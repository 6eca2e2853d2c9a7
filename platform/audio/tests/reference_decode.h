// The libraries' own decode of a whole file, called the way their documents
// show, for comparing with what the kit and the decoder filter give.
// Output: interleaved float in WAVE channel order (L R C LFE SL SR).
#pragma once

#include <inttypes.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <a52.h>
}
namespace refdca {
extern "C" {
#include <dca.h>
}
}  // namespace refdca
#include <mpg123.h>

namespace reference {

struct Pcm {
  int channels = 0;
  int rate = 0;
  std::vector<float> samples;
};

inline std::vector<uint8_t> ReadFixture(const wchar_t* name) {
  std::wstring path = std::wstring(ORVALON_AUDIO_FIXTURES) + L"\\" + name;
  std::vector<uint8_t> bytes;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return bytes;
  uint8_t buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  fclose(f);
  return bytes;
}

// a52 and dca planes for 3/2 with low frequency, turned into WAVE order
// (L R C LFE SL SR): a52 writes LFE L C R SL SR, dca C L R SL SR LFE.
inline void AppendSurroundBlock(const float* s, bool a52, Pcm& out) {
  static const int kA52[6] = {1, 3, 2, 0, 4, 5};
  static const int kDca[6] = {1, 2, 0, 5, 3, 4};
  const int* order = a52 ? kA52 : kDca;
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 6; ++c) out.samples.push_back(s[order[c] * 256 + i]);
}

inline Pcm DecodeAc3Surround(std::vector<uint8_t> file) {
  Pcm out;
  out.channels = 6;
  a52_state_t* state = a52_init(0);
  file.resize(file.size() + 16, 0);
  for (size_t pos = 0; pos + 7 + 16 <= file.size();) {
    int flags = 0, rate = 0, bitrate = 0;
    int len = a52_syncinfo(&file[pos], &flags, &rate, &bitrate);
    if (len == 0 || pos + len + 16 > file.size()) {
      ++pos;
      continue;
    }
    out.rate = rate;
    sample_t level = 1, bias = 0;
    if (a52_frame(state, &file[pos], &flags, &level, bias) == 0) {
      a52_dynrng(state, nullptr, nullptr);
      for (int b = 0; b < 6 && a52_block(state) == 0; ++b) AppendSurroundBlock(a52_samples(state), true, out);
    }
    pos += len;
  }
  a52_free(state);
  return out;
}

inline Pcm DecodeDtsSurround(std::vector<uint8_t> file) {
  Pcm out;
  out.channels = 6;
  refdca::dca_state_t* state = refdca::dca_init(0);
  file.resize(file.size() + 16, 0);
  for (size_t pos = 0; pos + 14 + 16 <= file.size();) {
    int flags = 0, rate = 0, bitrate = 0, frameLength = 0;
    int len = refdca::dca_syncinfo(state, &file[pos], &flags, &rate, &bitrate, &frameLength);
    if (len == 0 || pos + len + 16 > file.size()) {
      ++pos;
      continue;
    }
    out.rate = rate;
    refdca::level_t level = 1;
    refdca::sample_t bias = 0;
    if (refdca::dca_frame(state, &file[pos], &flags, &level, bias) == 0) {
      refdca::dca_dynrng(state, nullptr, nullptr);
      int blocks = refdca::dca_blocks_num(state);
      for (int b = 0; b < blocks && refdca::dca_block(state) == 0; ++b)
        AppendSurroundBlock(refdca::dca_samples(state), false, out);
    }
    pos += len;
  }
  refdca::dca_free(state);
  return out;
}

// Frame by frame, without gapless trimming, in float.
inline Pcm DecodeMpa(const std::vector<uint8_t>& file) {
  Pcm out;
  mpg123_init();
  mpg123_handle* mh = mpg123_new(nullptr, nullptr);
  mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  mpg123_format_none(mh);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  mpg123_open_feed(mh);
  mpg123_feed(mh, file.data(), file.size());
  for (;;) {
    off_t num = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    int err = mpg123_decode_frame(mh, &num, &audio, &bytes);
    if (err == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0, encoding = 0;
      mpg123_getformat(mh, &rate, &channels, &encoding);
      out.rate = int(rate);
      out.channels = channels;
      continue;
    }
    if (err != MPG123_OK) break;
    const float* f = reinterpret_cast<const float*>(audio);
    out.samples.insert(out.samples.end(), f, f + bytes / sizeof(float));
  }
  mpg123_delete(mh);
  return out;
}

// Frequency of a tone from its zero crossings, from skip frames after the
// channel first sounds (decoders start some channels later than others).
inline double ToneFrequency(const std::vector<float>& interleaved, int channels, int channel, int rate, size_t skip) {
  size_t frames = interleaved.size() / channels;
  size_t onset = 0;
  while (onset < frames && std::fabs(interleaved[onset * channels + channel]) < 0.01f) ++onset;
  skip += onset;
  int crossings = 0;
  for (size_t i = skip + 1; i < frames; ++i) {
    float a = interleaved[(i - 1) * channels + channel], b = interleaved[i * channels + channel];
    if ((a < 0) != (b < 0)) ++crossings;
  }
  return frames > skip + 1 ? crossings / 2.0 * rate / double(frames - skip - 1) : 0;
}

}  // namespace reference
