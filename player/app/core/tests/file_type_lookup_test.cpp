// The icon and description of a file type through the shell's class registry, with class keys this test
// writes and the player's own icon library.
#include <afx.h>

#include <gtest/gtest.h>

#include <app/core/file_type_lookup.h>

namespace {

// A null value name addresses the key's default value. Missing parent keys are created on the way,
// so "X\DefaultIcon" needs no separate call for "X". The size includes the terminator.
void SetDefault(const wchar_t* key, const CString& value) {
  HKEY h = nullptr;
  RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr);
  RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.GetString()),
                 DWORD((value.GetLength() + 1) * sizeof(wchar_t)));
  RegCloseKey(h);
}

class FileTypeLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefault(L".orvtest", L"OrvTest.Type");
    SetDefault(L"OrvTest.Type", L"오르발론 시험 파일");
    SetDefault(L"OrvTest.Type\\DefaultIcon", CString(KELDIX_LIBRARY) + L",3");
    SetDefault(L"orvscheme", L"URL:Orvalon");
    SetDefault(L"orvscheme\\DefaultIcon", L"%1");
    // Here the icon key sits directly under the extension, with no type name in between.
    SetDefault(L".orvres\\DefaultIcon", CString(KELDIX_LIBRARY) + L",-2044");
    // This key names itself, and the next two name each other, so a lookup that follows default
    // values must know when to stop.
    SetDefault(L".orvloop", L".orvloop");
    SetDefault(L".orvring", L"OrvRing.B");
    SetDefault(L"OrvRing.B", L".orvring");
    // Created by hand because SetDefault would give the key a default value, and this case needs a
    // key without one.
    HKEY bare = nullptr;
    RegCreateKeyExW(HKEY_CLASSES_ROOT, L".orvbare", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &bare, nullptr);
    RegCloseKey(bare);
  }
  // Deleting a tree takes subkeys such as DefaultIcon along.
  void TearDown() override {
    for (const wchar_t* key : {L".orvtest", L"OrvTest.Type", L"orvscheme", L".orvres", L".orvloop", L".orvring",
                               L"OrvRing.B", L".orvbare"})
      RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
  }
};

// Gives 0 for a missing icon, so a failed load shows up as a wrong width.
int IconWidth(HICON icon) {
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return 0;
  BITMAP bm{};
  GetObjectW(info.hbmColor, sizeof(bm), &bm);
  // GetIconInfo creates both bitmaps for the caller, who has to delete them.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return bm.bmWidth;
}

}  // namespace

TEST(FileTypeClassKey, SchemesAndExtensions) {
  EXPECT_EQ(FileTypeClassKey(L"C:\\movies\\a.b.mkv"), L".mkv");
  EXPECT_EQ(FileTypeClassKey(L"mms://radio.example/live"), L"mms");
  EXPECT_EQ(FileTypeClassKey(L"file://C:/x/song.MP3"), L".MP3");
  EXPECT_EQ(FileTypeClassKey(L"noextension"), L".noextension");
}

// Loaded icons belong to the caller, so the test destroys each one it receives.
TEST_F(FileTypeLookup, IconsThroughTheTypesDefaultIcon) {
  HICON large = LoadFileTypeIcon(L"C:\\a\\clip.orvtest", false);
  HICON small = LoadFileTypeIcon(L"C:\\a\\clip.orvtest", true);
  EXPECT_EQ(IconWidth(large), 32);
  EXPECT_EQ(IconWidth(small), 16);
  DestroyIcon(large);
  DestroyIcon(small);
  HICON byId = LoadFileTypeIcon(L"x.orvres", false);
  EXPECT_EQ(IconWidth(byId), 32) << "a negative index names the icon's resource id";
  DestroyIcon(byId);
  EXPECT_EQ(LoadFileTypeIcon(L"orvscheme://host/x", false), nullptr) << "a value without an index";
  EXPECT_EQ(LoadFileTypeIcon(L"x.orvunregistered", false), nullptr);
  EXPECT_EQ(LoadFileTypeIcon(L"", false), nullptr);
}

// For clip.orvtest the chain runs from ".orvtest" to "OrvTest.Type" to its text, which names no
// further key and so is the description. A key without a default value is described by its own
// name.
TEST_F(FileTypeLookup, DescriptionsFollowTheChainOfDefaultValues) {
  CString description;
  ASSERT_TRUE(GetFileTypeDescription(L"C:\\a\\clip.orvtest", description));
  EXPECT_EQ(description, L"오르발론 시험 파일");
  ASSERT_TRUE(GetFileTypeDescription(L"x.orvbare", description));
  EXPECT_EQ(description, L".orvbare");
  ASSERT_TRUE(GetFileTypeDescription(L"x.orvloop", description));
  EXPECT_EQ(description, L".orvloop");
  // Only the success is checked, not which of the two names comes out.
  EXPECT_TRUE(GetFileTypeDescription(L"x.orvring", description)) << "a ring of two keys ends";
  EXPECT_FALSE(GetFileTypeDescription(L"x.orvunregistered", description));
  EXPECT_FALSE(GetFileTypeDescription(L"", description));
}
