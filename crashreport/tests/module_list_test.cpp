// Module lists of the process and the symbol-engine start.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <crashreport/orvalon_report.h>

namespace {
HMODULE Library() {
  return GetModuleHandleA("OrvalonReport.dll");
}
}  // namespace

TEST(ModuleList, CountsFillsAndReportsAShortArray) {
  DWORD count = 0;
  // No array and no room is a valid way to ask for the count alone.
  ASSERT_TRUE(GetLoadedModules(GetCurrentProcessId(), 0, nullptr, &count));
  EXPECT_EQ(GetLastError(), 0u);
  ASSERT_GT(count, 4u);

  // Sized from the first call; the equality below holds as long as no module is loaded or unloaded
  // in between.
  std::vector<HMODULE> modules(count);
  DWORD filled = 0;
  ASSERT_TRUE(GetLoadedModules(GetCurrentProcessId(), count, modules.data(), &filled));
  EXPECT_EQ(filled, count);
  EXPECT_NE(std::find(modules.begin(), modules.end(), GetModuleHandleA(nullptr)), modules.end());
  EXPECT_NE(std::find(modules.begin(), modules.end(), Library()), modules.end());

  // Tool-help systems stop counting at the room given.
  HMODULE three[3];
  // The process has more than four modules, as asserted above, so three slots are certain to be
  // too few.
  EXPECT_FALSE(GetLoadedModules(GetCurrentProcessId(), 3, three, &filled));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(filled, 3u);

  EXPECT_FALSE(GetLoadedModules(GetCurrentProcessId(), 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Room for four is claimed at an address that is never mapped, so the array must be probed
  // before it is filled.
  EXPECT_FALSE(GetLoadedModules(GetCurrentProcessId(), 4, reinterpret_cast<HMODULE*>(0x10), &filled));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(ModuleList, AllocatesTheListFromTheCallersHeap) {
  // A private heap shows that the block really comes from the heap passed in: HeapSize and
  // HeapFree are given that same heap.
  HANDLE heap = HeapCreate(0, 0, 0);
  DWORD count = 0;
  HMODULE* modules = AllocAndFillProcessModuleList(heap, &count);
  ASSERT_NE(modules, nullptr);
  EXPECT_GT(count, 4u);
  // The block holds exactly the modules counted: five of them take 20 bytes with 4-byte handles.
  EXPECT_EQ(HeapSize(heap, 0, modules), count * sizeof(HMODULE));
  EXPECT_NE(std::find(modules, modules + count, Library()), modules + count);
  EXPECT_TRUE(HeapFree(heap, 0, modules));
  HeapDestroy(heap);

  EXPECT_EQ(AllocAndFillProcessModuleList(nullptr, &count), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(AllocAndFillProcessModuleList(GetProcessHeap(), nullptr), nullptr);
}

TEST(ModuleList, NamesAndPathsOfModules) {
  EXPECT_TRUE(IsNT());
  char name[MAX_PATH];
  DWORD length = JVQGetModuleBaseName(GetCurrentProcess(), Library(), name, sizeof name);
  EXPECT_STREQ(name, "OrvalonReport.dll");
  // The length excludes the terminating null, 17 for this name.
  EXPECT_EQ(length, strlen("OrvalonReport.dll"));

  char expected[MAX_PATH], path[MAX_PATH];
  GetModuleFileNameA(Library(), expected, MAX_PATH);
  length = JVQGetModuleFileNameEx(GetCurrentProcessId(), GetCurrentProcess(), Library(), path, sizeof path);
  EXPECT_STREQ(path, expected);
  EXPECT_EQ(length, strlen(expected));
}

TEST(ModuleList, StartsTheSymbolEngineForAProcess) {
  // The symbol engine identifies a session by its handle value, so the lookup and the cleanup
  // below must use this same handle, and it stays open until SymCleanup is done.
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, GetCurrentProcessId());
  ASSERT_NE(process, nullptr);
  ASSERT_TRUE(JVQSymInitialize(GetCurrentProcessId(), process, nullptr, TRUE));
  // The address of an exported function must resolve to its library's base, which works only if
  // the engine knows the modules of the process.
  EXPECT_EQ(SymGetModuleBase(process, reinterpret_cast<DWORD>(GetProcAddress(Library(), "IsNT"))),
            reinterpret_cast<DWORD>(Library()));
  EXPECT_TRUE(SymCleanup(process));
  CloseHandle(process);
}
