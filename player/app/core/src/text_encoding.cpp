/*
 * Converts text between UTF-8, UTF-16 and the ANSI code page, and percent-encodes it for
 * addresses. A call without a buffer returns the byte count needed, and a second call with a
 * buffer of that size does the work; the URL helpers use the conversions in these two steps. ANSI
 * and UTF-8 are never converted directly, but pass through a temporary UTF-16 vector. The optional
 * terminator only raises the returned count: a zero follows the text only where the buffer has
 * room left over.
 */
#include "text_encoding.h"

#include <cstring>
#include <vector>

namespace {

// The shared tail of every conversion: size query, buffer check, zero fill, conversion.
template <typename Count, typename Convert>
int Finish(void* buffer, int buffer_bytes, int unit, Count count, Convert convert) {
  // Both callbacks must describe the same conversion, since the count from the first is the limit
  // given to the second. Five UTF-16 units of 2 bytes need 10 bytes: a null buffer returns 10, a
  // buffer of 8 bytes returns -1.
  int units = count();
  if (units <= 0) return -1;
  int needed = units * unit;
  if (!buffer || buffer_bytes == 0) return needed;
  if (buffer_bytes < needed) return -1;
  // The conversions get explicit lengths and write no terminator, so this fill is what ends the
  // text in a larger buffer.
  memset(buffer, 0, static_cast<size_t>(buffer_bytes));
  int written = convert(units);
  return written > 0 ? written * unit : -1;
}

// A failure must pass through unchanged: -1 plus a one-byte terminator would look like an empty
// result of 0.
int WithTerminator(int result, BOOL count_terminator, int terminator) {
  return (result >= 0 && count_terminator) ? result + terminator : result;
}

// A character the code page lacks becomes its default character and does not fail the conversion,
// as nothing asks for a report of it.
int WideToAnsiBytes(const wchar_t* source, int chars, char* buffer, int buffer_bytes) {
  return Finish(
      buffer, buffer_bytes, 1,
      [&] { return ::WideCharToMultiByte(CP_ACP, 0, source, chars, nullptr, 0, nullptr, nullptr); },
      [&](int units) { return ::WideCharToMultiByte(CP_ACP, 0, source, chars, buffer, units, nullptr, nullptr); });
}

}  // namespace

int Utf8ToUtf16(const char* source, int source_bytes, wchar_t* buffer, int buffer_bytes, BOOL count_terminator) {
  if (!source) return -1;
  // The Windows call treats a length of zero as an error, so empty text is answered here. The
  // buffer is not touched.
  if (source_bytes == 0) return WithTerminator(0, count_terminator, 2);
  // Measured here because the Windows call, given -1, would convert and count the terminating zero
  // too.
  if (source_bytes < 0) source_bytes = static_cast<int>(strlen(source));
  int r = Finish(
      buffer, buffer_bytes, 2, [&] { return ::MultiByteToWideChar(CP_UTF8, 0, source, source_bytes, nullptr, 0); },
      [&](int units) { return ::MultiByteToWideChar(CP_UTF8, 0, source, source_bytes, buffer, units); });
  return WithTerminator(r, count_terminator, 2);
}

int Utf16ToUtf8(const wchar_t* source, int source_bytes, char* buffer, int buffer_bytes, BOOL count_terminator) {
  if (!source) return -1;
  if (source_bytes == 0) return WithTerminator(0, count_terminator, 1);
  if (source_bytes < 0) source_bytes = static_cast<int>(wcslen(source) * sizeof(wchar_t));
  // An odd byte count would end in half a UTF-16 unit.
  if (source_bytes % 2) return -1;
  int chars = source_bytes / 2;
  int r = Finish(
      buffer, buffer_bytes, 1,
      [&] { return ::WideCharToMultiByte(CP_UTF8, 0, source, chars, nullptr, 0, nullptr, nullptr); },
      [&](int units) { return ::WideCharToMultiByte(CP_UTF8, 0, source, chars, buffer, units, nullptr, nullptr); });
  return WithTerminator(r, count_terminator, 1);
}

int ConvertToAnsi(const void* source, int source_bytes, char* buffer, int buffer_bytes, int source_kind,
                  BOOL count_terminator) {
  if (!source) return -1;
  // Tested before the empty case, so an unknown kind gives 0 even when a terminator is to be
  // counted.
  if (source_kind != kTextKindUtf16 && source_kind != kTextKindUtf8) return 0;
  if (source_bytes == 0) return WithTerminator(0, count_terminator, 1);
  int r;
  if (source_kind == kTextKindUtf16) {
    const auto* wide = static_cast<const wchar_t*>(source);
    // Only -1 asks for the length; any other negative length is an error.
    if (source_bytes == -1) source_bytes = static_cast<int>(wcslen(wide) * sizeof(wchar_t));
    if (source_bytes < 0 || source_bytes % 2) return -1;
    r = WideToAnsiBytes(wide, source_bytes / 2, buffer, buffer_bytes);
  } else {
    const auto* utf8 = static_cast<const char*>(source);
    if (source_bytes < 0) source_bytes = static_cast<int>(strlen(utf8));
    int chars = ::MultiByteToWideChar(CP_UTF8, 0, utf8, source_bytes, nullptr, 0);
    if (chars <= 0) return -1;
    // Holds no terminator, so the length has to travel with the data into the next step.
    std::vector<wchar_t> wide(static_cast<size_t>(chars));
    if (::MultiByteToWideChar(CP_UTF8, 0, utf8, source_bytes, wide.data(), chars) <= 0) return -1;
    r = WideToAnsiBytes(wide.data(), chars, buffer, buffer_bytes);
  }
  return WithTerminator(r, count_terminator, 1);
}

int ConvertFromAnsi(const char* source, int source_bytes, void* buffer, int buffer_bytes, int result_kind,
                    BOOL count_terminator) {
  if (!source) return -1;
  const int terminator = result_kind == kTextKindUtf16 ? 2 : 1;
  if (source_bytes == 0) return WithTerminator(0, count_terminator, terminator);
  if (source_bytes < 0) source_bytes = static_cast<int>(strlen(source));
  // MB_COMPOSITE splits an accented letter into its base letter and a combining mark, so the
  // result can have more units than the source has characters.
  int chars = ::MultiByteToWideChar(CP_ACP, MB_COMPOSITE, source, source_bytes, nullptr, 0);
  if (chars <= 0) return -1;
  std::vector<wchar_t> wide(static_cast<size_t>(chars) * 2);
  int converted =
      ::MultiByteToWideChar(CP_ACP, MB_COMPOSITE, source, source_bytes, wide.data(), static_cast<int>(wide.size()));
  if (converted <= 0) return -1;
  int r;
  if (result_kind == kTextKindUtf16) {
    int needed = converted * 2;
    if (!buffer || buffer_bytes == 0) {
      r = needed;
    } else if (buffer_bytes < needed) {
      r = -1;
    } else {
      memset(buffer, 0, static_cast<size_t>(buffer_bytes));
      memcpy(buffer, wide.data(), static_cast<size_t>(needed));
      r = needed;
    }
  } else if (result_kind == kTextKindUtf8) {
    // The terminator is left out here because the return below adds it; asking for it twice would
    // count it twice.
    r = Utf16ToUtf8(wide.data(), converted * 2, static_cast<char*>(buffer), buffer_bytes, FALSE);
  } else {
    return -1;
  }
  return WithTerminator(r, count_terminator, terminator);
}

CStringA UrlEncode(const char* text) {
  CStringA out;
  if (!text) return out;
  static const char kHex[] = "0123456789abcdef";
  // Unsigned bytes keep the table index within 0 to 15; a negative char would shift to a negative
  // index. A space (0x20) becomes "%20".
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char c = *p;
    bool pass = c == '-' || c == '.' || c == '/' || (c >= '0' && c <= '9') || c == '@' || (c >= 'A' && c <= 'Z') ||
                c == '_' || (c >= 'a' && c <= 'z');
    if (pass) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

CStringA UrlEncodeText(const CString& text, int kind) {
  if (text.IsEmpty()) return CStringA();
  int bytes = text.GetLength() * 2;
  int needed = kind == kTextKindUtf8 ? Utf16ToUtf8(text, bytes, nullptr, 0, FALSE)
                                     : ConvertToAnsi(text.GetString(), bytes, nullptr, 0, kTextKindUtf16, FALSE);
  if (needed <= 0) return CStringA();
  // UrlEncode stops at the first zero, which this extra byte supplies. The conversion is offered
  // only the needed bytes and so cannot overwrite it. The one character "한" gives the UTF-8 bytes
  // ed 95 9c and then "%ed%95%9c".
  std::vector<char> buffer(static_cast<size_t>(needed) + 1, 0);
  int written = kind == kTextKindUtf8
                    ? Utf16ToUtf8(text, bytes, buffer.data(), needed, FALSE)
                    : ConvertToAnsi(text.GetString(), bytes, buffer.data(), needed, kTextKindUtf16, FALSE);
  if (written <= 0) return CStringA();
  return UrlEncode(buffer.data());
}

CString UrlEncodeWide(const CString& text, int kind) {
  CStringA encoded = UrlEncodeText(text, kind);
  if (encoded.IsEmpty()) return CString();
  // Percent-encoded text is plain ASCII, so this conversion only widens it, whatever the code
  // page.
  int needed = ConvertFromAnsi(encoded, encoded.GetLength(), nullptr, 0, kTextKindUtf16, FALSE);
  if (needed <= 0) return CString();
  CString out;
  // For "%20" needed is 6 bytes: the buffer gets 4 characters, 8 bytes are offered, and 3
  // characters are kept. The extra unit stays zero.
  int written =
      ConvertFromAnsi(encoded, encoded.GetLength(), out.GetBuffer(needed / 2 + 1), needed + 2, kTextKindUtf16, FALSE);
  out.ReleaseBuffer(written > 0 ? written / 2 : 0);
  return out;
}
