#include <mainwnd/playback_graph.h>

#include <app/settings/player_settings.h>
#include <graph/fg_manager_player.h>

#include <algorithm>
#include <iterator>
#include <new>

namespace {

// The graph managers of the open's kind, drawing into `videoWindow` through the renderer the settings choose.
class PlayerGraphFactory : public IPlayerGraphFactory {
 public:
  HRESULT CreateGraph(const OpenMediaData& request, HWND videoWindow, IGraphBuilder** graph) override {
    COrvalonPlayerAppSettings* settings = CurrentAppSettings();
    if (!settings || !graph) return E_UNEXPECTED;
    CFGManager* made = nullptr;
    if (auto* file = dynamic_cast<const OpenFileData*>(&request)) {
      const CString first = file->fns.IsEmpty() ? CString() : file->fns.GetHead();
      made = new (std::nothrow) CFGManagerPlayer(L"CFGManagerPlayer", nullptr, settings->SourceFilter,
                                                 settings->TransformFilters, videoWindow, first, *settings);
    } else if (dynamic_cast<const OpenDVDData*>(&request)) {
      made = new (std::nothrow) CFGManagerDVD(L"CFGManagerDVD", nullptr, settings->SourceFilter,
                                              settings->TransformFilters, videoWindow, *settings);
    } else {
      made = new (std::nothrow) CFGManagerCapture(L"CFGManagerCapture", nullptr, settings->SourceFilter,
                                                  settings->TransformFilters, videoWindow, *settings);
    }
    if (!made) return E_OUTOFMEMORY;
    // The first reference owns the manager; a manager that answers no graph builder goes with it.
    CComPtr<IUnknown> owner(static_cast<IGraphBuilder2*>(made));
    return owner->QueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(graph));
  }
};

}  // namespace

void PlaybackGraph::SetGraph(IGraphBuilder* graph) {
  std::lock_guard<std::mutex> hold(lock_);
  pGB = graph;
}

void PlaybackGraph::ReleaseAll() {
  IUnknown* released[13];
  {
    // Emptied under the lock, released outside it: the last release ends filters and threads.
    std::lock_guard<std::mutex> hold(lock_);
    IUnknown* const order[] = {pCAP.Detach(), pWC.Detach(), pDVDC.Detach(), pDVDI.Detach(), pAMOP.Detach(),
                               pFS.Detach(),  pMC.Detach(), pME.Detach(),   pMS.Detach(),   pVW.Detach(),
                               pBV.Detach(),  pBA.Detach(), pGB.Detach()};
    static_assert(sizeof(order) == sizeof(released), "every member");
    std::copy(std::begin(order), std::end(order), released);
  }
  for (IUnknown* p : released)
    if (p) p->Release();
}

IPlayerGraphFactory* DefaultGraphFactory() {
  static PlayerGraphFactory factory;
  return &factory;
}
