// Learns what a filter library registers without writing to the machine: its self-registration runs with
// the system filter mapper replaced by a capturing one and its registry writes sent nowhere. Every filter
// it registers becomes a FilterOverride record of kind library file.
#pragma once

#include <afx.h>
#include <atl.h>
#include <dshow_base.h>

#include <app/settings/filter_override.h>

#include <vector>

// The key handle the redirected registry functions hand out while a capture runs.
#define FAKE_REGISTRY_KEY reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x12345678))

class CFilterMapper2 : public CUnknown, public IFilterMapper2 {
 public:
  CFilterMapper2(bool refCounted, bool allowUnregister, LPUNKNOWN outer);
  ~CFilterMapper2() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;
  // Without reference counting the count starts at 1, so the library's Release calls never destroy a
  // mapper its caller owns.
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

  STDMETHODIMP CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) override;
  STDMETHODIMP UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) override;
  STDMETHODIMP RegisterFilter(REFCLSID clsid, LPCWSTR name, IMoniker** moniker, const CLSID* category,
                              LPCOLESTR instance, const REGFILTER2* filter) override;
  STDMETHODIMP EnumMatchingFilters(IEnumMoniker** monikers, DWORD flags, BOOL exactMatch, DWORD merit,
                                   BOOL inputNeeded, DWORD inputTypes, const GUID* inputTypeList,
                                   const REGPINMEDIUM* inputMedium, const CLSID* inputCategory, BOOL render,
                                   BOOL outputNeeded, DWORD outputTypes, const GUID* outputTypeList,
                                   const REGPINMEDIUM* outputMedium, const CLSID* outputCategory) override;

  // Loads the library (only a PE DLL of this architecture) and runs its DllRegisterServer on this thread
  // under the capture; what it registered is then in m_captured.
  void CaptureDllRegistration(const CStringW& path);

  // Records made by RegisterFilter, in call order; callers take them out and own them.
  std::vector<FilterOverride*> m_captured;

 private:
  CComPtr<IFilterMapper2> InnerMapper();

  CComPtr<IUnknown> m_inner;
  CStringW m_path;
  bool m_refCounted;
  bool m_allowUnregister;
};

// Resolves the system functions the capture redirects; once per process, later calls return at once.
void InstallRegistrationCaptureHooks();
