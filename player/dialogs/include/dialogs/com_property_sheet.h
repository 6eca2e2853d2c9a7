// The COM property pages of one filter inside a tabbed sheet: the filter's own pages, pages its library
// makes, and the pin information page.
#pragma once

#include <afx_coll.h>
#include <afx_propsheet.h>
#include <ocidl.h>
#include <strmif.h>

#include <vector>

struct IComPropertyPageDirty {
  virtual void OnDirty(bool dirty) = 0;

 protected:
  ~IComPropertyPageDirty() = default;
};

// {03481710-D73E-4674-839F-03EDE2D60ED8}: ISpecifyPropertyPages and the page made for a class id.
struct IPropertyPageCreator : public ISpecifyPropertyPages {
  virtual HRESULT STDMETHODCALLTYPE CreatePage(const GUID& clsid, IPropertyPage** page) = 0;
};
__CRT_UUID_DECL(IPropertyPageCreator, 0x03481710, 0xD73E, 0x4674, 0x83, 0x9F, 0x03, 0xED, 0xE2, 0xD6, 0x0E, 0xD8)

class CComPropertyPageSite : public IPropertyPageSite {
 public:
  explicit CComPropertyPageSite(IComPropertyPageDirty* sheet) : m_sheet(sheet) {}
  void Detach() { m_sheet = nullptr; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) override;
  HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) override;
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* message) override;

 private:
  virtual ~CComPropertyPageSite() = default;
  LONG m_refs = 1;
  IComPropertyPageDirty* m_sheet;
};

class CComPropertyPage : public CPropertyPage {
 public:
  explicit CComPropertyPage(IPropertyPage* page);
  ~CComPropertyPage() override;

  IPropertyPage* GetComPage() const { return m_page; }
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  BOOL OnApply() override;

 protected:
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  IPropertyPage* m_page;
};

class CComPropertySheet : public CPropertySheet, public IComPropertyPageDirty {
 public:
  CComPropertySheet(LPCWSTR caption, CWnd* parent = nullptr, UINT firstPage = 0);
  ~CComPropertySheet() override;

  // The number of pages added from the object's list.
  int AddPages(ISpecifyPropertyPages* pages);
  bool AddPage(IPropertyPage* page, IUnknown* object);
  BOOL OnInitDialog() override;
  void OnDirty(bool dirty) override;
  // Fits the tab control, the buttons and the sheet to the page's content.
  void LayoutForPage(CComPropertyPage* page);

  // What a page's window of this content needs: its visible children's extent with the margins repeated.
  static CRect ContentRect(HWND pageWindow);

 private:
  CComPropertyPageSite* m_site;
  std::vector<IUnknown*> m_objects;
  std::vector<CComPropertyPage*> m_pages;
};

// The main window's filter property command: the sheet over one filter of the graph, shown when it has
// at least one page. Returns the sheet's result, or 0 when nothing was shown.
INT_PTR ShowFilterPropertySheet(IUnknown* filter, CWnd* parent);
