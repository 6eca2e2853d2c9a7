// The Dirac video decoder filter: picture units from the Dirac splitter in,
// uncompressed pictures in any of 28 output types out (14 formats, each as a
// VIDEOINFOHEADER2 and a VIDEOINFOHEADER type).
#pragma once

#include <dshow_base.h>

#include <atomic>
#include <memory>
#include <vector>

// {F78CF248-180E-4713-B107-B13F7B5C31E1}
extern const CLSID CLSID_DiracVideoDecoder;

class CDiracDecoderSession;

class CDiracVideoDecoder : public CTransformFilter {
 public:
  CDiracVideoDecoder(LPUNKNOWN outer, HRESULT* phr);
  ~CDiracVideoDecoder() override;

  HRESULT Transform(IMediaSample*, IMediaSample*) override { return E_UNEXPECTED; }
  HRESULT CheckInputType(const CMediaType* type) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT AlterQuality(Quality q) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

 private:
  void CreateDecoder();
  void CloseDecoder();
  HRESULT OnSequenceHeader();
  HRESULT Deliver(IMediaSample* in, REFERENCE_TIME start, REFERENCE_TIME stop);
  // The bytes of the output type written (0 when the buffer cannot hold the picture).
  long CopyPicture(BYTE* out, long outSize);

  std::unique_ptr<CDiracDecoderSession> m_decoder;
  std::vector<BYTE> m_frame;  // Y, U, V, then the grey plane
  BYTE* m_planes[3] = {};
  BYTE* m_grey = nullptr;
  std::atomic<bool> m_drop{false};
  REFERENCE_TIME m_segmentStart = 0;
  REFERENCE_TIME m_averageFrameTime = 0;
};
