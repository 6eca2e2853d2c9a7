// KELDIX is read by the shell, by icon position: the groups must follow the file-type table, each
// with the sizes and depths the association page relies on.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <keldix_file_types.h>

#include <vector>

namespace {

#pragma pack(push, 2)
// Mirrors an entry as stored in the resource: 14 bytes. Without the packing of 2 the compiler
// would pad it to 16, and every entry after the first would be read from the wrong place.
struct GroupIconEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bits;
  DWORD bytes;
  WORD id;
};
struct GroupIconHeader {
  WORD reserved, type, count;
};
#pragma pack(pop)

// The groups expected to carry 32-bit images besides the 4-bit and 8-bit ones. A group that gains
// or loses them must be changed here too.
bool HasTrueColour(int group) {
  return group == 2042 || group == 2044 || group == 2053 || group == 2054 || group == 2060 || group >= 2063;
}

class Keldix : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loaded as data, the library runs no code and serves only its resources.
    module_ = LoadLibraryExW(KELDIX_LIBRARY, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    // TearDown runs even when SetUp failed, so the handle may be null.
    if (module_) FreeLibrary(module_);
  }
  // Lists the images a group declares, copied out of the module's memory. A missing group gives an
  // empty list, which then fails the caller's size check.
  std::vector<GroupIconEntry> Directory(int group) {
    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(group), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    if (!found) return {};
    const auto* header = static_cast<const GroupIconHeader*>(LockResource(LoadResource(module_, found)));
    // The entries follow directly after the 6-byte header.
    const auto* entries = reinterpret_cast<const GroupIconEntry*>(header + 1);
    return std::vector<GroupIconEntry>(entries, entries + header->count);
  }
  HMODULE module_ = nullptr;
};

// Returns the icon's colour bitmap as 32-bit pixels so that two icons can be compared byte by
// byte. The mask is not part of the result, and an empty one means GetIconInfo failed.
std::vector<BYTE> ColourBits(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return {};
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
  HDC dc = GetDC(nullptr);
  // With no buffer and a bit count of 0 this call only fills in the bitmap's dimensions. The
  // format is then forced to 32 bits, so a 32x32 icon needs 32 * 32 * 4 = 4096 bytes.
  GetDIBits(dc, info.hbmColor, 0, 0, nullptr, &bmi, DIB_RGB_COLORS);
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  std::vector<BYTE> bits(size_t(bmi.bmiHeader.biWidth) * std::abs(bmi.bmiHeader.biHeight) * 4);
  GetDIBits(dc, info.hbmColor, 0, std::abs(bmi.bmiHeader.biHeight), bits.data(), &bmi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  // GetIconInfo hands out copies of both bitmaps, and the caller must delete them.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return bits;
}

}  // namespace

TEST_F(Keldix, EveryGroupHasItsSizesAndDepthsInThePartOrder) {
  int previous = 0;
  for (const KeldixFileType& type : kKeldixFileTypes) {
    SCOPED_TRACE(type.group_id);
    EXPECT_GT(type.group_id, previous) << "the shell counts groups by ascending id";
    previous = type.group_id;
    std::vector<GroupIconEntry> entries = Directory(type.group_id);
    // Four sizes in three depths make 12 images; without the 32-bit ones, four sizes in two depths
    // make 8.
    ASSERT_EQ(entries.size(), HasTrueColour(type.group_id) ? 12u : 8u);
    const bool largestFirst = type.group_id >= 2063;
    EXPECT_EQ(entries.front().width, largestFirst ? 48 : 16);
    EXPECT_EQ(entries.back().width, largestFirst ? 16 : 48);
    for (int size : {16, 24, 32, 48}) {
      for (WORD bits : {4, 8, 32}) {
        int n = 0;
        for (const GroupIconEntry& e : entries) n += e.width == size && e.height == size && e.bits == bits;
        // Each combination must occur exactly once, so duplicates fail as well as gaps. The 32-bit
        // one must be absent where HasTrueColour says so.
        EXPECT_EQ(n, bits == 32 && !HasTrueColour(type.group_id) ? 0 : 1) << size << "x" << size << "x" << bits;
      }
      // The directory only describes the images; loading one shows that the system can build an
      // icon from the data behind it.
      HICON icon = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(type.group_id), IMAGE_ICON, size, size, 0));
      ASSERT_NE(icon, nullptr) << size;
      ICONINFO info{};
      ASSERT_TRUE(GetIconInfo(icon, &info));
      BITMAP bm{};
      GetObjectW(info.hbmColor, sizeof(bm), &bm);
      EXPECT_EQ(bm.bmWidth, size);
      DeleteObject(info.hbmColor);
      DeleteObject(info.hbmMask);
      DestroyIcon(icon);
    }
  }
}

TEST_F(Keldix, TheShellFindsEachTypesIconByItsIndex) {
  // With index -1 and no output arrays the call returns the number of icons in the library.
  ASSERT_EQ(ExtractIconExW(KELDIX_LIBRARY, -1, nullptr, nullptr, 0), UINT(kKeldixFileTypeCount));
  std::vector<std::vector<BYTE>> seen;
  for (const KeldixFileType& type : kKeldixFileTypes) {
    SCOPED_TRACE(type.icon_index);
    HICON extracted = nullptr;
    ASSERT_EQ(ExtractIconExW(KELDIX_LIBRARY, type.icon_index, &extracted, nullptr, 1), 1u);
    // Loaded at the system's large icon size, the one ExtractIconExW delivers, so that the pixels
    // can be compared.
    HICON byGroup = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(type.group_id), IMAGE_ICON,
                                                  GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    std::vector<BYTE> bits = ColourBits(extracted);
    // Two failed reads would both be empty and compare equal below.
    EXPECT_FALSE(bits.empty());
    EXPECT_EQ(bits, ColourBits(byGroup));
    seen.push_back(bits);
    DestroyIcon(extracted);
    DestroyIcon(byGroup);
  }
  // Each type is recognisable: its lettering differs from every other type's of another extension.
  for (size_t i = 0; i < seen.size(); ++i)
    for (size_t j = i + 1; j < seen.size(); ++j) EXPECT_NE(seen[i], seen[j]) << i << " " << j;
}

TEST_F(Keldix, CarriesItsVersion) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(KELDIX_LIBRARY, &handle);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(KELDIX_LIBRARY, 0, size, data.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The pointer received points into data, which must stay alive while it is used.
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // Each DWORD packs two parts, the higher in the upper 16 bits: together 1.1 and 1.3 read as
  // 1.1.1.3.
  EXPECT_EQ(fixed->dwFileVersionMS, DWORD(1 << 16 | 1));
  EXPECT_EQ(fixed->dwFileVersionLS, DWORD(1 << 16 | 3));
}
