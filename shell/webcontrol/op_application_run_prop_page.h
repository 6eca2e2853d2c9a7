// COPApplicationRunPropPage: the control's one property page, "General", with nothing to set.
#pragma once

#include <windows.h>
#include <ocidl.h>

// A property page whose dialog holds no settings, so it ignores the objects handed to it, reports
// itself clean and has nothing to apply. It tracks the container's site and its own dialog window
// between calls.
class COPApplicationRunPropPage final : public IPropertyPage {
 public:
  COPApplicationRunPropPage();

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP SetPageSite(IPropertyPageSite* site) override;
  STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override;
  STDMETHODIMP Deactivate() override;
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
  STDMETHODIMP SetObjects(ULONG, IUnknown**) override { return S_OK; }
  STDMETHODIMP Show(UINT command) override;
  STDMETHODIMP Move(LPCRECT rect) override;
  STDMETHODIMP IsPageDirty() override { return S_FALSE; }
  STDMETHODIMP Apply() override { return S_OK; }
  STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

 private:
  // Being private, this keeps outside code from deleting a page or putting one on the stack; its
  // lifetime goes through the reference count.
  virtual ~COPApplicationRunPropPage();
  LONG m_refs = 0;
  IPropertyPageSite* m_site = nullptr;
  HWND m_dialog = nullptr;
};
