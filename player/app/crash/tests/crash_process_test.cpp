// The whole crash path in a child process: the filter, the handler, the reports and the alert, which
// the test closes from outside as a user would.
#include "crash_child_process.h"
#include "report_checks.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

void WriteFile(const std::wstring& path, const char* text) {
  std::ofstream(path.c_str(), std::ios::binary) << text;
}

}  // namespace

TEST(CrashProcess, AccessViolationWritesBothReportsAndEndsAfterTheAlert) {
  ScratchFolder folder;
  // Reports of an earlier crash are replaced.
  WriteFile(folder.File(L"OrvalonPlayerDMP.dmp"), "old dump");
  WriteFile(folder.File(L"crash_child.xml"), "old report");
  CrashChild child(folder, L"crash_child.exe");
  ASSERT_TRUE(child.Start(L"call-bad-address"));

  HWND alert = child.WaitForAlert();
  ASSERT_NE(alert, nullptr) << "no alert";
  // Both reports are complete before the alert comes up.
  EXPECT_GT(folder.Size(L"OrvalonPlayerDMP.dmp"), 1000u);
  XmlElement root;
  ASSERT_TRUE(ReadXmlReport(folder.File(L"crash_child.xml"), root));
  ExpectCrashReportShape(root, true);
  const XmlElement& record = *root.Child(L"ExceptionRecord");
  EXPECT_EQ(record.Attribute(L"ModuleName"), child.program());
  EXPECT_EQ(record.Attribute(L"ExceptionCode"), L"0xc0000005");
  EXPECT_EQ(record.Attribute(L"ExceptionDescription"), L"EXCEPTION_ACCESS_VIOLATION");
  EXPECT_EQ(record.Attribute(L"ExceptionAddress"), L"0xbadc0de");
  bool program_listed = false;
  for (const XmlElement& module : root.Child(L"Modules")->children)
    program_listed |= _wcsicmp(module.Attribute(L"FullPath").c_str(), child.program().c_str()) == 0;
  EXPECT_TRUE(program_listed);

  // The handler got the fault reason first, then the register dump under its heading.
  std::string text = ReadWholeFile(folder.File(L"handler_text.txt"));
  size_t heading = text.find("\n\n - Registers\n\n");
  ASSERT_NE(heading, std::string::npos) << text;
  EXPECT_GT(heading, 0u);
  EXPECT_NE(text.find("EAX=", heading), std::string::npos) << text;
  EXPECT_NE(text.find("EIP=0BADC0DE", heading), std::string::npos) << text;

  PressClose(alert);
  EXPECT_EQ(child.WaitForExit(), EXCEPTION_ACCESS_VIOLATION);
}

TEST(CrashProcess, StackOverflowOnTheMainWindowThreadStillShowsTheAlert) {
  ScratchFolder folder;
  // A report name is cut at the program name's first dot.
  CrashChild child(folder, L"crash.child.exe");
  ASSERT_TRUE(child.Start(L"stack-overflow"));

  HWND alert = child.WaitForAlert();
  ASSERT_NE(alert, nullptr) << "no alert";
  EXPECT_GT(folder.Size(L"OrvalonPlayerDMP.dmp"), 1000u);
  XmlElement root;
  ASSERT_TRUE(ReadXmlReport(folder.File(L"crash.xml"), root));
  ExpectCrashReportShape(root, true);
  EXPECT_EQ(root.Child(L"ExceptionRecord")->Attribute(L"ExceptionCode"), L"0xc00000fd");
  EXPECT_EQ(root.Child(L"ExceptionRecord")->Attribute(L"ExceptionDescription"), L"EXCEPTION_STACK_OVERFLOW");

  PressClose(alert);
  EXPECT_EQ(child.WaitForExit(), EXCEPTION_STACK_OVERFLOW);
}

TEST(CrashProcess, WithoutARegisteredHandlerTheSystemDefaultEndsTheProcess) {
  ScratchFolder folder;
  CrashChild child(folder, L"crash_child.exe");
  ASSERT_TRUE(child.Start(L"no-handler"));
  EXPECT_EQ(child.WaitForAlert(), nullptr);
  EXPECT_EQ(child.WaitForExit(), EXCEPTION_ACCESS_VIOLATION);
  EXPECT_FALSE(folder.Exists(L"OrvalonPlayerDMP.dmp"));
  EXPECT_FALSE(folder.Exists(L"crash_child.xml"));
  EXPECT_FALSE(folder.Exists(L"handler_text.txt"));
}
