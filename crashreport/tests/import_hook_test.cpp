// Import hooking by name and by ordinal on HookClient.dll, which imports from
// HookTarget.dll and kernel32.
#include <gtest/gtest.h>

#include "hook_client.h"
#include <crashreport/hook/import_table.h>
#include <crashreport/orvalon_report.h>
#include "test_support.h"

using namespace reporttest;

namespace {

// The added 100 shows which function ran: 2 and 3 give 105 through the hook and 5 without it. The
// client calls this through its import slot, so parameters and calling convention have to fit the
// call it was compiled for.
int WINAPI FakeAdd(int a, int b) {
  return 100 + a + b;
}
int WINAPI FakeName() {
  return -1;
}
int WINAPI FakeByOrdinal() {
  return 70;
}
DWORD WINAPI FakeProcessId() {
  return 4242;
}

HMODULE Client() {
  return GetModuleHandleA("HookClient.dll");
}
HMODULE Target() {
  return GetModuleHandleA("HookTarget.dll");
}

// Puts the real TargetAdd and TargetName back after each test.
class ImportHooking : public testing::Test {
 protected:
  // Runs after a failed ASSERT too, so no test inherits another's hooks. GetProcAddress reads the
  // exports of HookTarget.dll, which a changed import slot in the client does not touch, so it
  // yields the real addresses even while hooks are in place. Kernel32 imports are not covered; a
  // test that hooks one has to undo it itself.
  void TearDown() override {
    HookEntry restore[] = {{"TargetAdd", GetProcAddress(Target(), "TargetAdd")},
                           {"TargetName", GetProcAddress(Target(), "TargetName")}};
    HookImportedFunctionsByName(Client(), "HookTarget.dll", 2, restore, nullptr, nullptr);
    // MAKEINTRESOURCEA packs the ordinal into the name pointer, which GetProcAddress takes as a
    // lookup by number.
    PROC byOrdinal = GetProcAddress(Target(), MAKEINTRESOURCEA(5));
    HookOrdinalExport(Client(), "HookTarget.dll", 5, byOrdinal, nullptr);
  }
};

}  // namespace

TEST_F(ImportHooking, ByNameRedirectsAndHandsBackTheOldAddressForUnhooking) {
  ASSERT_EQ(ClientCallsAdd(2, 3), 5);
  HookEntry hooks[] = {{"TargetAdd", AsProc(FakeAdd)}};
  PROC old[1] = {};
  // Starts at a value no single request can produce, so the 1 checked below must have been written
  // by the call.
  DWORD hooked = 99;
  ASSERT_TRUE(HookImportedFunctionsByName(Client(), "HookTarget.dll", 1, hooks, old, &hooked));
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(hooked, 1u);
  EXPECT_EQ(old[0], GetProcAddress(Target(), "TargetAdd"));
  EXPECT_EQ(ClientCallsAdd(2, 3), 105);
  EXPECT_EQ(ClientCallsName(), 1);

  // Unhooking is just another hook with the saved address as the replacement, and it counts as one
  // hooked function as well.
  HookEntry unhook[] = {{"TargetAdd", old[0]}};
  ASSERT_TRUE(HookImportedFunctionsByName(Client(), "HookTarget.dll", 1, unhook, nullptr, &hooked));
  EXPECT_EQ(hooked, 1u);
  EXPECT_EQ(ClientCallsAdd(2, 3), 5);
}

// Each row hooks one name and then calls the client, so the reported count and the real effect are
// checked together. The row "TargetAd" shows that a mere prefix of an imported name is no match.
TEST_F(ImportHooking, NameMatchingRules) {
  struct Case {
    const char* library;
    const char* name;
    DWORD hooked;
  } cases[] = {
      {"HookTarget.dll", "TargetAdd", 1},       {"hooktarget.DLL", "TargetAdd", 1},  // the library name ignores case
      {"HookTarget.dll", "TARGETADD", 1},                                            // later letters ignore case
      {"HookTarget.dll", "targetAdd", 0},                                            // the first letter does not
      {"HookTarget.dll", "TargetByOrdinal", 0},                                      // imported by ordinal only
      {"HookTarget.dll", "TargetAd", 0},        {"Missing.dll", "TargetAdd", 0},
  };
  for (const Case& c : cases) {
    HookEntry hooks[] = {{c.name, AsProc(FakeAdd)}};
    // Filled with a non-null address so that the null expected after a miss proves the call
    // cleared the slot.
    PROC old[1] = {AsProc(FakeName)};
    DWORD hooked = 99;
    ASSERT_TRUE(HookImportedFunctionsByName(Client(), c.library, 1, hooks, old, &hooked)) << c.name;
    EXPECT_EQ(hooked, c.hooked) << c.library << " " << c.name;
    // A hooked call gives 100 + 1 + 1 = 102, an untouched one 2.
    EXPECT_EQ(ClientCallsAdd(1, 1), c.hooked ? 102 : 2) << c.library << " " << c.name;
    if (!c.hooked) {
      EXPECT_EQ(old[0], nullptr) << c.name;
    }
    // Every row must start unhooked: without this, a row that expects no match would still get 102
    // from the hook of an earlier row. The framework's own call after the test merely repeats the
    // restore.
    TearDown();
  }
}

TEST_F(ImportHooking, SeveralRequestsAndALookOnlyRequest) {
  // A null replacement finds the import but changes nothing.
  HookEntry hooks[] = {{"TargetName", nullptr}, {"TargetAdd", AsProc(FakeAdd)}, {"Unknown", AsProc(FakeName)}};
  PROC old[3] = {};
  DWORD hooked = 0;
  ASSERT_TRUE(HookImportedFunctionsByName(Client(), "HookTarget.dll", 3, hooks, old, &hooked));
  // Three requests count as one: only TargetAdd is both found and given a replacement.
  EXPECT_EQ(hooked, 1u);
  // The look-only request reports no old address, so its result equals that of the name that was
  // not found.
  EXPECT_EQ(old[0], nullptr);
  EXPECT_EQ(old[1], GetProcAddress(Target(), "TargetAdd"));
  EXPECT_EQ(old[2], nullptr);
  EXPECT_EQ(ClientCallsName(), 1);
  EXPECT_EQ(ClientCallsAdd(0, 0), 100);
}

TEST_F(ImportHooking, SystemLibraryImports) {
  HookEntry hooks[] = {{"GetCurrentProcessId", AsProc(FakeProcessId)}};
  PROC old[1] = {};
  DWORD hooked = 0;
  ASSERT_TRUE(HookImportedFunctionsByName(Client(), "KERNEL32.dll", 1, hooks, old, &hooked));
  ASSERT_EQ(hooked, 1u);
  EXPECT_EQ(ClientCallsProcessId(), 4242u);
  // Reuses the same entry to put the real function back, since TearDown restores only
  // HookTarget.dll imports.
  hooks[0].replacement = old[0];
  ASSERT_TRUE(HookImportedFunctionsByName(Client(), "KERNEL32.dll", 1, hooks, nullptr, nullptr));
  // The hook changes the client's import table alone, so this direct call from the test program is
  // a valid reference value.
  EXPECT_EQ(ClientCallsProcessId(), GetCurrentProcessId());
}

TEST_F(ImportHooking, ByOrdinal) {
  ASSERT_EQ(ClientCallsByOrdinal(), 7);
  PROC old = nullptr;
  ASSERT_TRUE(HookOrdinalExport(Client(), "HookTarget.dll", 5, AsProc(FakeByOrdinal), &old));
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(old, GetProcAddress(Target(), MAKEINTRESOURCEA(5)));
  EXPECT_EQ(ClientCallsByOrdinal(), 70);
  // The old address handed back by the first call is enough to undo the hook.
  ASSERT_TRUE(HookOrdinalExport(Client(), "HookTarget.dll", 5, old, nullptr));
  EXPECT_EQ(ClientCallsByOrdinal(), 7);

  // Imported by name, not by ordinal; and an ordinal never imported.
  EXPECT_FALSE(HookOrdinalExport(Client(), "HookTarget.dll", 1, AsProc(FakeAdd), nullptr));
  // FALSE with a last error of 0 means that the ordinal was not found among the imports, as
  // opposed to a refused argument, which sets an error code.
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_FALSE(HookOrdinalExport(Client(), "HookTarget.dll", 9, AsProc(FakeAdd), nullptr));
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(ClientCallsAdd(1, 2), 3);
  // A library that is not imported is not a failure.
  EXPECT_TRUE(HookOrdinalExport(Client(), "Missing.dll", 5, AsProc(FakeByOrdinal), nullptr));
  EXPECT_EQ(ClientCallsByOrdinal(), 7);
}

TEST_F(ImportHooking, BadArgumentsAreRefused) {
  HookEntry hooks[] = {{"TargetAdd", AsProc(FakeAdd)}};
  DWORD hooked = 0;
  // The calls run while this array is being initialized, one after another, and the loop below
  // only looks at the stored results. The address 0x10 lies in the lowest pages, which Windows
  // keeps unmapped, so those rows pass only if pointers are probed before use.
  struct Case {
    const char* what;
    BOOL result;
  } cases[] = {
      {"count 0", HookImportedFunctionsByName(Client(), "HookTarget.dll", 0, hooks, nullptr, &hooked)},
      {"no library", HookImportedFunctionsByName(Client(), nullptr, 1, hooks, nullptr, &hooked)},
      {"entries", HookImportedFunctionsByName(Client(), "HookTarget.dll", 1, reinterpret_cast<HookEntry*>(0x10),
                                              nullptr, &hooked)},
      {"old addresses",
       HookImportedFunctionsByName(Client(), "HookTarget.dll", 1, hooks, reinterpret_cast<PROC*>(0x10), &hooked)},
      {"ordinal 0", HookOrdinalExport(Client(), "HookTarget.dll", 0, AsProc(FakeAdd), nullptr)},
      {"no module", HookOrdinalExport(nullptr, "HookTarget.dll", 5, AsProc(FakeAdd), nullptr)},
      {"not code", HookOrdinalExport(Client(), "HookTarget.dll", 5, reinterpret_cast<PROC>(0x10), nullptr)},
  };
  for (const Case& c : cases) EXPECT_FALSE(c.result) << c.what;
  // Cleared first so that the code checked next must come from this call and not from the refused
  // ones above.
  SetLastError(0);
  EXPECT_FALSE(HookImportedFunctionsByName(Client(), "HookTarget.dll", 0, hooks, nullptr, &hooked));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The refused calls must not have hooked anything on the way: 1 + 2 is still 3.
  EXPECT_EQ(ClientCallsAdd(1, 2), 3);
  // Not a module image: nothing to hook, the bad image is named in the last error.
  static const char notAnImage[64] = "not an image";
  EXPECT_TRUE(HookImportedFunctionsByName(reinterpret_cast<HMODULE>(const_cast<char*>(notAnImage)), "X.dll", 1, hooks,
                                          nullptr, &hooked));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Runs without the fixture, so no TearDown follows and the test must put TargetName back itself.
TEST(ImportTable, InternalInterfaceServesOtherLibraries) {
  using namespace orvalon::importhook;
  HookStatus status;
  EXPECT_NE(FindImportDescriptor(Client(), "hooktarget.dll", &status), nullptr);
  EXPECT_EQ(status, HookStatus::kDone);
  // A library that is not imported gives a null descriptor, and the status tells the reason.
  EXPECT_EQ(FindImportDescriptor(Client(), "ole32.dll", &status), nullptr);
  EXPECT_EQ(status, HookStatus::kNotImported);
  NamedImportHook hook{"TargetName", AsProc(FakeName)};
  PROC old = nullptr;
  DWORD hooked = 0;
  ASSERT_EQ(HookImportsByName(Client(), "HookTarget.dll", &hook, 1, &old, &hooked), HookStatus::kDone);
  EXPECT_EQ(ClientCallsName(), -1);
  hook.replacement = old;
  ASSERT_EQ(HookImportsByName(Client(), "HookTarget.dll", &hook, 1, nullptr, nullptr), HookStatus::kDone);
  EXPECT_EQ(ClientCallsName(), 1);
  // Here a missing ordinal has its own status, where HookOrdinalExport has only FALSE and a last
  // error of 0.
  EXPECT_EQ(HookImportByOrdinal(Client(), "HookTarget.dll", 9, AsProc(FakeName), nullptr),
            HookStatus::kOrdinalNotImported);
}
