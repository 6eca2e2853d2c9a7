// A class factory for any CUnknown class constructed as T(outer, HRESULT*).
#pragma once

#include <new>

#include <dshow_base/unknown.h>

// Locks taken through IClassFactory::LockServer, process-wide.
LONG& ClassFactoryServerLocks();

// Creates a T, aggregated under outer when given, and returns riid of it.
template <class T>
HRESULT CreateComObject(LPUNKNOWN outer, REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  *ppv = nullptr;
  // An aggregated object can only be handed out through its inner IUnknown.
  if (outer && riid != IID_IUnknown) return E_NOINTERFACE;
  HRESULT hr = S_OK;
  T* object = new (std::nothrow) T(outer, &hr);
  if (!object) return E_OUTOFMEMORY;
  object->NonDelegatingAddRef();
  if (SUCCEEDED(hr)) hr = object->NonDelegatingQueryInterface(riid, ppv);
  object->NonDelegatingRelease();
  return hr;
}

template <class T>
class CClassFactory : public IClassFactory {
 public:
  CClassFactory() = default;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IUnknown || riid == IID_IClassFactory) return GetInterface(static_cast<IClassFactory*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_cRef); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG ref = InterlockedDecrement(&m_cRef);
    if (ref == 0) delete this;
    return ULONG(ref);
  }
  STDMETHODIMP CreateInstance(LPUNKNOWN outer, REFIID riid, void** ppv) override {
    return CreateComObject<T>(outer, riid, ppv);
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock)
      InterlockedIncrement(&ClassFactoryServerLocks());
    else
      InterlockedDecrement(&ClassFactoryServerLocks());
    return S_OK;
  }

 private:
  virtual ~CClassFactory() = default;
  volatile LONG m_cRef = 0;
};
