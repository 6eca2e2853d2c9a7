// Property pages of the player's own, built from plain windows, inside any COM property sheet; the one
// such page lists a filter's pins with their connection and media types.
#pragma once

#include <afx.h>
#include <dshow_base/sync.h>
#include <dshow_base/unknown.h>
#include <ocidl.h>
#include <strmif.h>

#include <vector>

// The window half of a property page. CInternalPropertyPage calls the hooks in this order:
// AttachObjects, CreatePageWindow, ActivatePage, then DeactivatePage and DetachObjects. Creating
// and activating may repeat while the objects stay attached, because the C++ object outlives its
// window handle.
class CInternalPropertyPageWnd : public CWnd {
 public:
  CInternalPropertyPageWnd() = default;
  ~CInternalPropertyPageWnd() override;

  virtual bool CreatePageWindow(IPropertyPageSite* site, LPCRECT rect, CWnd* parent);
  virtual bool AttachObjects(const std::vector<IUnknown*>&) { return true; }
  virtual void DetachObjects() {}
  virtual bool ActivatePage() { return true; }
  virtual void DeactivatePage() {}
  virtual bool ApplyChanges() { return true; }

  // Set by SetDirty and cleared by the page's Apply once ApplyChanges returns true; it survives
  // deactivation.
  int m_dirty = 0;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void SetDirty();

  // Holds its own reference, apart from the one the page keeps.
  IPropertyPageSite* m_site = nullptr;
  CFont m_font;
  CFont m_fixedFont;
  // The height of a text line in m_font, measured when the font is made; 13 stands until then.
  int m_lineHeight = 13;
};

// The COM half of a property page, which turns IPropertyPage calls into calls on its window
// object. It is its own lock: the methods that touch its state take CAutoLock on this.
class CInternalPropertyPage : public CUnknown, public IPropertyPage, public CCritSec {
 public:
  CInternalPropertyPage(LPUNKNOWN outer, HRESULT* hr);
  ~CInternalPropertyPage() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

  STDMETHODIMP SetPageSite(IPropertyPageSite* site) override;
  STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override;
  STDMETHODIMP Deactivate() override;
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
  STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
  STDMETHODIMP Show(UINT command) override;
  STDMETHODIMP Move(LPCRECT rect) override;
  STDMETHODIMP IsPageDirty() override;
  STDMETHODIMP Apply() override;
  STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(MSG*) override { return E_NOTIMPL; }

  CInternalPropertyPageWnd* GetPageWindow() const { return m_window; }

 protected:
  // Called by SetObjects for each new set of objects; the page owns the result and deletes it.
  virtual CInternalPropertyPageWnd* CreateWindowObject() = 0;
  virtual LPCWSTR GetWindowTitle() = 0;
  virtual CSize GetWindowSize() = 0;

 private:
  void ReleaseObjects();

  IPropertyPageSite* m_site = nullptr;
  // One reference is held for each entry; null objects are never stored.
  std::vector<IUnknown*> m_objects;
  // Exists from a successful SetObjects with objects until SetObjects with a count of 0, whether
  // or not a window handle exists.
  CInternalPropertyPageWnd* m_window = nullptr;
};

// One page window class bound to its title and size.
template <class Window>
class CInternalPropertyPageTempl : public CInternalPropertyPage {
 public:
  CInternalPropertyPageTempl(LPUNKNOWN outer, HRESULT* hr) : CInternalPropertyPage(outer, hr) {}

 protected:
  CInternalPropertyPageWnd* CreateWindowObject() override { return new Window(); }
  // Title and size come from static members of Window, so GetPageInfo can answer before any window
  // object exists.
  LPCWSTR GetWindowTitle() override { return Window::kTitle; }
  CSize GetWindowSize() override { return CSize(Window::kWidth, Window::kHeight); }
};

// Lists a filter's pins and shows a text report on one of them; kTitle, kWidth and kHeight are the
// names the template above requires.
class CPinInfoWnd : public CInternalPropertyPageWnd {
 public:
  static constexpr const wchar_t* kTitle = L"Pin Info";
  static const int kWidth = 500, kHeight = 300;
  static const int kPinListId = 10000, kReportId = 10001;

  ~CPinInfoWnd() override;
  bool AttachObjects(const std::vector<IUnknown*>& objects) override;
  void DetachObjects() override;
  bool ActivatePage() override;
  void DeactivatePage() override {}
  bool ApplyChanges() override;

  // The report of one pin as the page shows it, with "\n" line ends.
  static CString PinReport(IPin* pin);

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void ShowReport();
  void ReleasePins();

  IBaseFilter* m_filter = nullptr;
  CStatic m_label;
  CComboBox m_pins;
  CEdit m_report;
  std::vector<IPin*> m_pinList;
};

// A new pin information page with one reference.
IPropertyPage* CreatePinInfoPage();
