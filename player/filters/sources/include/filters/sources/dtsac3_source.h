// A bare AC-3 or DTS elementary stream file (".ac3", ".dts") as one audio pin: one frame a sample,
// plain or wrapped in the PES or pack layers DVD decoders take. Nothing is decoded.
#pragma once

#include <filters/sources/base_source.h>

extern const CLSID CLSID_DTSAC3Source;

class CDTSAC3Stream : public CBaseStream {
 public:
  CDTSAC3Stream(const WCHAR* fileName, CSource* filter, HRESULT* phr);
  ~CDTSAC3Stream() override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

 protected:
  HRESULT FillFrame(IMediaSample* sample, int frame, BYTE* out, long& length) override;

 private:
  HANDLE m_file = INVALID_HANDLE_VALUE;
  LONGLONG m_dataOffset = 0;
  int m_bytesPerFrame = 0;
  int m_avgBytesPerSec = 0;
  int m_samplesPerSec = 0;
  GUID m_subtype = GUID_NULL;
  WORD m_formatTag = 0;
  BYTE m_substreamId = 0;
};

class CDTSAC3Source : public CBaseSource<CDTSAC3Stream> {
 public:
  CDTSAC3Source(LPUNKNOWN outer, HRESULT* phr);
};
