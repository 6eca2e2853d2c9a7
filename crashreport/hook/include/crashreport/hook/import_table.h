// Redirection of a loaded module's imports through its import address table.
// Plain functions without state of their own, so that any part of the program
// (also a static library) can redirect what one module calls in another;
// hooking again with the old addresses as replacements undoes a hook.
// The caller checks its pointers; these functions read the module image inside
// a fault guard only where the image itself might be bad.
#pragma once

#include <windows.h>

namespace orvalon::importhook {

// One by-name request: the imported function's name and its replacement. A null
// replacement only looks for the import.
struct NamedImportHook {
  const char* name;
  PROC replacement;
};

enum class HookStatus {
  kDone,                // every import found was handled (also when none was)
  kNotImported,         // the module does not import from the library
  kBadImage,            // the module is not a readable PE image
  kProtectFailed,       // an address-table slot could not be made writable
  kOrdinalNotImported,  // the library is imported but not that ordinal
};

// The module's import descriptor for a library (compared without regard to
// case), or null; *status tells why there is none.
const IMAGE_IMPORT_DESCRIPTOR* FindImportDescriptor(HMODULE module, const char* library, HookStatus* status);

// Replaces every import by name that matches a request. A request matches an
// import whose name has the same first byte exactly and equals it otherwise
// without regard to case. oldAddresses (count entries, may be null) receives the
// replaced addresses by request index, zero where nothing was replaced.
HookStatus HookImportsByName(HMODULE module, const char* library, const NamedImportHook* requests, unsigned count,
                             PROC* oldAddresses, DWORD* hookedCount);

// Replaces the import of one ordinal; oldAddress (may be null) receives the replaced address.
HookStatus HookImportByOrdinal(HMODULE module, const char* library, DWORD ordinal, PROC replacement, PROC* oldAddress);

// Writes one address-table slot between two protection changes.
bool WriteImportSlot(PROC* slot, PROC replacement, PROC* oldAddress);

}  // namespace orvalon::importhook
