// The value texts of the XML crash report, from plain values.
#pragma once

#include <afx.h>

// "EXCEPTION_ACCESS_VIOLATION" and the other system names; "EXCEPTION_UNKNOWN" for any other code.
CString ExceptionCodeName(DWORD code);
// The processor architecture number of GetSystemInfo as its constant's name.
CString ProcessorArchitectureName(WORD architecture);
// Named only for Intel (architecture 0) levels 3 to 6; "Unknown" otherwise.
CString ProcessorLevelName(WORD architecture, WORD level);
// "%#x": lower-case hexadecimal with "0x", and "0" for zero.
CString FormatExceptionHex(DWORD value);
// Month, day, year, hour, minute, second: "%02u/%02u/%04u %02u:%02u:%02u".
CString FormatModuleTime(const SYSTEMTIME& time);
// "%d.%d.%d.%d" from the high and low words of the MS half, then of the LS half.
CString FormatModuleVersion(DWORD most_significant, DWORD least_significant);
// The file name after the last backslash, cut before its first ".".
CString ExecutableBaseNameFromPath(const CString& path);
