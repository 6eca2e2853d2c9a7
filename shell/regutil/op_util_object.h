// COPUtilObject: the apartment-model object behind IOPUtilObject. Its IDispatch answers through the
// module's own type library; the registry work is in the four methods.
#pragma once

#include <regutil/op_util_object.h>

// The count of reasons to keep the library loaded, shared by the factory and the objects.
LONG& OPUtilModuleLocks();
HMODULE OPUtilModule();

// The count starts at zero, so whoever creates an object must take a reference through
// QueryInterface or AddRef before anyone calls Release.
class COPUtilObject final : public IOPUtilObject {
 public:
  COPUtilObject();

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* argError) override;

  STDMETHODIMP WriteRegistry(ULONG_PTR key, LPWSTR szSection, LPWSTR szDataName, LPWSTR szDataValue,
                             BOOL bBinary) override;
  STDMETHODIMP ReadRegistry(ULONG_PTR key, LPWSTR szSection, LPWSTR szDataName, LONG nMaxSize, BOOL bBinary,
                            LPWSTR szMailslot) override;
  STDMETHODIMP DeleteRegistry(ULONG_PTR key, LPWSTR szSubkey) override;
  STDMETHODIMP DeleteRegistryValue(ULONG_PTR key, LPWSTR szSubkey, LPWSTR szValue) override;

 private:
  // Private, so the object can only be destroyed by its own Release and cannot be placed on the
  // stack.
  virtual ~COPUtilObject();
  HRESULT LoadTypeInfo();

  LONG m_refs = 0;
  // Null until LoadTypeInfo succeeds. The object owns this reference and releases it in the
  // destructor.
  ITypeInfo* m_typeInfo = nullptr;
};
