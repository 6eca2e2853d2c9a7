// Skin pieces read from files: while a cache scope lives each file is decoded once and every load still
// gives a bitmap of its own with the file's pixels.
#include <gtest/gtest.h>
#include <skin/skin_files.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A 2 x 2 24-bit bottom-up BMP whose four pixels are `c`, c + 1, c + 2, c + 3 in blue.
void WriteBmp(const std::wstring& path, uint8_t c) {
  std::vector<uint8_t> file(54 + 2 * 8, 0);
  auto put32 = [&file](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<uint32_t>(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, 2);
  put32(22, 2);
  file[26] = 1;
  file[28] = 24;
  for (int row = 0; row < 2; ++row)
    for (int x = 0; x < 2; ++x) {
      uint8_t* px = &file[54 + row * 8 + x * 3];
      px[0] = static_cast<uint8_t>(c + row * 2 + x);  // blue
      px[1] = 0x40;
      px[2] = 0x80;
    }
  HANDLE out = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ::WriteFile(out, file.data(), static_cast<DWORD>(file.size()), &written, nullptr);
  ::CloseHandle(out);
  ASSERT_EQ(written, file.size());
}

// The bitmap's pixels top-down, as 0x00RRGGBB; empty when it cannot be read.
std::vector<uint32_t> Pixels(HBITMAP bitmap) {
  BITMAP info{};
  if (!bitmap || !::GetObjectW(bitmap, sizeof(info), &info)) return {};
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = info.bmWidth;
  bi.bmiHeader.biHeight = -info.bmHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  std::vector<uint32_t> pixels(static_cast<size_t>(info.bmWidth) * info.bmHeight);
  HDC dc = ::GetDC(nullptr);
  const int rows = ::GetDIBits(dc, bitmap, 0, info.bmHeight, pixels.data(), &bi, DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, dc);
  if (rows != info.bmHeight) return {};
  for (uint32_t& p : pixels) p &= 0x00FFFFFF;
  return pixels;
}

std::vector<uint32_t> LoadPixels(const std::wstring& path) {
  HBITMAP bitmap = LoadBitmapFile(CString(path.c_str()));
  std::vector<uint32_t> pixels = Pixels(bitmap);
  if (bitmap) ::DeleteObject(bitmap);
  return pixels;
}

class SkinFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + L"skin_files_test_" + std::to_wstring(::GetCurrentProcessId()) + L".bmp";
  }
  void TearDown() override { ::DeleteFileW(path_.c_str()); }
  std::wstring path_;
};

TEST_F(SkinFiles, ASecondLoadInAScopeDecodesNothingAndGivesTheSamePixels) {
  ASSERT_NO_FATAL_FAILURE(WriteBmp(path_, 0x10));
  const std::vector<uint32_t> first_pixels = LoadPixels(path_);
  ASSERT_EQ(first_pixels, (std::vector<uint32_t>{0x804012, 0x804013, 0x804010, 0x804011}));
  {
    SkinImageCacheScope scope;
    HBITMAP first = LoadBitmapFile(CString(path_.c_str()));
    ASSERT_EQ(Pixels(first), first_pixels);
    // Other contents under the same name: a second load that read the file would show them.
    ASSERT_NO_FATAL_FAILURE(WriteBmp(path_, 0x20));
    HBITMAP second = LoadBitmapFile(CString(path_.c_str()));
    ASSERT_NE(second, first);
    ::DeleteObject(first);  // each caller owns its own bitmap
    EXPECT_EQ(Pixels(second), first_pixels);
    ::DeleteObject(second);
    // Nested scopes keep the pieces until the last ends.
    { SkinImageCacheScope inner; }
    EXPECT_EQ(LoadPixels(path_), first_pixels);
  }
  // With the scope gone the file is read again.
  EXPECT_EQ(LoadPixels(path_), (std::vector<uint32_t>{0x804022, 0x804023, 0x804020, 0x804021}));
}

TEST_F(SkinFiles, AMissingFileGivesNoBitmapInAndOutOfAScope) {
  {
    SkinImageCacheScope scope;
    EXPECT_EQ(LoadBitmapFile(CString(path_.c_str())), nullptr);
    EXPECT_EQ(LoadSkinBitmap(CString(L"C:\\no such folder"), L"piece.bmp"), nullptr);
  }
  EXPECT_EQ(LoadBitmapFile(CString(path_.c_str())), nullptr);
}

}  // namespace
