/*
 * Turns raw crash values into the attribute texts of the XML report. Codes and processor numbers
 * are looked up, versions and times are formatted, and a program path is cut down to its base
 * name. The functions share only constant tables and return a new CString, so they can be called
 * in any order. A number without an entry gives a fallback name instead of an error.
 */
#include "crash_report_texts.h"

namespace {

struct CodeName {
  DWORD code;
  const wchar_t* name;
};

// Searched from the top by code, so a new entry can go anywhere as long as its code is not listed
// yet.
constexpr CodeName kExceptionNames[] = {
    {0x80000001, L"EXCEPTION_GUARD_PAGE"},
    {0x80000002, L"EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003, L"EXCEPTION_BREAKPOINT"},
    {0x80000004, L"EXCEPTION_SINGLE_STEP"},
    {0xC0000005, L"EXCEPTION_ACCESS_VIOLATION"},
    {0xC0000006, L"EXCEPTION_IN_PAGE_ERROR"},
    {0xC0000008, L"EXCEPTION_INVALID_HANDLE"},
    {0xC000001D, L"EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025, L"EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, L"EXCEPTION_INVALID_DISPOSITION"},
    {0xC000008C, L"EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, L"EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008E, L"EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, L"EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090, L"EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091, L"EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092, L"EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093, L"EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094, L"EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095, L"EXCEPTION_INT_OVERFLOW"},
    {0xC0000096, L"EXCEPTION_PRIV_INSTRUCTION"},
    {0xC00000FD, L"EXCEPTION_STACK_OVERFLOW"},
};

// The position is the architecture number, with INTEL at 0 and ARM at 5, so entries must not be
// reordered or left out.
constexpr const wchar_t* kArchitectureNames[] = {
    L"PROCESSOR_ARCHITECTURE_INTEL", L"PROCESSOR_ARCHITECTURE_MIPS",    L"PROCESSOR_ARCHITECTURE_ALPHA",
    L"PROCESSOR_ARCHITECTURE_PPC",   L"PROCESSOR_ARCHITECTURE_SHX",     L"PROCESSOR_ARCHITECTURE_ARM",
    L"PROCESSOR_ARCHITECTURE_IA64",  L"PROCESSOR_ARCHITECTURE_ALPHA64",
};

}  // namespace

CString ExceptionCodeName(DWORD code) {
  for (const CodeName& entry : kExceptionNames)
    if (entry.code == code) return entry.name;
  return L"EXCEPTION_UNKNOWN";
}

CString ProcessorArchitectureName(WORD architecture) {
  // The eight names cover 0 to 7; a number such as 9 passes both tests and ends as "Unknown".
  if (architecture < sizeof(kArchitectureNames) / sizeof(kArchitectureNames[0]))
    return kArchitectureNames[architecture];
  if (architecture == 0xFFFF) return L"PROCESSOR_ARCHITECTURE_UNKNOWN";
  return L"Unknown";
}

CString ProcessorLevelName(WORD architecture, WORD level) {
  if (architecture != 0) return L"Unknown";
  switch (level) {
    case 3:
      return L"Intel 30386";
    case 4:
      return L"Intel 80486";
    case 5:
      return L"Intel Pentium";
    case 6:
      return L"Intel Pentium Pro or Pentium II";
    default:
      return L"Unknown";
  }
}

CString FormatExceptionHex(DWORD value) {
  CString text;
  text.Format(L"%#x", value);
  return text;
}

CString FormatModuleTime(const SYSTEMTIME& time) {
  CString text;
  text.Format(L"%02u/%02u/%04u %02u:%02u:%02u", time.wMonth, time.wDay, time.wYear, time.wHour, time.wMinute,
              time.wSecond);
  return text;
}

CString FormatModuleVersion(DWORD most_significant, DWORD least_significant) {
  CString text;
  // For example, 0x00060001 and 0x1DB10000 give "6.1.7601.0".
  text.Format(L"%d.%d.%d.%d", HIWORD(most_significant), LOWORD(most_significant), HIWORD(least_significant),
              LOWORD(least_significant));
  return text;
}

CString ExecutableBaseNameFromPath(const CString& path) {
  // Without a backslash ReverseFind returns -1, so Mid starts at 0 and keeps the whole text.
  CString name = path.Mid(path.ReverseFind(L'\\') + 1);
  // The first dot counts, not the last: "player.v2.exe" has it at index 6 and becomes "player".
  int dot = name.Find(L'.');
  return dot < 0 ? name : name.Left(dot);
}
