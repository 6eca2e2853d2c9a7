// A DVD2AVI project (".d2v") as one video pin: its MPEG-2 files decoded here and delivered as YUY2
// frames, seekable to the frame.
#pragma once

#include <filters/sources/base_source.h>

#include <memory>
#include <vector>

extern const CLSID CLSID_D2VSource;

class CD2VDecoder;

class CD2VStream : public CBaseStream {
 public:
  CD2VStream(const WCHAR* fileName, CSource* filter, HRESULT* phr);
  ~CD2VStream() override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  STDMETHODIMP Notify(IBaseFilter* sender, Quality q) override;

  // Pictures the decoder decoded so far (what a seek cost).
  unsigned PicturesDecoded();

 protected:
  HRESULT FillFrame(IMediaSample* sample, int frame, BYTE* out, long& length) override;

 private:
  std::unique_ptr<CD2VDecoder> m_decoder;
  std::vector<BYTE> m_frame;
};

class CD2VSource : public CBaseSource<CD2VStream> {
 public:
  CD2VSource(LPUNKNOWN outer, HRESULT* phr);
};
