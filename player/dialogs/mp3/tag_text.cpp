/*
 * Converts between TagLib strings and CString. Tag text whose characters all fit in a byte is
 * taken as bytes of the system's ANSI code page that TagLib had read as Latin-1; other text goes
 * through UTF-8.
 */
#include "tag_text.h"

#include <vector>

namespace {

bool FitsBytes(const TagLib::String& text) {
  for (auto c : text)
    if (unsigned(c) > 0xFF) return false;
  return true;
}

CString AnsiToText(const std::string& bytes) {
  if (bytes.empty()) return CString();
  const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), nullptr, 0);
  if (n <= 0) return CString();
  std::vector<wchar_t> wide(static_cast<size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), wide.data(), n);
  return CString(wide.data(), n);
}

CString Utf8ToText(const std::string& utf8) {
  if (utf8.empty()) return CString();
  // Strict checking in the measuring call makes malformed input return 0, and so an empty text.
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
  if (n <= 0) return CString();
  std::vector<wchar_t> wide(static_cast<size_t>(n));
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n);
  return CString(wide.data(), n);
}

}  // namespace

CString TagToText(const TagLib::String& text) {
  // On a Korean system the characters B0 A1 become the one syllable 가.
  if (FitsBytes(text)) return AnsiToText(text.to8Bit(false));
  return Utf8ToText(text.to8Bit(true));
}

TagLib::String TextToAnsiTag(const CString& text) {
  if (text.IsEmpty()) return TagLib::String();
  // Leaves two bytes per UTF-16 unit, enough for a double-byte code page.
  std::vector<char> bytes(size_t(text.GetLength()) * 2 + 2, '\0');
  const int n = WideCharToMultiByte(CP_ACP, 0, text.GetString(), text.GetLength(), bytes.data(),
                                    int(bytes.size()) - 1, nullptr, nullptr);
  return TagLib::String(std::string(bytes.data(), size_t(n > 0 ? n : 0)), TagLib::String::Latin1);
}

TagLib::String TextToTag(const CString& text) { return TagLib::String(std::wstring(text.GetString())); }

CString LyricsToText(const TagLib::String& text) {
  if (!FitsBytes(text)) return Utf8ToText(text.to8Bit(true));
  const std::string bytes = text.to8Bit(false);
  std::string lines;
  lines.reserve(bytes.size() + 16);
  for (size_t i = 0; i < bytes.size(); ++i) {
    lines += bytes[i];
    // A lone CR gains an LF, so a\rb becomes a\r\nb; an existing CR LF pair and a CR at the very
    // end stay as they are.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] != '\n') lines += '\n';
  }
  return AnsiToText(lines);
}
