/*
 * Checks what kind of value the registry holds before its data is used. The two query functions
 * ask for type or size without fetching data; the text and binary readers call the type query
 * first and then let CJRegistry do the read. Nothing is kept between calls, so each one sees the
 * registry as it is at that moment.
 */
#include "settings_registry_reads.h"

namespace {

bool NamesMissing(const CString& section, const CString& name) {
  return CString(section).Trim().IsEmpty() || CString(name).Trim().IsEmpty();
}

}  // namespace

DWORD StoredValueType(const CJRegistry& registry, const CString& section, const CString& name) {
  // An empty value name would address the key's default value, so blank names are turned away
  // before the registry is asked.
  if (NamesMissing(section, name)) return REG_NONE;
  DWORD type = REG_NONE, size = 0;
  if (::RegGetValueW(registry.GetRoot(), registry.GetBasePath() + section, name, RRF_RT_ANY | RRF_NOEXPAND, &type,
                     nullptr, &size) != ERROR_SUCCESS)
    return REG_NONE;
  return type;
}

DWORD StoredValueSize(const CJRegistry& registry, const CString& section, const CString& name) {
  if (NamesMissing(section, name)) return 0;
  DWORD size = 0;
  if (::RegGetValueW(registry.GetRoot(), registry.GetBasePath() + section, name, RRF_RT_ANY | RRF_NOEXPAND, nullptr,
                     nullptr, &size) != ERROR_SUCCESS)
    return 0;
  return size;
}

CString ReadTextValue(CJRegistry& registry, const CString& section, const CString& name, const CString& default_text) {
  DWORD type = StoredValueType(registry, section, name);
  if (type != REG_SZ && type != REG_EXPAND_SZ) return default_text;
  return registry.ReadString(section, name, default_text);
}

bool ReadBinaryValue(CJRegistry& registry, const CString& section, const CString& name, void* buffer, DWORD bytes) {
  if (StoredValueType(registry, section, name) != REG_BINARY) return false;
  return registry.ReadBinary(section, name, buffer, bytes) != FALSE;
}
