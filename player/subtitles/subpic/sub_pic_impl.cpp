/*
 * Holds what pictures, allocators and providers of the different kinds have in common. A picture
 * carries its times, dirty rectangle and size; an allocator keeps the current size and video
 * rectangle and applies them to each picture it hands out, using the derived class's Alloc to make
 * it. The provider part lends out a lock that belongs to someone else.
 */
#include <subtitles/subpic/sub_pic_impl.h>

ISubPicImpl::ISubPicImpl() : CUnknown(nullptr, nullptr) {}

STDMETHODIMP ISubPicImpl::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == __uuidof(ISubPic)) return GetInterface(static_cast<ISubPic*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Passes on the description only; a derived class adds the pixels, as CMemSubPic::CopyTo does.
STDMETHODIMP ISubPicImpl::CopyTo(ISubPic* dst) {
    CheckPointer(dst, E_POINTER);
    dst->SetStart(GetStart());
    dst->SetStop(GetStop());
    RECT dirty = m_rcDirty;
    dst->SetDirtyRect(&dirty);
    dst->SetSize(m_size, m_vidrect);
    return S_OK;
}

STDMETHODIMP ISubPicImpl::GetDirtyRect(RECT* rect) {
    CheckPointer(rect, E_POINTER);
    *rect = m_rcDirty;
    return S_OK;
}

STDMETHODIMP ISubPicImpl::SetDirtyRect(RECT* rect) {
    CheckPointer(rect, E_POINTER);
    m_rcDirty = *rect;
    return S_OK;
}

STDMETHODIMP ISubPicImpl::GetMaxSize(SIZE* size) {
    CheckPointer(size, E_POINTER);
    *size = m_maxsize;
    return S_OK;
}

// Never claims more than the surface holds; keeps the asked aspect and the video rectangle in the
// units of the reduced size.
STDMETHODIMP ISubPicImpl::SetSize(SIZE size, RECT videoRect) {
    const SIZE asked = size;
    m_size = size;
    m_vidrect = videoRect;
    // Each edge that is too long pulls the other down with it. With a maximum of 320 x 240, an
    // asked 640 x 960 first becomes 320 x 480 and then 160 x 240; a video rectangle of 640 x 960
    // shrinks to 160 x 240 too.
    if (m_size.cx > m_maxsize.cx) {
        m_size.cy = MulDiv(m_size.cy, m_maxsize.cx, m_size.cx);
        m_size.cx = m_maxsize.cx;
    }
    if (m_size.cy > m_maxsize.cy) {
        m_size.cx = MulDiv(m_size.cx, m_maxsize.cy, m_size.cy);
        m_size.cy = m_maxsize.cy;
    }
    if (m_size.cx != asked.cx || m_size.cy != asked.cy) {
        // A zero asked edge cannot be reduced (MulDiv by 0 gives -1): the rectangle then collapses.
        m_vidrect.left = asked.cx ? MulDiv(m_vidrect.left, m_size.cx, asked.cx) : 0;
        m_vidrect.right = asked.cx ? MulDiv(m_vidrect.right, m_size.cx, asked.cx) : 0;
        m_vidrect.top = asked.cy ? MulDiv(m_vidrect.top, m_size.cy, asked.cy) : 0;
        m_vidrect.bottom = asked.cy ? MulDiv(m_vidrect.bottom, m_size.cy, asked.cy) : 0;
    }
    return S_OK;
}

ISubPicAllocatorImpl::ISubPicAllocatorImpl(SIZE cursize, bool dynamicWriteOnly, bool pow2Textures)
    : CUnknown(nullptr, nullptr),
      m_cursize(cursize),
      m_curvidrect{0, 0, cursize.cx, cursize.cy},
      m_fDynamicWriteOnly(dynamicWriteOnly),
      m_fPow2Textures(pow2Textures) {}

STDMETHODIMP ISubPicAllocatorImpl::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == __uuidof(ISubPicAllocator)) return GetInterface(static_cast<ISubPicAllocator*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP ISubPicAllocatorImpl::SetCurSize(SIZE size) {
    m_cursize = size;
    return S_OK;
}

STDMETHODIMP ISubPicAllocatorImpl::SetCurVidRect(RECT videoRect) {
    m_curvidrect = videoRect;
    return S_OK;
}

// The static picture is made at the first call and shared by all later ones, so a new drawing
// replaces the last one's pixels. Attach takes over the reference from Alloc, and the caller gets
// one of its own.
STDMETHODIMP ISubPicAllocatorImpl::GetStatic(ISubPic** out) {
    CheckPointer(out, E_POINTER);
    if (!m_pStatic) {
        ISubPic* made = nullptr;
        if (!Alloc(true, &made) || !made) return E_OUTOFMEMORY;
        m_pStatic.Attach(made);
    }
    m_pStatic->SetSize(m_cursize, m_curvidrect);
    *out = m_pStatic;
    (*out)->AddRef();
    return S_OK;
}

// Makes a new picture at each call and passes the reference from Alloc straight to the caller.
STDMETHODIMP ISubPicAllocatorImpl::AllocDynamic(ISubPic** out) {
    CheckPointer(out, E_POINTER);
    *out = nullptr;
    ISubPic* made = nullptr;
    if (!Alloc(false, &made) || !made) return E_OUTOFMEMORY;
    made->SetSize(m_cursize, m_curvidrect);
    *out = made;
    return S_OK;
}

// Dropping the static picture makes the next GetStatic allocate a new one; a caller that still
// holds the old one keeps it alive.
STDMETHODIMP ISubPicAllocatorImpl::ChangeDevice(IUnknown*) {
    m_pStatic.Release();
    return S_OK;
}

ISubPicProviderImpl::ISubPicProviderImpl(CCritSec* lock) : CUnknown(nullptr, nullptr), m_pLock(lock) {}

STDMETHODIMP ISubPicProviderImpl::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == __uuidof(ISubPicProvider)) return GetInterface(static_cast<ISubPicProvider*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The critical section may be entered again by the thread that holds it, which RenderPass relies
// on when it calls RenderTo. Each successful Lock needs its own Unlock.
STDMETHODIMP ISubPicProviderImpl::Lock() {
    if (!m_pLock) return E_FAIL;
    m_pLock->Lock();
    return S_OK;
}

STDMETHODIMP ISubPicProviderImpl::Unlock() {
    if (!m_pLock) return E_FAIL;
    m_pLock->Unlock();
    return S_OK;
}
