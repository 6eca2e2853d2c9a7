/*
 * Finds a library's import descriptor by walking the headers of a loaded 32-bit PE image, then
 * steps through two parallel arrays of that descriptor: the import names or ordinals, and the
 * slots holding the addresses the module calls through. Where an entry matches a request, its slot
 * is overwritten. Both hooking functions share the descriptor search and the slot writer, and
 * advance the two arrays together, since an entry and its slot are tied only by position.
 */
#include <crashreport/hook/import_table.h>

#include <cstring>

namespace orvalon::importhook {
namespace {

template <class T>
const T* AtOffset(HMODULE module, DWORD offset) {
  return reinterpret_cast<const T*>(reinterpret_cast<const BYTE*>(module) + offset);
}

// Library names of descriptors are read one after another; an unreadable one ends the walk.
bool NameEquals(const char* name, const char* wanted) {
  if (IsBadStringPtrA(name, MAX_PATH)) return false;
  return _stricmp(name, wanted) == 0;
}

// With an import CreateFileA, the request CreateFILEA matches but createFileA does not. A null
// request name matches nothing.
bool RequestMatches(const char* request, const char* importName) {
  return request && request[0] == importName[0] && _stricmp(request, importName) == 0;
}

}  // namespace

// The status is set ahead of each stage, so that an early return already carries the right reason:
// a bad image until both headers are checked, then not imported until a name matches.
const IMAGE_IMPORT_DESCRIPTOR* FindImportDescriptor(HMODULE module, const char* library, HookStatus* status) {
  *status = HookStatus::kBadImage;
  if (!library || !module) return nullptr;
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  if (IsBadReadPtr(dos, sizeof *dos) || dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
  auto* nt = AtOffset<IMAGE_NT_HEADERS32>(module, dos->e_lfanew);
  if (IsBadReadPtr(nt, sizeof *nt) || nt->Signature != IMAGE_NT_SIGNATURE) return nullptr;
  *status = HookStatus::kNotImported;
  DWORD directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  if (directory == 0) return nullptr;
  for (auto* descriptor = AtOffset<IMAGE_IMPORT_DESCRIPTOR>(module, directory);
       !IsBadReadPtr(descriptor, sizeof *descriptor) && descriptor->Name != 0; ++descriptor) {
    if (NameEquals(AtOffset<char>(module, descriptor->Name), library)) {
      *status = HookStatus::kDone;
      return descriptor;
    }
  }
  return nullptr;
}

// VirtualQuery's region starts at the slot's page and spans following pages with the same
// protection, so the one saved value restores them all.
bool WriteImportSlot(PROC* slot, PROC replacement, PROC* oldAddress) {
  MEMORY_BASIC_INFORMATION region;
  if (!VirtualQuery(slot, &region, sizeof region)) return false;
  DWORD oldProtection = 0;
  if (!VirtualProtect(region.BaseAddress, region.RegionSize, PAGE_READWRITE, &oldProtection)) return false;
  // Read before the slot is overwritten, since the table holds the only copy used here.
  if (oldAddress) *oldAddress = *slot;
  *slot = replacement;
  DWORD ignored = 0;
  VirtualProtect(region.BaseAddress, region.RegionSize, oldProtection, &ignored);
  return true;
}

HookStatus HookImportsByName(HMODULE module, const char* library, const NamedImportHook* requests, unsigned count,
                             PROC* oldAddresses, DWORD* hookedCount) {
  // Cleared before the first return, so the outputs are defined on failure too.
  if (oldAddresses) memset(oldAddresses, 0, count * sizeof(PROC));
  if (hookedCount) *hookedCount = 0;
  HookStatus status;
  const IMAGE_IMPORT_DESCRIPTOR* descriptor = FindImportDescriptor(module, library, &status);
  if (!descriptor) return status;
  if (descriptor->OriginalFirstThunk == 0 || descriptor->FirstThunk == 0) return HookStatus::kDone;
  auto* names = AtOffset<IMAGE_THUNK_DATA32>(module, descriptor->OriginalFirstThunk);
  auto* slots = reinterpret_cast<PROC*>(reinterpret_cast<BYTE*>(module) + descriptor->FirstThunk);
  for (; names->u1.AddressOfData != 0; ++names, ++slots) {
    // An import by ordinal has the top bit set and no name, so its value must not be used as an
    // offset.
    if (IMAGE_SNAP_BY_ORDINAL32(names->u1.Ordinal)) continue;
    auto* byName = AtOffset<IMAGE_IMPORT_BY_NAME>(module, names->u1.AddressOfData);
    const char* importName = reinterpret_cast<const char*>(byName->Name);
    if (importName[0] == '\0') continue;
    // The first matching request takes the import, and a later duplicate keeps a zero old address.
    // A match with a null replacement also ends the search, but is neither counted nor recorded.
    for (unsigned i = 0; i < count; ++i) {
      if (!RequestMatches(requests[i].name, importName)) continue;
      if (requests[i].replacement) {
        if (!WriteImportSlot(slots, requests[i].replacement, oldAddresses ? &oldAddresses[i] : nullptr)) {
          // Slots replaced before the failure stay replaced; their old addresses and the count are
          // already filled in.
          return HookStatus::kProtectFailed;
        }
        if (hookedCount) ++*hookedCount;
      }
      break;
    }
  }
  return HookStatus::kDone;
}

HookStatus HookImportByOrdinal(HMODULE module, const char* library, DWORD ordinal, PROC replacement, PROC* oldAddress) {
  HookStatus status;
  const IMAGE_IMPORT_DESCRIPTOR* descriptor = FindImportDescriptor(module, library, &status);
  if (!descriptor) return status;
  if (descriptor->OriginalFirstThunk == 0 || descriptor->FirstThunk == 0) return HookStatus::kOrdinalNotImported;
  auto* names = AtOffset<IMAGE_THUNK_DATA32>(module, descriptor->OriginalFirstThunk);
  auto* slots = reinterpret_cast<PROC*>(reinterpret_cast<BYTE*>(module) + descriptor->FirstThunk);
  // The table stores ordinals with the top bit set: ordinal 17 is looked for as 0x80000011.
  const DWORD wanted = ordinal | IMAGE_ORDINAL_FLAG32;
  for (; names->u1.Ordinal != 0; ++names, ++slots) {
    if (names->u1.Ordinal != wanted) continue;
    return WriteImportSlot(slots, replacement, oldAddress) ? HookStatus::kDone : HookStatus::kProtectFailed;
  }
  return HookStatus::kOrdinalNotImported;
}

}  // namespace orvalon::importhook
