// The title-set reader over a title set that dvdauthor made (by the test's fixture).
#include <filters/sources/vts_reader.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// An empty result stands for a file that does not open; the test relies on this to report an
// absent fixture.
std::vector<BYTE> ReadFileBytes(const std::wstring& path) {
  std::vector<BYTE> bytes;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size = {};
  GetFileSizeEx(f, &size);
  bytes.resize(size_t(size.QuadPart));
  DWORD got = 0;
  ReadFile(f, bytes.data(), DWORD(bytes.size()), &got, nullptr);
  CloseHandle(f);
  return bytes;
}

// Compares the stream with the first VOB alone, so the fixture's title set must fit in that one
// file. ORVALON_DVD_DIR has to expand to a string literal, as it is joined to the next one at
// compile time.
TEST(DvdTitleSet, AnAuthoredSetReadsAsItsTitleVob) {
  const std::wstring dir = ORVALON_DVD_DIR L"\\VIDEO_TS\\";
  const std::vector<BYTE> vob = ReadFileBytes(dir + L"VTS_01_1.VOB");
  ASSERT_GT(vob.size(), 2048u) << "the title-set fixture did not run";
  CVTSStream stream;
  ASSERT_TRUE(stream.Load((dir + L"VTS_01_0.IFO").c_str()));
  ASSERT_EQ(LONGLONG(vob.size()), stream.Size());
  std::vector<BYTE> all(vob.size());
  DWORD got = 0;
  stream.SetPointer(0);
  stream.Read(all.data(), DWORD(all.size()), FALSE, &got);
  ASSERT_EQ(vob.size(), size_t(got));
  EXPECT_EQ(vob, all);
  // An MPEG-2 pack header begins the stream.
  EXPECT_EQ(0xBA, all[3]);
  // The mask keeps the leading bits 01 that mark an MPEG-2 pack and a marker bit; the other bits
  // belong to the clock and vary.
  EXPECT_EQ(0x44, all[4] & 0xC4);
}

}  // namespace
