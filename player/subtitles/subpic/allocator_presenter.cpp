/*
 * Keeps the window and video rectangles, the stream time and the rotation of a video presenter,
 * and blends the current subpicture onto a target. Changes of geometry go to the allocator first
 * and then invalidate the queue. The time set by SetStreamTime is also what BlendSubPic looks
 * pictures up by. Allocator and queue can be absent, so they are tested before use. The rotation
 * is stored as a transform that TransformCorners applies to the video's corners.
 */
#include <subtitles/subpic/allocator_presenter.h>

#include <cmath>

ISubPicAllocatorPresenterImpl::ISubPicAllocatorPresenterImpl(HWND window, HRESULT& hr)
    : CUnknown(nullptr, nullptr), m_hWnd(window) {
    // A constructor can't return a failure, so the caller has to check hr; after an invalid window
    // the rectangle and rotation are not set up.
    if (!IsWindow(window)) {
        hr = E_INVALIDARG;
        return;
    }
    GetWindowRect(window, &m_WindowRect);
    // Passing false keeps PaintFrame from running while the object is still being constructed.
    SetRotation(Vector3(0, 0, 0), false);
    hr = S_OK;
}

ISubPicAllocatorPresenterImpl::~ISubPicAllocatorPresenterImpl() {
    // Releasing by hand fixes the order as queue, allocator, provider, whatever order the members
    // are declared in.
    m_pSubPicQueue.Release();
    m_pAllocator.Release();
    m_SubPicProvider.Release();
}

STDMETHODIMP ISubPicAllocatorPresenterImpl::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == __uuidof(ISubPicAllocatorPresenter))
        return GetInterface(static_cast<ISubPicAllocatorPresenter*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(SIZE) ISubPicAllocatorPresenterImpl::QueryVideoSize(bool aspectCorrected) {
    SIZE size = m_NativeVideoSize;
    // The height is kept and the width follows from the ratio: 720x576 at 16:9 becomes 1024x576.
    // Without a usable ratio the native size is returned.
    if (aspectCorrected && m_AspectRatio.cx > 0 && m_AspectRatio.cy > 0)
        size.cx = static_cast<LONG>(static_cast<LONGLONG>(size.cy) * m_AspectRatio.cx / m_AspectRatio.cy);
    return size;
}

static bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

STDMETHODIMP_(void) ISubPicAllocatorPresenterImpl::SetWindowAndVideoRects(RECT window, RECT video) {
    // The comparisons must come before the members are overwritten. A window that only moves is
    // repainted, but its subpictures stay valid.
    const bool windowMoved = !SameRect(window, m_WindowRect);
    const bool windowResized = (window.right - window.left) != (m_WindowRect.right - m_WindowRect.left) ||
                               (window.bottom - window.top) != (m_WindowRect.bottom - m_WindowRect.top);
    m_WindowRect = window;
    const bool videoChanged = !SameRect(video, m_VideoRect);
    m_VideoRect = video;

    if (windowResized || videoChanged) {
        if (m_pAllocator) {
            m_pAllocator->SetCurSize(SIZE{window.right - window.left, window.bottom - window.top});
            m_pAllocator->SetCurVidRect(video);
        }
        // Done after the allocator has the new sizes, so pictures rendered from now on use them. A
        // start of -1 lies before every stream time from zero up.
        if (m_pSubPicQueue) m_pSubPicQueue->Invalidate(-1);
    }
    if (windowMoved || videoChanged) PaintFrame(windowResized || videoChanged);
}

STDMETHODIMP_(void) ISubPicAllocatorPresenterImpl::SetStreamTime(REFERENCE_TIME now) {
    m_rtNow = now;
    if (m_pSubPicQueue) m_pSubPicQueue->SetTime(now);
}

STDMETHODIMP_(void) ISubPicAllocatorPresenterImpl::AttachSubtitleProvider(ISubPicProvider* provider) {
    if (m_SubPicProvider != provider) m_SubPicProvider = provider;
    if (m_pSubPicQueue) m_pSubPicQueue->SetSubPicProvider(provider);
}

STDMETHODIMP_(void) ISubPicAllocatorPresenterImpl::InvalidateSubtitles(REFERENCE_TIME from) {
    if (m_pSubPicQueue) m_pSubPicQueue->Invalidate(from);
}

STDMETHODIMP ISubPicAllocatorPresenterImpl::SetRotation(Vector3 angles, bool repaint) {
    m_xform = XForm(Ray(Vector3(0, 0, 0), angles), Vector3(1, 1, 1), false);
    if (repaint) PaintFrame(true);
    return S_OK;
}

void ISubPicAllocatorPresenterImpl::BlendSubPic(int width, int height, SubPicDesc* target) {
    if (!m_pSubPicQueue) return;
    CComPtr<ISubPic> pic;
    if (!m_pSubPicQueue->LookupSubPic(m_rtNow, &pic) || !pic) return;
    SubPicDesc desc;
    // The size test also protects the divisions by desc.w and desc.h below.
    if (FAILED(pic->GetDesc(desc)) || desc.w <= 0 || desc.h <= 0) return;

    RECT src;
    if (FAILED(pic->GetDirtyRect(&src))) return;
    InflateRect(&src, -1, -1);  // the margin Unlock added around the drawn area
    // 64-bit products: a window of 8K by a subpicture of 8K overflows 32 bits.
    RECT dst;
    // Scales from subpicture to target size: in a 960 wide subpicture on a 1920 wide target, left
    // 100 becomes 200.
    dst.left = static_cast<LONG>(static_cast<LONGLONG>(width) * src.left / desc.w);
    dst.right = static_cast<LONG>(static_cast<LONGLONG>(width) * src.right / desc.w);
    dst.top = static_cast<LONG>(static_cast<LONGLONG>(height) * src.top / desc.h);
    dst.bottom = static_cast<LONG>(static_cast<LONGLONG>(height) * src.bottom / desc.h);
    pic->AlphaBlt(&src, &dst, target);
}

// Fills corners in the order top left, top right, bottom left, bottom right; what the array held
// before is ignored.
void ISubPicAllocatorPresenterImpl::TransformCorners(RECT video, Vector3 corners[4]) const {
    corners[0] = Vector3(static_cast<float>(video.left), static_cast<float>(video.top), 0);
    corners[1] = Vector3(static_cast<float>(video.right), static_cast<float>(video.top), 0);
    corners[2] = Vector3(static_cast<float>(video.left), static_cast<float>(video.bottom), 0);
    corners[3] = Vector3(static_cast<float>(video.right), static_cast<float>(video.bottom), 0);

    const Vector3 centre(static_cast<float>((video.left + video.right) / 2),
                         static_cast<float>((video.top + video.bottom) / 2), 0);
    const float diagonal =
        Vector3(static_cast<float>(video.right - video.left), static_cast<float>(video.bottom - video.top), 0)
            .Length();
    // The truncated value is negative or zero, so k is at least 1. An 800x600 video has a diagonal
    // of 1000 and gives 1501.
    const float k = 1.0f - truncf(diagonal * -1.5f);

    for (int i = 0; i < 4; i++) {
        const Vector3 p = m_xform.Apply(corners[i] - centre);
        // A corner at depth 0 gets z = 0.5, so the divisor is 1 and an unrotated video stays in
        // place. Corners with greater depth are drawn towards the centre. Rotation moves a corner
        // by half the diagonal at most, about a third after dividing by k, so z stays above zero.
        const float z = p.z / k + 0.5f;
        Vector3 v(p.x / (2 * z), p.y / (2 * z), z);
        v += centre;
        corners[i] = v;
    }
}
