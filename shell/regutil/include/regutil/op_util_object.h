// The registry object of OPUtil as its callers see it: the dual interface IOPUtilObject, which writes,
// reads (the value arriving through a mailslot the caller names) and deletes registry keys and values
// for the player's file associations, in process or elevated in the system surrogate.
#pragma once

#include <windows.h>
#include <oaidl.h>

// {6786A70A-8063-4374-B6C2-C9D4873F5EEE}
extern const CLSID CLSID_OPUtilObject;
// {29FC1535-907E-4858-B04D-76E03A388869}
extern const IID IID_IOPUtilObject;
// {92BA3B3E-E57E-4148-AF6B-C6A2FEA2D6C3}
extern const GUID LIBID_OPUtilLib;

// key is one of the predefined root keys (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER) as a number; every
// method gives S_OK or E_FAIL.
struct IOPUtilObject : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE WriteRegistry(ULONG_PTR key, LPWSTR szSection, LPWSTR szDataName,
                                                  LPWSTR szDataValue, BOOL bBinary) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReadRegistry(ULONG_PTR key, LPWSTR szSection, LPWSTR szDataName, LONG nMaxSize,
                                                 BOOL bBinary, LPWSTR szMailslot) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteRegistry(ULONG_PTR key, LPWSTR szSubkey) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteRegistryValue(ULONG_PTR key, LPWSTR szSubkey, LPWSTR szValue) = 0;
};
__CRT_UUID_DECL(IOPUtilObject, 0x29FC1535, 0x907E, 0x4858, 0xB0, 0x4D, 0x76, 0xE0, 0x3A, 0x38, 0x88, 0x69)
