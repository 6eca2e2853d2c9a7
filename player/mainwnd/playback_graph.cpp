#include <mainwnd/playback_graph.h>

#include <d3d9.h>
#include <vmr9.h>

namespace {

template <typename T>
void Drop(CComPtr<T>& member) {
  T* p = member.Detach();
  if (p) p->Release();
}

// The system's filter graph with a windowless video renderer drawing into the video view: a windowed
// renderer's own window, put into the view, shows no picture on this platform.
class SystemGraphFactory : public IPlayerGraphFactory {
 public:
  HRESULT CreateGraph(const OpenMediaData&, HWND videoWindow, IGraphBuilder** graph) override {
    CComPtr<IGraphBuilder> made;
    HRESULT hr = ::CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    reinterpret_cast<void**>(&made));
    if (FAILED(hr)) return hr;
    AddWindowlessRenderer(made, videoWindow);
    *graph = made.Detach();
    return S_OK;
  }

 private:
  static void AddWindowlessRenderer(IGraphBuilder* graph, HWND videoWindow) {
    if (!videoWindow) return;
    CComPtr<IBaseFilter> renderer;
    if (FAILED(::CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&renderer))))
      return;
    CComPtr<IVMRFilterConfig9> config;
    CComPtr<IVMRWindowlessControl9> control;
    // A mode that cannot be set up is dropped before anything connects to it.
    if (FAILED(renderer->QueryInterface(IID_IVMRFilterConfig9, reinterpret_cast<void**>(&config))) ||
        FAILED(config->SetRenderingMode(VMR9Mode_Windowless)) ||
        FAILED(renderer->QueryInterface(IID_IVMRWindowlessControl9, reinterpret_cast<void**>(&control))) ||
        FAILED(control->SetVideoClippingWindow(videoWindow)))
      return;
    control->SetAspectRatioMode(VMR9ARMode_LetterBox);
    graph->AddFilter(renderer, L"Video Mixing Renderer 9");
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
  static SystemGraphFactory factory;
  return &factory;
}
