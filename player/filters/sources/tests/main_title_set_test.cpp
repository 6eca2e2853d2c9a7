// The main title set of a DVD folder, over folders of empty-looking title sets the test writes.
#include <filters/sources/main_title_set.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives each test a new folder with a VIDEO_TS inside. Everything made is recorded in files and
// folders, from which TearDown removes it.
class MainTitleSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    // Counts up from the tick count until a name is free. Only a name already taken leads to
    // another try; any other error fails the test, so the loop cannot spin on an unwritable temp
    // folder.
    for (unsigned n = GetTickCount();; ++n) {
      root = std::wstring(tmp) + L"main_title_set_" + std::to_wstring(n);
      if (CreateDirectoryW(root.c_str(), nullptr)) break;
      ASSERT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    }
    folders.push_back(root);
    video_ts = root + L"\\VIDEO_TS";
    ASSERT_TRUE(CreateDirectoryW(video_ts.c_str(), nullptr));
    folders.push_back(video_ts);
  }
  void TearDown() override {
    // RemoveDirectoryW takes only empty folders, so files go first and then the folders in reverse
    // order of creation, inner before outer.
    for (const std::wstring& f : files) DeleteFileW(f.c_str());
    for (auto f = folders.rbegin(); f != folders.rend(); ++f) RemoveDirectoryW(f->c_str());
  }
  void Write(const std::wstring& path, size_t bytes) {
    files.push_back(path);
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    const std::vector<char> zeros(bytes);
    DWORD written = 0;
    if (bytes) WriteFile(f, zeros.data(), DWORD(bytes), &written, nullptr);
    CloseHandle(f);
  }
  std::wstring root, video_ts;
  std::vector<std::wstring> files, folders;
};

TEST_F(MainTitleSetTest, TheSetWithTheLargestTitleVobsIsFoundFromEveryPlaceOfTheDisc) {
  Write(video_ts + L"\\VIDEO_TS.IFO", 2048);
  // Set 1: one large menu VOB, small titles; set 2: two title VOBs, larger together; set 3: none.
  Write(video_ts + L"\\VTS_01_0.IFO", 2048);
  // This menu VOB would make set 1 win if it were counted. Without it set 1 has 20000 bytes
  // against 24000 in set 2, whose single VOBs of 12000 are each smaller, so only a sum over title
  // VOBs finds set 2.
  Write(video_ts + L"\\VTS_01_0.VOB", 100000);
  Write(video_ts + L"\\VTS_01_1.VOB", 20000);
  Write(video_ts + L"\\VTS_02_0.IFO", 2048);
  Write(video_ts + L"\\VTS_02_1.VOB", 12000);
  Write(video_ts + L"\\VTS_02_2.VOB", 12000);
  Write(video_ts + L"\\VTS_03_0.IFO", 2048);
  const std::wstring main = video_ts + L"\\VTS_02_0.IFO";
  for (const std::wstring& place : {root, root + L"\\", video_ts, video_ts + L"\\", video_ts + L"\\VIDEO_TS.IFO",
                                    video_ts + L"\\VTS_01_0.IFO"})
    EXPECT_EQ(MainTitleSetInformationFile(place), main) << place;
}

TEST_F(MainTitleSetTest, AFolderWithoutTitleVobsHasNone) {
  Write(video_ts + L"\\VIDEO_TS.IFO", 2048);
  Write(video_ts + L"\\VTS_01_0.IFO", 2048);
  // Besides the real places, this asks with a folder that does not exist, an empty string and a
  // bare file name; each must give an empty result.
  for (const std::wstring& place : {root, video_ts + L"\\VIDEO_TS.IFO", root + L"\\missing\\VIDEO_TS.IFO",
                                    std::wstring(), std::wstring(L"VIDEO_TS.IFO")})
    EXPECT_EQ(MainTitleSetInformationFile(place), L"") << place;
}

}  // namespace
