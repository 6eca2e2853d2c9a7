/*
 * Redirects named functions imported by a loaded 32-bit module to replacements, and puts the old
 * addresses back on destruction. The constructor views the module through LoadedImage, which turns
 * relative addresses into pointers only when they fall inside the image, walks the import
 * descriptors and changes matching address slots through WriteSlot. Each changed slot is kept in
 * patched_ with its old value, and the destructor writes these back, so the module must stay
 * loaded for as long as the object lives. IsLoadableDll shares none of this state: it judges a
 * file on disk by its headers without loading it.
 */
#include <hook/import_redirection.h>

#include <cstring>

namespace hook {
namespace {

// Every read of the loaded image stays inside SizeOfImage; a descriptor or name outside it ends the walk.
class LoadedImage {
 public:
  // A module handle is the address where the image is mapped. When a check fails, nt_ is null and
  // size_ stays 0, so Valid() is false and Inside() refuses every address.
  explicit LoadedImage(HMODULE module) : base_(reinterpret_cast<const BYTE*>(module)) {
    if (!base_) return;
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base_);
    // SizeOfImage is not known yet, so the header offset gets a fixed limit instead; e_lfanew is
    // signed, hence the test for zero and below.
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 || dos->e_lfanew > 0x10000) return;
    nt_ = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base_ + dos->e_lfanew);
    if (nt_->Signature != IMAGE_NT_SIGNATURE || nt_->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
      nt_ = nullptr;
      return;
    }
    size_ = nt_->OptionalHeader.SizeOfImage;
  }
  bool Valid() const { return nt_ != nullptr; }
  // Subtracts rather than adds, since rva + length could wrap round. With a size of 0x5000 and rva
  // 0x4FFC, a length of 4 fits and 8 does not.
  bool Inside(DWORD rva, DWORD length) const { return rva < size_ && length <= size_ - rva; }
  template <class T>
  const T* At(DWORD rva) const {
    return Inside(rva, sizeof(T)) ? reinterpret_cast<const T*>(base_ + rva) : nullptr;
  }
  // A zero-terminated name wholly inside the image, else null.
  const char* NameAt(DWORD rva) const {
    if (!Inside(rva, 1)) return nullptr;
    const char* name = reinterpret_cast<const char*>(base_ + rva);
    return memchr(name, 0, size_ - rva) ? name : nullptr;
  }
  // Returns a writable type, but the page itself may be read-only; changes go through WriteSlot.
  PROC* SlotAt(DWORD rva) const {
    return Inside(rva, sizeof(PROC)) ? reinterpret_cast<PROC*>(const_cast<BYTE*>(base_) + rva) : nullptr;
  }
  // Dereferences nt_, so call it only when Valid() is true.
  const IMAGE_DATA_DIRECTORY& Imports() const {
    return nt_->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  }

 private:
  const BYTE* base_ = nullptr;
  const IMAGE_NT_HEADERS32* nt_ = nullptr;
  DWORD size_ = 0;
};

// Makes the slot writable, stores the value and restores the earlier protection. False means the
// protection could not be changed and the slot still has its old value.
bool WriteSlot(PROC* slot, PROC value) {
  DWORD old = 0;
  if (!VirtualProtect(slot, sizeof(PROC), PAGE_READWRITE, &old)) return false;
  *slot = value;
  // VirtualProtect fails if it is given no place for the old protection, so a variable is needed
  // even though its value is not used.
  DWORD ignored = 0;
  VirtualProtect(slot, sizeof(PROC), old, &ignored);
  return true;
}

}  // namespace

ImportRedirection::ImportRedirection(HMODULE module, const ImportReplacement* replacements, size_t count) {
  LoadedImage image(module);
  if (!image.Valid()) return;
  // Set before the import directory is looked at, so a valid module with no imports still counts
  // as readable.
  readable_ = true;
  const IMAGE_DATA_DIRECTORY& directory = image.Imports();
  if (directory.VirtualAddress == 0) return;
  for (DWORD at = directory.VirtualAddress;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    auto* descriptor = image.At<IMAGE_IMPORT_DESCRIPTOR>(at);
    if (!descriptor || descriptor->Name == 0) break;
    // Without the name table (bound old-style images) the names cannot be told: leave that library alone.
    if (descriptor->OriginalFirstThunk == 0) continue;
    // The name table and the address table run in parallel, so one index serves both: entry 3 is
    // 12 bytes into each. The loader overwrites the address table with function addresses, so
    // names must come from the other.
    for (DWORD i = 0;; ++i) {
      auto* thunk = image.At<IMAGE_THUNK_DATA32>(descriptor->OriginalFirstThunk + i * sizeof(IMAGE_THUNK_DATA32));
      if (!thunk || thunk->u1.AddressOfData == 0) break;
      // An import by ordinal carries no name to compare.
      if (IMAGE_SNAP_BY_ORDINAL32(thunk->u1.Ordinal)) continue;
      // The record begins with a 2-byte hint, so the name starts 2 bytes in.
      const char* name = image.NameAt(thunk->u1.AddressOfData + offsetof(IMAGE_IMPORT_BY_NAME, Name));
      PROC* slot = image.SlotAt(descriptor->FirstThunk + i * sizeof(PROC));
      // Ends the walk of this library only; the next descriptor is still visited.
      if (!name || !slot) break;
      for (size_t r = 0; r < count; ++r) {
        // The comparison is case-sensitive and ignores the library, so a name is redirected
        // whichever library it comes from. If the list holds a name twice, the first entry wins.
        if (strcmp(replacements[r].name, name) != 0) continue;
        PROC original = *slot;
        // Recorded only after a successful write, so the destructor does not touch slots that were
        // never changed.
        if (WriteSlot(slot, replacements[r].replacement)) patched_.push_back({slot, original});
        break;
      }
    }
  }
}

ImportRedirection::~ImportRedirection() {
  // Runs backwards so that if a slot was recorded twice, its earliest value is written last.
  for (auto it = patched_.rbegin(); it != patched_.rend(); ++it) WriteSlot(it->slot, it->original);
}

// Checks that a path leads to a 32-bit x86 DLL. why may be null; it receives a reason on failure
// and is left as it was on success.
bool IsLoadableDll(const wchar_t* path, std::wstring* why) {
  auto fail = [why](const wchar_t* reason) {
    if (why) *why = reason;
    return false;
  };
  if (!path || !*path) return fail(L"no path");
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(L"cannot open the file");
  BYTE header[4096];
  DWORD got = 0;
  BOOL read = ReadFile(file, header, sizeof header, &got, nullptr);
  CloseHandle(file);
  // A file shorter than the buffer is no error for ReadFile, so got, not the buffer size, tells
  // how much of header is filled.
  if (!read || got < sizeof(IMAGE_DOS_HEADER)) return fail(L"too short for a PE file");
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(header);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return fail(L"no MZ header");
  // The NT headers must lie within the first page read here.
  if (dos->e_lfanew <= 0 || static_cast<DWORD>(dos->e_lfanew) > got - sizeof(IMAGE_NT_HEADERS32)) {
    return fail(L"PE header outside the first page");
  }
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(header + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return fail(L"no PE signature");
  if (nt->FileHeader.Machine != IMAGE_FILE_MACHINE_I386) return fail(L"not a 32-bit x86 image");
  if (nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) return fail(L"not a PE32 optional header");
  // An EXE passes all the checks above; this flag is what tells a DLL from it.
  if (!(nt->FileHeader.Characteristics & IMAGE_FILE_DLL)) return fail(L"not a DLL");
  return true;
}

}  // namespace hook
