#include "system_vmr7_allocator.h"

#include <objbase.h>
#include <strmif.h>
#include <uuids.h>

namespace DSObjects {

bool SystemHasVmr7Allocator() {
    static const bool found = [] {
        // The first caller may be a thread without COM of its own.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IClassFactory* allocator = nullptr;
        const bool has = SUCCEEDED(CoGetClassObject(CLSID_AllocPresenter, CLSCTX_ALL, nullptr, IID_IClassFactory,
                                                    reinterpret_cast<void**>(&allocator))) &&
                         allocator;
        if (allocator) allocator->Release();
        if (SUCCEEDED(com)) CoUninitialize();
        return has;
    }();
    return found;
}

}  // namespace DSObjects
