// "OrvalonPlayer Video Decoder": compressed video from a splitter's pin to
// pictures in the first uncompressed type downstream takes. A thin shell over a
// VideoDecodeSession: media types, samples, flushes, segments and quality
// messages become session calls.
#pragma once

#include <codecs/session/picture_converter.h>
#include <codecs/session/video_decode_session.h>
#include <dsutil/base_video_filter.h>

#include <atomic>
#include <memory>

class CVideoDecoderFilter : public CBaseVideoFilter {
 public:
  CVideoDecoderFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CVideoDecoderFilter() override;

  // Before the graph runs (tests pin the thread count and the IDCT).
  void SetDecodeOptions(const VideoDecodeOptions& options) { m_options = options; }

  HRESULT CheckInputType(const CMediaType* type) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
  HRESULT CheckConnect(PIN_DIRECTION direction, IPin* pin) override;
  HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* receivePin) override;
  // A quarter turn shows the picture height by width.
  void AdjustOutputSize(int& width, int& height, int& aspectX, int& aspectY) override;
  HRESULT BreakConnect(PIN_DIRECTION direction) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT EndOfStream() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT AlterQuality(Quality q) override;
  HRESULT ProcessInputSample(IMediaSample* sample) override;

 private:
  bool OpenSession();
  bool DeliverPicture(const VideoPicture& picture);
  // An output sample for a picture of this size, the output type renegotiated first when it changed.
  HRESULT AcquirePictureSample(int width, int height, IMediaSample** out);
  // The documented dynamic change for a pin that cannot reconnect while running: the new type
  // accepted by QueryAccept travels on the next sample.
  HRESULT ChangeTypeOnSample(int width, int height, IMediaSample** out);
  DWORD InterlaceFlags() const;

  VideoDecodeOptions m_options;
  std::unique_ptr<VideoDecodeSession> m_session;  // under m_receiveLock while streaming
  bool m_reopen = true;
  PictureConverter m_converter;
  HRESULT m_deliveryResult = S_OK;
  bool m_interlaceCapable = false;
  // Degrees clockwise the upstream pin says its pictures show turned by, from the connection on.
  int m_rotation = 0;
  // Quality messages come on the renderer's thread.
  std::atomic<bool> m_late{false}, m_veryLate{false};
};
