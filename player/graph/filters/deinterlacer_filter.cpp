/*
 * Blends interlaced YUV frames from an input buffer into an output buffer of the same subtype. The
 * type checks admit only layouts that Transform can walk, and GetMediaType offers the input's own
 * type downstream. Transform reads both current types again for each frame, because the output
 * type can change while streaming, and checks the plane sizes against the real buffers before it
 * writes.
 */
#include <graph/filters/deinterlacer_filter.h>

#include <app/core/diagnostics.h>
#include <dsutil/ds_util.h>
#include <dsutil/frame_blit.h>
#include <dsutil/media_guids.h>

#include <cstdlib>

const CLSID CLSID_Deinterlacer = {0x96F3E0BE, 0x1BA4, 0x4E79, {0x97, 0x3D, 0x19, 0x1F, 0xE4, 0x25, 0xC8, 0x6B}};

namespace {

enum class Layout { kPacked, kPlanar, kNone };

Layout LayoutOf(const GUID& subtype) {
    if (subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_UYVY) return Layout::kPacked;
    if (subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_YV12 || subtype == MEDIASUBTYPE_IYUV)
        return Layout::kPlanar;
    return Layout::kNone;
}

// Only the plain bitmap compression codes 0 to 3 can mean bottom-up rows. A FourCC code is a far
// larger number, so a positive height there still means top-down.
bool BottomUp(const BITMAPINFOHEADER& h) { return h.biHeight >= 0 && h.biCompression <= 3; }

// For planar types this is the pitch of the luma plane: 12 bits isn't a multiple of 8, so 8 is
// used and a width of 720 gives 720. YUY2 with 16 bits gives 1440.
int PitchOf(const BITMAPINFOHEADER& h) {
    const int bits = (h.biBitCount % 8) == 0 ? h.biBitCount : 8;
    return bits * h.biWidth / 8;
}

}  // namespace

CDeinterlacerFilter::CDeinterlacerFilter(LPUNKNOWN outer, HRESULT* phr)
    : CTransformFilter(L"CDeinterlacerFilter", outer, CLSID_Deinterlacer) {
    if (phr) *phr = S_OK;
}

HRESULT CDeinterlacerFilter::CheckInputType(const CMediaType* in) {
    BITMAPINFOHEADER bih;
    // A height of exactly 288 is refused.
    if (!in || !ExtractBitmapInfoHeader(in, &bih) || bih.biHeight <= 288 || LayoutOf(*in->Subtype()) == Layout::kNone)
        return E_FAIL;
    return S_OK;
}

HRESULT CDeinterlacerFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
    if (*in->Subtype() != *out->Subtype()) return E_FAIL;
    // Every input row is written whole: an output row or picture smaller than the input's cannot take it.
    BITMAPINFOHEADER bihIn, bihOut;
    // If either type has no bitmap header, the size comparison is skipped and the pair accepted;
    // Transform does its own check on each frame.
    if (ExtractBitmapInfoHeader(in, &bihIn) && ExtractBitmapInfoHeader(out, &bihOut) &&
        (PitchOf(bihOut) < PitchOf(bihIn) || abs(bihOut.biHeight) < abs(bihIn.biHeight)))
        return E_FAIL;
    return S_OK;
}

HRESULT CDeinterlacerFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
    BITMAPINFOHEADER bih;
    if (!ExtractBitmapInfoHeader(&m_pOutput->CurrentMediaType(), &bih)) return E_FAIL;
    request->cBuffers = 1;
    // The size comes from the output type, whose rows may be wider than the input's.
    request->cbBuffer = bih.biSizeImage;
    request->cbAlign = 1;
    request->cbPrefix = 0;
    return SetAllocatorPropertiesAtLeast(allocator, request);
}

HRESULT CDeinterlacerFilter::GetMediaType(int position, CMediaType* type) {
    if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = m_pInput->CurrentMediaType();
    AppendRgbBitfieldMasks(type);
    return S_OK;
}

HRESULT CDeinterlacerFilter::CheckConnect(PIN_DIRECTION dir, IPin* pin) {
    // Refuses a neighbour of the same class on either side, so two deinterlacers are never chained
    // directly.
    return GetPinFilterClsid(pin) == CLSID_Deinterlacer ? E_FAIL : S_OK;
}

HRESULT CDeinterlacerFilter::Transform(IMediaSample* in, IMediaSample* out) {
    AM_MEDIA_TYPE* changed = nullptr;
    // A type attached to the output sample announces a format change. It has to be set on the pin
    // before the output header is read below, or the frame would be written with the old pitch and
    // height.
    if (out->GetMediaType(&changed) == S_OK && changed) {
        m_pOutput->SetMediaType(static_cast<CMediaType*>(changed));
        DeleteMediaType(changed);
    }
    BYTE* src = nullptr;
    // S_FALSE tells the base class not to deliver this sample, and streaming goes on.
    if (FAILED(in->GetPointer(&src)) || !src) return S_FALSE;
    BYTE* dst = nullptr;
    HRESULT hr = out->GetPointer(&dst);
    if (FAILED(hr)) return hr;
    if (!dst) return S_OK;

    BITMAPINFOHEADER bihIn, bihOut;
    if (!ExtractBitmapInfoHeader(&m_pInput->CurrentMediaType(), &bihIn) ||
        !ExtractBitmapInfoHeader(&m_pOutput->CurrentMediaType(), &bihOut))
        return S_FALSE;
    const int srcPitch = PitchOf(bihIn);
    int dstPitch = PitchOf(bihOut);
    const int h = abs(bihIn.biHeight), outH = abs(bihOut.biHeight);
    const Layout layout = LayoutOf(*m_pInput->CurrentMediaType().Subtype());
    if (layout == Layout::kNone) return S_OK;

    // Every plane must lie inside both buffers, whatever the media types claim.
    const long long planeIn = static_cast<long long>(abs(srcPitch)) * h;
    const long long planeOut = static_cast<long long>(abs(dstPitch)) * outH;
    // Two quarter-size chroma planes add half the luma size: 720x576 has 414720 luma bytes and
    // needs 622080 in all.
    const long long needIn = layout == Layout::kPlanar ? planeIn * 3 / 2 : planeIn;
    const long long needOut = layout == Layout::kPlanar ? planeOut * 3 / 2 : planeOut;
    if (srcPitch <= 0 || dstPitch < srcPitch || outH < h || needIn > in->GetActualDataLength() || needOut > out->GetSize()) {
        diag::Reject(L"deinterlacer", L"a %dx%d frame does not fit its buffers (%ld in, %ld out)", bihIn.biWidth, h,
                     in->GetActualDataLength(), out->GetSize());
        return S_FALSE;
    }

    BYTE* dstStart = dst;
    if (BottomUp(bihIn) != BottomUp(bihOut)) {
        // A flipped destination starts at its last row, so the negative pitch stays inside the buffer.
        dstStart = dst + static_cast<ptrdiff_t>(dstPitch) * (h - 1);
        dstPitch = -dstPitch;
    }
    DeinterlaceByBlending(dstStart, src, srcPitch, h, dstPitch, srcPitch);
    if (layout == Layout::kPlanar) {
        // The chroma planes of a flipped destination are left as they are: the YUV types never flip.
        if (dstPitch > 0) {
            // Chroma starts after all luma rows of its own buffer, so the destination offset uses
            // outH and the source offset h. For 720x576 on both sides the planes start at 414720
            // and 518400. They are copied in stored order, which suits either chroma order because
            // both subtypes are equal.
            BYTE* dstU = dst + static_cast<ptrdiff_t>(dstPitch) * outH;
            const BYTE* srcU = src + static_cast<ptrdiff_t>(srcPitch) * h;
            DeinterlaceByBlending(dstU, srcU, srcPitch / 2, h / 2, dstPitch / 2, srcPitch / 2);
            const ptrdiff_t quarterOut = static_cast<ptrdiff_t>(dstPitch) * outH / 4;
            const ptrdiff_t quarterIn = static_cast<ptrdiff_t>(srcPitch) * h / 4;
            DeinterlaceByBlending(dstU + quarterOut, srcU + quarterIn, srcPitch / 2, h / 2, dstPitch / 2, srcPitch / 2);
        }
    }
    // The length covers the whole output picture, including rows beyond the input's height when
    // the output is taller.
    out->SetActualDataLength(static_cast<long>(needOut));
    return S_OK;
}
