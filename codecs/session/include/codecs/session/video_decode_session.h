// One compressed video stream through libavcodec: the decoder context with its
// frame threads, a parser for elementary streams, and the presentation times of
// the pictures it gives back. It knows nothing of DirectShow; the decoder filter
// turns media types and samples into these calls.
#pragma once

#include <codecs/session/video_codec_table.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct AVFrame;

// Pictures larger than this are refused (a hostile header must not make the decoder allocate gigabytes).
constexpr int kMaxPictureSide = 16384;
constexpr int64_t kMaxPicturePixels = 64LL << 20;
constexpr int kMaxDecodeThreads = 16;

struct VideoDecodeOptions {
  int threads = 0;          // 0: one per processor, at most kMaxDecodeThreads
  bool exactIdct = false;   // the plain C IDCT everywhere, so pictures equal any other build's
};

struct VideoPicture {
  static constexpr int64_t kNoTime = INT64_MIN;
  const AVFrame* frame = nullptr;  // valid during the callback only
  int width = 0, height = 0;
  int64_t start = kNoTime, stop = kNoTime;  // 100 ns units, as the packets gave them
  bool key = false;
  bool interlaced = false, topFieldFirst = false;
  int aspectX = 0, aspectY = 0;  // picture aspect ratio
};

class VideoDecodeSession {
 public:
  static constexpr int64_t kNoTime = VideoPicture::kNoTime;
  // Returns false to stop handing out pictures (the delivery failed).
  using PictureSink = std::function<bool(const VideoPicture&)>;

  VideoDecodeSession();
  ~VideoDecodeSession();
  VideoDecodeSession(const VideoDecodeSession&) = delete;
  VideoDecodeSession& operator=(const VideoDecodeSession&) = delete;

  // False, with the reason, when no decoder takes the stream or its format is out of bounds.
  bool Open(const VideoStreamFormat& format, const VideoDecodeOptions& options, std::string* reason = nullptr);
  int Threads() const { return m_threads; }

  // One packet with its times (kNoTime when it has none). A packet the decoder finds broken is
  // concealed or dropped; decoding goes on. False only when the sink stopped.
  bool Decode(const uint8_t* data, size_t size, int64_t start, int64_t stop, const PictureSink& sink);
  // End of stream: the pictures the decoder still holds.
  bool Drain(const PictureSink& sink);
  // A seek: pictures held and times seen are forgotten.
  void Flush();

  // Under lateness: the decoder skips pictures nothing refers to (never a key picture).
  void SetSkipNonReference(bool skip);

 private:
  bool SendAndReceive(const uint8_t* data, size_t size, int64_t start, int64_t stop, const PictureSink& sink);
  bool ReceiveAll(const PictureSink& sink);
  int64_t PictureStart();
  void RememberTime(int64_t start);

  struct Libav;
  std::unique_ptr<Libav> m_codec;
  const VideoCodecRow* m_row = nullptr;
  int m_threads = 1;
  int64_t m_frameDuration = 0;
  int m_formatAspectX = 0, m_formatAspectY = 0;
  // Times in the order the packets came; pictures take the smallest when the container gave
  // decode-order times (AVI, or times never seen out of order), their own once the times were seen
  // out of order (presentation times).
  std::vector<int64_t> m_pendingTimes;
  bool m_awaitKey = false;  // pictures before the next key picture are dropped
  int64_t m_lastInputTime = kNoTime;
  bool m_presentationTimes = false;
  bool m_decodeOrderTimes = false;
  int64_t m_lastOutputTime = kNoTime;
  int m_untimedDropped = 0;  // pictures without a time dropped since the start or the seek
  // The time the parser gave the tail of a picture cut off by a seek: it belongs to the picture
  // that starts after that tail, which the parser hands out untimed.
  int64_t m_timeAfterCutTail = kNoTime;
};
