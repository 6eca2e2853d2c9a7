// The threads of the library's mini-dumps, read back with the tests' own dump reader: the worker that
// writes a dump is no thread of the dumped process.
#include <windows.h>
// windows.h first.
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <crashreport/tests/dump_reader/dump_reader.h>

#include <set>

#include <crashreport/orvalon_report.h>

#include "test_support.h"

using namespace reporttest;

namespace {

// A thread snapshot covers the whole system whatever process id is passed, hence the filter on the
// owner.
std::set<uint32_t> ThreadsOfThisProcess() {
  std::set<uint32_t> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry{};
  // Thread32First fails unless the structure size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.insert(entry.th32ThreadID);
  }
  CloseHandle(snapshot);
  return ids;
}

// Checks one direction only: a thread that ended before the dump may be absent, but one that
// started after the set was taken, such as the worker, fails the test.
void ExpectOnlyThreadsFrom(const dumpfile::Dump& dump, const std::set<uint32_t>& before) {
  for (const dumpfile::Thread& thread : dump.threads)
    EXPECT_TRUE(before.count(thread.id)) << "thread " << thread.id << " did not exist before the dump";
}

}  // namespace

TEST(MiniDumpThreads, ADumpHoldsTheCallerAndNotTheWorker) {
  TempDir dir;
  std::wstring path = dir.File(L"threads.dmp");
  // Has to be taken before the dump call, or the worker could be in the set and pass unnoticed.
  std::set<uint32_t> before = ThreadsOfThisProcess();
  ASSERT_EQ(CreateCurrentProcessMiniDumpW(MiniDumpNormal, path.c_str(), GetCurrentThreadId(), nullptr),
            MINIDUMP_RESULT_WRITTEN);
  dumpfile::Dump dump;
  std::string error;
  ASSERT_TRUE(dumpfile::Read(path, dump, &error)) << error;
  EXPECT_NE(dump.FindThread(GetCurrentThreadId()), nullptr);
  EXPECT_FALSE(dump.has_exception);
  ExpectOnlyThreadsFrom(dump, before);
}

TEST(MiniDumpThreads, ADumpOfAFaultHoldsTheFaultingThreadAndItsException) {
  TempDir dir;
  std::wstring path = dir.File(L"fault-threads.dmp");
  std::set<uint32_t> before;
  DWORD faulting = 0;
  MiniDumpResult result = MINIDUMP_RESULT_NOT_LOOKED_UP;
  ASSERT_TRUE(CaptureFault(FaultWithSentinels, [&](EXCEPTION_POINTERS* pointers) {
    faulting = GetCurrentThreadId();
    // Collected inside the callback because CaptureFault creates the faulting thread itself; a set
    // taken earlier would lack it and the final check would reject it.
    before = ThreadsOfThisProcess();
    result = CreateCurrentProcessMiniDumpW(MiniDumpNormal, path.c_str(), faulting, pointers);
  }));
  ASSERT_EQ(result, MINIDUMP_RESULT_WRITTEN);
  dumpfile::Dump dump;
  std::string error;
  ASSERT_TRUE(dumpfile::Read(path, dump, &error)) << error;
  ASSERT_TRUE(dump.has_exception);
  EXPECT_EQ(dump.exception.thread_id, faulting);
  EXPECT_EQ(dump.exception.code, static_cast<uint32_t>(EXCEPTION_ACCESS_VIOLATION));
  // An access violation reports the address of the faulting instruction, not the next one, so eip
  // equals the label exactly. The casts to 32 bits fit an x86 build only.
  EXPECT_EQ(dump.exception.eip, reinterpret_cast<uint32_t>(orvalon_sentinel_fault));
  EXPECT_NE(dump.FindThread(faulting), nullptr);
  ExpectOnlyThreadsFrom(dump, before);
}
