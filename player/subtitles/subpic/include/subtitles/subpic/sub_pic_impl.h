// The shared implementations every subpicture, allocator and provider class derives from: times,
// dirty rectangle and sizes of a subpicture; the static scratch subpicture of an allocator; the
// provider's lock.
#pragma once

#include <dshow_base/sync.h>
#include <dshow_base/unknown.h>
#include <subtitles/subpic/sub_pic_interfaces.h>

#include <atl_com.h>

class ISubPicImpl : public CUnknown, public ISubPic {
public:
    ISubPicImpl();

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP_(REFERENCE_TIME) GetStart() override { return m_rtStart; }
    STDMETHODIMP_(REFERENCE_TIME) GetStop() override { return m_rtStop; }
    STDMETHODIMP_(void) SetStart(REFERENCE_TIME start) override { m_rtStart = start; }
    STDMETHODIMP_(void) SetStop(REFERENCE_TIME stop) override { m_rtStop = stop; }
    STDMETHODIMP CopyTo(ISubPic* dst) override;
    STDMETHODIMP GetDirtyRect(RECT* rect) override;
    STDMETHODIMP SetDirtyRect(RECT* rect) override;
    STDMETHODIMP GetMaxSize(SIZE* size) override;
    STDMETHODIMP SetSize(SIZE size, RECT videoRect) override;

protected:
    REFERENCE_TIME m_rtStart = 0, m_rtStop = 0;
    RECT m_rcDirty = {0, 0, 0, 0};
    SIZE m_maxsize = {0, 0};
    SIZE m_size = {0, 0};
    RECT m_vidrect = {0, 0, 0, 0};
};

class ISubPicAllocatorImpl : public CUnknown, public ISubPicAllocator {
public:
    ISubPicAllocatorImpl(SIZE cursize, bool dynamicWriteOnly, bool pow2Textures);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP SetCurSize(SIZE size) override;
    STDMETHODIMP SetCurVidRect(RECT videoRect) override;
    STDMETHODIMP GetStatic(ISubPic** out) override;
    STDMETHODIMP AllocDynamic(ISubPic** out) override;
    STDMETHODIMP_(bool) IsDynamicWriteOnly() override { return m_fDynamicWriteOnly; }
    STDMETHODIMP ChangeDevice(IUnknown* device) override;

protected:
    // One new subpicture of this allocator's kind, with one reference in *out; false on failure.
    virtual bool Alloc(bool isStatic, ISubPic** out) = 0;

    CComPtr<ISubPic> m_pStatic;
    SIZE m_cursize;
    RECT m_curvidrect;
    bool m_fDynamicWriteOnly;
    bool m_fPow2Textures;
};

class ISubPicProviderImpl : public CUnknown, public ISubPicProvider {
public:
    explicit ISubPicProviderImpl(CCritSec* lock);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP Lock() override;
    STDMETHODIMP Unlock() override;

protected:
    CCritSec* m_pLock;  // not owned
};
