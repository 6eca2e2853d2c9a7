/*
 * Keeps the reference count of COM objects that may be aggregated, and a process-wide count of
 * live ones. The count starts at 0, so the creator must take the first reference. The release that
 * brings it back to 0 calls OnFinalRelease while the object is still whole, then deletes it.
 */
#include <dshow_base/unknown.h>

namespace {
volatile LONG g_objectsActive = 0;
}

// Without an outer object, m_pUnknown points at the object's own non-delegating interface.
CUnknown::CUnknown(LPCTSTR, LPUNKNOWN outer, HRESULT*)
    : m_cRef(0), m_pUnknown(outer ? outer : reinterpret_cast<LPUNKNOWN>(static_cast<INonDelegatingUnknown*>(this))) {
  InterlockedIncrement(&g_objectsActive);
}

CUnknown::~CUnknown() {
  InterlockedDecrement(&g_objectsActive);
}

LONG CUnknown::ObjectsActive() {
  return g_objectsActive;
}

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IUnknown)
    return GetInterface(reinterpret_cast<LPUNKNOWN>(static_cast<INonDelegatingUnknown*>(this)), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef() {
  return InterlockedIncrement(&m_cRef);
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease() {
  LONG ref = InterlockedDecrement(&m_cRef);
  if (ref == 0) {
    // A destructor that AddRefs and Releases itself must not delete twice.
    m_cRef = 1;
    OnFinalRelease();
    delete this;
    return 0;
  }
  return ULONG(ref);
}

HRESULT GetInterface(LPUNKNOWN unknown, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  *ppv = unknown;
  unknown->AddRef();
  return S_OK;
}
