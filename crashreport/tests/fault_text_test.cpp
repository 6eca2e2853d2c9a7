// Fault reason, register dump and stack-trace texts for real faults on a test thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <crashreport/orvalon_report.h>
#include "test_support.h"

using namespace reporttest;

namespace {

// Everything taken from one fault, copied while the exception pointers are still valid, so that
// tests can compare it after the fault has been handled.
struct FaultTexts {
  std::string reason, registers, firstFrame, nextFrame;
  bool samePointer = false;
  CONTEXT context{};
  DWORD code = 0;
  void* address = nullptr;
};

// Turns a null result into visible text, since a std::string must not be built from a null
// pointer.
std::string Text(LPCSTR text) {
  return text ? text : "<null>";
}

// Gives the fault a caller with a name of its own, which the stack walk test looks for in the
// second frame. It also fits the body type, which takes no arguments.
void FaultThroughNull() {
  WriteThroughPointer(nullptr);
}
void FaultThroughNullFromLongPath() {
  WriteThroughPointerFromLongPath(nullptr);
}

// Runs body on a test thread and collects the texts inside the fault callback, where the exception
// pointers are valid. With stackOptions of 0 the stack is not walked and both frame texts stay
// empty.
FaultTexts CaptureTexts(void (*body)(), DWORD stackOptions = 0) {
  FaultTexts texts;
  EXPECT_TRUE(CaptureFault(body, [&](EXCEPTION_POINTERS* pointers) {
    texts.code = pointers->ExceptionRecord->ExceptionCode;
    texts.address = pointers->ExceptionRecord->ExceptionAddress;
    texts.context = *pointers->ContextRecord;
    texts.reason = Text(GetFaultReason(pointers));
    texts.registers = Text(GetRegisterString(pointers));
    LPCSTR again = GetFaultReason(pointers);
    // Two calls in a row must return the same address. A caller therefore has to copy the text if
    // it wants to keep it past the next call.
    texts.samePointer = again == GetFaultReason(pointers);
    if (stackOptions) {
      // The walk advances the context: work on a copy.
      CONTEXT walked = *pointers->ContextRecord;
      EXCEPTION_POINTERS copy{pointers->ExceptionRecord, &walked};
      texts.firstFrame = Text(GetFirstStackTraceString(stackOptions, &copy));
      // Must get the same copy as the first call, because the walked context holds the position
      // reached so far.
      texts.nextFrame = Text(GetNextStackTraceString(stackOptions, &copy));
    }
  }));
  return texts;
}

std::string ExecutableName() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string full(path);
  // Without a backslash find_last_of gives npos, and npos + 1 is 0, so the whole string is
  // returned.
  return full.substr(full.find_last_of('\\') + 1);
}

std::string Hex8(DWORD value) {
  char text[16];
  snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

// Compares only the start of the text, built from the captured code segment and the known address
// of the faulting instruction.
TEST(FaultReason, NamesProgramExceptionModuleAndAddress) {
  FaultTexts texts = CaptureTexts(FaultWithSentinels);
  ASSERT_EQ(texts.code, EXCEPTION_ACCESS_VIOLATION);
  ASSERT_EQ(texts.address, static_cast<void*>(orvalon_sentinel_fault));
  char expected[256];
  snprintf(expected, sizeof expected, "%s caused an EXCEPTION_ACCESS_VIOLATION in module %s at %04X:%08X",
           ExecutableName().c_str(), ExecutableName().c_str(), static_cast<unsigned>(texts.context.SegCs),
           static_cast<unsigned>(reinterpret_cast<DWORD>(orvalon_sentinel_fault)));
  // The faulting code is hand-written assembly: a symbol may or may not be found, a line never.
  EXPECT_EQ(texts.reason.substr(0, strlen(expected)), expected) << texts.reason;
  EXPECT_EQ(texts.reason.find(", line"), std::string::npos) << texts.reason;
  EXPECT_TRUE(texts.samePointer);
}

TEST(FaultReason, GivesFunctionSourceFileAndLine) {
  FaultTexts texts = CaptureTexts(FaultThroughNull);
  ASSERT_EQ(texts.code, EXCEPTION_ACCESS_VIOLATION);
  EXPECT_NE(texts.reason.find("WriteThroughPointer()+"), std::string::npos) << texts.reason;
  EXPECT_NE(texts.reason.find(" byte(s), "), std::string::npos) << texts.reason;
  EXPECT_NE(texts.reason.find("test_support.cpp, line "), std::string::npos) << texts.reason;
  int line = 0;
  // The 7 skips the characters of ", line " so that sscanf starts at the digits. It reads at most
  // four of them.
  ASSERT_EQ(sscanf(texts.reason.c_str() + texts.reason.find(", line ") + 7, "%4d", &line), 1);
  // kNullWriteLine has to follow the faulting statement in test_support.cpp whenever lines move
  // there.
  EXPECT_EQ(line, kNullWriteLine);
}

// A very long source path fills the text up to its limit. The function name still comes out whole,
// and the run of d characters shows that part of the path was kept.
TEST(FaultReason, CutsASourceFileNameThatDoesNotFit) {
  FaultTexts texts = CaptureTexts(FaultThroughNullFromLongPath);
  ASSERT_EQ(texts.code, EXCEPTION_ACCESS_VIOLATION);
  EXPECT_NE(texts.reason.find(", WriteThroughPointerFromLongPath()+"), std::string::npos) << texts.reason;
  EXPECT_EQ(texts.reason.size(), 1022u) << texts.reason;
  EXPECT_NE(texts.reason.find("dddddddddd"), std::string::npos) << texts.reason;
  // A cut name ends the text: no line number follows it.
  EXPECT_EQ(texts.reason.find(", line"), std::string::npos) << texts.reason;
}

TEST(RegisterString, DumpsTheFaultContextExactly) {
  FaultTexts texts = CaptureTexts(FaultWithSentinels);
  const CONTEXT& c = texts.context;
  // Checks that the sentinel values really were in the registers before the long comparison below
  // relies on them.
  ASSERT_EQ(c.Eax, kEax);
  char expected[256];
  // The general registers are literals because the faulting code loads known values. Stack
  // pointers, flags and segments vary from run to run and come from the captured context.
  snprintf(expected, sizeof expected,
           "EAX=CAFEBABE  EBX=11111111  ECX=22222222  EDX=33333333  ESI=44444444\n"
           "EDI=55555555  EBP=%s  ESP=%s  EIP=%s  FLG=%s\n"
           "CS=%04X   DS=%04X  SS=%04X  ES=%04X   FS=%04X  GS=%04X",
           Hex8(c.Ebp).c_str(), Hex8(c.Esp).c_str(), Hex8(reinterpret_cast<DWORD>(orvalon_sentinel_fault)).c_str(),
           Hex8(c.EFlags).c_str(), unsigned(c.SegCs), unsigned(c.SegDs), unsigned(c.SegSs), unsigned(c.SegEs),
           unsigned(c.SegFs), unsigned(c.SegGs));
  EXPECT_EQ(texts.registers, expected);
}

// Uses a context filled in by hand, with no fault behind it. Small values show the zero padding,
// such as 0x10 printed as 00000010, and differing values show a swapped register.
TEST(RegisterString, FormatsAContextWithAllFieldsSet) {
  CONTEXT c{};
  c.Eax = 1, c.Ebx = 0xFFFFFFFF, c.Ecx = 0xABCDEF, c.Edx = 0, c.Esi = 0x10, c.Edi = 0x7FFFFFFF;
  c.Ebp = 2, c.Esp = 3, c.Eip = 0x401000, c.EFlags = 0x246;
  c.SegCs = 0x23, c.SegDs = 0x2B, c.SegSs = 0x2B, c.SegEs = 0x2B, c.SegFs = 0x53, c.SegGs = 0x2B;
  EXCEPTION_RECORD record{};
  EXCEPTION_POINTERS pointers{&record, &c};
  EXPECT_STREQ(GetRegisterString(&pointers),
               "EAX=00000001  EBX=FFFFFFFF  ECX=00ABCDEF  EDX=00000000  ESI=00000010\n"
               "EDI=7FFFFFFF  EBP=00000002  ESP=00000003  EIP=00401000  FLG=00000246\n"
               "CS=0023   DS=002B  SS=002B  ES=002B   FS=0053  GS=002B");
  // Sixteen bytes hold 15 characters and the terminator. The cut text still counts as success.
  char small[16];
  ASSERT_TRUE(GetRegisterStringVB(&pointers, small, sizeof small));
  EXPECT_STREQ(small, "EAX=00000001  E");
}

// No exception is raised: the record is filled in by hand and reused with a new code for each
// case. The word "an" is fixed text, so it also stands before a name that starts with a consonant.
TEST(FaultReason, ExceptionNamesAndCodesOutsideTheTable) {
  CONTEXT context{};
  context.SegCs = 0x23;
  EXCEPTION_RECORD record{};
  EXCEPTION_POINTERS pointers{&record, &context};
  struct Case {
    DWORD code;
    const char* name;
  } cases[] = {
      {0xC0000094, " caused an EXCEPTION_INT_DIVIDE_BY_ZERO in module "},
      {0x80000003, " caused an EXCEPTION_BREAKPOINT in module "},
      {0xC00000FD, " caused an EXCEPTION_STACK_OVERFLOW in module "},
      {0xE06D7363, " caused an Microsoft C++ Exception in module "},
      // No message anywhere for this code: nothing between the two fixed texts.
      {0xE0ABCDEF, " caused an  in module "},
  };
  for (const Case& c : cases) {
    record.ExceptionCode = c.code;
    // An address in no module.
    record.ExceptionAddress = reinterpret_cast<void*>(0x10);
    std::string reason = Text(GetFaultReason(&pointers));
    EXPECT_NE(reason.find(c.name), std::string::npos) << reason;
    // With no module at the address, the placeholder takes the name's place and the address is
    // still printed, as 0023 from SegCs and 00000010 from the record.
    EXPECT_NE(reason.find(" in module <UNKNOWN> at 0023:00000010"), std::string::npos) << reason;
  }
}

// Bad input must come back as NULL from the string functions and FALSE from the VB variants,
// without a crash in the caller.
TEST(FaultTexts, BadPointersGiveTheirFailureResults) {
  EXPECT_EQ(GetFaultReason(nullptr), nullptr);
  EXPECT_EQ(GetRegisterString(nullptr), nullptr);
  EXPECT_EQ(GetFirstStackTraceString(0xF, nullptr), nullptr);
  EXPECT_EQ(GetNextStackTraceString(0xF, nullptr), nullptr);
  // Readable pointers record, unreadable records behind it: the guard turns the fault into NULL.
  EXCEPTION_POINTERS bad{reinterpret_cast<EXCEPTION_RECORD*>(0x10), reinterpret_cast<CONTEXT*>(0x20)};
  EXPECT_EQ(GetFaultReason(&bad), nullptr);
  EXPECT_EQ(GetRegisterString(&bad), nullptr);
  EXPECT_EQ(GetFirstStackTraceString(0xF, &bad), nullptr);
  char buffer[64];
  EXPECT_FALSE(GetFaultReasonVB(&bad, buffer, sizeof buffer));
  EXPECT_FALSE(GetRegisterStringVB(&bad, buffer, sizeof buffer));
  CONTEXT context{};
  EXCEPTION_RECORD record{};
  EXCEPTION_POINTERS good{&record, &context};
  // Here the record is good and the destination is not: address 0x30 lies in the first page, which
  // is never mapped, so the guard must also cover the copy to the caller.
  EXPECT_FALSE(GetRegisterStringVB(&good, reinterpret_cast<LPSTR>(0x30), 64));
}

TEST(StackTrace, WalksFromTheFaultingFunctionOutwards) {
  FaultTexts texts =
      CaptureTexts(FaultThroughNull, STACK_TRACE_MODULE | STACK_TRACE_FUNCTION | STACK_TRACE_SOURCE_LINE);
  char pc[32];
  snprintf(pc, sizeof pc, "%04X:", unsigned(texts.context.SegCs));
  // rfind with position 0 tests only the start of the text, so the frame must begin with the code
  // segment and a colon.
  EXPECT_EQ(texts.firstFrame.rfind(pc, 0), 0u) << texts.firstFrame;
  EXPECT_NE(texts.firstFrame.find(" " + ExecutableName() + ", reporttest::WriteThroughPointer()+"), std::string::npos)
      << texts.firstFrame;
  EXPECT_NE(texts.firstFrame.find("test_support.cpp, line "), std::string::npos) << texts.firstFrame;
  // The second frame must be the caller of the first, which shows that the walk moved outwards by
  // one.
  EXPECT_NE(texts.nextFrame.find("FaultThroughNull"), std::string::npos) << texts.nextFrame;
}

TEST(StackTrace, OptionBitsChooseTheParts) {
  FaultTexts texts = CaptureTexts(FaultThroughNull, STACK_TRACE_PARAMETERS);
  // Only the address and the four parameter words.
  unsigned cs = 0, pc = 0, p[4];
  char tail = 0;
  // The %c catches text behind the closing bracket: six conversions mean nothing followed, seven
  // would mean something did.
  ASSERT_EQ(sscanf(texts.firstFrame.c_str(), "%4X:%8X (0x%8X 0x%8X 0x%8X 0x%8X)%c", &cs, &pc, &p[0], &p[1], &p[2],
                   &p[3], &tail),
            6)
      << texts.firstFrame;
  // Fixes the length at 59 characters. This also catches a missing closing bracket or lost zero
  // padding, which sscanf would accept.
  EXPECT_EQ(texts.firstFrame.size(), strlen("0023:00401000 (0x00000000 0x00000000 0x00000000 0x00000000)"));
}

// Walks the whole stack inside the fault callback, while the faulting thread's stack still exists.
TEST(StackTrace, EndsAfterTheOutermostFrame) {
  std::string last;
  int frames = 0;
  bool ended = false;
  ASSERT_TRUE(CaptureFault(FaultThroughNull, [&](EXCEPTION_POINTERS* pointers) {
    CONTEXT walked = *pointers->ContextRecord;
    EXCEPTION_POINTERS copy{pointers->ExceptionRecord, &walked};
    // The limit of 200 turns a walk that never ends into a failed check instead of a hanging test.
    for (LPCSTR frame = GetFirstStackTraceString(STACK_TRACE_MODULE, &copy); frame && frames < 200;
         frame = GetNextStackTraceString(STACK_TRACE_MODULE, &copy)) {
      last = frame;
      ++frames;
    }
    // Asks once more after the loop: a finished walk must keep returning null and not start again.
    ended = GetNextStackTraceString(STACK_TRACE_MODULE, &copy) == nullptr;
  }));
  EXPECT_GE(frames, 2);
  EXPECT_LT(frames, 200);
  EXPECT_TRUE(ended);
  char buffer[64];
  CONTEXT context{};
  EXCEPTION_RECORD record{};
  EXCEPTION_POINTERS empty{&record, &context};
  // A context of zeros has no frame to describe, so even the first call reports FALSE.
  EXPECT_FALSE(GetFirstStackTraceStringVB(0, &empty, buffer, sizeof buffer));
}

// At the very start of a function the offset is zero, and the "()+" part with its byte count is
// left out. Only the blank after the name remains, followed by the comma before the source file.
TEST(FaultReason, SymbolAtItsFirstByteIsFollowedByOneBlank) {
  CONTEXT context{};
  context.SegCs = 0x23;
  EXCEPTION_RECORD record{};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  // The address of the function itself stands in for a faulting instruction. Nothing is executed
  // there.
  record.ExceptionAddress = reinterpret_cast<void*>(&WriteThroughPointer);
  EXCEPTION_POINTERS pointers{&record, &context};
  std::string reason = Text(GetFaultReason(&pointers));
  EXPECT_NE(reason.find(", reporttest::WriteThroughPointer , "), std::string::npos) << reason;
  EXPECT_EQ(reason.find("()+"), std::string::npos) << reason;
  char vb[32];
  ASSERT_TRUE(GetFaultReasonVB(&pointers, vb, sizeof vb));
  // The VB variant gives the same text cut to the buffer: 31 characters and the terminator.
  EXPECT_EQ(std::string(vb), reason.substr(0, sizeof vb - 1));
}
