// Times the frame blits and the bulk copy on 720p and 1080p frames against
// memcpy of the bytes each one writes (an RGB32 or a YUY2 frame), once on one
// frame that stays in the caches and once on a pool of frames larger than
// them. Prints one line per mode, routine and size: megapixels per second and
// the ratio of the routine's time to memcpy's.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <dsutil/cpu_features.h>
#include <dsutil/frame_blit.h>

namespace {

// A buffer whose start is a multiple of 64.
class AlignedBuffer {
 public:
  explicit AlignedBuffer(size_t size) : storage_(size + 64) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(storage_.data());
    data_ = storage_.data() + ((64 - (address & 63)) & 63);
    for (size_t i = 0; i < size; ++i) data_[i] = static_cast<uint8_t>(i * 131 + (i >> 11));
  }
  uint8_t* data() { return data_; }

 private:
  std::vector<uint8_t> storage_;
  uint8_t* data_;
};

double Seconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / frequency.QuadPart;
}

// Best time of one call over several rounds, after a warm-up call.
// Best time of one call over several rounds, after a warm-up pass; run(i)
// works on frame i of the pool.
double BestTime(int frames, const std::function<void(int)>& run) {
  for (int i = 0; i < frames; ++i) run(i);
  const int calls = frames < 10 ? 10 : frames;
  double best = 1e30;
  for (int round = 0; round < 7; ++round) {
    const double start = Seconds();
    for (int i = 0; i < calls; ++i) run(i % frames);
    best = std::min(best, (Seconds() - start) / calls);
  }
  return best;
}

void* (*volatile g_memcpy)(void*, const void*, size_t) = std::memcpy;

void Report(const char* mode, const char* routine, int w, int h, double seconds, double memcpySeconds) {
  const double megapixels = static_cast<double>(w) * h / 1e6;
  std::printf("%-9s %-16s %4dx%-4d %8.1f MP/s  %6.3f ms  memcpy %6.3f ms  ratio %5.2f\n", mode, routine, w, h,
              megapixels / seconds, seconds * 1e3, memcpySeconds * 1e3, seconds / memcpySeconds);
}

// One set of source and destination frames per pool entry.
struct Frame {
  AlignedBuffer y, u, v, yuy2, rgb32, copy;
  explicit Frame(size_t pixels)
      : y(pixels), u(pixels / 4), v(pixels / 4), yuy2(pixels * 2), rgb32(pixels * 4), copy(pixels * 4) {}
};

// frames 1: the same frame again and again, in the caches; more: a pool
// larger than the caches, as when every frame is new.
void BenchSize(const char* mode, int w, int h, int frames) {
  const size_t pixels = static_cast<size_t>(w) * h;
  std::vector<std::unique_ptr<Frame>> pool;
  for (int i = 0; i < frames; ++i) pool.push_back(std::make_unique<Frame>(pixels));
  auto at = [&](int i) -> Frame& { return *pool[i]; };

  const double rgbMemcpy =
      BestTime(frames, [&](int i) { g_memcpy(at(i).copy.data(), at(i).rgb32.data(), pixels * 4); });
  const double yuy2Memcpy =
      BestTime(frames, [&](int i) { g_memcpy(at(i).copy.data(), at(i).yuy2.data(), pixels * 2); });

  Report(mode, "BlitI420ToRgb32", w, h,
         BestTime(frames,
                  [&](int i) {
                    Frame& f = at(i);
                    BlitI420ToRgb(w, h, f.rgb32.data(), w * 4, 32, f.y.data(), f.u.data(), f.v.data(), w);
                  }),
         rgbMemcpy);
  Report(mode, "BlitI420ToYuy2", w, h,
         BestTime(frames,
                  [&](int i) {
                    Frame& f = at(i);
                    BlitI420ToYuy2(w, h, f.yuy2.data(), w * 2, f.y.data(), f.u.data(), f.v.data(), w, false);
                  }),
         yuy2Memcpy);
  Report(mode, "BlitYuy2ToRgb32", w, h,
         BestTime(frames,
                  [&](int i) {
                    Frame& f = at(i);
                    BlitYuy2ToRgb(w, h, f.rgb32.data(), w * 4, 32, f.yuy2.data(), w * 2);
                  }),
         rgbMemcpy);
  Report(mode, "FastCopyBytes", w, h,
         BestTime(frames, [&](int i) { FastCopyBytes(at(i).copy.data(), at(i).rgb32.data(), pixels * 4); }), rgbMemcpy);
}

}  // namespace

int main() {
  const unsigned flags = g_CpuFeatures.GetFlags();
  std::printf("features: %s%s%s%s%s\n", flags & CCpuFeatures::MMX ? "MMX " : "",
              flags & CCpuFeatures::MMXEXT ? "MMXEXT " : "", flags & CCpuFeatures::SSE ? "SSE " : "",
              flags & CCpuFeatures::SSE2 ? "SSE2 " : "", flags & CCpuFeatures::AMD3DNOW ? "3DNow " : "");
  // Pools of about 128 MB of RGB32 frames, well beyond the last-level cache.
  BenchSize("cached", 1280, 720, 1);
  BenchSize("cached", 1920, 1080, 1);
  BenchSize("streamed", 1280, 720, 36);
  BenchSize("streamed", 1920, 1080, 16);
  return 0;
}
