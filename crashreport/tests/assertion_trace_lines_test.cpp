// Source lines of the assertion's stack trace: every frame there is a caller, named by the line of its
// call, not the one after it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <crashreport/orvalon_report.h>

#include "test_support.h"

using namespace reporttest;

namespace {

volatile int afterTheAssertion = 0;

__attribute__((noinline)) void AssertAndGoOn() {
  DiagAssertA(DIAG_ASSERT_STACK_TRACE, "deep", "s.cpp", 3);
  afterTheAssertion = 1;
}
const int kAssertionLine = __LINE__ - 3;

}  // namespace

TEST(AssertionTraceLines, ACallerIsNamedByTheLineOfItsCall) {
  TempDir dir;
  std::wstring path = dir.File(L"trace.txt");
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetDiagAssertFile(file);
  AssertAndGoOn();
  SetDiagAssertFile(INVALID_HANDLE_VALUE);
  CloseHandle(file);
  std::string report = ReadTextFile(path);
  char expected[64];
  snprintf(expected, sizeof expected, "assertion_trace_lines_test.cpp, Line %d", kAssertionLine);
  size_t at = report.find(expected);
  ASSERT_NE(at, std::string::npos) << report;
  EXPECT_FALSE(isdigit(static_cast<unsigned char>(report[at + strlen(expected)]))) << report;
}
