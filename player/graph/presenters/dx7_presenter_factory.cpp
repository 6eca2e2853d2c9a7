#include "dx7_allocator_presenter.h"
#include "presenter_construct.h"
#include "system_vmr7_allocator.h"

namespace DSObjects {

HRESULT CreateDX7AllocatorPresenter(REFCLSID clsid, HWND window, const PresenterSettingsSource& settings,
                                    ISubPicAllocatorPresenter** out) {
    CheckPointer(out, E_POINTER);
    *out = nullptr;
    if (clsid == CLSID_VMR7AllocatorPresenter) {
        // Refused before any DirectDraw object is made: the renderer choice goes on to the VMR-9 presenter.
        if (!SystemHasVmr7Allocator()) return E_FAIL;
        return ConstructPresenter<CVMR7AllocatorPresenter>(window, settings, out);
    }
    if (clsid == CLSID_RM7AllocatorPresenter) return ConstructPresenter<CRM7AllocatorPresenter>(window, settings, out);
    if (clsid == CLSID_QT7AllocatorPresenter) return ConstructPresenter<CQT7AllocatorPresenter>(window, settings, out);
    return E_FAIL;
}

}  // namespace DSObjects
