/*
 * Holds resources made of three strings, a byte buffer and a caller-defined tag, addressed by
 * index. AddResource appends an empty entry and fills it through SetResource, while GetResource
 * hands out copies that the caller must free. Removing an entry shifts the later ones down, so
 * their indexes change.
 */
#include <cstring>

#include <dsutil/dsm_bags.h>

STDMETHODIMP_(DWORD) IDSMResourceBagImpl::GetResourceCount() {
  return static_cast<DWORD>(m_resources.GetCount());
}

STDMETHODIMP IDSMResourceBagImpl::GetResource(DWORD index, BSTR* name, BSTR* description, BSTR* mime, BYTE** data,
                                              DWORD* length, DWORD_PTR* tag) {
  if (data && !length) return E_POINTER;
  if (index >= m_resources.GetCount()) return E_INVALIDARG;
  const CDSMResource& r = m_resources[index];
  if (name) *name = r.name.AllocSysString();
  if (description) *description = r.description.AllocSysString();
  if (mime) *mime = r.mime.AllocSysString();
  if (data) {
    DWORD size = static_cast<DWORD>(r.data.GetCount());
    *data = static_cast<BYTE*>(CoTaskMemAlloc(size ? size : 1));
    if (!*data) return E_OUTOFMEMORY;
    if (size) std::memcpy(*data, r.data.GetData(), size);
    *length = size;
  }
  if (tag) *tag = r.tag;
  return S_OK;
}

STDMETHODIMP IDSMResourceBagImpl::SetResource(DWORD index, LPCWSTR name, LPCWSTR description, LPCWSTR mime,
                                              const BYTE* data, DWORD length, DWORD_PTR tag) {
  if (index >= m_resources.GetCount()) return E_INVALIDARG;
  CDSMResource& r = m_resources[index];
  if (name) r.name = name;
  if (description) r.description = description;
  if (mime) r.mime = mime;
  if (data) {
    r.data.SetCount(length);
    if (length) std::memcpy(r.data.GetData(), data, length);
  } else if (length == 0) {
    r.data.RemoveAll();
  }
  r.tag = tag;
  return S_OK;
}

STDMETHODIMP IDSMResourceBagImpl::AddResource(LPCWSTR name, LPCWSTR description, LPCWSTR mime, const BYTE* data,
                                              DWORD length, DWORD_PTR tag) {
  size_t index = m_resources.Add(CDSMResource());
  return SetResource(static_cast<DWORD>(index), name, description, mime, data, length, tag);
}

STDMETHODIMP IDSMResourceBagImpl::RemoveResourceAt(DWORD index) {
  if (index >= m_resources.GetCount()) return E_INVALIDARG;
  m_resources.RemoveAt(index);
  return S_OK;
}

STDMETHODIMP IDSMResourceBagImpl::RemoveResourcesByTag(DWORD_PTR tag) {
  // Tag 0 acts as a wildcard that empties the bag, including entries with other tags.
  if (tag == 0) {
    m_resources.RemoveAll();
    return S_OK;
  }
  // Runs backwards because RemoveAt shifts later entries down. With tags 5, 5, 3, a forward loop
  // removing index 0 would step past the second 5.
  for (size_t i = m_resources.GetCount(); i-- > 0;) {
    if (m_resources[i].tag == tag) m_resources.RemoveAt(i);
  }
  return S_OK;
}
