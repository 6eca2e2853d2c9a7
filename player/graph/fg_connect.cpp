// The connection engine: Connect and the pin and filter connection helpers, RemoveDownstream, RenderEx to
// existing renderers and RenderFile, with the dead-end record and the settings given to inserted filters.
#include <graph/fg_manager.h>
#include <graph/filter_registry_lock.h>

#include <dsutil/ds_util.h>
#include <app/settings/player_settings.h>

#include <algorithm>
#include <cwchar>

#include "filter_settings.h"

// The outermost render call clears the abort flag; nested calls (a filter rendering its own pins) keep it.
// The registered filters read for it live as long as the outermost call.
class RenderScope {
 public:
  // Neither this nor the destructor locks, so RenderEx and RenderFile take the graph lock before
  // they create the scope; destructors run in reverse order, so the lock also outlasts it.
  explicit RenderScope(CFGManager* manager) : m_manager(manager) {
    if (m_manager->m_renderDepth++ == 0) m_manager->m_abort = false;
  }
  ~RenderScope() {
    if (--m_manager->m_renderDepth == 0) {
      m_manager->m_registered.clear();
      m_manager->m_registeredRead = false;
    }
  }

 private:
  CFGManager* m_manager;
};

namespace {

// When the output pin belongs to a filter with the first class id, Connect passes over filters
// with the second one that are already in the graph.
const CLSID kOutsideVideoDecoder = {0x04FE9017, 0xF873, 0x410E, {0x87, 0x1E, 0xAB, 0x91, 0x66, 0x1A, 0x4E, 0xF7}};
const CLSID kKeptFromOutsideDecoder = {0xE30629D2, 0x27E5, 0x11CE, {0x87, 0x5D, 0x00, 0x60, 0x8C, 0xB7, 0x80, 0x66}};

// Pins whose name begins with '~' are never rendered.
bool IsEligiblePin(IPin* pin) {
  PIN_INFO info{};
  // A pin that cannot describe itself counts as eligible. On success the info carries a reference
  // to the filter, which has to be released here.
  if (FAILED(pin->QueryPinInfo(&info))) return true;
  if (info.pFilter) info.pFilter->Release();
  return info.achName[0] != L'~';
}

// Collects the pins before calling fn, because fn may connect them and a filter that changes its
// pins invalidates the enumerator. The list holds references meanwhile. fn returns false to stop
// early.
template <class Fn>
void ForEachPin(IBaseFilter* filter, Fn fn) {
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return;
  std::vector<CComPtr<IPin>> list;
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) list.push_back(pin);
  for (auto& pin : list) {
    if (!fn(pin.p)) return;
  }
}

// Counts connected and unconnected outputs alike. Connect uses it to tell a filter that leads
// further from one where the stream ends.
bool HasOutputPin(IBaseFilter* filter) {
  bool found = false;
  ForEachPin(filter, [&](IPin* pin) {
    PIN_DIRECTION dir;
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT) found = true;
    return !found;
  });
  return found;
}

std::vector<CMediaType> PinMediaTypes(IPin* pin) {
  std::vector<CMediaType> types;
  CComPtr<IEnumMediaTypes> e;
  if (FAILED(pin->EnumMediaTypes(&e)) || !e) return types;
  AM_MEDIA_TYPE* type = nullptr;
  // A pin that offers endless types is cut off: a dead end needs only what a user can read.
  while (types.size() < 256 && e->Next(1, &type, nullptr) == S_OK && type) {
    // The list keeps its own deep copy, format block included, so the enumerator's allocation can
    // be freed at once.
    types.emplace_back(*type);
    DeleteMediaType(type);
    type = nullptr;
  }
  return types;
}

}  // namespace

// Saves the current branch with the types the pin offered. A pin that offers no type, or only
// untyped streams, is not recorded: with two types, one of them untyped, 1 < 2 holds and the
// record is kept; with both untyped it is dropped.
void CFGManager::RecordDeadEnd(IPin* output) {
  auto end = std::make_unique<DeadEnd>();
  end->path = m_branch;
  end->types = PinMediaTypes(output);
  const size_t streams = std::count_if(end->types.begin(), end->types.end(), [](const CMediaType& t) {
    return t.majortype == MEDIATYPE_Stream && t.subtype == GUID_NULL;
  });
  if (streams < end->types.size()) m_deadEnds.push_back(std::move(end));
}

// Runs after a pin was connected, while its step is still the last in m_branch. A dead end
// survives only if its path first differs from the branch at another pin of the same filter, for
// that stream is still unrendered. With the branch at A/out1, a record through A/out2 stays, while
// one starting at A/out1 goes because nothing differs.
void CFGManager::PruneDeadEnds() {
  // Walks backwards so that erasing an entry does not shift the ones still to be visited.
  for (size_t i = m_deadEnds.size(); i-- > 0;) {
    const std::vector<BranchStep>& path = m_deadEnds[i]->path;
    bool keep = false, decided = false;
    for (size_t s = 0; s < path.size() && s < m_branch.size(); ++s) {
      if (path[s].filter != m_branch[s].filter) {
        decided = true;
        break;
      }
      if (path[s].pin != m_branch[s].pin) {
        keep = decided = true;
        break;
      }
    }
    if (!decided || !keep) m_deadEnds.erase(m_deadEnds.begin() + i);
  }
}

// Connects output to input, or renders output when input is null. It tries the direct way first,
// then cached filters, filters already in the graph, and finally new ones from the sorted
// candidates. Each filter that accepts the pin is followed onward through ConnectFilterToPin,
// which calls back here for its outputs, so the search goes depth first and the first complete
// chain wins.
STDMETHODIMP CFGManager::Connect(IPin* output, IPin* input) {
  if (!m_inner) return E_UNEXPECTED;
  // The critical section is recursive, so the nested calls between these methods can take it again
  // on the same thread.
  CAutoLock lock(&m_lock);
  CheckPointer(output, E_POINTER);
  if (CheckPinDirection(output, PINDIR_OUTPUT) != S_OK) return VFW_E_INVALID_DIRECTION;
  if (input && CheckPinDirection(input, PINDIR_INPUT) != S_OK) return VFW_E_INVALID_DIRECTION;
  if (CheckPinConnected(output) == S_OK || (input && CheckPinConnected(input) == S_OK)) {
    return VFW_E_ALREADY_CONNECTED;
  }
  const HRESULT failure = input ? VFW_E_CANNOT_CONNECT : VFW_E_CANNOT_RENDER;
  // Stays true until some filter with an output pin accepts the stream. From then on the failure
  // lies further down, and the nested Connect records it there.
  bool deadEnd = true;
  IBaseFilter* inputFilter = input ? GetPinFilter(input) : nullptr;
  IBaseFilter* outputFilter = GetPinFilter(output);

  if (input) {
    HRESULT hr = ConnectDirect(output, input, nullptr);
    if (SUCCEEDED(hr)) return hr;
  } else if (CComQIPtr<IStreamBuilder> builder = output) {
    HRESULT hr = builder->Render(output, static_cast<IGraphBuilder*>(Self()));
    if (SUCCEEDED(hr)) return hr;
    // Undoes what the builder added before the ordinary search goes on with the same pin.
    builder->Backout(output, static_cast<IGraphBuilder*>(Self()));
  }

  // Filters the graph keeps in its cache.
  CComPtr<IGraphConfig> config;
  if (SUCCEEDED(m_inner->QueryInterface(IID_IGraphConfig, reinterpret_cast<void**>(&config))) && config) {
    CComPtr<IEnumFilters> cached;
    // Copied out first, because the loop below takes filters out of the cache and would upset a
    // live enumeration.
    std::vector<CComPtr<IBaseFilter>> list;
    if (SUCCEEDED(config->EnumCacheFilter(&cached)) && cached) {
      for (CComPtr<IBaseFilter> f; cached->Next(1, &f, nullptr) == S_OK; f.Release()) list.push_back(f);
    }
    for (auto& filter : list) {
      if (AbortRequested()) return E_ABORT;
      // A filter has to leave the cache before it can be tried. If it does not lead to a
      // connection, it is put back at the end of the round.
      if (filter == inputFilter || FAILED(config->RemoveFilterFromCache(filter))) continue;
      HRESULT hr = ConnectPinToFilterDirect(output, filter, nullptr);
      if (SUCCEEDED(hr)) {
        if (HasOutputPin(filter)) deadEnd = false;
        hr = ConnectFilterToPin(filter, input);
        if (SUCCEEDED(hr)) return hr;
      }
      config->AddFilterToCache(filter);
    }
  }

  // Filters already in the graph.
  {
    std::vector<CComPtr<IBaseFilter>> list;
    const bool outsideDecoder = GetFilterClsid(outputFilter) == kOutsideVideoDecoder;
    CComPtr<IEnumFilters> filters;
    if (SUCCEEDED(EnumFilters(&filters)) && filters) {
      for (CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) {
        // The input's filter was already tried directly, and the output's own filter would only
        // lead the stream back to where it came from.
        if (f == inputFilter || f == outputFilter) continue;
        if (outsideDecoder && GetFilterClsid(f) == kKeptFromOutsideDecoder) continue;
        list.push_back(f);
      }
    }
    for (auto& filter : list) {
      if (AbortRequested()) return E_ABORT;
      HRESULT hr = ConnectPinToFilterDirect(output, filter, nullptr);
      if (SUCCEEDED(hr)) {
        if (HasOutputPin(filter)) deadEnd = false;
        hr = ConnectFilterToPin(filter, input);
        if (SUCCEEDED(hr)) return hr;
      }
      Disconnect(output);
    }
  }

  // The pin's (major, subtype) pairs, each once.
  std::vector<GUID> pairs;
  for (const CMediaType& type : PinMediaTypes(output)) {
    bool seen = false;
    // The list is flat, with major types at even places and subtypes at odd ones, hence the step
    // of two. Types (V,a), (V,a), (V,b) end up as four entries, that is two pairs.
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
      if (pairs[i] == type.majortype && pairs[i + 1] == type.subtype) seen = true;
    }
    if (!seen) {
      pairs.push_back(type.majortype);
      pairs.push_back(type.subtype);
    }
  }

  CFGFilterList candidates;
  for (auto* list : {&m_transforms, &m_overrides}) {
    for (auto& filter : *list) {
      // A filter below usable merit is listed even if no type matches; the others need a match
      // with one of the pairs.
      if (filter->m_merit < MERIT64_USABLE || filter->MatchesMediaTypes(pairs.data(), pairs.size(), false)) {
        candidates.AddCandidate(filter.get(), 0, filter->MatchesMediaTypes(pairs.data(), pairs.size(), true), false);
      }
    }
  }
  // Without a media type there is nothing to look up in the registry, and only the graph's own
  // filter lists are left.
  if (!pairs.empty()) {
    for (const CComPtr<IMoniker>& m : RegisteredMatches(pairs, input != nullptr)) {
      auto* filter = new CFGFilterRegistry(m, MERIT64_USABLE);
      // The last argument is true just for the objects created with new here; the filters added
      // above remain the property of m_transforms and m_overrides.
      candidates.AddCandidate(filter, 0, filter->MatchesMediaTypes(pairs.data(), pairs.size(), true), true);
    }
  }

  for (CFGFilter* candidate : candidates.SortedCandidates()) {
    if (AbortRequested()) return E_ABORT;
    // Objects that Create supplies along with the filter. They are moved to m_helpers only when
    // the whole chain connects; otherwise they go with this round.
    CInterfaceList<IUnknown> helpers;
    CComPtr<IBaseFilter> filter;
    if (FAILED(candidate->Create(&filter, helpers)) || !filter) continue;
    // A filter must be in the graph before its pins can be connected, so it is added first and
    // removed again on every failure below.
    if (FAILED(AddFilter(filter, candidate->GetName()))) continue;
    HRESULT hr = ConnectPinToFilterDirect(output, filter, nullptr);
    // The settings are applied after the input side was tried but before the filter's outputs are,
    // so they are in place when the onward connection is negotiated.
    ApplySettingsToFilter(filter);
    if (FAILED(hr)) {
      RemoveFilter(filter);
      continue;
    }
    if (HasOutputPin(filter)) deadEnd = false;
    // A filter without free output pins returns S_FALSE, which passes as success; when rendering,
    // this is how a renderer ends the search.
    hr = ConnectFilterToPin(filter, input);
    if (SUCCEEDED(hr)) {
      for (POSITION pos = helpers.GetHeadPosition(); pos;) {
        CComPtr<IUnknown>& helper = helpers.GetNext(pos);
        m_helpers.AddTail(helper);
        if (CComQIPtr<IMixerPinConfigLike> mixer = helper.p) mixer->SetAspectRatioMode(0);
      }
      CComPtr<IVMRAspectRatioControl> aspect;
      if (SUCCEEDED(filter->QueryInterface(IID_IVMRAspectRatioControl, reinterpret_cast<void**>(&aspect))) && aspect) {
        // Stops the renderer from keeping the aspect ratio itself, so the picture fills the
        // rectangle it is given.
        aspect->SetAspectRatioMode(VMR_ARMODE_NONE);
      }
      if (CComQIPtr<IVMRAspectRatioControl9> aspect = filter.p) aspect->SetAspectRatioMode(VMR_ARMODE_NONE);
      return hr;
    }
    RemoveFilter(filter);
    // An abort further down ends the whole search, while any other failure only moves on to the
    // next candidate.
    if (hr == E_ABORT) return hr;
  }

  // An aborted search says nothing about whether the pin could have been rendered, so it leaves no
  // record.
  if (deadEnd && !AbortRequested()) RecordDeadEnd(output);
  return AbortRequested() ? E_ABORT : failure;
}

// Inside one render, where the registry stays as it is, one reading of the registered filters answers every
// output's question; outside a render the mapper is asked each time.
std::vector<CComPtr<IMoniker>> CFGManager::RegisteredMatches(const std::vector<GUID>& pairs, bool outputNeeded) {
  if (m_renderDepth > 0) {
    // A separate flag marks the reading as done, so an empty result is not read again. RenderScope
    // resets both when the outermost call ends.
    if (!m_registeredRead) m_registered = ReadRegisteredFilters(m_mapper);
    m_registeredRead = true;
    return MatchRegisteredFilters(m_registered, pairs, outputNeeded);
  }
  std::vector<CComPtr<IMoniker>> found;
  CFilterRegistryReadLock turn;
  CComPtr<IEnumMoniker> monikers;
  // The merit floor lies just above MERIT_DO_NOT_USE, which leaves out filters marked that way.
  // The mapper counts pairs, not GUIDs, so the size is halved. An output pin is demanded only when
  // there is an input to reach.
  if (m_mapper &&
      SUCCEEDED(m_mapper->EnumMatchingFilters(&monikers, 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE,
                                              static_cast<DWORD>(pairs.size() / 2), pairs.data(), nullptr, nullptr,
                                              FALSE, outputNeeded, 0, nullptr, nullptr, nullptr)) &&
      monikers) {
    for (CComPtr<IMoniker> m; monikers->Next(1, &m, nullptr) == S_OK; m.Release()) found.push_back(m);
  }
  return found;
}

// Connects the filter's free, eligible outputs. With an input it stops at the first output that
// reaches it. Without one it tries them all: none to try gives S_FALSE, two of two S_OK, one of
// two VFW_S_PARTIAL_RENDER and none of two VFW_E_CANNOT_RENDER.
STDMETHODIMP CFGManager::ConnectFilterToPin(IBaseFilter* filter, IPin* input) {
  CAutoLock lock(&m_lock);
  CheckPointer(filter, E_POINTER);
  if (input && CheckPinDirection(input, PINDIR_INPUT) != S_OK) return VFW_E_INVALID_DIRECTION;
  int tried = 0, connected = 0;
  bool aborted = false, reachedInput = false;
  ForEachPin(filter, [&](IPin* pin) {
    if (!IsEligiblePin(pin) || CheckPinDirection(pin, PINDIR_OUTPUT) != S_OK || CheckPinConnected(pin) == S_OK) {
      return true;
    }
    if (AbortRequested()) {
      aborted = true;
      return false;
    }
    // The step must be on the branch during Connect, so that dead ends found below carry the full
    // path, and still be there for PruneDeadEnds. It is popped on success and failure alike.
    m_branch.push_back({GetFilterClsid(filter), GetFilterName(filter), GetPinName(pin)});
    HRESULT hr = Connect(pin, input);
    if (SUCCEEDED(hr)) {
      PruneDeadEnds();
      ++connected;
    }
    ++tried;
    m_branch.pop_back();
    if (SUCCEEDED(hr) && input) {
      reachedInput = true;
      return false;
    }
    return true;
  });
  if (reachedInput) return S_OK;
  // An abort outranks a partial result, even if some pins are connected by now.
  if (aborted || AbortRequested()) return E_ABORT;
  if (tried == connected) return tried == 0 ? S_FALSE : S_OK;
  return connected == 0 ? VFW_E_CANNOT_RENDER : VFW_S_PARTIAL_RENDER;
}

namespace {

// Offers the output to each free, eligible input pin until one accepts. The success code of
// connect is passed on, while its failures all become VFW_E_CANNOT_CONNECT.
template <class ConnectFn>
HRESULT ConnectToInputPins(CFGManager* manager, IPin* output, IBaseFilter* filter, ConnectFn connect) {
  CheckPointer(output, E_POINTER);
  CheckPointer(filter, E_POINTER);
  if (manager->CheckPinDirection(output, PINDIR_OUTPUT) != S_OK) return VFW_E_INVALID_DIRECTION;
  HRESULT result = VFW_E_CANNOT_CONNECT;
  ForEachPin(filter, [&](IPin* pin) {
    if (!IsEligiblePin(pin) || manager->CheckPinDirection(pin, PINDIR_INPUT) != S_OK ||
        manager->CheckPinConnected(pin) == S_OK) {
      return true;
    }
    HRESULT hr = connect(pin);
    if (SUCCEEDED(hr)) {
      result = hr;
      return false;
    }
    return true;
  });
  return result;
}

}  // namespace

STDMETHODIMP CFGManager::ConnectPinToFilter(IPin* output, IBaseFilter* filter) {
  CAutoLock lock(&m_lock);
  // Goes through the full Connect, so other filters may be inserted between the two.
  return ConnectToInputPins(this, output, filter, [&](IPin* pin) { return Connect(output, pin); });
}

STDMETHODIMP CFGManager::ConnectPinToFilterDirect(IPin* output, IBaseFilter* filter, const AM_MEDIA_TYPE* type) {
  CAutoLock lock(&m_lock);
  // Inserts nothing in between. Connect relies on this for its trials; with the searching variant
  // each trial would start another search.
  return ConnectToInputPins(this, output, filter, [&](IPin* pin) { return ConnectDirect(output, pin, type); });
}

// Removes everything fed by a filter's outputs or by a single output pin; the object passed in
// stays in the graph. Input pins and unconnected outputs are left alone and still give S_OK.
STDMETHODIMP CFGManager::RemoveDownstream(IUnknown* object) {
  CAutoLock lock(&m_lock);
  if (CComQIPtr<IBaseFilter> filter = object) {
    ForEachPin(filter, [&](IPin* pin) {
      RemoveDownstream(pin);
      return true;
    });
    return S_OK;
  }
  if (CComQIPtr<IPin> pin = object) {
    CComPtr<IPin> peer;
    if (CheckPinDirection(pin, PINDIR_OUTPUT) == S_OK && SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
      CComPtr<IBaseFilter> downstream = GetPinFilter(peer);
      if (downstream) {
        // Goes to the far end first: once a filter is out of the graph, its connections can no
        // longer be followed. Then both ends of this link are disconnected and the filter itself
        // is removed.
        RemoveDownstream(downstream);
        Disconnect(peer);
        Disconnect(pin);
        RemoveFilter(downstream);
      }
    }
    return S_OK;
  }
  return E_INVALIDARG;
}

STDMETHODIMP CFGManager::Render(IPin* output) {
  CAutoLock lock(&m_lock);
  return RenderEx(output, 0, nullptr);
}

STDMETHODIMP CFGManager::RenderEx(IPin* output, DWORD flags, DWORD* context) {
  CAutoLock lock(&m_lock);
  RenderScope scope(this);
  m_branch.clear();
  ClearDeadEnds();
  // Only flags 0 and 1 are accepted, and the context must be null.
  if (!output || flags >= 2 || context) return E_INVALIDARG;
  if (flags & AM_RENDEREX_RENDERTOEXISTINGRENDERERS) return RenderToExistingRenderers(output);
  return Connect(output, nullptr);
}

// Collects the renderers before connecting any, because ConnectPinToFilter can add filters to the
// graph while the enumeration would still be running. The first renderer that can be reached wins.
HRESULT CFGManager::RenderToExistingRenderers(IPin* output) {
  std::vector<CComPtr<IBaseFilter>> renderers;
  CComPtr<IEnumFilters> filters;
  if (SUCCEEDED(EnumFilters(&filters)) && filters) {
    for (CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) {
      bool renderer = false;
      if (CComQIPtr<IAMFilterMiscFlags> misc = f.p) {
        renderer = (misc->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER) != 0;
      } else {
        ForEachPin(f, [&](IPin* pin) {
          IPin* internal[1] = {};
          ULONG count = 1;
          // Used for filters that do not state their kind: a pin that reports success with no
          // internal connections feeds no output, so the stream ends there.
          if (SUCCEEDED(pin->QueryInternalConnections(internal, &count)) && count == 0) renderer = true;
          return !renderer;
        });
      }
      if (renderer) renderers.push_back(f);
    }
  }
  for (auto& renderer : renderers) {
    HRESULT hr = ConnectPinToFilter(output, renderer);
    if (SUCCEEDED(hr)) return hr;
  }
  return VFW_E_CANNOT_RENDER;
}

// Tries the sources in sorted order and keeps the first with at least one stream rendered, since a
// partial render also passes as success. A source that fails is taken out with everything built
// behind it before the next is loaded.
STDMETHODIMP CFGManager::RenderFile(LPCWSTR file, LPCWSTR playlist) {
  CAutoLock lock(&m_lock);
  RenderScope scope(this);
  m_branch.clear();
  ClearDeadEnds();
  CFGFilterList sources;
  HRESULT hr = ListSourceCandidates(file, sources);
  if (FAILED(hr)) return hr;
  // The answer when there are no candidates at all; otherwise hr ends up with the last candidate's
  // failure.
  hr = VFW_E_CANNOT_RENDER;
  // Gathers the dead ends of failed sources, because the record is cleared for each new one. They
  // are reported only if no source works; on success the record holds just those of the source in
  // use.
  std::vector<std::unique_ptr<DeadEnd>> kept;
  for (CFGFilter* candidate : sources.SortedCandidates()) {
    if (AbortRequested()) {
      hr = E_ABORT;
      break;
    }
    CComPtr<IBaseFilter> source;
    hr = LoadSourceCandidate(candidate, file, file, &source);
    if (FAILED(hr)) continue;
    m_branch.clear();
    ClearDeadEnds();
    hr = ConnectFilterToPin(source, nullptr);
    // A source without a single output pin rendered nothing (Wine's ASF reader loads any file that way):
    // that attempt failed, and the next source gets its turn.
    if (hr == S_FALSE) hr = VFW_E_CANNOT_RENDER;
    if (SUCCEEDED(hr)) return hr;
    // Must come before the source is removed, as it finds the filters behind it through the
    // source's own connections.
    RemoveDownstream(source);
    RemoveFilter(source);
    for (auto& end : m_deadEnds) kept.push_back(std::move(end));
    m_deadEnds.clear();
  }
  if (AbortRequested()) hr = E_ABORT;
  m_deadEnds = std::move(kept);
  return hr;
}

void CFGManager::ApplySettingsToFilter(IBaseFilter* filter) {
  // Without settings the filter keeps its own defaults.
  if (m_settings) ApplyFilterSettings(*m_settings, filter);
}
