/*
 * Registers fonts held in memory for this process and removes them again. Install first writes the
 * data to a temporary file and registers that privately; if this fails it hands the bytes to GDI
 * directly. Two lists record what succeeded, and UninstallAll, which the destructor also runs,
 * works through them. The system functions are looked up at run time, so each use first tests its
 * pointer. The charset functions at the end stand apart and convert text by way of UTF-16.
 */
#include <dsutil/font_installer.h>

#include <vector>

namespace {

// Returns null when the module or the function is absent. A library loaded here is not freed,
// which keeps the returned pointer valid.
template <typename Fn>
Fn Resolve(const wchar_t* module, const char* name) {
  HMODULE handle = GetModuleHandleW(module);
  if (!handle) handle = LoadLibraryW(module);
  if (!handle) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

}  // namespace

CFontInstaller::CFontInstaller()
    : m_addFontMemResourceEx(Resolve<AddFontMemResourceExFn>(L"gdi32.dll", "AddFontMemResourceEx")),
      m_removeFontMemResourceEx(Resolve<RemoveFontMemResourceExFn>(L"gdi32.dll", "RemoveFontMemResourceEx")),
      m_addFontResourceEx(Resolve<AddFontResourceExFn>(L"gdi32.dll", "AddFontResourceExW")),
      m_removeFontResourceEx(Resolve<RemoveFontResourceExFn>(L"gdi32.dll", "RemoveFontResourceExW")),
      m_moveFileEx(Resolve<MoveFileExFn>(L"kernel32.dll", "MoveFileExW")) {}

CFontInstaller::~CFontInstaller() {
  UninstallAll();
}

bool CFontInstaller::Install(const BYTE* data, UINT length) {
  if (!data || !length) return false;

  if (m_addFontResourceEx) {
    WCHAR folder[MAX_PATH + 1] = {}, path[MAX_PATH + 1] = {};
    // With 0 as its number GetTempFileNameW creates the file as well as naming it, so the failure
    // path below has a file to delete even when CreateFileW fails.
    if (GetTempPathW(MAX_PATH, folder) && GetTempFileNameW(folder, L"g_font", 0, path)) {
      bool registered = false;
      HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        BOOL ok = WriteFile(file, data, length, &written, nullptr) && written == length;
        // The file was opened without sharing, so it must be closed before GDI can read it.
        CloseHandle(file);
        // The result is the number of fonts added, so zero means failure. A short write counts as
        // failure too.
        registered = ok && m_addFontResourceEx(path, FR_PRIVATE, nullptr) > 0;
      }
      if (registered) {
        m_fontFiles.AddTail(CString(path));
        return true;
      }
      DeleteFileW(path);
    }
  }

  if (m_addFontMemResourceEx) {
    DWORD count = 0;
    HANDLE font = m_addFontMemResourceEx(const_cast<BYTE*>(data), length, nullptr, &count);
    if (font && count) {
      m_memoryFonts.AddTail(font);
      return true;
    }
    if (font && m_removeFontMemResourceEx) m_removeFontMemResourceEx(font);
  }
  return false;
}

bool CFontInstaller::InstallFromArray(const CAtlArray<BYTE>& data) {
  // An empty array has a count of 0, which Install turns down with false.
  return Install(data.GetData(), static_cast<UINT>(data.GetCount()));
}

void CFontInstaller::UninstallAll() {
  // Emptying the lists makes a second call harmless, such as the destructor's after an explicit
  // one.
  if (m_removeFontMemResourceEx) {
    for (POSITION pos = m_memoryFonts.GetHeadPosition(); pos;) m_removeFontMemResourceEx(m_memoryFonts.GetNext(pos));
    m_memoryFonts.RemoveAll();
  }
  if (m_removeFontResourceEx) {
    for (POSITION pos = m_fontFiles.GetHeadPosition(); pos;) {
      const CString& path = m_fontFiles.GetNext(pos);
      // The flags must match those used when the font was added. The registration goes first
      // because a font still in use can keep its file from being deleted.
      m_removeFontResourceEx(path, FR_PRIVATE, nullptr);
      // The system may still hold the file; it goes at the next restart then.
      if (!DeleteFileW(path) && m_moveFileEx) m_moveFileEx(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    m_fontFiles.RemoveAll();
  }
}

UINT CharsetToCodePage(UINT charset) {
  // These two are already code pages, not charsets, and need no translation.
  if (charset == CP_UTF8 || charset == CP_UTF7) return charset;
  CHARSETINFO info = {};
  // With TCI_SRCCHARSET the first argument is the charset value itself, passed in the pointer, not
  // an address to read. The 0 returned on failure equals CP_ACP, so conversions then use the
  // system's ANSI code page.
  if (!TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<DWORD_PTR>(charset)), &info, TCI_SRCCHARSET)) return 0;
  return info.ciACP;
}

CStringA ConvertCharset(const CStringA& text, UINT fromCharset, UINT toCharset) {
  int length = text.GetLength();
  if (length == 0) return CStringA();
  std::vector<WCHAR> wide(static_cast<size_t>(length) + 1, 0);
  int n = MultiByteToWideChar(CharsetToCodePage(fromCharset), 0, text.GetString(), length, wide.data(), length);
  if (n <= 0) return CStringA();
  // Allows six output bytes for each input byte: 10 bytes get room for 60 plus one. With an
  // explicit length WideCharToMultiByte adds no terminator, so the extra zero is what ends the
  // string built below.
  std::vector<char> out(static_cast<size_t>(length) * 6 + 1, 0);
  int m =
      WideCharToMultiByte(CharsetToCodePage(toCharset), 0, wide.data(), n, out.data(), length * 6, nullptr, nullptr);
  if (m <= 0) return CStringA();
  return CStringA(out.data());
}
