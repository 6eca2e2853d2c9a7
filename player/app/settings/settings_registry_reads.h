// Type-checked reads for the settings store and the bookmark lists: a value of another type than the
// setting's counts as missing, so the setting keeps its default.
#pragma once

#include <afx.h>

#include <app/core/jregistry.h>

// REG_NONE when the value, its key or one of the names is missing.
DWORD StoredValueType(const CJRegistry& registry, const CString& section, const CString& name);
// Size in bytes of a stored value; 0 when it is missing.
DWORD StoredValueSize(const CJRegistry& registry, const CString& section, const CString& name);
// REG_SZ (or REG_EXPAND_SZ, unexpanded) only.
CString ReadTextValue(CJRegistry& registry, const CString& section, const CString& name, const CString& default_text);
// REG_BINARY no larger than `bytes` only; TRUE when at least one byte was read.
bool ReadBinaryValue(CJRegistry& registry, const CString& section, const CString& name, void* buffer, DWORD bytes);
