// Candidate filters: what the graph managers know of a filter before they create it (class id, name,
// 64-bit merit, accepted media types and, for sources, protocols, extensions and check bytes), and how
// each kind makes its filter on demand.
#pragma once

#include <afx.h>
#include <atl.h>
#include <dshow_base.h>

#include <graph/filter_merit.h>

#include <functional>
#include <vector>

class COrvalonPlayerAppSettings;

class CFGFilter {
 public:
  CFGFilter(const CLSID& clsid, CStringW name = L"", FilterMerit64 merit = MERIT64_USABLE);
  virtual ~CFGFilter() = default;
  CFGFilter(const CFGFilter&) = delete;
  CFGFilter& operator=(const CFGFilter&) = delete;

  // Makes a new filter; may append objects made beside it (presenters, mixer pins) to `helpers`.
  virtual HRESULT Create(IBaseFilter** filter, CInterfaceList<IUnknown>& helpers) = 0;

  void AddMediaType(const GUID& major, const GUID& sub);
  void ReplaceMediaTypes(const std::vector<GUID>& types);
  template <class List>
  void ReplaceMediaTypesFrom(const List& list) {
    m_types.clear();
    for (POSITION pos = list.GetHeadPosition(); pos;) m_types.push_back(list.GetNext(pos));
  }
  std::vector<GUID>& GetMediaTypes() { return m_types; }
  CStringW GetName() const { return m_name; }
  // Loose: GUID_NULL on either side matches anything; exact: both GUIDs equal and neither null.
  bool MatchesMediaTypes(const GUID* types, size_t count, bool exact) const;

  CLSID m_clsid;
  CStringW m_name;
  FilterMerit64 m_merit;
  std::vector<GUID> m_types;
  std::vector<CStringW> m_protocols;
  std::vector<CStringW> m_extensions;
  std::vector<CStringW> m_checkBytes;
};

// A filter registered with DirectShow, from a device moniker, a moniker display name or a class id.
class CFGFilterRegistry : public CFGFilter {
 public:
  CFGFilterRegistry(IMoniker* moniker, FilterMerit64 merit = MERIT64_USABLE);
  CFGFilterRegistry(const CStringW& displayName, FilterMerit64 merit = MERIT64_USABLE);
  CFGFilterRegistry(const CLSID& clsid, FilterMerit64 merit = MERIT64_USABLE);

  HRESULT Create(IBaseFilter** filter, CInterfaceList<IUnknown>& helpers) override;
  CStringW GetDisplayName() const { return m_displayName; }
  IMoniker* GetMoniker() const { return m_moniker; }
  // Takes the merit and the input-pin media types from a registration blob ("FilterData").
  void ReadFilterData(const BYTE* data, size_t length);

 private:
  void ReadMonikerProperties();
  // Name, class id and registration blob from HKCR\CLSID\<category>\Instance\<class id>; false without the key.
  bool ReadInstanceKey(const CStringW& category, const CStringW& clsid);
  void KeepGivenMerit(FilterMerit64 merit);

  CStringW m_displayName;
  CComPtr<IMoniker> m_moniker;
};

// Reads a registration blob itself, every field checked against the length: the merit's DirectShow bits and
// the input pins' (major, subtype) pairs (the types are replaced once the merit is read).
void ParseFilterDataBlob(const BYTE* data, size_t length, FilterMerit64& merit, std::vector<GUID>& types);

// A filter class inside a library file that need not be registered.
class CFGFilterFile : public CFGFilter {
 public:
  CFGFilterFile(const CLSID& clsid, const CStringW& path, const CStringW& name, FilterMerit64 merit);
  HRESULT Create(IBaseFilter** filter, CInterfaceList<IUnknown>& helpers) override;
  const CStringW& GetPath() const { return m_path; }

 private:
  CStringW m_path;
};

// The allocator-presenter class ids, for which CFGFilterVideoRenderer builds a presenter and its renderer.
extern const CLSID CLSID_VMR7AllocatorPresenter;
extern const CLSID CLSID_VMR9AllocatorPresenter;
extern const CLSID CLSID_DXRAllocatorPresenter;

// Builds the renderer of an allocator-presenter for a window; the presenter, which reads the given settings
// record, goes to *presenter. The presenter framework installs its factory here; without one no presenter
// can be built.
using AllocatorPresenterFactory = std::function<HRESULT(const CLSID& clsid, HWND window,
                                                        const COrvalonPlayerAppSettings* settings,
                                                        IUnknown** presenter, IBaseFilter** renderer)>;
void SetAllocatorPresenterFactory(AllocatorPresenterFactory factory);

class CFGFilterVideoRenderer : public CFGFilter {
 public:
  // `settings`: the record the presenters made here read (the manager's).
  CFGFilterVideoRenderer(HWND window, const CLSID& clsid, const CStringW& name, FilterMerit64 merit,
                         const COrvalonPlayerAppSettings* settings);
  HRESULT Create(IBaseFilter** filter, CInterfaceList<IUnknown>& helpers) override;

 private:
  HWND m_window;
  const COrvalonPlayerAppSettings* m_settings;
};

// Makes one internal filter object; the row of the internal filter table gives it.
using InternalFilterFactory = IBaseFilter* (*)(HRESULT* hr);

class CFGFilterInternal : public CFGFilter {
 public:
  CFGFilterInternal(const CLSID& clsid, InternalFilterFactory factory, const CStringW& name, FilterMerit64 merit);
  HRESULT Create(IBaseFilter** filter, CInterfaceList<IUnknown>& helpers) override;

 private:
  InternalFilterFactory m_factory;
};

// new T(null outer unknown, &hr) with a reference on its IBaseFilter; the object is destroyed again
// when its constructor reported failure.
template <class T>
IBaseFilter* MakeInternalFilter(HRESULT* hr) {
  *hr = S_OK;
  T* object = new T(nullptr, hr);
  IBaseFilter* filter = nullptr;
  static_cast<IUnknown*>(static_cast<IBaseFilter*>(object))->QueryInterface(IID_IBaseFilter,
                                                                             reinterpret_cast<void**>(&filter));
  if (!filter) {
    delete object;
    *hr = E_NOINTERFACE;
    return nullptr;
  }
  if (FAILED(*hr)) {
    filter->Release();
    return nullptr;
  }
  return filter;
}
