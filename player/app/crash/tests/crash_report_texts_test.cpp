/*
 * Checks the functions that turn exception codes, processor numbers, module times, versions and
 * program paths into the report's texts, each against fixed inputs and without a crash or a file.
 */
#include "crash_report_texts.h"

#include <afx_gtest.h>
#include <gtest/gtest.h>

TEST(CrashReportTexts, ExceptionNamesAndHexFormat) {
  struct Case {
    DWORD code;
    const wchar_t* name;
    const wchar_t* hex;
  };
  // Codes without a name share one fallback. Zero is the edge case of the hex form: it prints as
  // "0", without the 0x prefix.
  const Case cases[] = {
      {0xC0000005, L"EXCEPTION_ACCESS_VIOLATION", L"0xc0000005"},
      {0x80000001, L"EXCEPTION_GUARD_PAGE", L"0x80000001"},
      {0xC00000FD, L"EXCEPTION_STACK_OVERFLOW", L"0xc00000fd"},
      {0xC0000096, L"EXCEPTION_PRIV_INSTRUCTION", L"0xc0000096"},
      {0xC0000094, L"EXCEPTION_INT_DIVIDE_BY_ZERO", L"0xc0000094"},
      {0xE06D7363, L"EXCEPTION_UNKNOWN", L"0xe06d7363"},
      {0, L"EXCEPTION_UNKNOWN", L"0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExceptionCodeName(c.code), c.name) << std::hex << c.code;
    EXPECT_EQ(FormatExceptionHex(c.code), c.hex);
  }
}

TEST(CrashReportTexts, ProcessorNames) {
  EXPECT_EQ(ProcessorArchitectureName(0), L"PROCESSOR_ARCHITECTURE_INTEL");
  EXPECT_EQ(ProcessorArchitectureName(7), L"PROCESSOR_ARCHITECTURE_ALPHA64");
  EXPECT_EQ(ProcessorArchitectureName(0xFFFF), L"PROCESSOR_ARCHITECTURE_UNKNOWN");
  // 0xFFFF has a name of its own, while a number without an entry gives plain "Unknown".
  EXPECT_EQ(ProcessorArchitectureName(9), L"Unknown");
  EXPECT_EQ(ProcessorLevelName(0, 3), L"Intel 30386");
  EXPECT_EQ(ProcessorLevelName(0, 6), L"Intel Pentium Pro or Pentium II");
  EXPECT_EQ(ProcessorLevelName(0, 15), L"Unknown");
  // The level is read within its architecture: 6 has a name under 0 but none under 9.
  EXPECT_EQ(ProcessorLevelName(9, 6), L"Unknown");
}

TEST(CrashReportTexts, ModuleTimeAndVersion) {
  // A module file that is gone keeps the zero file time.
  FILETIME zero{};
  SYSTEMTIME time{};
  ASSERT_TRUE(FileTimeToSystemTime(&zero, &time));
  EXPECT_EQ(FormatModuleTime(time), L"01/01/1601 00:00:00");
  // The third field of SYSTEMTIME is the day of the week, so the 9 is the day of the month.
  SYSTEMTIME later{2024, 3, 0, 9, 7, 5, 4, 0};
  EXPECT_EQ(FormatModuleTime(later), L"03/09/2024 07:05:04");
  // Each DWORD holds two parts, high word first: 0x00020003 gives 2.3 and 0x0000000A gives 0.10.
  EXPECT_EQ(FormatModuleVersion(0x00020003, 0x0000000A), L"2.3.0.10");
  EXPECT_EQ(FormatModuleVersion(0, 0), L"0.0.0.0");
}

TEST(CrashReportTexts, ExecutableBaseName) {
  EXPECT_EQ(ExecutableBaseNameFromPath(L"C:\\Program Files\\Orvalon\\OrvalonPlayer.exe"), L"OrvalonPlayer");
  // Only the part after the last backslash counts, so the dot in "a.b" cuts nothing.
  EXPECT_EQ(ExecutableBaseNameFromPath(L"C:\\a.b\\player.test.v2.exe"), L"player");
  EXPECT_EQ(ExecutableBaseNameFromPath(L"C:\\bin\\OrvalonPlayer"), L"OrvalonPlayer");
  EXPECT_EQ(ExecutableBaseNameFromPath(L"OrvalonPlayer.exe"), L"OrvalonPlayer");
}
