// A push source of RGB32 frames whose colours are known: 8 x 8 blocks, red by block column, green by
// block row, blue by frame number.
#pragma once

#include <dshow_base.h>

namespace presentertest {

// Block edge in pixels. Eight blocks span 64 pixels, after which red and green start over, as 8 *
// 32 + 16 = 272 is cut to 16.
constexpr int kBlock = 8;
// Pixel 8,0 of frame 1 is in column 1, row 0: red 48, green 16, blue 8, so 0x301008. Blue repeats
// after 32 frames.
inline DWORD Colour(int x, int y, int frame) {
    return (((x / kBlock) * 32 + 16) & 0xFF) << 16 | (((y / kBlock) * 32 + 16) & 0xFF) << 8 | ((frame * 8) & 0xFF);
}

// Delivers the frames in order, with m_next as the only state that moves. It is not set back, so a
// stream that is started again goes on where it stopped.
class ColourStream : public CSourceStream {
public:
    ColourStream(HRESULT* phr, CSource* filter, int w, int h, int frames)
        : CSourceStream(L"colour", phr, filter, L"Out"), m_w(w), m_h(h), m_frames(frames) {}

protected:
    HRESULT GetMediaType(CMediaType* type) override {
        VIDEOINFOHEADER* vih = reinterpret_cast<VIDEOINFOHEADER*>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        if (!vih) return E_OUTOFMEMORY;
        ZeroMemory(vih, sizeof(*vih));
        // In units of 100 ns: 40 ms a frame, or 25 frames a second.
        vih->AvgTimePerFrame = 400000;
        vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih->bmiHeader.biWidth = m_w;
        vih->bmiHeader.biHeight = m_h;  // bottom-up
        vih->bmiHeader.biPlanes = 1;
        vih->bmiHeader.biBitCount = 32;
        vih->bmiHeader.biCompression = BI_RGB;
        // Four-byte pixels fill whole DWORDs, so rows need no padding and this is the exact size.
        vih->bmiHeader.biSizeImage = m_w * m_h * 4;
        type->SetType(&MEDIATYPE_Video);
        type->SetSubtype(&MEDIASUBTYPE_RGB32);
        type->SetFormatType(&FORMAT_VideoInfo);
        type->SetTemporalCompression(FALSE);
        type->SetSampleSize(m_w * m_h * 4);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        request->cBuffers = 2;
        request->cbBuffer = m_w * m_h * 4;
        ALLOCATOR_PROPERTIES actual;
        HRESULT hr = allocator->SetProperties(request, &actual);
        if (FAILED(hr)) return hr;
        // An allocator may grant less than was asked and still succeed, and a frame would then not
        // fit.
        return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
    }
    HRESULT FillBuffer(IMediaSample* sample) override {
        // S_FALSE tells the base class that the stream has ended.
        if (m_next >= m_frames) return S_FALSE;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        if (sample->GetSize() < m_w * m_h * 4) return E_FAIL;
        for (int y = 0; y < m_h; y++) {
            // Picture row 0 goes to the last row in memory, to match the positive height in the
            // media type.
            DWORD* row = reinterpret_cast<DWORD*>(data) + (m_h - 1 - y) * m_w;
            for (int x = 0; x < m_w; x++) row[x] = Colour(x, y, m_next);
        }
        // The end of one frame is the start of the next: frame 2 runs from 800000 to 1200000.
        REFERENCE_TIME start = m_next * 400000LL, stop = start + 400000;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        sample->SetActualDataLength(m_w * m_h * 4);
        m_next++;
        return S_OK;
    }

private:
    int m_w, m_h, m_frames, m_next = 0;
};

class ColourSource : public CSource {
public:
    ColourSource(int w, int h, int frames, HRESULT* phr) : CSource(L"colour source", nullptr, GUID_NULL, phr) {
        // The base class of the stream adds the pin to the filter in its constructor, so the
        // pointer need not be kept.
        new ColourStream(phr, this, w, h, frames);  // the filter owns its pin
    }
};

}  // namespace presentertest
