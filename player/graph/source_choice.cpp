/*
 * Splits delimited text, and tests an open file against a pattern of comma-separated groups:
 * offset, byte count, hex mask, hex value. Every group must match, and checking moves the file
 * pointer.
 */
#include <graph/source_choice.h>

#include <dsutil/ds_util.h>
#include <app/core/diagnostics.h>

#include <shlwapi.h>

#include <cwchar>

namespace {
// No check-byte group compares more than this many bytes: registry patterns are outside data.
constexpr long long kMaxCheckBytes = 4096;
}  // namespace

// Returns the first token. A nonzero limit leaves the rest unsplit in the last token: "a,b,c" with
// limit 2 gives "a" and "b,c". Empty text gives one empty token.
CStringW SplitString(const CStringW& text, wchar_t separator, size_t limit, std::vector<CStringW>& out) {
  out.clear();
  int start = 0;
  const int length = text.GetLength();
  while (true) {
    int at = text.Find(separator, start);
    if (at < 0 || (limit != 0 && out.size() + 1 >= limit)) {
      CStringW last = text.Mid(start);
      out.push_back(last.Trim());
      break;
    }
    CStringW token = text.Mid(start, at - start);
    out.push_back(token.Trim());
    start = at + 1;
    if (start > length) break;
  }
  return out.empty() ? CStringW() : out.front();
}

CStringW GetFileExtension(const CStringW& path) { return CStringW(PathFindExtensionW(path)); }

bool MatchCheckBytes(HANDLE file, const CStringW& pattern) {
  std::vector<CStringW> tokens;
  SplitString(pattern, L',', 0, tokens);
  if (tokens.size() < 4) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return false;
  size_t i = 0;
  for (; i + 4 <= tokens.size(); i += 4) {
    const CStringW& offsetText = tokens[i];
    const CStringW& countText = tokens[i + 1];
    // A short mask is padded with F below, so an empty one compares every bit.
    CStringW mask = tokens[i + 2];
    const CStringW& value = tokens[i + 3];
    if (offsetText.IsEmpty() || countText.IsEmpty() || value.IsEmpty() || value.GetLength() % 2) return false;
    const long long count = _wtoi64(countText);
    if (count <= 0 || count > kMaxCheckBytes || value.GetLength() != 2 * count) {
      if (count > kMaxCheckBytes) diag::Reject(L"source", L"check-byte group of %lld bytes refused", count);
      return false;
    }
    LARGE_INTEGER offset;
    offset.QuadPart = _wtoi64(offsetText);
    // A negative offset counts from the end: -128 in a 1000-byte file becomes 872.
    if (offset.QuadPart < 0) offset.QuadPart += size.QuadPart;
    if (offset.QuadPart < 0 || !SetFilePointerEx(file, offset, nullptr, FILE_BEGIN)) return false;
    while (mask.GetLength() < value.GetLength()) mask += L'F';
    CAtlArray<BYTE> maskBytes, valueBytes;
    ParseHexBytes(mask, maskBytes);
    ParseHexBytes(value, valueBytes);
    if (valueBytes.GetCount() != static_cast<size_t>(count)) return false;
    std::vector<BYTE> data(static_cast<size_t>(count));
    DWORD got = 0;
    // Seeking past the end succeeds, so a group beyond the file is caught here by the short read.
    if (!ReadFile(file, data.data(), static_cast<DWORD>(count), &got, nullptr) || got != count) return false;
    for (size_t b = 0; b < data.size(); ++b) {
      const BYTE m = b < maskBytes.GetCount() ? maskBytes[b] : 0xFF;
      // Only the file's byte is masked: 5A under mask F0 gives 50, which matches value 50.
      if ((data[b] & m) != valueBytes[b]) return false;
    }
  }
  // Leftover tokens fail the pattern even when its full groups matched; a trailing comma is
  // enough, as it adds an empty token.
  return i == tokens.size();
}
