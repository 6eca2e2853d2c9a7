/*
 * Picks the playback engine by content type and builds that engine's graph. In GraphKindForContent
 * a recognised type overrides the kind found by name; CreateEngineGraph turns a kind into an
 * object and tells lack of memory apart from other failures.
 */
#include <mainwnd/engine_graph_choice.h>

#include <graph/engines/quicktime_graph.h>
#include <graph/engines/realmedia_graph.h>
#include <graph/engines/shockwave_graph.h>

#include <new>

namespace {

bool IsRealMediaType(const CString& type) {
  static const wchar_t* const kTypes[] = {L"audio/x-pn-realaudio", L"audio/x-pn-realaudio-plugin",
                                          L"audio/x-realaudio-secure", L"video/vnd.rn-realvideo-secure",
                                          L"application/vnd.rn-realmedia"};
  for (const wchar_t* known : kTypes)
    if (type == known) return true;
  // Catches relatives of the listed types, such as audio/vnd.rn-realaudio. Both comparisons are
  // case-sensitive, so types are expected in lower case.
  return type.Find(L"vnd.rn-") >= 0 || type.Find(L"realaudio") >= 0 || type.Find(L"realvideo") >= 0;
}

template <typename Graph>
EngineGraphResult Create(HWND videoWindow, IGraphBuilder** graph) {
  HRESULT hr = E_FAIL;
  Graph* made = new (std::nothrow) Graph(videoWindow, &hr);
  if (!made) return EngineGraphResult::kOutOfMemory;
  // The first reference owns the graph: a failed engine goes with it.
  CComPtr<IUnknown> owner(static_cast<IGraphBuilder2*>(made));
  // The constructor reports through hr. On success the queried reference passes to the caller, and
  // the graph outlives owner, which lets go on return.
  if (FAILED(hr) || FAILED(owner->QueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(graph))) || !*graph)
    return EngineGraphResult::kFailed;
  return EngineGraphResult::kCreated;
}

}  // namespace

GraphKind GraphKindForContent(GraphKind byName, const CString& contentType) {
  if (contentType == L"video/x-ms-asf") return byName;
  if (IsRealMediaType(contentType)) return kGraphRealMedia;
  if (contentType == L"application/x-shockwave-flash") return kGraphShockwave;
  if (contentType == L"video/quicktime" || contentType == L"application/x-quicktimeplayer") return kGraphQuickTime;
  return byName;
}

EngineGraphResult CreateEngineGraph(GraphKind kind, HWND videoWindow, IGraphBuilder** graph) {
  *graph = nullptr;
  switch (kind) {
    case kGraphRealMedia:
      return Create<DSObjects::CRealMediaGraph>(videoWindow, graph);
    case kGraphQuickTime:
      return Create<DSObjects::CQuicktimeGraph>(videoWindow, graph);
    case kGraphShockwave:
      return Create<DSObjects::CShockwaveGraph>(videoWindow, graph);
    // A kind without an engine here fails with *graph already null.
    default:
      return EngineGraphResult::kFailed;
  }
}
