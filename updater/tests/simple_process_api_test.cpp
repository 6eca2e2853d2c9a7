// Finding the processes that hold a file: this test program holds its own executable.
#include <afx.h>

#include <gtest/gtest.h>

#include <updater/simple_process_api.h>

TEST(SimpleProcessApi, FindsTheProcessThatHoldsAFileAndNoneForAFileNobodyHolds) {
  CSimpleProcessAPI api;
  api.Init();  // debug rights may be refused; this process is still ours to read
  ProcessTable table;
  ASSERT_TRUE(api.GetProcessList(table));
  EXPECT_EQ(table.count(L"0"), 0u);
  for (const auto& entry : table) EXPECT_NE(entry.second, L"_Total");
  CString self;
  self.Format(L"%u", GetCurrentProcessId());
  ASSERT_EQ(table.count(self), 1u);

  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  ProcessTable users;
  EXPECT_TRUE(api.FindProcessesUsingFile(table, exe, users));
  EXPECT_EQ(users.count(self), 1u);
  EXPECT_EQ(api.GetProcessPath(GetCurrentProcessId()).CompareNoCase(exe), 0);

  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const CString unused = CString(temp) + L"orvalon_nobody_loads_this.dll";
  HANDLE f = CreateFileW(unused, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(f);
  EXPECT_FALSE(api.FindProcessesUsingFile(table, unused, users));
  EXPECT_TRUE(users.empty());
  DeleteFileW(unused);

  std::list<CString> modules;
  ASSERT_TRUE(api.GetModuleList(0, modules));
  EXPECT_TRUE(std::is_sorted(modules.begin(), modules.end(), [](const CString& a, const CString& b) { return a.Compare(b) < 0; }));
}
