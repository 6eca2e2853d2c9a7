// Mini-dumps written by the library's worker thread.
#include <gtest/gtest.h>

#include <crashreport/orvalon_report.h>
#include "test_support.h"

using namespace reporttest;

namespace {

// Minidump files begin with the signature MDMP. Searching backwards from position 0 tests only the
// start of the text, and a file that cannot be opened reads as empty and fails.
bool IsDumpFile(const std::wstring& path) {
  return ReadTextFile(path).rfind("MDMP", 0) == 0;
}

void WriteJunk(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, "junk", 4, &written, nullptr);
  CloseHandle(file);
}

}  // namespace

TEST(MiniDump, WritesADumpWithoutExceptionAndReplacesAnOldFile) {
  EXPECT_TRUE(IsMiniDumpFunctionAvailable());
  TempDir dir;
  // A name outside ASCII shows that the wide path reaches the file system unconverted.
  std::wstring path = dir.File(L"덤프.dmp");
  WriteJunk(path);
  // A stale error code that the call has to reset to 0 on success.
  SetLastError(1234);
  EXPECT_EQ(CreateCurrentProcessMiniDumpW(MiniDumpNormal, path.c_str(), GetCurrentThreadId(), nullptr),
            MINIDUMP_RESULT_WRITTEN);
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_TRUE(IsDumpFile(path));
}

TEST(MiniDump, WritesADumpOfAFaultFromItsFilter) {
  TempDir dir;
  std::string path = dir.FileA("fault.dmp");
  // Preset to a different result, so the check fails if the callback never stores one.
  MiniDumpResult result = MINIDUMP_RESULT_NOT_LOOKED_UP;
  // The exception pointers are valid only while the exception is being handled, so the dump is
  // written inside the callback.
  ASSERT_TRUE(CaptureFault(FaultWithSentinels, [&](EXCEPTION_POINTERS* pointers) {
    result = CreateCurrentProcessMiniDumpA(MiniDumpNormal, path.c_str(), GetCurrentThreadId(), pointers);
  }));
  EXPECT_EQ(result, MINIDUMP_RESULT_WRITTEN);
  EXPECT_TRUE(IsDumpFile(std::wstring(path.begin(), path.end())));
}

TEST(MiniDump, ResultCodesOfFailures) {
  TempDir dir;
  // TempDir creates only its own folder, so the parent of this file does not exist and the error
  // is path, not file, not found.
  std::wstring missingFolder = dir.File(L"missing\\x.dmp");
  EXPECT_EQ(CreateCurrentProcessMiniDumpW(MiniDumpNormal, missingFolder.c_str(), GetCurrentThreadId(), nullptr),
            MINIDUMP_RESULT_FILE_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  EXPECT_EQ(CreateCurrentProcessMiniDumpW(MiniDumpNormal, reinterpret_cast<LPCWSTR>(0x10), 0, nullptr),
            MINIDUMP_RESULT_BAD_ARGUMENT);
  EXPECT_EQ(CreateCurrentProcessMiniDumpA(MiniDumpNormal, reinterpret_cast<LPCSTR>(0x10), 0, nullptr),
            MINIDUMP_RESULT_BAD_ARGUMENT);
  std::wstring path = dir.File(L"bad-pointers.dmp");
  EXPECT_EQ(CreateCurrentProcessMiniDumpW(MiniDumpNormal, path.c_str(), GetCurrentThreadId(),
                                          reinterpret_cast<EXCEPTION_POINTERS*>(0x10)),
            MINIDUMP_RESULT_BAD_ARGUMENT);
  // A refused call must leave no file behind.
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}
