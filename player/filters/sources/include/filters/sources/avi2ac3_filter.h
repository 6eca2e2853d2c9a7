// Turns AC-3 and DTS between the WAVE form of AVI files (format tags 0x2000, 0x2001) and the DVD forms
// (plain, private-stream-1 PES, pack), so that decoders and splitters on either side connect. Only
// headers change, never the audio frames.
#pragma once

#include <dshow_base.h>

extern const CLSID CLSID_AVI2AC3Filter;

class CAVI2AC3Filter : public CTransformFilter {
 public:
  CAVI2AC3Filter(LPUNKNOWN outer, HRESULT* phr);

  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT Receive(IMediaSample* sample) override;

  // A WAVE sample larger than one PES packet is sent in pieces of this many payload bytes.
  static const int kChunk = 2013;

 private:
  HRESULT DeliverInPieces(IMediaSample* in, const BYTE* payload, long size, bool dts, bool pack);
  // Writes pack and PES headers (as the output type asks) and the payload; false when `room` is short.
  static bool Wrap(BYTE* out, long room, const BYTE* payload, long size, bool dts, bool pes, bool pack,
                   WORD firstFrame, long& written);
  // Set while the pieces of a split sample went out in place of the framework's own output sample.
  bool m_deliveredInPieces = false;
  HRESULT m_piecesResult = S_OK;  // a downstream S_FALSE that ended the pieces early
};
