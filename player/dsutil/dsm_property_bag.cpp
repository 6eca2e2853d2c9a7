/*
 * Stores string properties in two parallel arrays, where m_keys[i] names the value in m_values[i].
 * Lookups go through FindKey, and writes end in the string overload of SetProperty, which
 * overwrites an existing key or appends a new pair. Additions and removals must touch both arrays
 * at the same index, or values would attach to the wrong keys.
 */
#include <cstring>

#include <dsutil/dsm_bags.h>

// Linear, case-sensitive search that returns -1 when the key is absent; callers test for that
// before indexing m_values.
int IDSMPropertyBagImpl::FindKey(LPCWSTR key) const {
  for (size_t i = 0; i < m_keys.GetCount(); ++i) {
    if (m_keys[i] == key) return static_cast<int>(i);
  }
  return -1;
}

STDMETHODIMP IDSMPropertyBagImpl::Read(ULONG count, PROPBAG2* names, IErrorLog* log, VARIANT* values, HRESULT* errors) {
  if (!names || !values || !errors) return E_POINTER;
  for (ULONG i = 0; i < count; ++i) {
    int at = names[i].pstrName ? FindKey(names[i].pstrName) : -1;
    // Frees whatever the slot held, so the caller must pass initialised VARIANTs.
    VariantClear(&values[i]);
    // An unknown or null name yields an empty string with S_OK here, unlike the single-value Read,
    // which fails.
    BSTR text = SysAllocString(at >= 0 ? m_values[at].GetString() : L"");
    if (!text) return E_OUTOFMEMORY;
    values[i].vt = VT_BSTR;
    values[i].bstrVal = text;
    errors[i] = S_OK;
  }
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::Write(ULONG count, PROPBAG2* names, VARIANT* values) {
  if (!names || !values) return E_POINTER;
  for (ULONG i = 0; i < count; ++i) SetProperty(names[i].pstrName, &values[i]);
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::CountProperties(ULONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<ULONG>(m_keys.GetCount());
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::GetPropertyInfo(ULONG first, ULONG count, PROPBAG2* out, ULONG* returned) {
  if (!out || !returned) return E_POINTER;
  ULONG available = static_cast<ULONG>(m_keys.GetCount());
  // Subtracting avoids the wraparound that first + count could suffer. With 5 keys, first 3 and
  // count 3, 3 > 5 - 3 rejects the call; the first test keeps the subtraction from going below
  // zero.
  if (first > available || count > available - first) return E_INVALIDARG;
  for (ULONG i = 0; i < count; ++i) {
    const CString& key = m_keys[first + i];
    // The extra character is the terminator, copied along with the text. The block comes from
    // CoTaskMemAlloc, so the caller releases it with CoTaskMemFree.
    size_t bytes = (static_cast<size_t>(key.GetLength()) + 1) * sizeof(WCHAR);
    auto* name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!name) return E_FAIL;
    std::memcpy(name, key.GetString(), bytes);
    out[i].pstrName = name;
    ++*returned;
  }
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::LoadObject(LPCOLESTR name, DWORD hint, IUnknown* object, IErrorLog* log) {
  return E_NOTIMPL;
}

STDMETHODIMP IDSMPropertyBagImpl::SetProperty(LPCWSTR key, const VARIANT* value) {
  if (!key || !value) return E_POINTER;
  if (value->vt != VT_BSTR) return E_INVALIDARG;
  // A null BSTR conventionally means an empty string, so it is stored as one instead of being
  // rejected as a null pointer.
  return SetProperty(key, value->bstrVal ? static_cast<LPCWSTR>(value->bstrVal) : L"");
}

STDMETHODIMP IDSMPropertyBagImpl::SetProperty(LPCWSTR key, LPCWSTR value) {
  if (!key || !value) return E_POINTER;
  int at = FindKey(key);
  if (at >= 0) {
    m_values[at] = value;
  } else {
    m_keys.Add(CString(key));
    m_values.Add(CString(value));
  }
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::GetProperty(LPCWSTR key, BSTR* value) {
  if (!key || !value) return E_POINTER;
  int at = FindKey(key);
  if (at < 0) return E_FAIL;
  *value = m_values[at].AllocSysString();
  return *value ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP IDSMPropertyBagImpl::RemoveAllProperties() {
  m_keys.RemoveAll();
  m_values.RemoveAll();
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::RemoveProperty(LPCWSTR key) {
  int at = key ? FindKey(key) : -1;
  if (at < 0) return S_FALSE;
  m_keys.RemoveAt(at);
  m_values.RemoveAt(at);
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) {
  if (!value) return E_POINTER;
  // The caller has to pass an empty VARIANT; it is never cleared here, so a held value is refused
  // rather than leaked.
  if (value->vt != VT_EMPTY) return E_INVALIDARG;
  int at = name ? FindKey(name) : -1;
  // A stored empty string counts as missing here, whereas GetProperty returns it with S_OK.
  if (at < 0 || m_values[at].IsEmpty()) return E_FAIL;
  BSTR text = m_values[at].AllocSysString();
  if (!text) return E_OUTOFMEMORY;
  value->vt = VT_BSTR;
  value->bstrVal = text;
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::Write(LPCOLESTR name, VARIANT* value) {
  return SetProperty(name, value);
}
