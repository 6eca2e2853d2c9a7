/*
 * Checks the icon, cursor, check-image strip and version block of the Korean resource library
 * against fixed numbers and names. The icon directory and the cursor are fetched through Resource,
 * which returns raw bytes inside the loaded module, and the packed structs are laid over those
 * bytes. The ids in the icon directory lead on to the single images, so the directory is checked
 * before the images are read. The version numbers are read from the file by path instead, and the
 * last test asks for resources by language.
 */
#include <windows.h>

#include <gtest/gtest.h>
#include <kor_resource_ids.h>

#include <set>
#include <utility>
#include <vector>

#include "resource_library.h"

namespace {

#pragma pack(push, 2)
// Two-byte packing makes this 14 bytes, as an icon directory stores it. With default alignment it
// would grow to 16, and the entries after the first would be read from the wrong place.
struct GroupIconEntry {
  BYTE width;
  BYTE height;
  BYTE colour_count;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes;
  WORD id;
};
struct GroupIconHeader {
  WORD reserved;
  WORD type;
  WORD count;
};
#pragma pack(pop)

// The pointer goes into the mapped module, so nothing is freed and it stays good while the library
// is loaded. A missing resource gives {nullptr, 0}, which callers test before reading.
std::pair<const BYTE*, DWORD> Resource(LPCWSTR type, UINT id) {
  HMODULE module = KorResourceLibrary();
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (!found) return {nullptr, 0};
  return {static_cast<const BYTE*>(LockResource(LoadResource(module, found))), SizeofResource(module, found)};
}

}  // namespace

TEST(KorImages, ProgramIconHasTwelveImages) {
  auto [group, size] = Resource(RT_GROUP_ICON, IDI_MAIN_ICON);
  ASSERT_NE(group, nullptr);
  const auto* header = reinterpret_cast<const GroupIconHeader*>(group);
  ASSERT_EQ(header->count, 12);
  // Twelve entries need 6 + 12 * 14 = 174 bytes; a shorter resource stops the test before the loop
  // reads past its end.
  ASSERT_GE(size, sizeof(GroupIconHeader) + 12 * sizeof(GroupIconEntry));
  const auto* entries = reinterpret_cast<const GroupIconEntry*>(header + 1);

  std::set<std::pair<int, int>> found;
  for (int i = 0; i < header->count; ++i) {
    const GroupIconEntry& e = entries[i];
    EXPECT_EQ(e.width, e.height);
    // Twelve entries must give twelve different pairs: a size and depth that came twice would
    // leave this set smaller than the expected four sizes by three depths.
    found.insert({e.width, e.bit_count});
    auto [image, image_size] = Resource(RT_ICON, e.id);
    ASSERT_NE(image, nullptr) << "image " << e.id;
    EXPECT_EQ(image_size, e.bytes);
    const auto* info = reinterpret_cast<const BITMAPINFOHEADER*>(image);
    EXPECT_EQ(info->biWidth, e.width);
    // The header height covers both bitmaps of an icon image, so a 16-pixel image must say 32
    // here.
    EXPECT_EQ(info->biHeight, 2 * e.height) << "colour rows and mask rows";
    EXPECT_EQ(info->biBitCount, e.bit_count);
    HICON icon = CreateIconFromResourceEx(const_cast<BYTE*>(image), image_size, TRUE, 0x00030000, e.width, e.height,
                                          LR_DEFAULTCOLOR);
    EXPECT_NE(icon, nullptr) << "image " << e.id;
    if (icon) DestroyIcon(icon);
  }
  std::set<std::pair<int, int>> expected;
  for (int px : {16, 24, 32, 48}) {
    for (int bits : {4, 8, 32}) expected.insert({px, bits});
  }
  EXPECT_EQ(found, expected);
}

TEST(KorImages, NotificationAreaSizeLoads) {
  HICON small = static_cast<HICON>(
      LoadImageW(KorResourceLibrary(), MAKEINTRESOURCEW(IDI_MAIN_ICON), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
  ASSERT_NE(small, nullptr);
  ICONINFO info = {};
  // GetIconInfo hands over copies of the bitmaps, which the test has to delete. A monochrome icon
  // has no colour bitmap and a mask of double height, so the width is compared and not the height.
  ASSERT_TRUE(GetIconInfo(small, &info));
  BITMAP colour = {};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(colour), &colour);
  EXPECT_EQ(colour.bmWidth, 16);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(small);
}

TEST(KorImages, CursorIsPresent) {
  EXPECT_NE(Resource(RT_GROUP_CURSOR, IDC_UNUSED_CURSOR).first, nullptr);
}

// The file types page cuts this strip into its row check images.
TEST(KorImages, CheckImagesAreThreeBoxesOnWhite) {
  // Zero width and height keep the stored size, and a DIB section keeps the stored colours instead
  // of converting them to the display's, so exact pixel values can be compared.
  HBITMAP bitmap = static_cast<HBITMAP>(
      LoadImageW(KorResourceLibrary(), MAKEINTRESOURCEW(IDB_CHECK_IMAGES), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(bitmap, nullptr);
  BITMAP info = {};
  GetObjectW(bitmap, sizeof(info), &info);
  EXPECT_EQ(info.bmWidth, 36);
  EXPECT_EQ(info.bmHeight, 12);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255)) << "white ground";
  EXPECT_EQ(GetPixel(dc, 6, 6), RGB(255, 255, 255)) << "the first box is empty";
  // The boxes are 12 pixels wide: the second starts at x = 12 and is sampled at 18, the third
  // starts at 24 and is sampled at 30.
  EXPECT_EQ(GetPixel(dc, 12 + 6, 7), RGB(0, 0, 0)) << "the second box is ticked";
  EXPECT_EQ(GetPixel(dc, 24 + 6, 7), RGB(128, 128, 128)) << "the third tick is grey";
  // The bitmap must leave the device context before it can be deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
}

TEST(KorVersion, NamesAndNumbers) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(KOR_RESOURCE_LIBRARY, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(KOR_RESOURCE_LIBRARY, 0, size, data.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 2));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(9, 3));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(1, 2));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(9, 3));

  // Looks in the text block for Korean (0412) and Unicode (04b0). A missing name gives an empty
  // string, so the comparison fails instead of a null pointer being read.
  auto value = [&](const wchar_t* name) {
    wchar_t* text = nullptr;
    UINT chars = 0;
    std::wstring path = std::wstring(L"\\StringFileInfo\\041204b0\\") + name;
    if (!VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void**>(&text), &chars)) return std::wstring();
    return std::wstring(text);
  };
  EXPECT_EQ(value(L"OriginalFilename"), L"OrvalonPlayerResDLL_KOR.dll");
  EXPECT_EQ(value(L"ProductName"), L"OrvalonPlayer Res Dll");
  EXPECT_EQ(value(L"FileVersion"), L"2.1.3.9");
}

// Every resource of the player's own is in Korean.
TEST(KorVersion, ResourcesAreKorean) {
  // Strings are stored in blocks of sixteen, numbered from 1, so a string is looked for by its
  // block: id 13000 would be in block 13000 / 16 + 1 = 813.
  for (auto [type, id] : {std::pair<LPCWSTR, UINT>{RT_DIALOG, IDD_PLAYER_MAIN},
                          {RT_MENU, IDR_MAIN_CONTEXT},
                          {RT_GROUP_ICON, IDI_MAIN_ICON},
                          {RT_STRING, IDS_CFG_SECTION / 16 + 1}}) {
    EXPECT_NE(
        FindResourceExW(KorResourceLibrary(), type, MAKEINTRESOURCEW(id), MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN)),
        nullptr)
        << id;
  }
}
