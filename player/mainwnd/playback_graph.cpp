#include <mainwnd/playback_graph.h>

#include <app/settings/player_settings.h>
#include <graph/fg_manager_player.h>

#include <new>

namespace {

template <typename T>
void Drop(CComPtr<T>& member) {
  T* p = member.Detach();
  if (p) p->Release();
}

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

void PlaybackGraph::ReleaseAll() {
  Drop(pCAP);
  Drop(pWC);
  Drop(pDVDC);
  Drop(pDVDI);
  Drop(pAMOP);
  Drop(pFS);
  Drop(pMC);
  Drop(pME);
  Drop(pMS);
  Drop(pVW);
  Drop(pBV);
  Drop(pBA);
  Drop(pGB);
}

IPlayerGraphFactory* DefaultGraphFactory() {
  static PlayerGraphFactory factory;
  return &factory;
}
