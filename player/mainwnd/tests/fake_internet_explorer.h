// A stand-in for Internet Explorer's automation object, registered in this process under its class id:
// it records what the player sets and where it navigates, and can send its events.
#pragma once

#include <windows.h>
#include <exdisp.h>
#include <ocidl.h>

#include <dsutil/without_late_binding.h>

#include <string>
#include <vector>

// One recorded navigation. `flags` starts at -1 and `post_type` at VT_EMPTY, so a record in which
// they were not filled in differs from one with flags 0 or with real post data.
struct FakeNavigation {
  std::wstring url, frame, headers;
  long flags = -1;
  VARTYPE post_type = VT_EMPTY;
  // The bytes, like the strings above, are held by value: a record stays readable after the caller
  // has cleared the VARIANTs it passed.
  std::vector<BYTE> post;
};

// The browser is also its own connection point container and its own connection point, so one
// object serves the whole path from finding the point to advising a sink. Each COM base brings its
// own IUnknown: a conversion of this object to IUnknown* is ambiguous until the cast names one of
// the bases, while the single QueryInterface, AddRef and Release below override the methods of all
// of them.
class FakeInternetExplorer : public WithoutLateBinding<IWebBrowser2>,
                             public IConnectionPointContainer,
                             public IConnectionPoint {
 public:
  FakeInternetExplorer() = default;
  virtual ~FakeInternetExplorer() = default;

  // VARIANT_TRUE is -1, not 1: compare these with VARIANT_TRUE or VARIANT_FALSE, not with TRUE.
  VARIANT_BOOL visible = VARIANT_FALSE, status_bar = VARIANT_FALSE;
  int tool_bar = 0;
  std::vector<FakeNavigation> navigations;
  // A plain pointer that the defaulted destructor does not release.
  IDispatch* sink = nullptr;  // the advised event sink
  // Two counts instead of one balance: a balance of 0 could not tell a sink advised and unadvised
  // once from one that was never advised.
  int advises = 0, unadvises = 0;
  HWND window = nullptr;
  // Starts at 1 for whoever made the object. A client that pairs its calls brings it back there:
  // 1, AddRef to 2, Release to 1.
  LONG refs = 1;

  // Sends DWebBrowserEvents2::OnQuit to the advised sink.
  void SendQuit();

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
  // The interlocked call returns the new count, which is the value AddRef has to give back, and
  // keeps the count right when clients use several threads.
  STDMETHODIMP_(ULONG) AddRef() override { return ::InterlockedIncrement(&refs); }
  // Nothing is deleted at 0: the object belongs to the code that made it, can live on the stack,
  // and its records can still be read after the player's last release. Its owner must keep it
  // alive until the last client is done.
  STDMETHODIMP_(ULONG) Release() override { return ::InterlockedDecrement(&refs); }
  // What the wrapper uses.
  STDMETHODIMP get_HWND(SHANDLE_PTR* handle) override;
  STDMETHODIMP get_Visible(VARIANT_BOOL* value) override;
  STDMETHODIMP put_Visible(VARIANT_BOOL value) override;
  STDMETHODIMP get_StatusBar(VARIANT_BOOL* value) override;
  STDMETHODIMP put_StatusBar(VARIANT_BOOL value) override;
  STDMETHODIMP get_ToolBar(int* value) override;
  STDMETHODIMP put_ToolBar(int value) override;
  STDMETHODIMP Navigate2(VARIANT* url, VARIANT* flags, VARIANT* frame, VARIANT* post, VARIANT* headers) override;
  // IConnectionPointContainer
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  // The first step for a client that wants events: ask for the point by the event interface's id,
  // then call Advise on it.
  STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;
  // IConnectionPoint
  STDMETHODIMP GetConnectionInterface(IID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
  // The cookie handed out here is what the client must pass to Unadvise to end the same
  // connection.
  STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
  STDMETHODIMP Unadvise(DWORD cookie) override;
  STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

  // Everything else of the browser.
  STDMETHODIMP GoBack() override { return E_NOTIMPL; }
  // These methods are pure virtual in the interface, so each needs a body or the class could not
  // be instantiated. E_NOTIMPL is a failure code: a caller that begins to use one of them gets an
  // error instead of a silent success, and must not read the out parameter, which is left
  // untouched.
  STDMETHODIMP GoForward() override { return E_NOTIMPL; }
  STDMETHODIMP GoHome() override { return E_NOTIMPL; }
  STDMETHODIMP GoSearch() override { return E_NOTIMPL; }
  // Adds nothing to `navigations`: a client that navigates through this older call gets an error
  // and leaves no record.
  STDMETHODIMP Navigate(BSTR, VARIANT *, VARIANT *, VARIANT *, VARIANT *) override { return E_NOTIMPL; }
  STDMETHODIMP Refresh() override { return E_NOTIMPL; }
  STDMETHODIMP Refresh2(VARIANT *) override { return E_NOTIMPL; }
  STDMETHODIMP Stop() override { return E_NOTIMPL; }
  STDMETHODIMP get_Application(IDispatch **) override { return E_NOTIMPL; }
  STDMETHODIMP get_Parent(IDispatch **) override { return E_NOTIMPL; }
  STDMETHODIMP get_Container(IDispatch **) override { return E_NOTIMPL; }
  STDMETHODIMP get_Document(IDispatch **) override { return E_NOTIMPL; }
  STDMETHODIMP get_TopLevelContainer(VARIANT_BOOL *) override { return E_NOTIMPL; }
  STDMETHODIMP get_Type(BSTR *) override { return E_NOTIMPL; }
  STDMETHODIMP get_Left(LONG *) override { return E_NOTIMPL; }
  STDMETHODIMP put_Left(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_Top(LONG *) override { return E_NOTIMPL; }
  STDMETHODIMP put_Top(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_Width(LONG *) override { return E_NOTIMPL; }
  STDMETHODIMP put_Width(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_Height(LONG *) override { return E_NOTIMPL; }
  STDMETHODIMP put_Height(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_LocationName(BSTR *) override { return E_NOTIMPL; }
  STDMETHODIMP get_LocationURL(BSTR *) override { return E_NOTIMPL; }
  STDMETHODIMP get_Busy(VARIANT_BOOL *) override { return E_NOTIMPL; }
  // Neither closes anything nor tells the sink. The quit event comes from SendQuit, which the test
  // calls itself.
  STDMETHODIMP Quit() override { return E_NOTIMPL; }
  STDMETHODIMP ClientToWindow(int *, int *) override { return E_NOTIMPL; }
  STDMETHODIMP PutProperty(BSTR, VARIANT) override { return E_NOTIMPL; }
  STDMETHODIMP GetProperty(BSTR, VARIANT *) override { return E_NOTIMPL; }
  STDMETHODIMP get_Name(BSTR *) override { return E_NOTIMPL; }
  STDMETHODIMP get_FullName(BSTR *) override { return E_NOTIMPL; }
  STDMETHODIMP get_Path(BSTR *) override { return E_NOTIMPL; }
  STDMETHODIMP get_StatusText(BSTR *) override { return E_NOTIMPL; }
  STDMETHODIMP put_StatusText(BSTR) override { return E_NOTIMPL; }
  // Visibility, status bar and tool bar have fields above; the menu bar and the other window
  // settings below have none, so a write to them fails and leaves no trace.
  STDMETHODIMP get_MenuBar(VARIANT_BOOL *) override { return E_NOTIMPL; }
  STDMETHODIMP put_MenuBar(VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP get_FullScreen(VARIANT_BOOL *) override { return E_NOTIMPL; }
  STDMETHODIMP put_FullScreen(VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP QueryStatusWB(OLECMDID, OLECMDF *) override { return E_NOTIMPL; }
  STDMETHODIMP ExecWB(OLECMDID, OLECMDEXECOPT, VARIANT *, VARIANT *) override { return E_NOTIMPL; }
  STDMETHODIMP ShowBrowserBar(VARIANT *, VARIANT *, VARIANT *) override { return E_NOTIMPL; }
  // A client that polls this for READYSTATE_COMPLETE never sees it, since no state is written.
  STDMETHODIMP get_ReadyState(READYSTATE *) override { return E_NOTIMPL; }
  STDMETHODIMP get_Offline(VARIANT_BOOL *) override { return E_NOTIMPL; }
  STDMETHODIMP put_Offline(VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP get_Silent(VARIANT_BOOL *) override { return E_NOTIMPL; }
  STDMETHODIMP put_Silent(VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP get_RegisterAsBrowser(VARIANT_BOOL *) override { return E_NOTIMPL; }
  STDMETHODIMP put_RegisterAsBrowser(VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP get_RegisterAsDropTarget(VARIANT_BOOL *) override { return E_NOTIMPL; }
  STDMETHODIMP put_RegisterAsDropTarget(VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP get_TheaterMode(VARIANT_BOOL *) override { return E_NOTIMPL; }
  STDMETHODIMP put_TheaterMode(VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP get_AddressBar(VARIANT_BOOL *) override { return E_NOTIMPL; }
  STDMETHODIMP put_AddressBar(VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP get_Resizable(VARIANT_BOOL *) override { return E_NOTIMPL; }
  STDMETHODIMP put_Resizable(VARIANT_BOOL) override { return E_NOTIMPL; }
};

// Registers a class object for Internet Explorer that hands out `browser` (or fails when it is null),
// and optionally `running` as the running browser; both are revoked at the end.
class FakeInternetExplorerInstalled {
 public:
  // The pointers are not owned. Declare the fakes before this object, so that they are destroyed
  // after it and the factory does not hand out a browser that is gone.
  explicit FakeInternetExplorerInstalled(FakeInternetExplorer* browser, FakeInternetExplorer* running = nullptr);
  ~FakeInternetExplorerInstalled();
  int created() const;

 private:
  // Only declared here, which is enough for a pointer member. Code that makes, uses or deletes the
  // factory must stand where the class is defined.
  class Factory;
  Factory* factory_;
  // Two cookies, because `running` is optional: the class can be registered without a running
  // browser.
  DWORD class_cookie_ = 0, running_cookie_ = 0;
};
