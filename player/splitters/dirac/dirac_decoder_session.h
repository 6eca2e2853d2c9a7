// The Dirac decoder library as the splitter and the decoder filter use it: a
// session takes bytes of parse units and answers one state per call (a
// sequence header was read, a picture is about to be decoded, a decoded
// picture is in the output planes, more bytes are needed, the stream is
// invalid). The decoding itself is libavcodec's Dirac decoder.
#pragma once

#include "dirac_parse_units.h"

#include <cstdint>
#include <memory>
#include <vector>

struct DiracSequenceInfo {
  int lumaWidth = 0, lumaHeight = 0;
  int chromaWidth = 0, chromaHeight = 0;
  int frameRateNumerator = 0, frameRateDenominator = 0;
  bool interlaced = false, topFieldFirst = false;
};

// Parses a sequence-header unit (prefix included, bare syntax); false when the library cannot read it.
bool ParseDiracSequenceHeader(const BYTE* unit, size_t size, DiracSequenceInfo& info);

class CDiracDecoderSession {
 public:
  enum State {
    kNeedData = 0,
    kSequenceHeader = 1,
    kPictureStart = 2,
    kPictureAvailable = 4,
    kInvalid = 6,
  };
  // Picture types as the session reports them at kPictureStart.
  enum PictureType { kIntraReference = 0, kInterReference = 1, kDroppable = 2 };

  CDiracDecoderSession();
  ~CDiracDecoderSession();
  CDiracDecoderSession(const CDiracDecoderSession&) = delete;
  CDiracDecoderSession& operator=(const CDiracDecoderSession&) = delete;

  bool Open();  // false when the library cannot make a decoder
  void Buffer(const BYTE* data, size_t size);
  State Parse();

  const DiracSequenceInfo& Sequence() const { return m_sequence; }
  PictureType AnnouncedType() const { return m_announcedType; }
  uint64_t AnnouncedNumber() const { return m_announcedNumber; }
  // Answers kPictureStart: the announced picture is dropped, or decoded at the next Parse.
  void SetSkip(bool skip) { m_skip = skip; }
  // The planes a decoded picture is written to (luma width x height, two chroma planes of the chroma size).
  void SetOutputPlanes(BYTE* y, BYTE* u, BYTE* v);
  uint64_t DecodedNumber() const { return m_decodedNumber; }

 private:
  // The next whole unit at the read position; false when its end has not arrived yet.
  bool NextUnit(size_t& begin, size_t& size);
  State Decode(const BYTE* unit, size_t size);
  bool TakeFrame();

  struct Codec;
  std::unique_ptr<Codec> m_codec;
  std::vector<BYTE> m_bytes;
  size_t m_read = 0;
  DiracSequenceInfo m_sequence;
  bool m_haveSequence = false;
  bool m_pictureAnnounced = false;
  size_t m_announcedBegin = 0, m_announcedSize = 0;
  PictureType m_announcedType = kDroppable;
  uint64_t m_announcedNumber = 0;
  bool m_skip = false;
  BYTE* m_planes[3] = {};
  uint64_t m_decodedNumber = 0;
  bool m_framesMayWait = false;
};
