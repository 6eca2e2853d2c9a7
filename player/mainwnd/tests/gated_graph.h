// A system filter graph behind an object the tests steer: its file render can wait at a gate and then
// fail, its stop can take time, and it counts the calls a closing window must not make. It is kept, not
// freed, after its last release, so that a call that comes later is counted instead of crashing.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>

class GatedGraph : public IGraphBuilder, public IMediaControl {
 public:
  struct Options {
    bool render_waits = false;            // RenderFile waits until Abort or OpenGate
    HRESULT render_result = S_OK;         // what RenderFile returns; it renders nothing
    DWORD stop_delay = 0;                 // ms a Stop on the thread that rendered takes
    bool abort_waits_for_release = false; // Abort returns once the graph's last reference went (bounded)
  };

  // One reference; null when the system graph cannot be made.
  static GatedGraph* Create(const Options& options);
  // Frees a graph whose last reference went (false, and nothing freed, while it is referenced).
  static bool Free(GatedGraph* graph);

  bool WaitRendering(DWORD ms) const { return ::WaitForSingleObject(rendering_, ms) == WAIT_OBJECT_0; }
  void OpenGate() { ::SetEvent(gate_); }
  bool Released() const { return refs_ == 0; }
  // Calls made on the graph after its last reference went, or that were still running in it then.
  int LateCalls() const { return late_calls_; }
  // Media-control calls from another thread than the one that rendered, once that thread began stopping.
  int CallsDuringClose() const { return calls_during_close_; }

  // IUnknown of the whole object.
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IFilterGraph and IGraphBuilder.
  STDMETHODIMP AddFilter(IBaseFilter* filter, LPCWSTR name) override;
  STDMETHODIMP RemoveFilter(IBaseFilter* filter) override;
  STDMETHODIMP EnumFilters(IEnumFilters** filters) override;
  STDMETHODIMP FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
  STDMETHODIMP ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP Reconnect(IPin* pin) override;
  STDMETHODIMP Disconnect(IPin* pin) override;
  STDMETHODIMP SetDefaultSyncSource() override;
  STDMETHODIMP Connect(IPin* out, IPin* in) override;
  STDMETHODIMP Render(IPin* out) override;
  STDMETHODIMP RenderFile(LPCWSTR file, LPCWSTR list) override;
  STDMETHODIMP AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) override;
  STDMETHODIMP SetLogFile(DWORD_PTR file) override;
  STDMETHODIMP Abort() override;
  STDMETHODIMP ShouldOperationContinue() override;

  // IDispatch and IMediaControl.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* arg) override;
  STDMETHODIMP Run() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP GetState(LONG timeout, OAFilterState* state) override;
  STDMETHODIMP RenderFile(BSTR file) override;
  STDMETHODIMP AddSourceFilter(BSTR file, IDispatch** filter) override;
  STDMETHODIMP get_FilterCollection(IDispatch** collection) override;
  STDMETHODIMP get_RegFilterCollection(IDispatch** collection) override;
  STDMETHODIMP StopWhenReady() override;

 private:
  explicit GatedGraph(const Options& options);
  virtual ~GatedGraph();
  void Note(bool control);

  Options options_;
  std::atomic<LONG> refs_{1};
  IUnknown* inner_ = nullptr;  // the aggregated system graph
  IGraphBuilder* builder_ = nullptr;  // the inner interfaces, held without a reference as aggregation asks
  IMediaControl* control_ = nullptr;
  HANDLE gate_, rendering_, released_;
  std::atomic<DWORD> render_thread_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<int> late_calls_{0}, calls_during_close_{0};
};
