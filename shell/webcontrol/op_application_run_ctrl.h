// COPApplicationRunCtrl: the web control. It has no properties and no events; its one method shows the
// about box, and it draws a white rectangle with an inscribed ellipse, windowless or in its own window
// once its container activates it in place.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

// Returned by reference so that the objects' constructors and destructors can apply the
// interlocked functions to the one counter. DllCanUnloadNow reports the library as unloadable when
// it reads zero.
LONG& WebControlModuleLocks();
// The module handle serves to find the dialogs, the strings, the window class and the type
// library, which belong to this library and not to the host process.
HMODULE WebControlModule();

// Fills the rectangle white and draws the inscribed ellipse with the device context's pen and brush.
void DrawControlFace(HDC dc, const RECT& bounds);

// Shows the about box modally over parent.
void ShowAboutBox(HWND parent);

// One AddRef and Release pair overrides the slots of every base, so all interfaces share a single
// count. IPersist is inherited twice, through the stream and the property bag interfaces, and a
// direct cast to it would be ambiguous; QueryInterface has to choose one path.
class COPApplicationRunCtrl final : public IOleObject,
                                    public IViewObject2,
                                    public IDispatch,
                                    public IPersistStreamInit,
                                    public IPersistPropertyBag,
                                    public ISpecifyPropertyPages,
                                    public IProvideClassInfo,
                                    public IOleInPlaceObject,
                                    public IOleControl {
 public:
  // The count starts at zero, so whoever creates the object must take a reference, for example
  // through QueryInterface, before any Release.
  COPApplicationRunCtrl();

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IOleObject
  STDMETHODIMP SetClientSite(IOleClientSite* site) override;
  STDMETHODIMP GetClientSite(IOleClientSite** site) override;
  STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  STDMETHODIMP Close(DWORD saveOption) override;
  STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
  STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT position) override;
  STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override;
  // The face depends on nothing but the rectangle it is drawn in, so there is no data to bring up
  // to date and IsUpToDate can agree at once.
  STDMETHODIMP Update() override { return S_OK; }
  STDMETHODIMP IsUpToDate() override { return S_OK; }
  STDMETHODIMP GetUserClassID(CLSID* clsid) override;
  STDMETHODIMP GetUserType(DWORD form, LPOLESTR* type) override;
  STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
  STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
  // No sinks are kept, so a container can't learn of changes this way; all three advise methods
  // give the same answer.
  STDMETHODIMP Advise(IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP Unadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP EnumAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;
  STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

  // IViewObject2
  STDMETHODIMP Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device, HDC targetDc, HDC dc,
                    LPCRECTL bounds, LPCRECTL windowBounds, BOOL(STDMETHODCALLTYPE* cont)(ULONG_PTR),
                    ULONG_PTR contArg) override;
  // S_FALSE means that the control has no palette to report, which is not an error.
  STDMETHODIMP GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override { return S_FALSE; }
  STDMETHODIMP Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP Unfreeze(DWORD) override { return E_NOTIMPL; }
  // Reports success but drops the sink, so no view notification follows.
  STDMETHODIMP SetAdvise(DWORD, DWORD, IAdviseSink*) override { return S_OK; }
  STDMETHODIMP GetAdvise(DWORD*, DWORD*, IAdviseSink**) override { return E_NOTIMPL; }
  // Both IOleObject and IViewObject2 ask for the extent, with different signatures. Forwarding
  // makes them agree, including the refusal of aspects other than DVASPECT_CONTENT.
  STDMETHODIMP GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) override { return GetExtent(aspect, size); }

  // IDispatch (_DOPApplicationRun)
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO*, UINT*) override;

  // IPersistStreamInit and IPersistPropertyBag
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  // S_FALSE means unchanged. The saved state is a fixed version number, so there is never anything
  // new to save.
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  STDMETHODIMP Load(IStream* stream) override;
  STDMETHODIMP Save(IStream* stream, BOOL) override;
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
  // A new object needs no setup beyond the member initialisers below.
  STDMETHODIMP InitNew() override { return S_OK; }
  STDMETHODIMP Load(IPropertyBag* bag, IErrorLog*) override;
  STDMETHODIMP Save(IPropertyBag* bag, BOOL, BOOL) override;

  // ISpecifyPropertyPages
  STDMETHODIMP GetPages(CAUUID* pages) override;

  // IProvideClassInfo
  STDMETHODIMP GetClassInfo(ITypeInfo** info) override;

  // IOleInPlaceObject
  STDMETHODIMP GetWindow(HWND* window) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP InPlaceDeactivate() override;
  // Activation has no separate UI state with menus or toolbars, so there is nothing to take down;
  // the window stays until InPlaceDeactivate.
  STDMETHODIMP UIDeactivate() override { return S_OK; }
  STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT clip) override;
  STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }

  // IOleControl
  STDMETHODIMP GetControlInfo(CONTROLINFO* info) override;
  STDMETHODIMP OnMnemonic(MSG*) override { return S_OK; }
  STDMETHODIMP OnAmbientPropertyChange(DISPID) override { return S_OK; }
  STDMETHODIMP FreezeEvents(BOOL) override { return S_OK; }

 private:
  // Private, so that code outside the class can neither delete the object nor put it on the stack.
  // Release destroys it when the last reference goes.
  virtual ~COPApplicationRunCtrl();
  HRESULT TypeInfo(REFGUID guid, ITypeInfo** info);
  HRESULT ActivateInPlace(IOleClientSite* site, HWND parent, LPCRECT position);
  HWND ParentWindow() const;

  // Counts the references to this object alone; the module lock is a separate count.
  LONG m_refs = 0;
  // Owned reference, null until the container sets a site.
  IOleClientSite* m_site = nullptr;
  // Owned reference, held from activation until InPlaceDeactivate.
  IOleInPlaceSite* m_inPlaceSite = nullptr;
  // Null while the control has no window of its own; GetWindow then returns E_FAIL and
  // SetObjectRects moves nothing.
  HWND m_window = nullptr;
  // HIMETRIC units are hundredths of a millimetre, so 2540 is 25.4 mm, one inch, each way.
  SIZEL m_extent = {2540, 2540};  // HIMETRIC
};
