// Reference counting and interface lookup shared by every COM object here,
// with aggregation: an object answers its own interfaces through the
// non-delegating methods and hands IUnknown calls to its owner.
#pragma once

#include <dshow_base/com_platform.h>

struct INonDelegatingUnknown {
  virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};
typedef INonDelegatingUnknown* PNDUNKNOWN;

class CUnknown : public INonDelegatingUnknown {
 public:
  CUnknown(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr = nullptr);
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override;
  virtual ~CUnknown();

  // The object that answers IUnknown: the outer object when aggregated, else this one.
  LPUNKNOWN GetOwner() const { return m_pUnknown; }

  // Number of CUnknown objects alive in the process (for DllCanUnloadNow and leak checks).
  static LONG ObjectsActive();

 protected:
  // Runs when the last reference goes, before any destructor, while the whole
  // object still stands: the place to end threads that call into derived code.
  virtual void OnFinalRelease() {}

  volatile LONG m_cRef;

 private:
  const LPUNKNOWN m_pUnknown;
};

// Hands out an interface pointer with one added reference.
HRESULT GetInterface(LPUNKNOWN unknown, void** ppv);

// Routes IUnknown of a class's interfaces to the owner of its CUnknown base.
#define DECLARE_IUNKNOWN                                          \
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { \
    return GetOwner()->QueryInterface(riid, ppv);                 \
  }                                                               \
  STDMETHODIMP_(ULONG) AddRef() override {                        \
    return GetOwner()->AddRef();                                  \
  }                                                               \
  STDMETHODIMP_(ULONG) Release() override {                       \
    return GetOwner()->Release();                                 \
  }

#ifndef CheckPointer
#define CheckPointer(p, ret)          \
  do {                                \
    if ((p) == nullptr) return (ret); \
  } while (0)
#endif
