// Redirects functions that one loaded module imports, by patching the module's import address table,
// and puts the original addresses back when the redirection ends. Only calls made from that module are
// affected: other modules, and so the rest of the process, keep calling the system functions.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace hook {

// One function to redirect, by its import name (matched in every library the module imports from, so
// that a function reached through an API-set or forwarder library is still found).
struct ImportReplacement {
  const char* name;
  PROC replacement;
};

class ImportRedirection {
 public:
  // Patches every import of `module` whose name is one of `replacements`.
  ImportRedirection(HMODULE module, const ImportReplacement* replacements, size_t count);
  ~ImportRedirection();
  ImportRedirection(const ImportRedirection&) = delete;
  ImportRedirection& operator=(const ImportRedirection&) = delete;

  // Number of address-table slots now redirected.
  size_t RedirectedSlots() const { return patched_.size(); }
  // False when the module's headers could not be read as a loaded PE image.
  bool ImageReadable() const { return readable_; }

 private:
  struct Patched {
    PROC* slot;
    PROC original;
  };
  std::vector<Patched> patched_;
  bool readable_ = false;
};

// Whether the file is a PE dynamic-link library built for this process's architecture (32-bit x86);
// `why` (may be null) receives the failed check.
bool IsLoadableDll(const wchar_t* path, std::wstring* why);

}  // namespace hook
