/*
 * Maps a class id to one of the four presenters of the Direct3D 9 family, the DXR one included,
 * and leaves construction and its result to ConstructPresenter.
 */
#include "dx9_allocator_presenter.h"
#include "dxr_allocator_presenter.h"
#include "presenter_construct.h"

namespace DSObjects {

HRESULT CreateDX9AllocatorPresenter(REFCLSID clsid, HWND window, const PresenterSettingsSource& settings,
                                    ISubPicAllocatorPresenter** out) {
    // The output is cleared before the id is compared, so an unknown id returns E_FAIL with a null
    // pointer.
    CheckPointer(out, E_POINTER);
    *out = nullptr;
    if (clsid == CLSID_VMR9AllocatorPresenter)
        return ConstructPresenter<CVMR9AllocatorPresenter>(window, settings, out);
    if (clsid == CLSID_RM9AllocatorPresenter) return ConstructPresenter<CRM9AllocatorPresenter>(window, settings, out);
    if (clsid == CLSID_QT9AllocatorPresenter) return ConstructPresenter<CQT9AllocatorPresenter>(window, settings, out);
    if (clsid == CLSID_DXRAllocatorPresenter) return ConstructPresenter<CDXRAllocatorPresenter>(window, settings, out);
    return E_FAIL;
}

}  // namespace DSObjects
