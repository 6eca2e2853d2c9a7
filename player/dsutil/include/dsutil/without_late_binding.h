// The late-bound half of dual interfaces that are only ever called through their tables: every IDispatch
// method answers E_NOTIMPL. One set of methods overrides the IDispatch of each interface named.
#pragma once

#include <oaidl.h>

template <class... Interfaces>
class WithoutLateBinding : public Interfaces... {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
};
