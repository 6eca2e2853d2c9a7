// The DVD title-set reader over title sets of numbered sectors made by the test, and over one that
// Debian's dvdauthor made from an MPEG-2 program stream (by the test's fixture).
#include <filters/sources/vts_reader.h>

#include <app/core/diagnostics.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source_graph.h"

namespace {

using Bytes = std::vector<BYTE>;

class VtsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    // A folder no earlier run left behind: Wine reuses process ids, so an id alone can name an old one.
    for (unsigned n = GetTickCount();; ++n) {
      dir = std::wstring(tmp) + L"vts_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(n) + L"\\";
      if (CreateDirectoryW(dir.c_str(), nullptr)) break;
      ASSERT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    }
  }
  void TearDown() override {
    for (auto& f : files) DeleteFileW(f.c_str());
    RemoveDirectoryW(dir.c_str());
  }
  void Write(const std::wstring& name, const Bytes& bytes) {
    files.push_back(dir + name);
    HANDLE f = CreateFileW(files.back().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (!bytes.empty()) WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(f);
  }
  // `count` sectors whose first byte is `first`, `first` + 1, ... and whose other bytes count.
  Bytes Sectors(int first, int count) {
    Bytes b;
    for (int s = first; s < first + count; ++s)
      for (int i = 0; i < 2048; ++i) b.push_back(i == 0 ? BYTE(s) : BYTE((s * 7 + i) % 251));
    return b;
  }
  void WriteIfo() {
    Bytes ifo(2048, 0);
    memcpy(ifo.data(), "DVDVIDEO-VTS", 12);
    Write(L"VTS_01_0.IFO", ifo);
  }
  Bytes ReadAt(LONGLONG at, DWORD n, HRESULT* hr = nullptr) { return ReadStreamAt(stream, at, n, hr); }
  std::wstring dir;
  std::vector<std::wstring> files;
  CVTSStream stream;
};

TEST_F(VtsTest, TheStreamStartsAfterTheMenuVobAndRunsAcrossTheTitleVobs) {
  WriteIfo();
  Write(L"VTS_01_0.VOB", Sectors(100, 10));
  Write(L"VTS_01_1.VOB", Sectors(0, 3));
  Write(L"VTS_01_2.VOB", Sectors(3, 4));
  ASSERT_TRUE(stream.Load((dir + L"VTS_01_0.IFO").c_str()));
  EXPECT_EQ(7 * 2048, stream.Size());
  EXPECT_EQ(0, ReadAt(0, 1).at(0));
  // From byte 100 of sector 2 across the file boundary into sector 3 and on.
  Bytes run = ReadAt(2048 * 2 + 100, 2048 * 2);
  ASSERT_EQ(4096u, run.size());
  EXPECT_EQ(BYTE((2 * 7 + 100) % 251), run[0]);
  EXPECT_EQ(3, run[2048 - 100]);
  EXPECT_EQ(4, run[4096 - 100]);
  // Read in pieces smaller than a sector: each continues where the last ended.
  stream.SetPointer(2048 * 5 + 2040);
  Bytes a(16), b(16);
  DWORD got = 0;
  stream.Read(a.data(), 16, FALSE, &got);
  stream.Read(b.data(), 16, FALSE, &got);
  EXPECT_EQ(6, a[8]);
  EXPECT_EQ(BYTE((6 * 7 + 8) % 251), b[0]);
  // Past the end: the last sector, and the seek says so.
  EXPECT_EQ(S_FALSE, stream.SetPointer(2048 * 20));
  EXPECT_EQ(6, ReadAt(2048 * 20, 1).at(0));
  EXPECT_EQ(10u, ReadAt(7 * 2048 - 10, 100).size());
}

TEST_F(VtsTest, WithoutAMenuVobAndWithAGapTheListStopsAtTheGap) {
  WriteIfo();
  Write(L"VTS_01_1.VOB", Sectors(0, 2));
  Write(L"VTS_01_2.VOB", Sectors(2, 2));
  Write(L"VTS_01_4.VOB", Sectors(50, 2));
  ASSERT_TRUE(stream.Load((dir + L"VTS_01_0.IFO").c_str()));
  EXPECT_EQ(4 * 2048, stream.Size());
  EXPECT_EQ(0, ReadAt(0, 1).at(0));
}

TEST_F(VtsTest, SetsThatCannotBePlayedAreRefused) {
  diag::ScopedCapture cap;
  Bytes notIfo(2048, 0);
  memcpy(notIfo.data(), "DVDVIDEO-VMG", 12);
  Write(L"VIDEO_TS.IFO", notIfo);
  EXPECT_FALSE(stream.Load((dir + L"VIDEO_TS.IFO").c_str()));
  EXPECT_TRUE(cap.Has(L"vts", L"no title-set information file"));
  WriteIfo();
  EXPECT_FALSE(stream.Load((dir + L"VTS_01_0.IFO").c_str()));  // no VOB at all
  Bytes odd = Sectors(0, 1);
  odd.push_back(0);
  Write(L"VTS_01_1.VOB", odd);
  EXPECT_FALSE(stream.Load((dir + L"VTS_01_0.IFO").c_str()));
  EXPECT_TRUE(cap.Has(L"vts", L"no whole number of sectors"));
  EXPECT_EQ(0, stream.Size());
}

TEST_F(VtsTest, TheReaderOffersAProgramStream) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    WriteIfo();
    Write(L"VTS_01_1.VOB", Sectors(0, 2));
    HRESULT hr = E_FAIL;
    SourceGraph g(new CVTSReader(nullptr, &hr));
    EXPECT_EQ(S_OK, hr);
    ASSERT_EQ(S_OK, g.Load(dir + L"VTS_01_0.IFO"));
    CMediaType mt = g.OfferedType(0);
    EXPECT_EQ(MEDIATYPE_Stream, mt.majortype);
    EXPECT_EQ(MEDIASUBTYPE_MPEG2_PROGRAM, mt.subtype);
  }
  CoUninitialize();
}

}  // namespace
