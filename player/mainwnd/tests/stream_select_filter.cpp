/*
 * Offers a fixed list of streams through IAMStreamSelect and notes which ones a caller picks.
 * Count and Info answer from the list handed to Create. Enable just logs the index and leaves the
 * list alone, so Info keeps reporting the initial enabled flags.
 */
#include "stream_select_filter.h"

#include <cstring>

namespace {

// The copy includes the terminating null, and whoever receives it must release it with
// CoTaskMemFree.
wchar_t* TaskCopy(const std::wstring& text) {
  auto* copy = static_cast<wchar_t*>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return copy;
}

}  // namespace

StreamSelectFilter* StreamSelectFilter::Create(const wchar_t* name, std::vector<Stream> streams) {
  return new StreamSelectFilter(name, std::move(streams));
}

STDMETHODIMP StreamSelectFilter::QueryInterface(REFIID riid, void** out) {
  // IUnknown is answered through the IBaseFilter base each time, since COM identity needs one
  // pointer per object.
  if (riid == IID_IUnknown || riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist) {
    *out = static_cast<IBaseFilter*>(this);
  } else if (riid == IID_IAMStreamSelect) {
    *out = static_cast<IAMStreamSelect*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP StreamSelectFilter::GetClassID(CLSID* clsid) {
  *clsid = {0x6D1E2C4A, 0x33B7, 0x4F0A, {0x9C, 0x11, 0x52, 0x8E, 0x7A, 0x40, 0x0B, 0x21}};
  return S_OK;
}

STDMETHODIMP StreamSelectFilter::Count(DWORD* count) {
  *count = static_cast<DWORD>(streams_.size());
  return S_OK;
}

STDMETHODIMP StreamSelectFilter::Info(long index, AM_MEDIA_TYPE** type, DWORD* flags, LCID* lcid, DWORD* group,
                                      WCHAR** name, IUnknown** object, IUnknown** unknown) {
  // S_FALSE passes SUCCEEDED although the outputs are left untouched, so callers should compare
  // with S_OK.
  if (index < 0 || static_cast<size_t>(index) >= streams_.size()) return S_FALSE;
  const Stream& s = streams_[index];
  if (type) *type = nullptr;
  if (flags) *flags = s.enabled ? AMSTREAMSELECTINFO_ENABLED : 0;
  if (lcid) *lcid = 0;
  if (group) *group = s.group;
  if (name) *name = TaskCopy(s.name);
  if (object) *object = nullptr;
  if (unknown) *unknown = nullptr;
  return S_OK;
}

STDMETHODIMP StreamSelectFilter::Enable(long index, DWORD) {
  enabled_calls.push_back(index);
  return S_OK;
}
