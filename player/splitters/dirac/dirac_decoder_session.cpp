/*
 * Turns buffered Dirac parse units into decoded 8-bit planes through libavcodec, reporting one
 * event per Parse call. Bytes enter through Buffer, NextUnit cuts them into units, and Parse sends
 * a sequence header straight to Decode but stops at a picture so that the caller can choose to
 * skip it. Decode feeds the codec and TakeFrame copies what comes out into the planes the caller
 * has set. Until Open has succeeded, Parse answers kInvalid. The planes must be used before the
 * next Parse, which may overwrite them.
 */
#include "dirac_decoder_session.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/dirac.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstring>

namespace {

// Bytes kept before a unit start is found: a stream without prefixes must not grow the buffer.
constexpr size_t kMaxPendingBytes = 32 << 20;

}  // namespace

bool ParseDiracSequenceHeader(const BYTE* unit, size_t size, DiracSequenceInfo& info) {
  info = DiracSequenceInfo();
  if (size <= kDiracUnitHeaderBytes || !IsDiracPrefix(unit) || unit[4] != 0x00) return false;
  AVDiracSeqHeader* header = nullptr;
  if (av_dirac_parse_sequence_header(&header, unit + kDiracUnitHeaderBytes, size - kDiracUnitHeaderBytes, nullptr) < 0 ||
      !header)
    return false;
  info.lumaWidth = int(header->width);
  info.lumaHeight = int(header->height);
  // 0: 4:4:4, 1: 4:2:2, 2: 4:2:0.
  info.chromaWidth = header->chroma_format == 0 ? info.lumaWidth : info.lumaWidth / 2;
  // A 1920x1080 picture has chroma planes of 960x540 in 4:2:0, 960x1080 in 4:2:2 and 1920x1080 in
  // 4:4:4.
  info.chromaHeight = header->chroma_format == 2 ? info.lumaHeight / 2 : info.lumaHeight;
  info.frameRateNumerator = header->framerate.num;
  info.frameRateDenominator = header->framerate.den;
  info.interlaced = header->interlaced != 0;
  info.topFieldFirst = header->top_field_first != 0;
  // The library allocated the header, so it is released here once its values are copied out.
  av_free(header);
  return info.lumaWidth > 0 && info.lumaHeight > 0;
}

struct CDiracDecoderSession::Codec {
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  // The free functions accept null members, so a half-built Codec from a failed Open can be
  // destroyed as well.
  ~Codec() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }
};

CDiracDecoderSession::CDiracDecoderSession() = default;
CDiracDecoderSession::~CDiracDecoderSession() = default;

bool CDiracDecoderSession::Open() {
  const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_DIRAC);
  if (!decoder) return false;
  auto codec = std::make_unique<Codec>();
  codec->context = avcodec_alloc_context3(decoder);
  codec->packet = av_packet_alloc();
  codec->frame = av_frame_alloc();
  if (!codec->context || !codec->packet || !codec->frame) return false;
  codec->context->thread_count = 1;
  if (avcodec_open2(codec->context, decoder, nullptr) < 0) return false;
  // The member is set last: a failure above leaves m_codec as it was, and the local object frees
  // what it had allocated.
  m_codec = std::move(codec);
  return true;
}

void CDiracDecoderSession::Buffer(const BYTE* data, size_t size) {
  // While a picture is announced nothing is erased, because m_announcedBegin is an offset into
  // m_bytes and would point at other bytes afterwards.
  if (m_read > 0 && !m_pictureAnnounced) {
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + ptrdiff_t(m_read));
    m_read = 0;
  }
  if (m_bytes.size() + size > kMaxPendingBytes) {
    // Nothing in the pending bytes ended a unit: drop them rather than hold more.
    m_bytes.clear();
    m_read = 0;
    m_pictureAnnounced = false;
  }
  m_bytes.insert(m_bytes.end(), data, data + size);
}

void CDiracDecoderSession::SetOutputPlanes(BYTE* y, BYTE* u, BYTE* v) {
  m_planes[0] = y;
  m_planes[1] = u;
  m_planes[2] = v;
}

// Leaves m_read at the prefix it found, so a unit without an end is examined again when more bytes
// arrive; Parse moves m_read past a unit it has taken. The prefix search leaves up to three bytes
// at the end unread, as they may be the start of a prefix that is still incomplete.
bool CDiracDecoderSession::NextUnit(size_t& begin, size_t& size) {
  const BYTE* data = m_bytes.data();
  const size_t end = m_bytes.size();
  size_t p = m_read;
  while (p + 4 <= end && !IsDiracPrefix(data + p)) ++p;
  m_read = p;
  if (p + kDiracUnitHeaderBytes > end) return false;
  const uint32_t stated = ReadDiracUint32(data + p + 5);
  // The length counts from the prefix, so 13 (a bare header) is the least. With 100 bytes left at
  // p, a stated 40 gives a unit of 40 bytes, while 0 or 5 leads to the search below.
  if (stated >= kDiracUnitHeaderBytes && stated <= end - p) {
    begin = p;
    size = stated;
    return true;
  }
  // No usable length: the unit runs to the next prefix.
  for (size_t q = p + kDiracUnitHeaderBytes; q + 5 <= end; ++q) {
    if (IsDiracPrefix(data + q) && data[q + 4] != kDiracNotACode) {
      begin = p;
      size = q - p;
      return true;
    }
  }
  // An end of sequence says where it ends; other units wait for what follows them.
  if (stated == 0 && data[p + 4] == 0x10) {
    begin = p;
    size = kDiracUnitHeaderBytes;
    return true;
  }
  return false;
}

// The order matters: frames the codec still holds go out first, then the picture announced by the
// previous call is decoded or skipped, and new units are looked at last.
CDiracDecoderSession::State CDiracDecoderSession::Parse() {
  if (!m_codec) return kInvalid;
  // A decoder that holds pictures back may give more than one after a unit.
  if (m_framesMayWait && TakeFrame()) return kPictureAvailable;
  m_framesMayWait = false;
  if (m_pictureAnnounced) {
    m_pictureAnnounced = false;
    // The picture is passed before it is decoded, so one that is skipped or fails is not announced
    // a second time.
    m_read = m_announcedBegin + m_announcedSize;
    if (!m_skip) {
      State s = Decode(m_bytes.data() + m_announcedBegin, m_announcedSize);
      if (s != kNeedData) return s;
    }
  }
  size_t begin = 0, size = 0;
  while (NextUnit(begin, size)) {
    const BYTE* unit = m_bytes.data() + begin;
    const BYTE code = unit[4];
    if (code == 0x00) {
      m_read = begin + size;
      DiracSequenceInfo info;
      if (!ParseDiracSequenceHeader(unit, size, info)) return kInvalid;
      State s = Decode(unit, size);
      if (s == kInvalid) return s;
      // Stored after the codec took the unit: a header that cannot be read or decoded leaves the
      // former sequence in force.
      m_sequence = info;
      m_haveSequence = true;
      return kSequenceHeader;
    }
    if (DiracRoleOf(DiracSyntax::kBare, code) == DiracUnitRole::kPicture) {
      if (!m_haveSequence) return kInvalid;
      uint64_t number = 0;
      if (!ReadDiracPictureNumber(DiracSyntax::kBare, unit, size, number)) return kInvalid;
      // m_read is not advanced here. The picture's bytes have to stay in m_bytes until the next
      // Parse, when SetSkip has been answered.
      m_pictureAnnounced = true;
      m_announcedBegin = begin;
      m_announcedSize = size;
      m_announcedNumber = number;
      m_announcedType = IsDiracDroppablePicture(DiracSyntax::kBare, code) ? kDroppable
                        : IsDiracSyncPicture(DiracSyntax::kBare, code)    ? kIntraReference
                                                                          : kInterReference;
      m_skip = false;
      return kPictureStart;
    }
    m_read = begin + size;  // end of sequence, auxiliary data, padding
  }
  return kNeedData;
}

CDiracDecoderSession::State CDiracDecoderSession::Decode(const BYTE* unit, size_t size) {
  AVPacket* packet = m_codec->packet;
  av_packet_unref(packet);
  // The codec reads from a padded buffer. av_new_packet allocates that padding, which a pointer
  // into m_bytes would not have.
  if (av_new_packet(packet, int(size)) < 0) return kInvalid;
  memcpy(packet->data, unit, size);
  const int sent = avcodec_send_packet(m_codec->context, packet);
  av_packet_unref(packet);
  if (sent < 0 && sent != AVERROR(EAGAIN)) return kInvalid;
  m_framesMayWait = TakeFrame();
  return m_framesMayWait ? kPictureAvailable : kNeedData;
}

bool CDiracDecoderSession::TakeFrame() {
  AVFrame* frame = m_codec->frame;
  if (avcodec_receive_frame(m_codec->context, frame) < 0) return false;
  // The detour through unsigned prevents sign extension: a frame number of -1 becomes 4294967295,
  // the 32-bit number in the stream, and not the largest 64-bit value.
  m_decodedNumber = uint64_t(unsigned(frame->display_picture_number));
  const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
  if (format && m_planes[0] && m_planes[1] && m_planes[2]) {
    const int depth = format->comp[0].depth;
    const int widths[3] = {m_sequence.lumaWidth, m_sequence.chromaWidth, m_sequence.chromaWidth};
    const int heights[3] = {m_sequence.lumaHeight, m_sequence.chromaHeight, m_sequence.chromaHeight};
    for (int plane = 0; plane < 3; ++plane) {
      // Never more than either side holds.
      const int frameWidth = plane ? AV_CEIL_RSHIFT(frame->width, format->log2_chroma_w) : frame->width;
      const int frameHeight = plane ? AV_CEIL_RSHIFT(frame->height, format->log2_chroma_h) : frame->height;
      const int w = std::min(widths[plane], frameWidth), h = std::min(heights[plane], frameHeight);
      for (int y = 0; y < h; ++y) {
        const uint8_t* src = frame->data[plane] + ptrdiff_t(y) * frame->linesize[plane];
        // Output rows are packed at the plane's own width, while the codec's rows are linesize
        // apart.
        BYTE* dst = m_planes[plane] + ptrdiff_t(y) * widths[plane];
        if (depth <= 8) {
          memcpy(dst, src, size_t(w));
        } else {
          const uint16_t* wide = reinterpret_cast<const uint16_t*>(src);
          // Deeper samples keep their top eight bits: at 10 bits, 1023 >> 2 gives 255.
          for (int x = 0; x < w; ++x) dst[x] = BYTE(wide[x] >> (depth - 8));
        }
      }
    }
  }
  av_frame_unref(frame);
  return true;
}
