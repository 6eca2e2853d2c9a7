// The deinterlacer: a transform filter that removes interlacing combs from YUV video of more than 288
// lines by blending each line with its neighbours, copying the frame to the output in the same format.
#pragma once

#include <dshow_base.h>

extern const CLSID CLSID_Deinterlacer;

class CDeinterlacerFilter : public CTransformFilter {
public:
    CDeinterlacerFilter(LPUNKNOWN outer, HRESULT* phr);

    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
    HRESULT CheckInputType(const CMediaType* in) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CheckConnect(PIN_DIRECTION dir, IPin* pin) override;
};
