// A web page in an Internet Explorer window driven through automation: the wrapper attaches to a running
// browser or starts one, navigates it (with form data as an HTTP POST) and hears its events. Deleting the
// wrapper leaves the browser open.
#pragma once

#include <afx.h>
#include <atl_com.h>
#include <dsutil/without_late_binding.h>
#include <exdisp.h>

// {0002DF01-0000-0000-C000-000000000046}
extern const CLSID CLSID_InternetExplorerApp;

class CWebBrowser2 : public CWnd {
 public:
  enum : UINT { kWindowId = 1234, kNavigateMessage = WM_USER + 2 };

  CWebBrowser2();
  ~CWebBrowser2() override;

  BOOL Open(bool attachToRunning, bool makeVisible);
  virtual BOOL ConnectEvents();
  void DisconnectEvents();
  bool HasBrowser() const { return browser_ != nullptr; }

  void SetToolBar(int on);
  void SetStatusBar(bool on);
  // The browser's top-level window (a temporary object), or null without a browser.
  CWnd* GetBrowserWindow();
  // FALSE, and nothing is sent, without a browser or for an address that is no web page.
  BOOL Navigate(const CString& url, long flags, const CString& targetFrame, const CString& postText);

  // The events, by the browser's dispatch ids. OnQuit lets the browser go; the others do nothing.
  virtual void OnQuit();
  virtual void StatusTextChange(BSTR) {}
  virtual void ProgressChange(long, long) {}
  virtual void CommandStateChange(long, VARIANT_BOOL) {}
  virtual void DownloadBegin() {}
  virtual void DownloadComplete() {}
  virtual void TitleChange(BSTR) {}
  virtual void PropertyChange(BSTR) {}
  virtual void BeforeNavigate2(IDispatch*, VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT_BOOL*) {}
  virtual void NewWindow2(IDispatch**, VARIANT_BOOL*) {}
  virtual void NavigateComplete2(IDispatch*, VARIANT*) {}
  virtual void DocumentComplete(IDispatch*, VARIANT*) {}
  virtual void OnVisible(VARIANT_BOOL) {}
  virtual void OnToolBar(VARIANT_BOOL) {}
  virtual void OnMenuBar(VARIANT_BOOL) {}
  virtual void OnStatusBar(VARIANT_BOOL) {}
  virtual void OnFullScreen(VARIANT_BOOL) {}
  virtual void OnTheaterMode(VARIANT_BOOL) {}
  // WM_USER + 2: lParam a CString* address this process queued (see live_requests.h); anything else is dropped.
  virtual LRESULT OnNavigateMessage(WPARAM wParam, LPARAM lParam);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // The wrapper's own dispatch interface, the browser's event sink; it lives as long as the wrapper.
  class EventSink : public WithoutLateBinding<IDispatch> {
   public:
    explicit EventSink(CWebBrowser2* owner) : owner_(owner) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override;

   private:
    CWebBrowser2* owner_;
  };

  BOOL TakeBrowser(IUnknown* object);

  CComPtr<IWebBrowser2> browser_;
  DWORD cookie_ = 0;
  EventSink sink_{this};
};
