#include <subtitles/embedded_fonts.h>

#include <cstdio>

#include "subtitle_text.h"
#include "text_file.h"

namespace {

using AddFontMemResourceExFn = HANDLE(WINAPI*)(PVOID, DWORD, PVOID, DWORD*);

AddFontMemResourceExFn LookUpAddFontMemResourceEx() {
  HMODULE gdi = GetModuleHandleW(L"gdi32.dll");
  return gdi ? reinterpret_cast<AddFontMemResourceExFn>(
                   reinterpret_cast<void*>(GetProcAddress(gdi, "AddFontMemResourceEx")))
             : nullptr;
}

// '[' and the capital letters also belong to the font encoding's characters ('!' to '`'), so a line that
// begins with '[' is a section header when it holds a character the encoding never writes (headers have
// lower-case letters or spaces), or when it names, in capitals, a section that may follow the fonts.
bool IsSectionHeader(const CString& line) {
  if (line[0] != L'[') return false;
  for (int i = 0; i < line.GetLength(); ++i)
    if (line[i] < L'!' || line[i] > L'`') return true;
  for (const wchar_t* name : {L"[EVENTS]", L"[FONTS]", L"[GRAPHICS]"})
    if (line == name) return true;
  return false;
}

}  // namespace

CEmbeddedFontSet::~CEmbeddedFontSet() {
  RemoveAll();
}

bool CEmbeddedFontSet::Install(const BYTE* data, size_t size) {
  if (!data || size == 0 || size > 0x7FFFFFFF) return false;
  // A private font file first: its removal works everywhere, while some systems never take a memory font
  // back and it would outlive the document.
  if (InstallFile(data, size)) return true;
  if (AddFontMemResourceExFn add = LookUpAddFontMemResourceEx()) {
    DWORD installed = 0;
    HANDLE font = add(const_cast<BYTE*>(data), static_cast<DWORD>(size), nullptr, &installed);
    if (!font) return false;
    m_memoryFonts.push_back(font);
    return true;
  }
  return false;
}

bool CEmbeddedFontSet::InstallFile(const BYTE* data, size_t size) {
  wchar_t folder[MAX_PATH + 1] = {}, path[MAX_PATH + 1] = {};
  if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"fnt", 0, path)) return false;
  FILE* out = _wfopen(path, L"wb");
  bool written = out && fwrite(data, 1, size, out) == size;
  if (out) written = fclose(out) == 0 && written;
  if (!written || !AddFontResourceExW(path, FR_PRIVATE, nullptr)) {
    DeleteFileW(path);
    return false;
  }
  m_fontFiles.push_back(path);
  return true;
}

void CEmbeddedFontSet::RemoveAll() {
  for (HANDLE font : m_memoryFonts) RemoveFontMemResourceEx(font);
  m_memoryFonts.clear();
  for (const CString& path : m_fontFiles) {
    RemoveFontResourceExW(path, FR_PRIVATE, nullptr);
    DeleteFileW(path);
  }
  m_fontFiles.clear();
}

std::vector<BYTE> DecodeEmbeddedFontBytes(const CString& encoded) {
  std::vector<BYTE> bytes;
  const int n = encoded.GetLength();
  if (n == 0 || n % 4 == 1) return bytes;
  const wchar_t* s = encoded.GetString();
  bytes.reserve(static_cast<size_t>(n) / 4 * 3 + 2);
  auto value = [s](int i) { return static_cast<unsigned>(s[i] - 33) & 0xFFFF; };
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    unsigned a = value(i), b = value(i + 1), c = value(i + 2), d = value(i + 3);
    bytes.push_back(static_cast<BYTE>((a << 2) | (b >> 4)));
    bytes.push_back(static_cast<BYTE>(((b & 15) << 4) | (c >> 2)));
    bytes.push_back(static_cast<BYTE>(((c & 3) << 6) | d));
  }
  if (n - i >= 2) {
    unsigned a = value(i), b = value(i + 1);
    bytes.push_back(static_cast<BYTE>((a << 2) | (b >> 4)));
    if (n - i == 3) {
      unsigned c = value(i + 2);
      bytes.push_back(static_cast<BYTE>(((b & 15) << 4) | (c >> 2)));
    }
  }
  return bytes;
}

bool DecodeEmbeddedFont(const CString& encoded, CEmbeddedFontSet& fonts) {
  std::vector<BYTE> bytes = DecodeEmbeddedFontBytes(encoded);
  return !bytes.empty() && fonts.Install(bytes.data(), bytes.size());
}

bool ReadEmbeddedFonts(CTextFile* file, CEmbeddedFontSet& fonts) {
  CString buffer, line;
  while (file->ReadString(line)) {
    line = TrimSpaces(line);
    if (line.IsEmpty() || IsSectionHeader(line)) break;
    if (StartsWith(line, L"fontname:")) {
      DecodeEmbeddedFont(buffer, fonts);
      buffer.Empty();
      continue;
    }
    buffer += line;
  }
  if (!buffer.IsEmpty()) DecodeEmbeddedFont(buffer, fonts);
  return true;
}
