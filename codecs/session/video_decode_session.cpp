#include <codecs/session/video_decode_session.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <numeric>
#include <thread>
#include <utility>

namespace {

// Decode-order times wait here until their pictures come out; a decoder that drops pictures
// would otherwise leave times behind without end.
constexpr size_t kMaxPendingTimes = 64;
// About a second of pictures.
constexpr int kMaxUntimedDropped = 30;

void ReduceAspect(int64_t& x, int64_t& y) {
  const int64_t g = std::gcd(x, y);
  if (g > 1) x /= g, y /= g;
  while (x > INT32_MAX || y > INT32_MAX) x >>= 1, y >>= 1;
}

}  // namespace

struct VideoDecodeSession::Libav {
  AVCodecContext* context = nullptr;
  AVCodecParserContext* parser = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  ~Libav() {
    if (parser) av_parser_close(parser);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }
};

VideoDecodeSession::VideoDecodeSession() = default;
VideoDecodeSession::~VideoDecodeSession() = default;

bool VideoDecodeSession::Open(const VideoStreamFormat& format, const VideoDecodeOptions& options,
                              std::string* reason) {
  auto fail = [reason](const char* why) {
    if (reason) *reason = why;
    return false;
  };
  m_codec.reset();
  m_row = FindVideoCodec(format.fourcc);
  if (!m_row) return fail("no decoder takes the FOURCC");
  if (format.width < 0 || format.height < 0 || format.width > kMaxPictureSide || format.height > kMaxPictureSide ||
      int64_t(format.width) * format.height > kMaxPicturePixels)
    return fail("the picture size is out of bounds");
  static const bool quiet = (av_log_set_level(AV_LOG_FATAL), true);
  (void)quiet;
  const AVCodec* decoder = avcodec_find_decoder(AVCodecID(m_row->codecId));
  if (!decoder) return fail("the library was built without this decoder");
  std::vector<uint8_t> extradata;
  if (!BuildVideoExtradata(*m_row, format, extradata)) return fail("the codec configuration is unusable");

  auto codec = std::make_unique<Libav>();
  AVCodecContext* c = codec->context = avcodec_alloc_context3(decoder);
  codec->packet = av_packet_alloc();
  codec->frame = av_frame_alloc();
  if (!c || !codec->packet || !codec->frame) return fail("out of memory");
  c->codec_tag = format.fourcc;
  c->width = c->coded_width = format.width;
  c->height = c->coded_height = format.height;
  c->pkt_timebase = AVRational{1, 10000000};
  c->max_pixels = kMaxPicturePixels;
  if (options.exactIdct) c->idct_algo = FF_IDCT_SIMPLE;
  if (!extradata.empty()) {
    c->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!c->extradata) return fail("out of memory");
    memcpy(c->extradata, extradata.data(), extradata.size());
    c->extradata_size = int(extradata.size());
  }
  int threads = options.threads;
  if (threads <= 0) threads = int(std::thread::hardware_concurrency());
  m_threads = std::clamp(threads, 1, kMaxDecodeThreads);
  c->thread_count = m_threads;
  c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  if (avcodec_open2(c, decoder, nullptr) < 0) return fail("the decoder refused the stream's configuration");
  // Start-code streams may split pictures over packets; records say the samples are whole.
  const bool records = !extradata.empty() && extradata[0] == 1 && m_row->form != VideoConfigForm::kAsIs;
  if (m_row->parse && !records && format.nalLengthSize == 0) codec->parser = av_parser_init(m_row->codecId);

  m_codec = std::move(codec);
  m_frameDuration = format.frameDuration > 0 ? format.frameDuration : 0;
  m_decodeOrderTimes = format.decodeOrderTimes;
  m_formatAspectX = format.aspectX;
  m_formatAspectY = format.aspectY;
  Flush();
  return true;
}

void VideoDecodeSession::Flush() {
  m_pendingTimes.clear();
  m_lastInputTime = m_lastOutputTime = m_timeAfterCutTail = kNoTime;
  m_presentationTimes = false;
  m_untimedDropped = 0;
  // HEVC decodes pictures whose references it never had into grey and smear, where H.264 and MPEG-2 hold
  // them back: after a start or a seek into a transport stream its pictures wait for a key picture.
  m_awaitKey = m_row && m_row->codecId == AV_CODEC_ID_HEVC;
  if (!m_codec) return;
  avcodec_flush_buffers(m_codec->context);
  if (m_codec->parser) {
    av_parser_close(m_codec->parser);
    m_codec->parser = av_parser_init(m_row->codecId);
  }
}

void VideoDecodeSession::SetSkipNonReference(bool skip) {
  if (m_codec) m_codec->context->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
}

void VideoDecodeSession::RememberTime(int64_t start) {
  if (start == kNoTime) return;
  if (m_lastInputTime != kNoTime && start < m_lastInputTime && !m_decodeOrderTimes) m_presentationTimes = true;
  m_lastInputTime = start;
  m_pendingTimes.insert(std::upper_bound(m_pendingTimes.begin(), m_pendingTimes.end(), start), start);
  if (m_pendingTimes.size() > kMaxPendingTimes) m_pendingTimes.erase(m_pendingTimes.begin());
}

int64_t VideoDecodeSession::PictureStart() {
  const AVFrame* f = m_codec->frame;
  int64_t start = kNoTime;
  const int64_t step = m_frameDuration > 0 ? m_frameDuration : f->pkt_duration > 0 ? f->pkt_duration : 0;
  // The first picture after a start or a seek goes by its own time: the pictures the decoder dropped
  // before it (those that wait for a reference) left theirs behind. Without one it is not shown.
  const bool first = m_lastOutputTime == kNoTime && !m_decodeOrderTimes;
  if (first && f->pts == AV_NOPTS_VALUE && m_untimedDropped < kMaxUntimedDropped) return kNoTime;
  if ((m_presentationTimes || first) && f->pts != AV_NOPTS_VALUE) {
    start = f->pts;
    // Times up to this one belong to pictures shown already or dropped.
    m_pendingTimes.erase(m_pendingTimes.begin(),
                         std::upper_bound(m_pendingTimes.begin(), m_pendingTimes.end(), start));
  } else if (!m_presentationTimes && !m_pendingTimes.empty() &&
             (m_decodeOrderTimes || f->pts != AV_NOPTS_VALUE || m_lastOutputTime == kNoTime || step <= 0 ||
              m_pendingTimes.front() <= m_lastOutputTime + step + step / 2)) {
    // (A picture that came without a time in a stream that stamps only some pictures, as MPEG streams
    // do, leaves a time more than a picture ahead to the picture it belongs to and follows the last.)
    if (m_decodeOrderTimes && m_lastOutputTime == kNoTime && f->pkt_dts != AV_NOPTS_VALUE && m_frameDuration > 0) {
      // The first picture after a start or a seek: pictures the decoder could not decode (B-frames
      // before the key frame's next reference) left their times behind. The packet that brought this
      // picture out came as many pictures after it as the decoder holds back.
      const int64_t due = f->pkt_dts - m_codec->context->has_b_frames * m_frameDuration;
      while (m_pendingTimes.size() > 1 && m_pendingTimes.front() < due) m_pendingTimes.erase(m_pendingTimes.begin());
    }
    start = m_pendingTimes.front();
    m_pendingTimes.erase(m_pendingTimes.begin());
  }
  if (start == kNoTime && m_lastOutputTime != kNoTime) start = m_lastOutputTime + step;
  // Never backwards: a picture shown before the one already out would be dropped downstream anyway.
  if (start != kNoTime && m_lastOutputTime != kNoTime && start < m_lastOutputTime) start = m_lastOutputTime;
  if (start != kNoTime) m_lastOutputTime = start;
  return start;
}

bool VideoDecodeSession::ReceiveAll(const PictureSink& sink) {
  AVFrame* f = m_codec->frame;
  for (;;) {
    const int got = avcodec_receive_frame(m_codec->context, f);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return true;  // concealed: the next packet goes on
    if (m_awaitKey && !f->key_frame) {
      PictureStart();  // its time goes with it
      av_frame_unref(f);
      continue;
    }
    m_awaitKey = false;
    const int64_t start = PictureStart();
    if (start == kNoTime && m_lastOutputTime == kNoTime && m_untimedDropped < kMaxUntimedDropped) {
      // Before the first time after a start or a seek a picture's time is unknown, and shown at once it
      // would run ahead of the sound: it goes. A stream that brings no time for a while has none.
      ++m_untimedDropped;
      av_frame_unref(f);
      continue;
    }
    VideoPicture picture;
    picture.frame = f;
    picture.width = f->width;
    picture.height = f->height;
    picture.start = start;
    int64_t duration = m_frameDuration > 0 ? m_frameDuration : f->pkt_duration;
    if (duration <= 0 && m_codec->context->framerate.num > 0 && m_codec->context->framerate.den > 0)
      duration = av_rescale(10000000, m_codec->context->framerate.den, m_codec->context->framerate.num);
    if (duration > 0 && f->repeat_pict > 0) duration += duration * f->repeat_pict / 2;
    picture.stop = picture.start == kNoTime ? kNoTime : picture.start + std::max<int64_t>(duration, 1);
    picture.key = f->key_frame != 0;
    picture.interlaced = f->interlaced_frame != 0;
    picture.topFieldFirst = f->top_field_first != 0;
    int64_t ax = f->width, ay = f->height;
    if (f->sample_aspect_ratio.num > 0 && f->sample_aspect_ratio.den > 0) {
      ax *= f->sample_aspect_ratio.num;
      ay *= f->sample_aspect_ratio.den;
    } else if (m_formatAspectX > 0 && m_formatAspectY > 0) {
      ax = m_formatAspectX, ay = m_formatAspectY;
    }
    ReduceAspect(ax, ay);
    picture.aspectX = int(ax);
    picture.aspectY = int(ay);
    const bool bounded = f->width > 0 && f->height > 0 && f->width <= kMaxPictureSide &&
                         f->height <= kMaxPictureSide && int64_t(f->width) * f->height <= kMaxPicturePixels;
    const bool keep = !bounded || sink(picture);
    av_frame_unref(f);
    if (!keep) return false;
  }
}

bool VideoDecodeSession::SendAndReceive(const uint8_t* data, size_t size, int64_t start, int64_t stop,
                                        const PictureSink& sink) {
  AVPacket* p = m_codec->packet;
  av_packet_unref(p);
  if (data) {
    if (size > size_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) || av_new_packet(p, int(size)) < 0) return true;
    memcpy(p->data, data, size);
    p->pts = p->dts = start == kNoTime ? AV_NOPTS_VALUE : start;
    p->duration = start != kNoTime && stop != kNoTime && stop > start ? stop - start : 0;
    RememberTime(start);
  }
  for (;;) {
    const int sent = avcodec_send_packet(m_codec->context, data ? p : nullptr);
    if (sent == AVERROR(EAGAIN)) {
      // The decoder holds pictures to hand out first.
      if (!ReceiveAll(sink)) return false;
      continue;
    }
    break;  // accepted, or refused as broken: either way decoding goes on
  }
  av_packet_unref(p);
  return ReceiveAll(sink);
}

namespace {

// Every unit the parser frames begins with a start code, but for the tail of one cut off before it.
bool StartsWithStartCode(const uint8_t* data, size_t size) {
  size_t zeros = 0;
  while (zeros < size && data[zeros] == 0) ++zeros;
  return zeros >= 2 && zeros < size && data[zeros] == 1;
}

}  // namespace

bool VideoDecodeSession::Decode(const uint8_t* data, size_t size, int64_t start, int64_t stop,
                                const PictureSink& sink) {
  if (!m_codec || !data || size == 0) return true;
  AVCodecParserContext* parser = m_codec->parser;
  if (!parser) return SendAndReceive(data, size, start, stop, sink);
  int64_t pts = start == kNoTime ? AV_NOPTS_VALUE : start;
  while (size > 0) {
    uint8_t* out = nullptr;
    int outSize = 0;
    const int chunk = int(std::min<size_t>(size, INT32_MAX / 2));
    const int used = av_parser_parse2(parser, m_codec->context, &out, &outSize, data, chunk, pts, pts, 0);
    if (used < 0) return true;
    data += used;
    size -= size_t(used);
    pts = AV_NOPTS_VALUE;  // the time belongs to the picture that starts in this packet
    if (outSize > 0) {
      int64_t t = parser->pts == AV_NOPTS_VALUE ? kNoTime : parser->pts;
      if (t == kNoTime) t = m_timeAfterCutTail;
      m_timeAfterCutTail = kNoTime;
      if (!StartsWithStartCode(out, size_t(outSize))) std::swap(t, m_timeAfterCutTail);
      if (!SendAndReceive(out, size_t(outSize), t, kNoTime, sink)) return false;
    }
    if (used == 0 && outSize == 0) break;
  }
  return true;
}

bool VideoDecodeSession::Drain(const PictureSink& sink) {
  if (!m_codec) return true;
  if (AVCodecParserContext* parser = m_codec->parser) {
    uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(parser, m_codec->context, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (outSize > 0) {
      const int64_t t = parser->pts == AV_NOPTS_VALUE ? kNoTime : parser->pts;
      if (!SendAndReceive(out, size_t(outSize), t, kNoTime, sink)) return false;
    }
  }
  const bool kept = SendAndReceive(nullptr, 0, kNoTime, kNoTime, sink);
  // A drained decoder takes packets again only after a flush.
  avcodec_flush_buffers(m_codec->context);
  return kept;
}
