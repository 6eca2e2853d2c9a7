// The crash-filter chain: order of the filters, limit modules, uninstall and
// unload, and a real unhandled fault in a child process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <crashreport/hook/import_table.h>
#include <crashreport/orvalon_report.h>
#include "test_support.h"

using namespace reporttest;

namespace {

// Most of these tests install a filter, read the library's own filter out of the system slot and
// call it directly with made-up exception pointers. The fake filters log their names here and
// return different values, so a test can tell both who ran and whose answer came back. The last
// test instead lets a child process crash for real and checks its output and exit code.
std::vector<std::string> calls;

LONG WINAPI CallerFilter(EXCEPTION_POINTERS*) {
  calls.push_back("caller");
  return EXCEPTION_EXECUTE_HANDLER;
}

LONG WINAPI PreviousFilter(EXCEPTION_POINTERS*) {
  calls.push_back("previous");
  return EXCEPTION_CONTINUE_EXECUTION;
}

LPTOP_LEVEL_EXCEPTION_FILTER CurrentSystemFilter() {
  // The system offers no plain read of the slot, so it is emptied for a moment and the value it
  // returns is put back.
  LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(nullptr);
  SetUnhandledExceptionFilter(current);
  return current;
}

HMODULE Library() {
  return GetModuleHandleA("OrvalonReport.dll");
}

// Exception pointers for a fault at an address.
struct FakeFault {
  EXCEPTION_RECORD record{};
  CONTEXT context{};
  // Points into this same object, so a copied FakeFault would still refer to the original's record
  // and context.
  EXCEPTION_POINTERS pointers{&record, &context};
  explicit FakeFault(const void* address, DWORD code = EXCEPTION_ACCESS_VIOLATION) {
    record.ExceptionCode = code;
    record.ExceptionAddress = const_cast<void*>(address);
  }
};

class CrashFilterChain : public testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    // Each test starts from an empty slot, and the filter that was there before is kept for
    // TearDown.
    saved_ = SetUnhandledExceptionFilter(nullptr);
  }
  void TearDown() override {
    // The library's filter must go first: uninstalling puts its remembered previous filter into
    // the slot, which the next line then overwrites with the saved one.
    SetCrashHandlerFilter(nullptr);
    SetUnhandledExceptionFilter(saved_);
  }
  LPTOP_LEVEL_EXCEPTION_FILTER saved_ = nullptr;
};

}  // namespace

TEST_F(CrashFilterChain, ForwardsToTheCallersFilterAndUninstallsToThePrevious) {
  SetUnhandledExceptionFilter(PreviousFilter);
  ASSERT_TRUE(SetCrashHandlerFilter(CallerFilter));
  LPTOP_LEVEL_EXCEPTION_FILTER library = CurrentSystemFilter();
  ASSERT_NE(library, PreviousFilter);
  ASSERT_NE(library, nullptr);

  // The fault address lies in the test program, but with no limit modules set the caller's filter
  // gets the fault.
  FakeFault fault(reinterpret_cast<void*>(&CallerFilter));
  EXPECT_EQ(library(&fault.pointers), EXCEPTION_EXECUTE_HANDLER);
  EXPECT_EQ(calls, std::vector<std::string>{"caller"});

  // A second filter replaces the caller's; the library's stays in the slot.
  ASSERT_TRUE(SetCrashHandlerFilter(PreviousFilter));
  EXPECT_EQ(CurrentSystemFilter(), library);
  ASSERT_TRUE(SetCrashHandlerFilter(CallerFilter));

  ASSERT_TRUE(SetCrashHandlerFilter(nullptr));
  EXPECT_EQ(CurrentSystemFilter(), PreviousFilter);
  // Without a caller's filter the library's filter only declines.
  calls.clear();
  // The pointer taken earlier can still be called after the uninstall because the library stays
  // loaded.
  EXPECT_EQ(library(&fault.pointers), EXCEPTION_CONTINUE_SEARCH);
  EXPECT_TRUE(calls.empty());
}

TEST_F(CrashFilterChain, LimitModulesChooseBetweenCallerAndPrevious) {
  SetUnhandledExceptionFilter(PreviousFilter);
  ASSERT_TRUE(SetCrashHandlerFilter(CallerFilter));
  LPTOP_LEVEL_EXCEPTION_FILTER library = CurrentSystemFilter();
  // From here on, only faults inside the test program go to the caller's filter.
  ASSERT_TRUE(AddCrashHandlerLimitModule(GetModuleHandleA(nullptr)));
  EXPECT_FALSE(AddCrashHandlerLimitModule(nullptr));
  EXPECT_EQ(GetLimitModuleCount(), 1u);

  FakeFault inProgram(reinterpret_cast<void*>(&CallerFilter));
  // An exported function serves as an address that surely lies inside the library.
  FakeFault inLibrary(reinterpret_cast<void*>(GetProcAddress(Library(), "IsNT")));
  // An address this low belongs to no module, so it must be treated as outside the limit.
  FakeFault nowhere(reinterpret_cast<void*>(0x10));
  EXPECT_EQ(library(&inProgram.pointers), EXCEPTION_EXECUTE_HANDLER);
  EXPECT_EQ(library(&inLibrary.pointers), EXCEPTION_CONTINUE_EXECUTION);
  EXPECT_EQ(library(&nowhere.pointers), EXCEPTION_CONTINUE_EXECUTION);
  EXPECT_EQ(calls, (std::vector<std::string>{"caller", "previous", "previous"}));

  // The same handle may be added twice.
  ASSERT_TRUE(AddCrashHandlerLimitModule(Library()));
  ASSERT_TRUE(AddCrashHandlerLimitModule(Library()));
  // One entry for the program and two for the library: duplicates are counted, not merged.
  EXPECT_EQ(GetLimitModuleCount(), 3u);
  calls.clear();
  EXPECT_EQ(library(&inLibrary.pointers), EXCEPTION_EXECUTE_HANDLER);
  EXPECT_EQ(calls, std::vector<std::string>{"caller"});

  HMODULE modules[3] = {};
  // 1 means the array was filled, -2 that three entries do not fit in two places, and -1 that the
  // array cannot be written.
  EXPECT_EQ(GetLimitModulesArray(modules, 3), 1);
  EXPECT_EQ(modules[0], GetModuleHandleA(nullptr));
  EXPECT_EQ(modules[2], Library());
  EXPECT_EQ(GetLimitModulesArray(modules, 2), -2);
  EXPECT_EQ(GetLimitModulesArray(reinterpret_cast<HMODULE*>(0x10), 3), -1);

  ASSERT_TRUE(SetCrashHandlerFilter(nullptr));
  // Uninstalling also empties the limit list, so a later filter starts without limits.
  EXPECT_EQ(GetLimitModuleCount(), 0u);
}

TEST_F(CrashFilterChain, LimitedFaultElsewhereOverAnEmptySlotDeclines) {
  ASSERT_TRUE(SetCrashHandlerFilter(CallerFilter));
  LPTOP_LEVEL_EXCEPTION_FILTER library = CurrentSystemFilter();
  ASSERT_TRUE(AddCrashHandlerLimitModule(Library()));
  FakeFault inProgram(reinterpret_cast<void*>(&CallerFilter));
  // The fault is outside the limit module and there is no previous filter to pass it to, so the
  // search goes on.
  EXPECT_EQ(library(&inProgram.pointers), EXCEPTION_CONTINUE_SEARCH);
  EXPECT_TRUE(calls.empty());
}

TEST_F(CrashFilterChain, UninstallOverAnEmptySlotEmptiesItAgain) {
  ASSERT_TRUE(SetCrashHandlerFilter(CallerFilter));
  ASSERT_NE(CurrentSystemFilter(), nullptr);
  ASSERT_TRUE(AddCrashHandlerLimitModule(Library()));
  ASSERT_TRUE(SetCrashHandlerFilter(nullptr));
  EXPECT_EQ(CurrentSystemFilter(), nullptr);
  EXPECT_EQ(GetLimitModuleCount(), 0u);
  // Nothing installed: a null filter changes nothing and succeeds.
  EXPECT_TRUE(SetCrashHandlerFilter(nullptr));
  EXPECT_EQ(CurrentSystemFilter(), nullptr);
}

TEST_F(CrashFilterChain, RefusesAFilterThatIsNotCode) {
  // The address 0x10 is not readable as code, and the refusal must leave the slot as it was.
  EXPECT_FALSE(SetCrashHandlerFilter(reinterpret_cast<LPTOP_LEVEL_EXCEPTION_FILTER>(0x10)));
  EXPECT_EQ(CurrentSystemFilter(), nullptr);
}

namespace {
std::string debugOutput;
void WINAPI RecordDebugOutput(LPCSTR text) {
  debugOutput += text;
}
}  // namespace

TEST_F(CrashFilterChain, StackOverflowIsAnnouncedEvenWithoutACallersFilter) {
  ASSERT_TRUE(SetCrashHandlerFilter(CallerFilter));
  LPTOP_LEVEL_EXCEPTION_FILTER library = CurrentSystemFilter();
  // Uninstalled on purpose: the message has to appear with no filter left to call.
  ASSERT_TRUE(SetCrashHandlerFilter(nullptr));
  orvalon::importhook::NamedImportHook hook{"OutputDebugStringA", AsProc(RecordDebugOutput)};
  PROC old = nullptr;
  DWORD hooked = 0;
  // Redirects the library's own import of OutputDebugStringA, so the text it sends to a debugger
  // lands in debugOutput.
  ASSERT_EQ(orvalon::importhook::HookImportsByName(Library(), "KERNEL32.dll", &hook, 1, &old, &hooked),
            orvalon::importhook::HookStatus::kDone);
  ASSERT_EQ(hooked, 1u);
  debugOutput.clear();
  FakeFault overflow(reinterpret_cast<void*>(&CallerFilter), EXCEPTION_STACK_OVERFLOW);
  EXPECT_EQ(library(&overflow.pointers), EXCEPTION_CONTINUE_SEARCH);
  // The saved address goes back through the same request, before the checks below, so a failing
  // check cannot leave the import redirected.
  hook.replacement = old;
  orvalon::importhook::HookImportsByName(Library(), "KERNEL32.dll", &hook, 1, nullptr, nullptr);
  const std::string bang(33, '!');
  EXPECT_EQ(debugOutput, bang + "\nEXCEPTION_STACK_OVERFLOW occurred\n" + bang + "\n");
}

TEST_F(CrashFilterChain, UnloadPutsThePreviousFilterBack) {
  // A second copy of the library that can be unloaded.
  TempDir dir;
  char path[MAX_PATH];
  GetModuleFileNameA(Library(), path, MAX_PATH);
  std::wstring copy = dir.File(L"ReportCopy.dll");
  ASSERT_TRUE(CopyFileW(std::wstring(path, path + strlen(path)).c_str(), copy.c_str(), FALSE));
  // Covers both a previous filter and an empty slot, since null must be restored as faithfully as
  // a function.
  for (LPTOP_LEVEL_EXCEPTION_FILTER before : {static_cast<LPTOP_LEVEL_EXCEPTION_FILTER>(PreviousFilter),
                                              static_cast<LPTOP_LEVEL_EXCEPTION_FILTER>(nullptr)}) {
    SetUnhandledExceptionFilter(before);
    // The copy has its own path, so it loads as a separate module with its own filter state.
    HMODULE module = LoadLibraryW(copy.c_str());
    ASSERT_NE(module, nullptr);
    // Looked up in the copy; a direct call would reach the library that the tests are linked to.
    auto set = reinterpret_cast<BOOL(WINAPI*)(LPTOP_LEVEL_EXCEPTION_FILTER)>(
        reinterpret_cast<void*>(GetProcAddress(module, "SetCrashHandlerFilter")));
    ASSERT_TRUE(set(CallerFilter));
    ASSERT_NE(CurrentSystemFilter(), before);
    // The last reference goes away here, so DllMain gets the process detach that shuts the chain
    // down, without an explicit uninstall.
    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_EQ(CurrentSystemFilter(), before);
  }
}

namespace {
LONG WINAPI ChildCrashFilter(EXCEPTION_POINTERS* pointers) {
  std::string text = GetFaultReason(pointers);
  text += "\n";
  text += GetRegisterString(pointers);
  WriteChildOutput(text);
  // Exit code 42 proves to the parent that this filter ran, as an unhandled access violation would
  // end the child with another code.
  ExitProcess(42);
}

// Child side: the library's filter catches a real unhandled fault.
void UnhandledFaultChild() {
  // Keeps the system's fault box from appearing and holding up the test run.
  SetErrorMode(SEM_NOGPFAULTERRORBOX);
  SetCrashHandlerFilter(ChildCrashFilter);
  FaultWithSentinels();
}
// The name must match the one given to RunChild, which selects this mode in the child.
const ChildModeRegistration unhandledFaultChild("unhandled", UnhandledFaultChild);
}  // namespace

TEST(CrashFilterProcess, CatchesARealUnhandledFaultInAChild) {
  std::string output;
  DWORD code = RunChild("unhandled", &output);
  EXPECT_EQ(code, 42u);
  EXPECT_NE(output.find(" caused an EXCEPTION_ACCESS_VIOLATION in module "), std::string::npos) << output;
  char address[32];
  // Eight upper-case hex digits after a colon, so 0x00401A2B is looked for as :00401A2B.
  snprintf(address, sizeof address, ":%08X", static_cast<unsigned>(reinterpret_cast<DWORD>(orvalon_sentinel_fault)));
  EXPECT_NE(output.find(address), std::string::npos) << output;
  // The register values are fixed, so a register printed under the wrong name or in the wrong
  // order fails the match.
  EXPECT_NE(output.find("\nEAX=CAFEBABE  EBX=11111111  ECX=22222222  EDX=33333333  ESI=44444444\nEDI=55555555  "),
            std::string::npos)
      << output;
}
