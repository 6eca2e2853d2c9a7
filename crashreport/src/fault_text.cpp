// Fault reason, register dump and stack-trace texts of an exception, all in one
// static buffer that every call overwrites.
#include <windows.h>
// windows.h first.
#include <dbghelp.h>

#include <cstdarg>
#include <cstdio>

#include "fault_symbol_engine.h"
#include <crashreport/orvalon_report.h>
#include "structured_guard.h"

using namespace orvalon::report;

namespace {

constexpr int kTextSize = 1024;
constexpr int kSymbolRecordSize = 512;

// The plain functions return a pointer to this buffer, so a caller must copy a text before asking
// for the next one.
char text[kTextSize];
// The symbol name continues past the end of the structure, and the byte array gives it the room.
union {
  IMAGEHLP_SYMBOL symbol;
  BYTE bytes[kSymbolRecordSize];
} symbolRecord;
IMAGEHLP_LINE lineRecord;
// Carries the position of the walk from one stack-trace call to the next, so there is one walk at
// a time and a new first call replaces the old one.
STACKFRAME stackFrame;
// True until the walk has given its first frame, whose address is the faulting instruction; every later
// frame's address is a return address.
bool walkAtFault = false;

struct ExceptionName {
  DWORD code;
  const char* name;
};

constexpr ExceptionName kExceptionNames[] = {
    {0x80000001, "EXCEPTION_GUARD_PAGE"},
    {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003, "EXCEPTION_BREAKPOINT"},
    {0x80000004, "EXCEPTION_SINGLE_STEP"},
    {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
    {0xC0000006, "EXCEPTION_IN_PAGE_ERROR"},
    {0xC0000008, "EXCEPTION_INVALID_HANDLE"},
    {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "EXCEPTION_INVALID_DISPOSITION"},
    {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091, "EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092, "EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093, "EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "EXCEPTION_INT_OVERFLOW"},
    {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
    {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
    {0xE06D7363, "Microsoft C++ Exception"},
};

// Writes into the shared buffer from a position, never past its end.
class TextWriter {
 public:
  void Reset() {
    pos_ = 0;
    text[0] = '\0';
  }
  int pos() const { return pos_; }
  int room() const { return kTextSize - pos_; }
  char* end() { return text + pos_; }
  // Measures up to the terminator instead of counting what was written, so text placed directly at
  // end() by a system call is included. The text must be terminated before this runs.
  void Advance() { pos_ += lstrlenA(text + pos_); }
  void Append(const char* fragment) {
    // lstrcpynA counts the terminator in its limit: with 10 bytes of room at most 9 characters are
    // copied, and the rest is dropped.
    lstrcpynA(end(), fragment, room());
    Advance();
  }
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    // When the output fills the count, _vsnprintf writes no terminator. One byte is therefore held
    // back and the buffer's last byte is set to zero before Advance measures the text.
    int written = _vsnprintf(end(), room() - 1, format, args);
    va_end(args);
    text[kTextSize - 1] = '\0';
    if (written < 0) end()[room() - 1] = '\0';
    Advance();
  }
  // Appends a long name cut so that the whole text stays within the buffer.
  void AppendCut(const char* name) {
    lstrcpynA(end(), name, kTextSize - 1 - pos_);
    Advance();
  }

 private:
  int pos_ = 0;
};

TextWriter writer;

const char* ExceptionNameOf(DWORD code) {
  for (const auto& entry : kExceptionNames) {
    if (entry.code == code) return entry.name;
  }
  return nullptr;
}

void AppendExceptionName(DWORD code) {
  if (const char* name = ExceptionNameOf(code)) {
    writer.Append(name);
    return;
  }
  // Codes outside the table are looked up among the messages of NTDLL. Inserts are ignored because
  // no arguments are supplied for placeholders in such a message.
  FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, GetModuleHandleA("NTDLL.DLL"), code, 0,
                 writer.end(), writer.room(), nullptr);
  text[kTextSize - 1] = '\0';
  writer.Advance();
}

IMAGEHLP_SYMBOL* ClearedSymbol() {
  ZeroMemory(&symbolRecord, sizeof symbolRecord);
  symbolRecord.symbol.SizeOfStruct = sizeof(IMAGEHLP_SYMBOL);
  // The name may use what the structure leaves of the record. All calls share this record, so a
  // symbol lasts only until the next one is requested.
  symbolRecord.symbol.MaxNameLength = kSymbolRecordSize - sizeof(IMAGEHLP_SYMBOL);
  return &symbolRecord.symbol;
}

// ", name()+disp byte(s)" or ", name" plus trailer; false when the text ends after a cut name.
bool AppendSymbol(const IMAGEHLP_SYMBOL* symbol, DWORD displacement, const char* trailerAtZero) {
  writer.Append(", ");
  // The limit applies to position and name together: at position 300 a name of up to 418
  // characters is formatted in full, while a longer one is cut. False then tells the caller to
  // append nothing more, as the text ends within the name.
  if (lstrlenA(symbol->Name) > 718 - writer.pos()) {
    writer.AppendCut(symbol->Name);
    return false;
  }
  if (displacement > 0) {
    // The displacement is padded to four digits, so 5 bytes into a function reads "name()+0005
    // byte(s)".
    writer.Format("%s()+%04d byte(s)", symbol->Name, static_cast<int>(displacement));
  } else {
    writer.Format("%s%s", symbol->Name, trailerAtZero);
  }
  return true;
}

void AppendSourceLine(const IMAGEHLP_LINE& line, DWORD displacement) {
  writer.Append(", ");
  // A line record without a file name gives an empty name, so neither the length check nor the
  // format sees a null pointer.
  const char* file = line.FileName ? line.FileName : "";
  if (lstrlenA(file) > 714 - writer.pos()) {
    writer.AppendCut(file);
    return;
  }
  if (displacement > 0) {
    writer.Format("%s, line %04d+%04d byte(s)", file, static_cast<int>(line.LineNumber),
                  static_cast<int>(displacement));
  } else {
    writer.Format("%s, line %04d", file, static_cast<int>(line.LineNumber));
  }
}

// Builds the text from left to right: process, exception, module, address, then symbol and source
// line where they are found. Each early return leaves a complete shorter text in the buffer, for
// example one ending after "at 001B:00401005".
void BuildFaultReason(EXCEPTION_POINTERS* pointers) {
  StartFaultSymbolEngine();
  HANDLE engine = FaultEngineProcess();
  writer.Reset();
  // Writes straight into the buffer past the writer, so the terminator is forced and Advance moves
  // the position before anything is appended.
  JVQGetModuleBaseName(GetCurrentProcess(), nullptr, text, kTextSize);
  text[kTextSize - 1] = '\0';
  writer.Advance();
  writer.Append(" caused an ");
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  AppendExceptionName(record->ExceptionCode);
  writer.Append(" in module ");
  DWORD address = reinterpret_cast<DWORD>(record->ExceptionAddress);
  DWORD moduleBase = SymGetModuleBase(engine, address);
  if (moduleBase) {
    JVQGetModuleBaseName(GetCurrentProcess(), reinterpret_cast<HMODULE>(moduleBase), writer.end(), writer.room());
    text[kTextSize - 1] = '\0';
    writer.Advance();
  } else {
    writer.Append("<UNKNOWN>");
  }
  writer.Format(" at %04X:%08X", static_cast<unsigned>(pointers->ContextRecord->SegCs), static_cast<unsigned>(address));

  IMAGEHLP_SYMBOL* symbol = ClearedSymbol();
  DWORD displacement = 0;
  if (!SymGetSymFromAddr(engine, address, &displacement, symbol)) return;
  if (!AppendSymbol(symbol, displacement, " ")) return;

  DWORD lineDisplacement = 0;
  if (!LineWithBackoff(engine, address, &lineRecord, &lineDisplacement)) return;
  AppendSourceLine(lineRecord, lineDisplacement);
}

// Memory callback for StackWalk. It ignores the handle it is given and reads the current process;
// ReadProcessMemory reports an unreadable address as a failure instead of raising an exception, so
// a damaged stack ends the walk.
BOOL CALLBACK ReadCurrentProcessMemory(HANDLE, DWORD address, PVOID buffer, DWORD size, PDWORD read) {
  SIZE_T done = 0;
  BOOL ok = ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(address), buffer, size, &done);
  if (read) *read = static_cast<DWORD>(done);
  return ok;
}

bool BuildStackStep(DWORD options, EXCEPTION_POINTERS* pointers) {
  // The flag is taken and cleared before any return, so only the first step after seeding treats
  // its address as the faulting instruction.
  const bool atFault = walkAtFault;
  walkAtFault = false;
  StartFaultSymbolEngine();
  HANDLE engine = FaultEngineProcess();
  // StackWalk updates stackFrame in place, which is how the next call continues from here. It may
  // also change the caller's context record.
  if (!StackWalk(IMAGE_FILE_MACHINE_I386, engine, GetCurrentThread(), &stackFrame, pointers->ContextRecord,
                 ReadCurrentProcessMemory, SymFunctionTableAccess, SymGetModuleBase, nullptr)) {
    return false;
  }
  // A frame pointer of zero marks the end of the chain.
  if (stackFrame.AddrFrame.Offset == 0) return false;
  DWORD pc = stackFrame.AddrPC.Offset;
  // A return address belongs to the statement after the call: its line is the one of the byte before it.
  DWORD lineAddress = atFault ? pc : pc - 1;
  DWORD moduleBase = SymGetModuleBase(engine, pc);
  // An address outside the modules known to the engine ends the walk, and no text is produced for
  // it.
  if (!moduleBase) return false;

  writer.Reset();
  writer.Format("%04X:%08X", static_cast<unsigned>(pointers->ContextRecord->SegCs), static_cast<unsigned>(pc));
  if (options & STACK_TRACE_PARAMETERS) {
    writer.Format(" (0x%08X 0x%08X 0x%08X 0x%08X)", static_cast<unsigned>(stackFrame.Params[0]),
                  static_cast<unsigned>(stackFrame.Params[1]), static_cast<unsigned>(stackFrame.Params[2]),
                  static_cast<unsigned>(stackFrame.Params[3]));
  }
  if (options & STACK_TRACE_MODULE) {
    writer.Append(" ");
    JVQGetModuleBaseName(GetCurrentProcess(), reinterpret_cast<HMODULE>(moduleBase), writer.end(), writer.room());
    text[kTextSize - 1] = '\0';
    writer.Advance();
  }
  if (options & STACK_TRACE_FUNCTION) {
    IMAGEHLP_SYMBOL* symbol = ClearedSymbol();
    DWORD displacement = 0;
    // A missing or cut name still counts as a step, so the walk can go on; only the source line is
    // left out.
    if (!SymGetSymFromAddr(engine, pc, &displacement, symbol)) return true;
    if (!AppendSymbol(symbol, displacement, "")) return true;
  }
  if (options & STACK_TRACE_SOURCE_LINE) {
    DWORD lineDisplacement = 0;
    // The displacement counts from lineAddress, so for a return address it is one less than the
    // distance from pc.
    if (LineWithBackoff(engine, lineAddress, &lineRecord, &lineDisplacement)) {
      AppendSourceLine(lineRecord, lineDisplacement);
    }
  }
  return true;
}

bool PointersReadable(EXCEPTION_POINTERS* pointers) {
  // Tests only the pair of pointers, not the records they point to. Those are read later under
  // Guarded, so callers need both steps.
  return !IsBadReadPtr(pointers, sizeof(EXCEPTION_POINTERS));
}

// Copies a text of the plain functions into a caller's buffer.
template <class Produce>
BOOL CopyToCaller(LPSTR buffer, UINT size, Produce produce) {
  // The buffer is tested before the text is produced, so a refused buffer does not use up a stack
  // frame: the same step can be requested again.
  if (IsBadWritePtr(buffer, size) || size == 0) return FALSE;
  bool copied = false;
  Guarded([&] {
    LPCSTR result = produce();
    if (!result) return;
    UINT room = static_cast<UINT>(lstrlenA(result)) + 1;
    // A text that does not fit is cut: with size 10 and a text of 30 characters, 9 characters and
    // the terminator are copied, and the result is still TRUE.
    if (size < room) room = size;
    lstrcpynA(buffer, result, room);
    copied = true;
  });
  return copied ? TRUE : FALSE;
}

}  // namespace

extern "C" LPCSTR WINAPI GetFaultReason(EXCEPTION_POINTERS* pointers) {
  if (!PointersReadable(pointers)) return nullptr;
  // If building the text fails under the guard, the caller gets null and not the part already in
  // the buffer.
  if (!Guarded([&] { BuildFaultReason(pointers); })) return nullptr;
  return text;
}

extern "C" LPCSTR WINAPI GetRegisterString(EXCEPTION_POINTERS* pointers) {
  if (!PointersReadable(pointers)) return nullptr;
  // The context record comes from the caller as well: read it under the guard.
  bool formatted = Guarded([&] {
    // The values are those of the context record, so they show the registers at the exception and
    // not those of this call.
    const CONTEXT* c = pointers->ContextRecord;
    writer.Reset();
    writer.Format(
        "EAX=%08X  EBX=%08X  ECX=%08X  EDX=%08X  ESI=%08X\n"
        "EDI=%08X  EBP=%08X  ESP=%08X  EIP=%08X  FLG=%08X\n"
        "CS=%04X   DS=%04X  SS=%04X  ES=%04X   FS=%04X  GS=%04X",
        unsigned(c->Eax), unsigned(c->Ebx), unsigned(c->Ecx), unsigned(c->Edx), unsigned(c->Esi), unsigned(c->Edi),
        unsigned(c->Ebp), unsigned(c->Esp), unsigned(c->Eip), unsigned(c->EFlags), unsigned(c->SegCs),
        unsigned(c->SegDs), unsigned(c->SegSs), unsigned(c->SegEs), unsigned(c->SegFs), unsigned(c->SegGs));
  });
  return formatted ? text : nullptr;
}

// Continues the walk seeded by GetFirstStackTraceString, which must come first. Null ends the
// trace, whether the stack is exhausted, no module is found or the guard reports a failure.
extern "C" LPCSTR WINAPI GetNextStackTraceString(DWORD options, EXCEPTION_POINTERS* pointers) {
  if (!PointersReadable(pointers)) return nullptr;
  bool produced = false;
  // Two results are kept apart: Guarded tells whether the step ran through, produced whether it
  // found a frame.
  if (!Guarded([&] { produced = BuildStackStep(options, pointers); })) return nullptr;
  return produced ? text : nullptr;
}

extern "C" LPCSTR WINAPI GetFirstStackTraceString(DWORD options, EXCEPTION_POINTERS* pointers) {
  if (!PointersReadable(pointers)) return nullptr;
  bool seeded = Guarded([&] {
    const CONTEXT* c = pointers->ContextRecord;
    // Clearing the whole record also removes what StackWalk stored during an earlier walk; without
    // that a new walk would start from stale state.
    ZeroMemory(&stackFrame, sizeof stackFrame);
    // The walk needs three starting points: instruction, stack and frame pointer, each marked as a
    // flat 32-bit address.
    stackFrame.AddrPC.Offset = c->Eip;
    stackFrame.AddrPC.Mode = AddrModeFlat;
    stackFrame.AddrStack.Offset = c->Esp;
    stackFrame.AddrStack.Mode = AddrModeFlat;
    stackFrame.AddrFrame.Offset = c->Ebp;
    stackFrame.AddrFrame.Mode = AddrModeFlat;
    walkAtFault = true;
  });
  if (!seeded) return nullptr;
  // The first text comes from the same step function as the later ones, so a loop calls this once
  // and then only GetNextStackTraceString with the same pointers.
  return GetNextStackTraceString(options, pointers);
}

extern "C" BOOL WINAPI GetFaultReasonVB(EXCEPTION_POINTERS* pointers, LPSTR buffer, UINT size) {
  return CopyToCaller(buffer, size, [&] { return GetFaultReason(pointers); });
}

extern "C" BOOL WINAPI GetRegisterStringVB(EXCEPTION_POINTERS* pointers, LPSTR buffer, UINT size) {
  return CopyToCaller(buffer, size, [&] { return GetRegisterString(pointers); });
}

extern "C" BOOL WINAPI GetFirstStackTraceStringVB(DWORD options, EXCEPTION_POINTERS* pointers, LPSTR buffer,
                                                  UINT size) {
  return CopyToCaller(buffer, size, [&] { return GetFirstStackTraceString(options, pointers); });
}

// The walk is shared with the plain functions, so each accepted call moves it one frame on, even
// when the copied text was cut.
extern "C" BOOL WINAPI GetNextStackTraceStringVB(DWORD options, EXCEPTION_POINTERS* pointers, LPSTR buffer, UINT size) {
  return CopyToCaller(buffer, size, [&] { return GetNextStackTraceString(options, pointers); });
}
