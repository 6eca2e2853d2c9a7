// The report writers in this process, without a crash.
#include "report_checks.h"
#include "scratch_folder.h"

#include "crash_report.h"

#include <gtest/gtest.h>

namespace {

std::wstring ProgramPath() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// Runs each test with the scratch folder as the current directory, where the tests then look for
// the reports. TearDown goes back before folder_ is destroyed, since Windows does not remove a
// directory that a process still has as its current one.
class CrashReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::GetCurrentDirectoryW(MAX_PATH, previous_);
    ASSERT_TRUE(::SetCurrentDirectoryW(folder_.path().c_str()));
  }
  void TearDown() override { ::SetCurrentDirectoryW(previous_); }

  ScratchFolder folder_;
  wchar_t previous_[MAX_PATH] = {};
};

}  // namespace

TEST_F(CrashReportTest, ReportWithoutPointersLeavesOutTheExceptionRecord) {
  CCrashReport report;
  // The expected name is that of the running program, so renaming the test binary breaks these
  // tests.
  CString name = report.WriteXmlReport(nullptr);
  EXPECT_EQ(name, L"player_app_crash_test.xml");
  XmlElement root;
  ASSERT_TRUE(ReadXmlReport(folder_.File(L"player_app_crash_test.xml"), root));
  EXPECT_EQ(root.ChildNames(), (std::vector<std::wstring>{L"Processor", L"OperatingSystem", L"Modules"}));
}

TEST_F(CrashReportTest, DumpFillsTheModuleListThatTheReportPrints) {
  CCrashReport report;
  // An exception of this thread, taken at a known place, with a code outside the name table.
  CONTEXT context{};
  context.ContextFlags = CONTEXT_FULL;
  ::RtlCaptureContext(&context);
  EXCEPTION_RECORD record{};
  record.ExceptionCode = 0xE0000001;
  // The captured Eip serves as the fault address, and ModuleName is expected to resolve it to this
  // program's path. The field exists only in the 32-bit x86 context.
  record.ExceptionAddress = reinterpret_cast<PVOID>(context.Eip);
  EXCEPTION_POINTERS pointers{&record, &context};

  // The dump must come before the report, because it fills the module list that the report prints.
  ASSERT_TRUE(report.WriteMiniDump(&pointers));
  EXPECT_GT(folder_.Size(L"OrvalonPlayerDMP.dmp"), 0u);
  ASSERT_NE(CCrashReport::GetFirstDumpModule(), nullptr);

  ASSERT_EQ(report.WriteXmlReport(&pointers), L"player_app_crash_test.xml");
  XmlElement root;
  ASSERT_TRUE(ReadXmlReport(folder_.File(L"player_app_crash_test.xml"), root));
  ExpectCrashReportShape(root, true);

  const XmlElement& exception = *root.Child(L"ExceptionRecord");
  EXPECT_EQ(exception.Attribute(L"ModuleName"), ProgramPath());
  EXPECT_EQ(exception.Attribute(L"ExceptionCode"), L"0xe0000001");
  EXPECT_EQ(exception.Attribute(L"ExceptionDescription"), L"EXCEPTION_UNKNOWN");
  wchar_t address[16];
  // The address is not padded to eight digits: 0x00401234 is expected as "0x401234".
  swprintf(address, 16, L"%#x", static_cast<unsigned>(context.Eip));
  EXPECT_EQ(exception.Attribute(L"ExceptionAddress"), address);

  bool program_listed = false;
  for (const XmlElement& module : root.Child(L"Modules")->children)
    if (_wcsicmp(module.Attribute(L"FullPath").c_str(), ProgramPath().c_str()) == 0) {
      program_listed = true;
      // This date is what a zero file time prints as, so any other value shows that a time was
      // really read for the program's file.
      EXPECT_NE(module.Attribute(L"TimeStamp"), L"01/01/1601 00:00:00");
    }
  EXPECT_TRUE(program_listed);
}
