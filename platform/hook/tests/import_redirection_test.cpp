/*
 * Checks the import redirection and the DLL check against a real library that lies beside the test
 * program. The redirection tests load it through Target, patch its import table and compare what
 * its exported functions return with the fake's marker value. The DLL check first accepts the same
 * library, then must reject copies of its bytes damaged in one place each, plus plain text and a
 * cut-off file, each for its own reason.
 */
#include <hook/import_redirection.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using TargetFn = LONG(WINAPI*)(HKEY);
// Called through the patched slot in place of RegCloseKey, so it needs the same WINAPI signature:
// with another calling convention the 32-bit stack would be left unbalanced.
LONG WINAPI FakeCloseKey(HKEY) { return 4321; }

const HKEY kBogusKey = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x7654320));

// Keeps the trailing backslash, so a file name can be appended directly.
std::wstring TestFolder() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.rfind(L'\\') + 1);
}

// Declare it before any redirection of its module: locals are destroyed in reverse order, so the
// slots are restored while the library is still loaded.
struct Target {
  HMODULE module = LoadLibraryW((TestFolder() + L"hook_test_target.dll").c_str());
  ~Target() {
    if (module) FreeLibrary(module);
  }
  LONG Close(HKEY key) {
    // The exports are declared without WINAPI, so the pointer type has none either.
    return reinterpret_cast<LONG (*)(HKEY)>(reinterpret_cast<void*>(GetProcAddress(module, "TargetCloseKey")))(key);
  }
  LONG Flush(HKEY key) {
    return reinterpret_cast<LONG (*)(HKEY)>(reinterpret_cast<void*>(GetProcAddress(module, "TargetFlushKey")))(key);
  }
};

TEST(ImportRedirection, RedirectsOnlyTheModuleAndOnlyWhileItLasts) {
  Target target;
  ASSERT_NE(target.module, nullptr);
  const hook::ImportReplacement replace[] = {
      {"RegCloseKey", reinterpret_cast<PROC>(reinterpret_cast<void*>(&FakeCloseKey))}};
  {
    // The inner block ends the redirection before the last check, which needs the original address
    // back.
    hook::ImportRedirection redirection(target.module, replace, 1);
    EXPECT_TRUE(redirection.ImageReadable());
    EXPECT_EQ(redirection.RedirectedSlots(), 1u);
    EXPECT_EQ(target.Close(kBogusKey), 4321);
    // Functions not named, and callers outside the module, reach the system.
    EXPECT_NE(target.Flush(kBogusKey), 4321);
    EXPECT_NE(RegCloseKey(kBogusKey), 4321);
  }
  EXPECT_NE(target.Close(kBogusKey), 4321);
}

TEST(ImportRedirection, NoModuleRedirectsNothing) {
  const hook::ImportReplacement replace[] = {
      {"RegCloseKey", reinterpret_cast<PROC>(reinterpret_cast<void*>(&FakeCloseKey))}};
  hook::ImportRedirection redirection(nullptr, replace, 1);
  EXPECT_FALSE(redirection.ImageReadable());
  EXPECT_EQ(redirection.RedirectedSlots(), 0u);
}

std::vector<char> ReadAll(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::wstring WriteTemp(const wchar_t* name, const std::vector<char>& bytes) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  std::wstring path = std::wstring(folder) + name;
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is returned.
  std::ofstream(std::filesystem::path(path), std::ios::binary).write(bytes.data(), bytes.size());
  return path;
}

TEST(IsLoadableDll, AcceptsOnlyPeDllsOfThisArchitecture) {
  const std::wstring dll = TestFolder() + L"hook_test_target.dll";
  std::wstring why;
  EXPECT_TRUE(hook::IsLoadableDll(dll.c_str(), &why)) << why;

  std::vector<char> bytes = ReadAll(dll);
  ASSERT_GT(bytes.size(), 0x200u);
  const LONG peAt = reinterpret_cast<IMAGE_DOS_HEADER*>(bytes.data())->e_lfanew;
  std::vector<char> otherMachine = bytes;
  reinterpret_cast<IMAGE_NT_HEADERS32*>(otherMachine.data() + peAt)->FileHeader.Machine = IMAGE_FILE_MACHINE_AMD64;
  std::vector<char> notDll = bytes;
  reinterpret_cast<IMAGE_NT_HEADERS32*>(notDll.data() + peAt)->FileHeader.Characteristics &= ~IMAGE_FILE_DLL;
  std::vector<char> farHeader = bytes;
  reinterpret_cast<IMAGE_DOS_HEADER*>(farHeader.data())->e_lfanew = 0x7FFFFFF0;
  // The 10-byte file still starts like the real library, so only its length can fail it; the 100
  // bytes of text are long enough to get as far as the signature check.
  const struct {
    const wchar_t* name;
    std::vector<char> bytes;
    const wchar_t* reason;
  } cases[] = {
      {L"hook_machine.dll", otherMachine, L"not a 32-bit x86 image"},
      {L"hook_notdll.dll", notDll, L"not a DLL"},
      {L"hook_far.dll", farHeader, L"PE header outside the first page"},
      {L"hook_text.dll", std::vector<char>(100, 'x'), L"no MZ header"},
      {L"hook_short.dll", std::vector<char>(bytes.begin(), bytes.begin() + 10), L"too short for a PE file"},
  };
  for (const auto& c : cases) {
    const std::wstring path = WriteTemp(c.name, c.bytes);
    EXPECT_FALSE(hook::IsLoadableDll(path.c_str(), &why)) << c.name;
    // The reason is compared word for word, so rewording a message in IsLoadableDll means changing
    // this table too.
    EXPECT_EQ(why, c.reason) << c.name;
    DeleteFileW(path.c_str());
  }
  EXPECT_FALSE(hook::IsLoadableDll(L"C:\\no\\such\\file.dll", &why));
}

}  // namespace
