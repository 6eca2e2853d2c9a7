// Construction shared by the two family factories: the presenter made with its window and settings, handed out
// with one reference, and released again when its constructor reported a failure.
#pragma once

#include <graph/presenters/allocator_presenters.h>

#include <new>

namespace DSObjects {

template <class T>
HRESULT ConstructPresenter(HWND window, const PresenterSettingsSource& settings, ISubPicAllocatorPresenter** out) {
    HRESULT hr = E_FAIL;
    T* made = new (std::nothrow) T(window, settings, hr);
    if (!made) return E_OUTOFMEMORY;
    *out = static_cast<ISubPicAllocatorPresenter*>(made);
    (*out)->AddRef();
    if (FAILED(hr)) {
        (*out)->Release();
        *out = nullptr;
    }
    return hr;
}

}  // namespace DSObjects
