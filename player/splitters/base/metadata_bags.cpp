/*
 * Keeps text properties, attached files and chapters in plain vectors behind COM-style methods.
 * Read and Write are VARIANT wrappers around GetProperty and SetProperty, so both routes see the
 * same list. FindChapter needs the chapters in time order and calls SortChapters itself, while
 * AddChapter and RemoveAllChapters clear m_sorted to make the next sort do its work. There is no
 * locking here, so callers must not use one bag from two threads at once.
 */
#include "metadata_bags.h"

#ifndef ORVALON_SPLITTERS_SHARED_BAGS

#include <algorithm>

STDMETHODIMP IDSMPropertyBagImpl::SetProperty(LPCWSTR key, LPCWSTR value) {
  CheckPointer(key, E_POINTER);
  CheckPointer(value, E_POINTER);
  // A linear search for the exact, case-sensitive key: an existing value is replaced in place,
  // which keeps keys unique.
  for (auto& p : m_properties)
    if (p.first == key) {
      p.second = value;
      return S_OK;
    }
  m_properties.emplace_back(key, value);
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::GetProperty(LPCWSTR key, BSTR* value) {
  CheckPointer(key, E_POINTER);
  CheckPointer(value, E_POINTER);
  for (auto& p : m_properties)
    if (p.first == key) {
      *value = SysAllocString(p.second.c_str());
      return *value ? S_OK : E_OUTOFMEMORY;
    }
  return E_FAIL;
}

STDMETHODIMP IDSMPropertyBagImpl::RemoveAllProperties() {
  m_properties.clear();
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
  CheckPointer(value, E_POINTER);
  BSTR text = nullptr;
  HRESULT hr = GetProperty(name, &text);
  if (FAILED(hr)) return hr;
  // Cleared only after the lookup succeeded, so a failed Read leaves the caller's variant as it
  // was.
  VariantClear(value);
  value->vt = VT_BSTR;
  value->bstrVal = text;
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::Write(LPCOLESTR name, VARIANT* value) {
  CheckPointer(value, E_POINTER);
  if (value->vt != VT_BSTR) return E_INVALIDARG;
  // A null BSTR stands for an empty string by convention, whereas SetProperty would refuse the
  // null pointer.
  return SetProperty(name, value->bstrVal ? value->bstrVal : L"");
}

STDMETHODIMP IDSMResourceBagImpl::AddResource(LPCWSTR name, LPCWSTR description, LPCWSTR mime, const BYTE* data,
                                              DWORD length, DWORD_PTR tag) {
  // Null data is accepted with length 0 and gives an empty payload.
  if (length && !data) return E_POINTER;
  Resource r{tag, name ? name : L"", description ? description : L"", mime ? mime : L"application/octet-stream",
             std::vector<BYTE>(data, data + length)};
  m_resources.push_back(std::move(r));
  return S_OK;
}

STDMETHODIMP IDSMResourceBagImpl::RemoveResourcesByTag(DWORD_PTR tag) {
  // Tag 0 empties the whole bag, so resources added with tag 0 cannot be removed on their own.
  if (tag == 0)
    m_resources.clear();
  else
    m_resources.erase(
        std::remove_if(m_resources.begin(), m_resources.end(), [tag](const Resource& r) { return r.tag == tag; }),
        m_resources.end());
  return S_OK;
}

STDMETHODIMP IDSMChapterBagImpl::GetChapter(DWORD index, REFERENCE_TIME* start, BSTR* name) {
  if (index >= m_chapters.size()) return E_INVALIDARG;
  if (start) *start = m_chapters[index].first;
  if (name) *name = SysAllocString(m_chapters[index].second.c_str());
  return S_OK;
}

STDMETHODIMP IDSMChapterBagImpl::AddChapter(REFERENCE_TIME start, LPCWSTR name) {
  m_chapters.emplace_back(start, name ? name : L"");
  m_sorted = false;
  return S_OK;
}

STDMETHODIMP IDSMChapterBagImpl::RemoveAllChapters() {
  m_chapters.clear();
  m_sorted = false;
  return S_OK;
}

STDMETHODIMP IDSMChapterBagImpl::SortChapters() {
  if (m_sorted) return S_FALSE;
  // Stable, so chapters with equal start times keep the order in which they were added.
  std::stable_sort(m_chapters.begin(), m_chapters.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  m_sorted = true;
  return S_OK;
}

// Finds the last chapter starting at or before *time and moves *time back to its start. With
// starts 0, 100 and 200, a time of 150 gives index 1 and *time becomes 100. A time before the
// first chapter gives -1 and changes nothing.
STDMETHODIMP_(long) IDSMChapterBagImpl::FindChapter(REFERENCE_TIME* time, BSTR* name) {
  if (!time) return -1;
  SortChapters();
  long found = -1;
  for (size_t i = 0; i < m_chapters.size() && m_chapters[i].first <= *time; ++i) found = long(i);
  if (found >= 0) {
    *time = m_chapters[found].first;
    if (name) *name = SysAllocString(m_chapters[found].second.c_str());
  }
  return found;
}

#endif  // ORVALON_SPLITTERS_SHARED_BAGS
