// The class factory of a COM server's plain (not aggregatable) class T: T is made with new, starts at
// no references, and the module's lock count covers the factory's locks and every live T. One static
// factory a class; its references count as module locks, so DllCanUnloadNow sees them.
#pragma once

#include <objbase.h>
#include <unknwn.h>

#include <new>

template <class T, LONG& (*ModuleLocks)()>
class CComSingletonClassFactory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ULONG(InterlockedIncrement(&ModuleLocks())); }
  STDMETHODIMP_(ULONG) Release() override { return ULONG(InterlockedDecrement(&ModuleLocks())); }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    T* object = new (std::nothrow) T;
    if (!object) return E_OUTOFMEMORY;
    object->AddRef();
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock)
      InterlockedIncrement(&ModuleLocks());
    else
      InterlockedDecrement(&ModuleLocks());
    return S_OK;
  }
};
