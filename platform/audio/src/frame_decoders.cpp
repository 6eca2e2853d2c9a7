#include "frame_decoders.h"

#include <inttypes.h>

#include <cstring>
#include <vector>

extern "C" {
#include <a52.h>
}
// a52 and dca both name their sample type sample_t; dca's is taken in a namespace of its own.
namespace dcalib {
extern "C" {
#include <dca.h>
}
}  // namespace dcalib
#include <mpg123.h>

namespace audio {
namespace {

// Planes that a52 and dca write for a channel mask, each 256 samples long.
// a52 gives L C R SL SR with the low-frequency plane first; dca gives the
// centre first (C L R SL SR) and the low-frequency plane last.
void CopyPlanes(const float* src, int mask, bool dcaOrder, size_t offset, size_t count, PlanarBlock& out) {
  const bool lfe = (mask & MASK_LFE) != 0;
  const int main = ChannelCount(mask & ~MASK_LFE);
  int order[CH_LFE];  // source planes in kit order
  int n = 0;
  for (int bit = 0; bit < CH_LFE; ++bit)
    if (mask & (1 << bit)) order[n++] = bit;
  int plane = 0;
  if (dcaOrder && (mask & MASK_C)) {
    // Centre plane 0, then the others in kit order.
    std::memcpy(out.Plane(CH_C) + offset, src, count * sizeof(float));
    plane = 1;
  }
  for (int k = 0; k < n; ++k) {
    int bit = order[k];
    if (dcaOrder && bit == CH_C) continue;
    int srcIndex = plane++ + (lfe && !dcaOrder ? 1 : 0);
    std::memcpy(out.Plane(bit) + offset, src + srcIndex * 256, count * sizeof(float));
  }
  if (lfe) std::memcpy(out.Plane(CH_LFE) + offset, src + (dcaOrder ? main : 0) * 256, count * sizeof(float));
}

class Ac3Decoder : public FrameDecoder {
 public:
  Ac3Decoder() : m_state(a52_init(0)) {}
  ~Ac3Decoder() override {
    if (m_state) a52_free(m_state);
  }
  bool Ok() const { return m_state != nullptr; }
  const char* LibraryName() const override { return "a52dec"; }
  void Reset() override {}

  bool Decode(const uint8_t* frame, const FrameInfo& info, PlanarBlock& out) override {
    out.frames = 0;
    // a52 reads the frame through a non-const pointer and may read a few bytes past it.
    m_copy.assign(frame, frame + info.frame_size);
    m_copy.resize(info.frame_size + 16, 0);
    int flags = 0, rate = 0, bitrate = 0;
    if (a52_syncinfo(m_copy.data(), &flags, &rate, &bitrate) != int(info.frame_size)) return false;
    int mask = info.mask;
    flags &= A52_CHANNEL_MASK | A52_LFE;
    if ((flags & A52_CHANNEL_MASK) == A52_CHANNEL || (flags & A52_CHANNEL_MASK) == A52_DOLBY) {
      flags = (flags & ~A52_CHANNEL_MASK) | A52_STEREO;
    }
    sample_t level = 1, bias = 0;
    if (a52_frame(m_state, m_copy.data(), &flags, &level, bias) != 0) return false;
    a52_dynrng(m_state, nullptr, nullptr);
    out.sample_rate = rate;
    out.Resize(mask, 1536);
    for (int block = 0; block < 6; ++block) {
      if (a52_block(m_state) != 0) {
        out.frames = 0;
        return false;
      }
      CopyPlanes(a52_samples(m_state), mask, false, size_t(block) * 256, 256, out);
    }
    return true;
  }

 private:
  a52_state_t* m_state;
  std::vector<uint8_t> m_copy;
};

class DtsDecoder : public FrameDecoder {
 public:
  DtsDecoder() : m_state(dcalib::dca_init(0)) {}
  ~DtsDecoder() override {
    if (m_state) dcalib::dca_free(m_state);
  }
  bool Ok() const { return m_state != nullptr; }
  const char* LibraryName() const override { return "libdca"; }
  void Reset() override {}

  bool Decode(const uint8_t* frame, const FrameInfo& info, PlanarBlock& out) override {
    out.frames = 0;
    m_copy.assign(frame, frame + info.frame_size);
    m_copy.resize(info.frame_size + 16, 0);
    int flags = 0, rate = 0, bitrate = 0, frameLength = 0;
    int size = dcalib::dca_syncinfo(m_state, m_copy.data(), &flags, &rate, &bitrate, &frameLength);
    if (size <= 0 || size_t(size) > info.frame_size) return false;
    flags &= DCA_CHANNEL_MASK | DCA_LFE;
    int amode = flags & DCA_CHANNEL_MASK;
    if (amode == DCA_CHANNEL || amode == DCA_STEREO_SUMDIFF || amode == DCA_STEREO_TOTAL) {
      flags = (flags & ~DCA_CHANNEL_MASK) | DCA_STEREO;
    }
    dcalib::level_t level = 1;
    dcalib::sample_t bias = 0;
    if (dcalib::dca_frame(m_state, m_copy.data(), &flags, &level, bias) != 0) return false;
    dcalib::dca_dynrng(m_state, nullptr, nullptr);
    int blocks = dcalib::dca_blocks_num(m_state);
    if (blocks <= 0 || blocks > 64) return false;
    out.sample_rate = rate;
    out.Resize(info.mask, size_t(blocks) * 256);
    for (int block = 0; block < blocks; ++block) {
      if (dcalib::dca_block(m_state) != 0) {
        out.frames = 0;
        return false;
      }
      CopyPlanes(dcalib::dca_samples(m_state), info.mask, true, size_t(block) * 256, 256, out);
    }
    return true;
  }

 private:
  dcalib::dca_state_t* m_state;
  std::vector<uint8_t> m_copy;
};

class MpaDecoder : public FrameDecoder {
 public:
  MpaDecoder() {
    static const bool initialised = mpg123_init() == MPG123_OK;
    if (!initialised) return;
    m_handle = mpg123_new(nullptr, nullptr);
    if (m_handle && !Configure()) {
      mpg123_delete(m_handle);
      m_handle = nullptr;
    }
  }
  ~MpaDecoder() override {
    if (m_handle) mpg123_delete(m_handle);
  }
  bool Ok() const { return m_handle != nullptr; }
  const char* LibraryName() const override { return "mpg123"; }
  void Reset() override {
    if (m_handle) {
      mpg123_close(m_handle);
      mpg123_open_feed(m_handle);
    }
  }

  bool Decode(const uint8_t* frame, const FrameInfo& info, PlanarBlock& out) override {
    out.Resize(0, 0);
    if (mpg123_feed(m_handle, frame, info.frame_size) != MPG123_OK) return false;
    bool any = false;
    for (;;) {
      off_t num = 0;
      unsigned char* audio = nullptr;
      size_t bytes = 0;
      int err = mpg123_decode_frame(m_handle, &num, &audio, &bytes);
      if (err == MPG123_NEW_FORMAT) {
        long rate = 0;
        int channels = 0, encoding = 0;
        mpg123_getformat(m_handle, &rate, &channels, &encoding);
        m_rate = int(rate);
        m_channels = channels;
        continue;
      }
      if (err == MPG123_NEED_MORE) break;
      if (err != MPG123_OK) return any;
      if (m_channels < 1 || m_channels > 2) return false;
      size_t frames = bytes / (sizeof(float) * m_channels);
      const float* in = reinterpret_cast<const float*>(audio);
      int mask = m_channels == 1 ? MODE_MONO : MODE_STEREO;
      size_t at = out.frames;
      if (out.mask != mask) {
        out.Resize(mask, 0);
        at = 0;
      }
      out.frames = at + frames;
      for (int c = 0; c < m_channels; ++c) out.planes[c].resize(out.frames);
      for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < m_channels; ++c) out.planes[c][at + i] = in[i * m_channels + c];
      out.sample_rate = m_rate;
      any = true;
    }
    return true;
  }

 private:
  bool Configure() {
    if (mpg123_param(m_handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0) != MPG123_OK) return false;
    mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    if (mpg123_format_none(m_handle) != MPG123_OK) return false;
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
      if (mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
        return false;
    return mpg123_open_feed(m_handle) == MPG123_OK;
  }

  mpg123_handle* m_handle = nullptr;
  int m_rate = 0;
  int m_channels = 0;
};

template <class D>
std::unique_ptr<FrameDecoder> Make() {
  std::unique_ptr<D> d(new D());
  if (!d->Ok()) return nullptr;
  return d;
}

}  // namespace

std::unique_ptr<FrameDecoder> CreateFrameDecoder(int format) {
  switch (format) {
    case FORMAT_AC3: return Make<Ac3Decoder>();
    case FORMAT_DTS: return Make<DtsDecoder>();
    case FORMAT_MPA: return Make<MpaDecoder>();
    default: return nullptr;
  }
}

}  // namespace audio
