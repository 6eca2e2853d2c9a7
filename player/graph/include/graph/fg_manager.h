// The player's filter-graph manager: the system filter graph aggregated inside it, with every connect,
// render and source request going through the player's candidate lists by 64-bit merit, the record of
// dead ends, and the Running Object Table entry.
#pragma once

#include <afx.h>
#include <atl.h>
#include <dshow_base.h>

#include <graph/fg_filter.h>
#include <graph/fg_filter_list.h>
#include <graph/graph_builder_interfaces.h>
#include <graph/registered_filters.h>

#include <atomic>
#include <memory>
#include <vector>

class COrvalonPlayerAppSettings;

class CFGManager : public CUnknown, public IGraphBuilder2, public IGraphBuilderDeadEnd {
 public:
  // `settings` (may be null) gives the picture and AC-3 settings applied to inserted filters.
  CFGManager(LPCTSTR name, LPUNKNOWN owner, COrvalonPlayerAppSettings* settings = nullptr);
  ~CFGManager() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // IFilterGraph
  STDMETHODIMP AddFilter(IBaseFilter* filter, LPCWSTR name) override;
  STDMETHODIMP RemoveFilter(IBaseFilter* filter) override;
  STDMETHODIMP EnumFilters(IEnumFilters** filters) override;
  STDMETHODIMP FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
  STDMETHODIMP ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP Reconnect(IPin* pin) override;
  STDMETHODIMP Disconnect(IPin* pin) override;
  STDMETHODIMP SetDefaultSyncSource() override;
  // IGraphBuilder
  STDMETHODIMP Connect(IPin* output, IPin* input) override;
  STDMETHODIMP Render(IPin* output) override;
  STDMETHODIMP RenderFile(LPCWSTR file, LPCWSTR playlist) override;
  STDMETHODIMP AddSourceFilter(LPCWSTR file, LPCWSTR filterName, IBaseFilter** filter) override;
  STDMETHODIMP SetLogFile(DWORD_PTR file) override;
  // Takes no lock: it only raises the abort flag, which a running render tests between attempts.
  STDMETHODIMP Abort() override;
  STDMETHODIMP ShouldOperationContinue() override;
  // IFilterGraph2
  STDMETHODIMP AddSourceFilterForMoniker(IMoniker* moniker, IBindCtx* context, LPCWSTR filterName,
                                         IBaseFilter** filter) override;
  STDMETHODIMP ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP RenderEx(IPin* output, DWORD flags, DWORD* context) override;
  // IGraphBuilder2
  STDMETHODIMP CheckPinDirection(IPin* pin, PIN_DIRECTION direction) override;
  STDMETHODIMP CheckPinConnected(IPin* pin) override;
  STDMETHODIMP ConnectPinToFilter(IPin* output, IBaseFilter* filter) override;
  STDMETHODIMP ConnectFilterToPin(IBaseFilter* filter, IPin* input) override;
  STDMETHODIMP ConnectPinToFilterDirect(IPin* output, IBaseFilter* filter, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP RemoveDownstream(IUnknown* filterOrPin) override;
  STDMETHODIMP LookupGraphInterface(REFIID iid, void** object, BOOL remove) override;
  STDMETHODIMP RegisterInRot() override;
  STDMETHODIMP RevokeFromRot() override;
  // IGraphBuilderDeadEnd
  STDMETHODIMP_(int) GetDeadEndCount() override;
  STDMETHODIMP GetDeadEndPath(int index, CAtlList<CStringW>& path, CAtlList<CMediaType>& types) override;

  // Source choice (also used by RenderFile).
  HRESULT ListSourceCandidates(LPCWSTR name, CFGFilterList& list);
  HRESULT LoadSourceCandidate(CFGFilter* candidate, LPCWSTR file, LPCWSTR filterName, IBaseFilter** filter);

  bool IsAviFile() const { return m_aviFile; }
  bool IsUnseekableAsf() const { return m_unseekableAsf; }

 protected:
  struct BranchStep {
    CLSID clsid;
    CStringW filter;
    CStringW pin;
  };
  struct DeadEnd {
    std::vector<BranchStep> path;
    std::vector<CMediaType> types;
  };

  IGraphBuilder2* Self() { return static_cast<IGraphBuilder2*>(this); }
  // Null when the system graph could not be made.
  CComQIPtr<IFilterGraph2> Inner();
  bool AbortRequested() const { return m_abort.load(); }

  void ClearDeadEnds() { m_deadEnds.clear(); }
  void RecordDeadEnd(IPin* output);
  void PruneDeadEnds();
  void ApplySettingsToFilter(IBaseFilter* filter);
  HRESULT RenderToExistingRenderers(IPin* output);
  // The registered filters the system mapper finds for the (major, subtype) pairs, in its order.
  std::vector<CComPtr<IMoniker>> RegisteredMatches(const std::vector<GUID>& pairs, bool outputNeeded);
  // A re-open into the Windows Media reader happens at most once per load.
  HRESULT LoadSource(CFGFilter* candidate, LPCWSTR file, LPCWSTR filterName, IBaseFilter** filter, int reopenDepth);

  CCritSec m_lock;
  bool m_aviFile = false;
  bool m_unseekableAsf = false;
  COrvalonPlayerAppSettings* m_settings;
  CComPtr<IUnknown> m_inner;
  DWORD m_rotCookie = 0;
  std::vector<BranchStep> m_branch;
  std::vector<std::unique_ptr<DeadEnd>> m_deadEnds;
  CComPtr<IFilterMapper2> m_mapper;
  CInterfaceList<IUnknown> m_helpers;
  std::vector<std::unique_ptr<CFGFilter>> m_sources;
  std::vector<std::unique_ptr<CFGFilter>> m_transforms;
  std::vector<std::unique_ptr<CFGFilter>> m_overrides;

 private:
  // Nesting depth of RenderFile, Render, RenderEx and AddSourceFilter: the outermost clears the abort flag
  // and drops the registered filters read for it.
  int m_renderDepth = 0;
  bool m_registeredRead = false;
  std::vector<RegisteredFilter> m_registered;
  std::atomic<bool> m_abort{false};
  friend class RenderScope;
};
