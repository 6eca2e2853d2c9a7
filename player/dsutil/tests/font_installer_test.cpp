#include <gtest/gtest.h>

#include "test_printers.h"

#include <vector>

#include <dsutil/font_installer.h>

namespace {

// A font of the fonts-nanum package, read at test time; never committed.
const wchar_t kSourceFont[] = L"Z:\\usr\\share\\fonts\\truetype\\nanum\\NanumGothicCoding.ttf";
const wchar_t kFaceStem[] = L"OrvTestFace";

WORD Be16(const BYTE* p) {
  return static_cast<WORD>((p[0] << 8) | p[1]);
}
DWORD Be32(const BYTE* p) {
  return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | p[3];
}

// The system already knows the packaged font by its own names, so every name
// is rewritten in place (same lengths) to a face nobody else has. Returns the
// new English family name.
CString RenameFont(std::vector<BYTE>& font) {
  CString family;
  WORD tables = Be16(&font[4]);
  for (WORD t = 0; t < tables; ++t) {
    const BYTE* entry = &font[12 + 16 * t];
    if (memcmp(entry, "name", 4) != 0) continue;
    BYTE* name = &font[Be32(entry + 8)];
    WORD count = Be16(name + 2);
    BYTE* strings = name + Be16(name + 4);
    for (WORD r = 0; r < count; ++r) {
      const BYTE* record = name + 6 + 12 * r;
      WORD platform = Be16(record), language = Be16(record + 4), id = Be16(record + 6);
      WORD length = Be16(record + 8), offset = Be16(record + 10);
      BYTE* text = strings + offset;
      bool wide = platform == 0 || platform == 3;
      int chars = wide ? length / 2 : length;
      CString replacement;
      for (int i = 0; i < chars; ++i) replacement += i < 11 ? kFaceStem[i] : L'Q';
      for (int i = 0; i < chars; ++i) {
        if (wide) {
          text[2 * i] = 0;
          text[2 * i + 1] = static_cast<BYTE>(replacement[i]);
        } else {
          text[i] = static_cast<BYTE>(replacement[i]);
        }
      }
      if (platform == 3 && language == 0x409 && id == 1) family = replacement;
    }
  }
  return family;
}

std::vector<BYTE> ReadWholeFile(const wchar_t* path) {
  std::vector<BYTE> data;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return data;
  data.resize(GetFileSize(file, nullptr));
  DWORD read = 0;
  ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &read, nullptr);
  CloseHandle(file);
  data.resize(read);
  return data;
}

// Whether GDI really selects the renamed font for the name; under a Korean
// locale it reports the shorter Korean family name, which starts the same.
bool FaceIsUsable(const CString& face) {
  // Wine keeps recent font choices by their full description: ask with a new size each time.
  static LONG size = 10;
  LOGFONTW lf = {};
  lf.lfHeight = -(++size);
  lf.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
  HFONT font = CreateFontIndirectW(&lf);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  WCHAR selected[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, selected);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  return CString(selected).Left(6) == face.Left(6);
}

int CountTemporaryFontFiles() {
  WCHAR folder[MAX_PATH + 1];
  GetTempPathW(MAX_PATH, folder);
  WIN32_FIND_DATAW found;
  // GetTempFileName keeps only the first three letters of the prefix.
  HANDLE search = FindFirstFileW(CString(folder) + L"g_f*.tmp", &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int n = 0;
  do {
    ++n;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return n;
}

// An installer whose system lacks the file route. Wine keeps memory fonts
// until the process ends, so removal is checked by the handles handed back.
class MemoryOnlyInstaller : public CFontInstaller {
 public:
  MemoryOnlyInstaller() {
    m_addFontResourceEx = nullptr;
    s_realRemove = m_removeFontMemResourceEx;
    m_removeFontMemResourceEx = &RecordRemoval;
  }
  static int s_removed;

 private:
  static BOOL WINAPI RecordRemoval(HANDLE font) {
    ++s_removed;
    return s_realRemove(font);
  }
  static RemoveFontMemResourceExFn s_realRemove;
};
int MemoryOnlyInstaller::s_removed = 0;
MemoryOnlyInstaller::RemoveFontMemResourceExFn MemoryOnlyInstaller::s_realRemove = nullptr;

// Test programs run side by side: each counts the font files of its own temporary folder.
void UsePrivateTemporaryFolder() {
  static bool done = false;
  if (done) return;
  WCHAR folder[MAX_PATH + 1];
  GetTempPathW(MAX_PATH, folder);
  CString own;
  own.Format(L"%sdsutil-fonts-%lu", folder, GetCurrentProcessId());
  CreateDirectoryW(own, nullptr);
  SetEnvironmentVariableW(L"TMP", own);
  SetEnvironmentVariableW(L"TEMP", own);
  done = true;
}

class FontInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UsePrivateTemporaryFolder();
    m_font = ReadWholeFile(kSourceFont);
    ASSERT_GT(m_font.size(), 1000u) << "fonts-nanum is not installed";
    m_face = RenameFont(m_font);
    ASSERT_FALSE(m_face.IsEmpty());
    ASSERT_FALSE(FaceIsUsable(m_face));
  }

  std::vector<BYTE> m_font;
  CString m_face;
};

TEST_F(FontInstallerTest, FontFileRouteLastsUntilUninstall) {
  int before = CountTemporaryFontFiles();
  CFontInstaller installer;
  ASSERT_TRUE(installer.Install(m_font.data(), static_cast<UINT>(m_font.size())));
  EXPECT_TRUE(FaceIsUsable(m_face));
  EXPECT_EQ(CountTemporaryFontFiles(), before + 1);
  installer.UninstallAll();
  EXPECT_FALSE(FaceIsUsable(m_face));
  EXPECT_EQ(CountTemporaryFontFiles(), before);
}

TEST_F(FontInstallerTest, MemoryRouteWhenFilesCannotBeUsed) {
  int before = CountTemporaryFontFiles();
  MemoryOnlyInstaller::s_removed = 0;
  {
    MemoryOnlyInstaller installer;
    CAtlArray<BYTE> bytes;
    bytes.SetCount(m_font.size());
    memcpy(bytes.GetData(), m_font.data(), m_font.size());
    ASSERT_TRUE(installer.InstallFromArray(bytes));
    EXPECT_EQ(CountTemporaryFontFiles(), before);
    EXPECT_TRUE(FaceIsUsable(m_face));
    EXPECT_EQ(MemoryOnlyInstaller::s_removed, 0);
  }  // the destructor removes it
  EXPECT_EQ(MemoryOnlyInstaller::s_removed, 1);
}

TEST(FontInstaller, RefusesBytesThatAreNoFont) {
  UsePrivateTemporaryFolder();
  int before = CountTemporaryFontFiles();
  std::vector<BYTE> junk(4096, 0x5A);
  CFontInstaller installer;
  EXPECT_FALSE(installer.Install(junk.data(), static_cast<UINT>(junk.size())));
  EXPECT_FALSE(installer.Install(nullptr, 0));
  EXPECT_EQ(CountTemporaryFontFiles(), before);
}

TEST(Charsets, MapsCharsetsAndConvertsText) {
  EXPECT_EQ(CharsetToCodePage(HANGUL_CHARSET), 949u);
  EXPECT_EQ(CharsetToCodePage(SHIFTJIS_CHARSET), 932u);
  EXPECT_EQ(CharsetToCodePage(65001), 65001u);
  EXPECT_EQ(CharsetToCodePage(65000), 65000u);
  EXPECT_EQ(CharsetToCodePage(250), 0u);
  // "한글" from the Korean code page to UTF-8.
  EXPECT_EQ(ConvertCharset("\xC7\xD1\xB1\xDB", HANGUL_CHARSET, 65001), CStringA("\xED\x95\x9C\xEA\xB8\x80"));
  EXPECT_EQ(ConvertCharset("\xED\x95\x9C", 65001, HANGUL_CHARSET), CStringA("\xC7\xD1"));
}

}  // namespace
