// Subpictures in system memory for drawing subtitles into decoded frames: a provider draws 32-bit
// premultiplied pixels (alpha is transparency, 0xFF leaves the video untouched), Unlock converts the
// drawn part in place for the target colour space, and AlphaBlt blends it into frames of that space.
#pragma once

#include <subtitles/subpic/sub_pic_impl.h>

class CMemSubPic : public ISubPicImpl {
public:
    // Takes ownership of spd.bits (allocated with new BYTE[]).
    explicit CMemSubPic(const SubPicDesc& spd);
    ~CMemSubPic() override;

    STDMETHODIMP_(void*) GetObject() override { return &m_spd; }
    STDMETHODIMP GetDesc(SubPicDesc& desc) override;
    STDMETHODIMP CopyTo(ISubPic* dst) override;
    STDMETHODIMP ClearDirtyRect(DWORD colour) override;
    STDMETHODIMP Lock(SubPicDesc& desc) override;
    STDMETHODIMP Unlock(RECT* dirty) override;
    STDMETHODIMP AlphaBlt(const RECT* src, const RECT* dst, SubPicDesc* target) override;

private:
    SubPicDesc m_spd;
};

class CMemSubPicAllocator : public ISubPicAllocatorImpl {
public:
    CMemSubPicAllocator(int type, SIZE maxsize);

protected:
    bool Alloc(bool isStatic, ISubPic** out) override;

private:
    int m_type;
    SIZE m_maxsize;
};

// BT.601 studio-range conversion of the subpicture pixels, shared with the frame blending.
namespace subpic {
int LumaOf(int r, int g, int b);
// Chroma of a horizontal pixel pair from its colour sums and its two lumas.
int ChromaU(int b0, int b1, int y0, int y1);
int ChromaV(int r0, int r1, int y0, int y1);
}  // namespace subpic
