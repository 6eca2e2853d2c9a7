/*
 * Defines the presenters' class IDs and creates a presenter together with its renderer filter. The
 * presenter comes from the DirectX 7 factory or, failing that, the DirectX 9 one, and then makes
 * the renderer itself.
 */
#include <graph/presenters/allocator_presenters.h>

namespace DSObjects {

const CLSID CLSID_VMR7AllocatorPresenter = {0x495CF191, 0x810D, 0x44C7, {0x92, 0xC5, 0xE7, 0xD4, 0x6A, 0xE0, 0x0F, 0x44}};
const CLSID CLSID_RM7AllocatorPresenter = {0x97B3462E, 0x1752, 0x4DFB, {0xA0, 0x38, 0x27, 0x10, 0x60, 0xBC, 0x7A, 0x94}};
const CLSID CLSID_QT7AllocatorPresenter = {0x36CC5A71, 0x441C, 0x462A, {0x9D, 0x10, 0x48, 0xA1, 0x94, 0x85, 0x93, 0x8D}};
const CLSID CLSID_VMR9AllocatorPresenter = {0x4E4834FA, 0x22C2, 0x40E2, {0x94, 0x46, 0xF7, 0x7D, 0xD0, 0x5D, 0x24, 0x5E}};
const CLSID CLSID_RM9AllocatorPresenter = {0xA1542F93, 0xEB53, 0x4E11, {0x8D, 0x34, 0x05, 0xC5, 0x7A, 0xBA, 0x92, 0x07}};
const CLSID CLSID_QT9AllocatorPresenter = {0x622A4032, 0x70CE, 0x4040, {0x82, 0x31, 0x0F, 0x24, 0xF2, 0x88, 0x66, 0x18}};
const CLSID CLSID_DXRAllocatorPresenter = {0xB72EBDD4, 0x831D, 0x440F, {0xA6, 0x56, 0xB4, 0x8F, 0x54, 0x86, 0xCD, 0x82}};

// On success the caller owns one reference to each output. On failure both outputs are null, as
// they are filled only after the last check, and the smart pointers release what was made.
HRESULT CreateAllocatorPresenterAndRenderer(const CLSID& clsid, HWND window, const COrvalonPlayerAppSettings* settings,
                                            IUnknown** presenter, IBaseFilter** renderer) {
    CheckPointer(presenter, E_POINTER);
    CheckPointer(renderer, E_POINTER);
    *presenter = nullptr;
    *renderer = nullptr;
    CComPtr<ISubPicAllocatorPresenter> made;
    const PresenterSettingsSource source = SettingsSourceOf(settings);
    // Any failure here, whatever its code, leads to the DirectX 9 factory, whose error is the one
    // reported.
    if (FAILED(CreateDX7AllocatorPresenter(clsid, window, source, &made))) {
        HRESULT hr = CreateDX9AllocatorPresenter(clsid, window, source, &made);
        if (FAILED(hr)) return hr;
    }
    CComPtr<IUnknown> filterUnknown;
    if (FAILED(made->CreateRendererFilter(&filterUnknown)) || !filterUnknown) return E_FAIL;
    CComQIPtr<IBaseFilter> filter(filterUnknown);
    if (!filter) return E_FAIL;
    *renderer = filter.Detach();
    *presenter = made.Detach();
    return S_OK;
}

}  // namespace DSObjects
