// Source lines of the fault texts: the faulting frame names the line of the faulting store, a caller's
// frame the line of its call (not the one after it).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <crashreport/orvalon_report.h>

#include "test_support.h"

using namespace reporttest;

namespace {

volatile int afterTheCall = 0;

__attribute__((noinline)) void CallThroughNull() {
  WriteThroughPointer(nullptr);
  afterTheCall = 1;
}
const int kCallLine = __LINE__ - 3;

std::string LineText(int line) {
  char text[32];
  snprintf(text, sizeof text, ", line %04d", line);
  return text;
}

}  // namespace

TEST(StackTraceLines, ACallersFrameNamesTheLineOfTheCall) {
  std::string fault, caller;
  ASSERT_TRUE(CaptureFault(CallThroughNull, [&](EXCEPTION_POINTERS* pointers) {
    CONTEXT walked = *pointers->ContextRecord;
    EXCEPTION_POINTERS copy{pointers->ExceptionRecord, &walked};
    const DWORD options = STACK_TRACE_FUNCTION | STACK_TRACE_SOURCE_LINE;
    if (LPCSTR frame = GetFirstStackTraceString(options, &copy)) fault = frame;
    if (LPCSTR frame = GetNextStackTraceString(options, &copy)) caller = frame;
  }));
  ASSERT_NE(fault.find("WriteThroughPointer"), std::string::npos) << fault;
  EXPECT_NE(fault.find("test_support.cpp" + LineText(kNullWriteLine)), std::string::npos) << fault;
  ASSERT_NE(caller.find("CallThroughNull"), std::string::npos) << caller;
  EXPECT_NE(caller.find("stack_trace_lines_test.cpp" + LineText(kCallLine)), std::string::npos) << caller;
}

// The store is the first statement of a function without a prologue: the line table has the function's
// opening line and the store's line at the same address.
TEST(StackTraceLines, TheFaultLineNamesTheLineOfTheStore) {
  std::string reason;
  ASSERT_TRUE(CaptureFault(CallThroughNull, [&](EXCEPTION_POINTERS* pointers) {
    if (LPCSTR text = GetFaultReason(pointers)) reason = text;
  }));
  EXPECT_NE(reason.find("test_support.cpp" + LineText(kNullWriteLine)), std::string::npos) << reason;
}
