// The library's exports at their fixed ordinals, and its version resource.
#include <gtest/gtest.h>

#include <crashreport/orvalon_report.h>

namespace {

// The position is the contract: entry 0 is ordinal 1 and entry 37 is ordinal 38. A name inserted
// in the middle shifts all those after it.
const char* const kExportsByOrdinal[] = {
    "AddClientDV",
    "MemStressInitializeA",
    "MemStressInitializeW",
    "MemStressTerminate",
    "ValidateAllBlocks",
    "AddCrashHandlerLimitModule",
    "AddDiagAssertModule",
    "AllocAndFillProcessModuleList",
    "JVQGetModuleBaseName",
    "JVQGetModuleFileNameEx",
    "JVQSymInitialize",
    "CreateCurrentProcessMiniDumpA",
    "CreateCurrentProcessMiniDumpW",
    "DiagAssertA",
    "DiagAssertVB",
    "DiagAssertW",
    "DiagOutputA",
    "DiagOutputVB",
    "DiagOutputW",
    "GetFaultReason",
    "GetFaultReasonVB",
    "GetFirstStackTraceString",
    "GetFirstStackTraceStringVB",
    "GetLimitModuleCount",
    "GetLimitModulesArray",
    "GetLoadedModules",
    "GetNextStackTraceString",
    "GetNextStackTraceStringVB",
    "GetRegisterString",
    "GetRegisterStringVB",
    "HookImportedFunctionsByName",
    "HookOrdinalExport",
    "IsMiniDumpFunctionAvailable",
    "IsNT",
    "SetCrashHandlerFilter",
    "SetDiagAssertFile",
    "SetDiagAssertOptions",
    "SetDiagOutputFile",
};

// Finds the module without adding a reference, and gives null if the library is not loaded.
HMODULE Library() {
  return GetModuleHandleA("OrvalonReport.dll");
}

}  // namespace

TEST(ExportTable, EveryExportSitsAtItsOrdinalUnderItsUndecoratedName) {
  ASSERT_NE(Library(), nullptr);
  for (WORD ordinal = 1; ordinal <= 38; ++ordinal) {
    const char* name = kExportsByOrdinal[ordinal - 1];
    FARPROC byOrdinal = GetProcAddress(Library(), MAKEINTRESOURCEA(ordinal));
    FARPROC byName = GetProcAddress(Library(), name);
    // Needed beside the comparison below, because two failed lookups would both be null and
    // compare equal.
    EXPECT_NE(byName, nullptr) << name;
    EXPECT_EQ(byOrdinal, byName) << name << " @" << ordinal;
  }
  // One past the last ordinal must find nothing, and neither must the stdcall-decorated form of a
  // name, where @0 would give the bytes of arguments.
  EXPECT_EQ(GetProcAddress(Library(), MAKEINTRESOURCEA(39)), nullptr);
  EXPECT_EQ(GetProcAddress(Library(), "IsNT@0"), nullptr);
}

// Reads the export directory from the mapped image. A module handle is the image's base address,
// so the relative addresses in the headers are simply added to it. The 32-bit header type fits
// only a 32-bit library.
TEST(ExportTable, HoldsExactlyTheThirtyEightExports) {
  auto* base = reinterpret_cast<const BYTE*>(Library());
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(
      base + nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress);
  // The base is the ordinal of the first function, so 1 makes ordinals run from 1 to 38.
  EXPECT_EQ(exports->Base, 1u);
  // Counting functions as well as names also catches an extra export that has only an ordinal.
  EXPECT_EQ(exports->NumberOfFunctions, 38u);
  EXPECT_EQ(exports->NumberOfNames, 38u);
  EXPECT_STREQ(reinterpret_cast<const char*>(base + exports->Name), "OrvalonReport.dll");
}

TEST(ExportTable, StdcallExportsRemoveTheirArguments) {
  // Called through pointers of the documented type: a wrong convention would unbalance the stack.
  using BaseNameFn = DWORD(WINAPI*)(HANDLE, HMODULE, LPSTR, DWORD);
  auto baseName =
      reinterpret_cast<BaseNameFn>(reinterpret_cast<void*>(GetProcAddress(Library(), "JVQGetModuleBaseName")));
  char name[MAX_PATH];
  // Repeated so that a few stray bytes per call would add up to a visible stack error.
  for (int i = 0; i < 50; ++i) ASSERT_GT(baseName(GetCurrentProcess(), Library(), name, sizeof name), 0u);
  EXPECT_STREQ(name, "OrvalonReport.dll");
  // A variadic function is cdecl, so here the caller removes the arguments, unlike in the calls
  // above.
  DiagOutputA("%s %d %s", "cdecl", 3, "arguments\n");
}

TEST(ExportTable, VersionResourceIs2300) {
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(Library(), path, MAX_PATH), 0u);
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  ASSERT_GT(size, 0u);
  std::string data(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, data.data()));
  // Will point into data, not to a copy, so data must stay alive while info is used.
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length));
  // The high word is the major and the low word the minor number: 0x00020003 is 2.3, and the zero
  // low part completes 2.3.0.0.
  EXPECT_EQ(info->dwFileVersionMS, 0x00020003u);
  EXPECT_EQ(info->dwFileVersionLS, 0u);
  EXPECT_EQ(info->dwProductVersionMS, 0x00020003u);
  EXPECT_EQ(info->dwProductVersionLS, 0u);
}

TEST(MemoryStress, EntryPointsDoNothingAndSucceed) {
  // Any valid address will do as an argument for the two calls that take a pointer.
  int block = 0;
  EXPECT_EQ(AddClientDV(&block), 0);
  ValidateAllBlocks(&block);
  EXPECT_TRUE(MemStressInitializeA("program"));
  // The wide variant gets non-ASCII text and must succeed just like the narrow one.
  EXPECT_TRUE(MemStressInitializeW(L"프로그램"));
  EXPECT_TRUE(MemStressTerminate());
}
