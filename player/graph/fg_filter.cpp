// The candidate kinds other than registered filters: the common media-type test, library-file filters,
// video renderers with their allocator-presenters, and the internal filters.
#include <graph/fg_filter.h>

#include <dsutil/ds_util.h>

#include <utility>

CFGFilter::CFGFilter(const CLSID& clsid, CStringW name, FilterMerit64 merit)
    : m_clsid(clsid), m_name(std::move(name)), m_merit(merit) {}

// Types are kept as a flat list of pairs, the major type at an even index and its subtype right
// after it. Both GUIDs must be added together, or every later pair is read out of step.
void CFGFilter::AddMediaType(const GUID& major, const GUID& sub) {
  m_types.push_back(major);
  m_types.push_back(sub);
}

void CFGFilter::ReplaceMediaTypes(const std::vector<GUID>& types) { m_types = types; }

// Compares each stored pair with each offered pair. A loose match lets GUID_NULL on either side
// stand for any type, while an exact match needs both GUIDs equal and neither null. A stored
// {MEDIATYPE_Video, GUID_NULL} thus accepts any video subtype loosely but never matches exactly.
// An empty list on either side matches nothing.
bool CFGFilter::MatchesMediaTypes(const GUID* types, size_t count, bool exact) const {
  // Testing i + 1 rather than size() - 1 avoids unsigned wrap-around on an empty list and ignores
  // an unpaired last GUID.
  for (size_t i = 0; i + 1 < m_types.size(); i += 2) {
    const GUID& major = m_types[i];
    const GUID& sub = m_types[i + 1];
    for (size_t j = 0; j + 1 < count; j += 2) {
      if (exact) {
        if (major == types[j] && sub == types[j + 1] && major != GUID_NULL && sub != GUID_NULL) return true;
      } else if ((major == GUID_NULL || types[j] == GUID_NULL || major == types[j]) &&
                 (sub == GUID_NULL || types[j + 1] == GUID_NULL || sub == types[j + 1])) {
        return true;
      }
    }
  }
  return false;
}

CFGFilterFile::CFGFilterFile(const CLSID& clsid, const CStringW& path, const CStringW& name, FilterMerit64 merit)
    : CFGFilter(clsid, name, merit), m_path(path) {}

HRESULT CFGFilterFile::Create(IBaseFilter** filter, CInterfaceList<IUnknown>&) {
  CheckPointer(filter, E_POINTER);
  *filter = nullptr;
  return CreateFilterFromDll(m_path, m_clsid, filter);
}

const CLSID CLSID_VMR7AllocatorPresenter = {
    0x495CF191, 0x810D, 0x44C7, {0x92, 0xC5, 0xE7, 0xD4, 0x6A, 0xE0, 0x0F, 0x44}};
const CLSID CLSID_VMR9AllocatorPresenter = {
    0x4E4834FA, 0x22C2, 0x40E2, {0x94, 0x46, 0xF7, 0x7D, 0xD0, 0x5D, 0x24, 0x5E}};
const CLSID CLSID_DXRAllocatorPresenter = {
    0xB72EBDD4, 0x831D, 0x440F, {0xA6, 0x56, 0xB4, 0x8F, 0x54, 0x86, 0xCD, 0x82}};

namespace {
AllocatorPresenterFactory& PresenterFactory() {
  // A function-local static is built on first use, so SetAllocatorPresenterFactory can run before
  // this file's other statics exist.
  static AllocatorPresenterFactory factory;
  return factory;
}
}  // namespace

void SetAllocatorPresenterFactory(AllocatorPresenterFactory factory) { PresenterFactory() = std::move(factory); }

CFGFilterVideoRenderer::CFGFilterVideoRenderer(HWND window, const CLSID& clsid, const CStringW& name,
                                               FilterMerit64 merit, const COrvalonPlayerAppSettings* settings)
    : CFGFilter(clsid, name, merit), m_window(window), m_settings(settings) {
  AddMediaType(MEDIATYPE_Video, GUID_NULL);
}

HRESULT CFGFilterVideoRenderer::Create(IBaseFilter** filter, CInterfaceList<IUnknown>& helpers) {
  CheckPointer(filter, E_POINTER);
  *filter = nullptr;
  if (m_clsid == CLSID_VMR7AllocatorPresenter || m_clsid == CLSID_VMR9AllocatorPresenter ||
      m_clsid == CLSID_DXRAllocatorPresenter) {
    // A presenter whose renderer cannot be set up (VMR-7 renderless under Wine) reports failure here and
    // is released before anything connects to it; the next candidate takes over.
    const AllocatorPresenterFactory& factory = PresenterFactory();
    if (!factory) return E_FAIL;
    CComPtr<IUnknown> presenter;
    CComPtr<IBaseFilter> renderer;
    HRESULT hr = factory(m_clsid, m_window, m_settings, &presenter, &renderer);
    // A success code without both objects counts as failure too, and the smart pointers release
    // whichever one was made.
    if (FAILED(hr) || !renderer || !presenter) return E_FAIL;
    // The presenter is handed over only on success, so a failed candidate leaves nothing in the
    // caller's helper list.
    helpers.AddTail(presenter);
    *filter = renderer.Detach();
    return hr;
  }
  CComPtr<IBaseFilter> made;
  if (FAILED(CoCreateInstance(m_clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(&made))) ||
      !made) {
    return E_FAIL;
  }
  CComPtr<IEnumPins> pins;
  if (SUCCEEDED(made->EnumPins(&pins)) && pins) {
    // The pin must be released before each Next call, because the enumerator overwrites the
    // pointer without releasing it.
    for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
      CComPtr<IUnknown> mixer;
      // The first pin that offers a mixer configuration ends the search. Finding none is no error,
      // as the renderer is still returned.
      if (SUCCEEDED(pin->QueryInterface(IID_IMixerPinConfig, reinterpret_cast<void**>(&mixer))) && mixer) {
        helpers.AddTail(mixer);
        break;
      }
    }
  }
  *filter = made.Detach();
  return S_OK;
}

CFGFilterInternal::CFGFilterInternal(const CLSID& clsid, InternalFilterFactory factory, const CStringW& name,
                                     FilterMerit64 merit)
    : CFGFilter(clsid, name, merit), m_factory(factory) {}

HRESULT CFGFilterInternal::Create(IBaseFilter** filter, CInterfaceList<IUnknown>&) {
  CheckPointer(filter, E_POINTER);
  HRESULT hr = S_OK;
  *filter = m_factory(&hr);
  // A factory that returns null without setting an error still gives E_FAIL, so success never
  // comes with a null filter.
  if (!*filter) return FAILED(hr) ? hr : E_FAIL;
  return hr;
}
