/*
 * Reads real temporary files that grow while they are open. A plain reader keeps reporting the
 * length found at opening, yet can read bytes appended later; a following reader takes its limit
 * from a companion file each time. Both tests use the same path, which is unique only per process,
 * so they must not run at the same time within one process.
 */
#include <gtest/gtest.h>

#include <splitters/base/async_file_reader.h>
#include <splitters/base/splitter_file.h>

#include <string>

namespace {

std::wstring TempPath() {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  return std::wstring(dir) + L"orvalon_reader_" + std::to_wstring(GetCurrentProcessId()) + L".bin";
}

TEST(AsyncFileReader, ReadsUpToTheEndAndLengthStaysAtOpening) {
  std::wstring path = TempPath();
  // The writing handle stays open while the reader opens the same file, so both must allow the
  // sharing.
  HANDLE h =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
  BYTE data[64];
  for (int i = 0; i < 64; ++i) data[i] = BYTE(i);
  DWORD written = 0;
  WriteFile(h, data, 32, &written, nullptr);

  HRESULT hr = E_FAIL;
  CAsyncFileReader* reader = new CAsyncFileReader(path.c_str(), &hr);
  // The object starts with a count of zero, so the test takes the first reference itself; the
  // matching release at the end destroys it.
  reader->NonDelegatingAddRef();
  ASSERT_EQ(S_OK, hr);
  LONGLONG total = 0, available = 0;
  reader->Length(&total, &available);
  EXPECT_EQ(32, total);
  EXPECT_EQ(32, available);
  BYTE buffer[64] = {};
  // Bytes 28 to 31 are the last four of 32, and each byte holds its own position. Asking for five
  // would need byte 32, and the whole read fails.
  EXPECT_EQ(S_OK, reader->SyncRead(28, 4, buffer));
  EXPECT_EQ(31, buffer[3]);
  EXPECT_EQ(E_FAIL, reader->SyncRead(28, 5, buffer));

  WriteFile(h, data + 32, 32, &written, nullptr);  // the file grows
  reader->Length(&total, nullptr);
  EXPECT_EQ(32, total);
  // Positions 40 to 47 lie beyond the reported length of 32 but within the 64 bytes now on disk,
  // so the read succeeds.
  EXPECT_EQ(S_OK, reader->SyncRead(40, 8, buffer));
  EXPECT_EQ(40, buffer[0]);
  EXPECT_FALSE(reader->GetErrorFlag());
  EXPECT_NE(INVALID_HANDLE_VALUE, reader->GetNativeHandle());

  IMemAllocator* none = nullptr;
  EXPECT_EQ(E_NOTIMPL, reader->RequestAllocator(nullptr, nullptr, &none));
  ISyncReader* sync = nullptr;
  ASSERT_EQ(S_OK, reader->NonDelegatingQueryInterface(__uuidof(ISyncReader), reinterpret_cast<void**>(&sync)));
  sync->Release();
  reader->NonDelegatingRelease();
  CloseHandle(h);
  DeleteFileW(path.c_str());

  HRESULT missing = S_OK;
  CAsyncFileReader* absent = new CAsyncFileReader(L"Z:\\no\\such\\file.avi", &missing);
  // A constructor cannot return a failure, so it is reported through the HRESULT; the object
  // exists regardless and still has to be released.
  EXPECT_EQ(E_FAIL, missing);
  absent->NonDelegatingAddRef();
  absent->NonDelegatingRelease();
}

}  // namespace

namespace {

void WriteWhole(const std::wstring& path, const void* data, DWORD size) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0,
                         nullptr);
  DWORD written = 0;
  WriteFile(h, data, size, &written, nullptr);
  CloseHandle(h);
}

// A file still being written: its ".info" companion gives the readable length, read anew each time.
TEST(AsyncFileReader, FollowedFileReadsUpToTheCompanionLength) {
  std::wstring path = TempPath(), info = path + L".info";
  BYTE data[100];
  for (int i = 0; i < 100; ++i) data[i] = BYTE(i);
  WriteWhole(path, data, 100);
  int64_t written = 60;
  WriteWhole(info, &written, 8);
  {
    HRESULT hr = E_FAIL;
    CComPtr<IAsyncReader> reader(new CAsyncFileReader(path.c_str(), &hr, true));
    ASSERT_EQ(S_OK, hr);
    CBaseSplitterFile file(reader, &hr, 16, false);
    ASSERT_EQ(S_OK, hr);
    EXPECT_TRUE(file.IsGrowing());
    EXPECT_EQ(60, file.GetLength());
    BYTE buffer[20] = {};
    // The file holds 100 bytes, but 50 + 20 = 70 passes the companion's 60, so the read must not
    // succeed.
    EXPECT_NE(S_OK, file.ReadAt(50, buffer, 20));
    EXPECT_EQ(S_OK, file.ReadAt(50, buffer, 10));
    EXPECT_EQ(59, buffer[9]);
    // Raising the companion's number is enough; neither the reader nor the file object is opened
    // again.
    written = 100;
    WriteWhole(info, &written, 8);
    EXPECT_EQ(100, file.GetLength());
    EXPECT_EQ(S_OK, file.ReadAt(90, buffer, 10));
    EXPECT_EQ(99, buffer[9]);

    CComPtr<IAsyncReader> plain(new CAsyncFileReader(path.c_str(), &hr));  // a reader that does not follow
    LONGLONG total = 0, available = 0;
    plain->Length(&total, &available);
    EXPECT_EQ(100, total);
    EXPECT_EQ(100, available);
  }
  DeleteFileW(info.c_str());
  DeleteFileW(path.c_str());
}

}  // namespace
